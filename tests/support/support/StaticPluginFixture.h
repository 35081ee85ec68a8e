// StaticPluginTest: PluginTest over the static build of the plug-in, linked into the test
// program (tests/plugin). REALPluginMain of the static library is called directly with the
// host's resolver; each test runs in a process of its own, so the plug-in's statics are
// fresh for every test.
#pragma once

#include "support/PluginFixture.h"

extern "C" void REALPluginMain(void *(*resolver)(const char *));
extern "C" void SiblingPluginMain(void *(*resolver)(const char *));  // tests/sibling

namespace kc_test {

class StaticPluginTest : public PluginTest {
 protected:
  std::unique_ptr<host::Plugin> loadPlugin() override { return host::Plugin::fromMain(&REALPluginMain); }
};

// StaticPluginTest with the sibling plug-in's static build registered beside it (the test
// program links sibling_plugin_static).
class StaticSiblingPluginTest : public StaticPluginTest {
 protected:
  std::unique_ptr<host::Plugin> loadPlugin() override {
    std::unique_ptr<host::Plugin> plugin = StaticPluginTest::loadPlugin();
    plugin->addCompanion(host::Plugin::fromMain(&SiblingPluginMain));
    return plugin;
  }
};

}  // namespace kc_test
