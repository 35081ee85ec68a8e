// SampleTest: a fresh host with the sample plug-in of sample_plugin.h registered through the
// resolver, and the leak check of kc_test::HostTest.
#pragma once

#include "sample_plugin.h"
#include "support/PluginFixture.h"

class SampleTest : public kc_test::PluginTest {
 protected:
  static constexpr const char *kSample = "SampleModule";
  std::unique_ptr<host::Plugin> loadPlugin() override { return host::Plugin::fromMain(&sample::SampleMain); }

  host::Value callSample(std::string_view member, const std::vector<host::Value> &args = {}) {
    return plugin().call(kSample, member, args);
  }
  host::Value widget(std::int32_t handle) { return callSample("MakeWidget", {host::Value::integer(handle)}); }
};
