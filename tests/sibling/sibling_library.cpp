// The sibling plug-in as a loadable library: exports REALPluginMain.
#include "sibling_plugin.h"

extern "C" __attribute__((visibility("default"))) void REALPluginMain(void *(*resolver)(const char *)) {
  SiblingPluginMain(resolver);
}
