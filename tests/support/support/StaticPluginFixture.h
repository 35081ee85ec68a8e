// StaticPluginTest: PluginTest over the static build of the plug-in, linked into the test
// program (tests/plugin). REALPluginMain of the static library is called directly with the
// host's resolver; each test runs in a process of its own, so the plug-in's statics are
// fresh for every test.
#pragma once

#include "support/PluginFixture.h"

extern "C" void REALPluginMain(void *(*resolver)(const char *));

namespace kc_test {

class StaticPluginTest : public PluginTest {
 protected:
  std::unique_ptr<host::Plugin> loadPlugin() override { return host::Plugin::fromMain(&REALPluginMain); }
};

}  // namespace kc_test
