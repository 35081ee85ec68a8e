// The loader: a plug-in library loaded from a fresh copy has statics of its own; loading the
// same file without a copy shares them; libraries that cannot serve give a LoadError.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "host/Plugin.h"
#include "support/PluginFixture.h"

namespace {

using host::Value;

// Keeps the plug-ins a test loads until releaseValues clears them, so references to them stay good
// through the test body.
class Loader : public kc_test::HostTest {
 protected:
  void releaseValues() override { plugins_.clear(); }

  // The reference points at the Plugin held by the unique_ptr, not at the vector slot, so a second
  // load that makes the vector grow leaves the first reference valid.
  host::Plugin &load(bool freshCopy) {
    plugins_.push_back(host::Plugin::load(HOST_SAMPLE_PLUGIN_PATH, freshCopy));
    return *plugins_.back();
  }

  std::vector<std::unique_ptr<host::Plugin>> plugins_;
};

TEST_F(Loader, RegistersTheLibrarysModuleAndClasses) {
  host::Plugin &plugin = load(true);
  ASSERT_EQ(plugin.modules().size(), 1u);
  EXPECT_EQ(plugin.modules()[0].name(), "SampleModule");
  ASSERT_EQ(plugin.classes().size(), 2u);
  EXPECT_EQ(plugin.classes()[0]->record()->dataOffset, 24u);
  EXPECT_EQ(plugin.call("SampleModule", "Add", {Value::integer(2), Value::integer(3)}).asInteger(), 5);
  Value widget = plugin.call("SampleModule", "MakeWidget", {Value::integer(4)});
  EXPECT_EQ(plugin.callMethod(widget, "Area", {Value::integer(5)}).asInteger(), 20);
}

TEST_F(Loader, FreshCopiesHaveStaticsOfTheirOwn) {
  host::Plugin &first = load(true);
  host::Plugin &second = load(true);
  first.set("SampleModule", "Level", Value::integer(5));
  EXPECT_EQ(first.get("SampleModule", "Level").asInteger(), 5);
  EXPECT_EQ(second.get("SampleModule", "Level").asInteger(), 0);
  // One load registers a module and two classes, so two copies on the same host give 2 * 3 = 6
  // records.
  EXPECT_EQ(hostInstance().registrations().size(), 6u);
}

TEST_F(Loader, TheSameFileWithoutACopySharesStatics) {
  host::Plugin &first = load(false);
  first.set("SampleModule", "Level", Value::integer(5));
  host::Plugin &second = load(false);  // REALPluginMain runs again and resets Level
  second.set("SampleModule", "Level", Value::integer(9));
  // The 9 written through second is read through first, because both name the same variable in one
  // loaded library.
  EXPECT_EQ(first.get("SampleModule", "Level").asInteger(), 9);
}

TEST_F(Loader, LibrariesThatCannotServeGiveALoadError) {
  const struct {
    const char *path;
    const char *messagePart;
  } cases[] = {
      {"/nonexistent/KeychainPlugin.so", "cannot"},
      {"/usr/lib/i386-linux-gnu/libffi.so.8", "has no REALPluginMain"},
  };
  for (const auto &c : cases) {
    // Both paths are tried with and without a copy, four loads in total, since the failure must be
    // a LoadError either way.
    for (bool fresh : {true, false}) {
      try {
        host::Plugin::load(c.path, fresh);
        // Reached when load returns instead of throwing; ADD_FAILURE does not leave the test, so
        // the remaining cases still run.
        ADD_FAILURE() << c.path << " loaded";
      } catch (const host::LoadError &error) {
        EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos) << error.what();
      }
    }
  }
}

}  // namespace
