// The sample plug-in as a loadable library, for the loader's tests: exports REALPluginMain.

#include "sample_plugin.h"

extern "C" __attribute__((visibility("default"))) void REALPluginMain(sample::Resolver resolver) {
  sample::SampleMain(resolver);
}
