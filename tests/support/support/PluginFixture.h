// Fixtures for tests that drive the stand-in host and the plug-in.
//
//   HostTest          a fresh temporary HOME and a fresh host instance (configurable)
//   PluginTest        + the built KeychainPlugin.so, loaded from a fresh copy
//   SiblingPluginTest + the sibling plug-in (tests/sibling) loaded beside it
//   StaticPluginTest  + the static build of the plug-in (support/StaticPluginFixture.h)
//
// TearDown releases the plug-in and the host, then fails the test when a host object, a host
// string (or anything else with a live counter) or a Core Foundation object is alive that
// was not alive before SetUp, and reports what leaked by class. It also fails the test when
// an exception the plug-in raised is still pending, never taken and examined by the test.
// Values a test keeps in fixture members must be dropped in an override of releaseValues().
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/Host.h"
#include "host/Plugin.h"
#include "host/Value.h"

namespace kc_test {

// Points HOME at a new empty folder for the object's life; restores HOME and removes the
// folder when destroyed.
class TemporaryHome {
 public:
  TemporaryHome();
  ~TemporaryHome();
  TemporaryHome(const TemporaryHome &) = delete;
  TemporaryHome &operator=(const TemporaryHome &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::string oldHome_;
  bool hadHome_ = false;
};

// A snapshot of everything alive that tests must not leak.
struct LiveSnapshot {
  std::map<std::string, long> objects;   // host objects by class
  std::map<std::string, long> counters;  // registered live counters (host strings, …)
  long coreFoundation = 0;               // Core Foundation objects (0 without the test control)
  std::map<std::string, long> coreFoundationByType;
  static LiveSnapshot take();
};

// What is alive in `now` beyond `before`, one line per class; empty when nothing leaked.
std::string describeLeaks(const LiveSnapshot &before, const LiveSnapshot &now);

// Plain host values for arguments.
host::Value integer(std::int32_t value);
host::Value boolean(bool value);
host::Value nil(std::string typeHint = {});

class HostTest : public ::testing::Test {
 protected:
  // The configuration SetUp uses; override for another. Default: no version entry.
  virtual host::HostConfig hostConfig() const { return {}; }

  void SetUp() override;
  void TearDown() override;

  host::Host &hostInstance() { return *host_; }
  const std::string &home() const { return home_->path(); }

  // Drops the values a test keeps in fixture members; called before the leak check.
  virtual void releaseValues() {}
  // Starts over with another configuration after checking that nothing leaked so far.
  virtual void restart(host::HostConfig config);

  // Unloads what the fixture loaded (subclasses: the plug-in) before the host goes.
  virtual void unload() {}
  virtual void load() {}

 private:
  void checkNoLeaks();

  std::unique_ptr<TemporaryHome> home_;
  LiveSnapshot before_;
  std::unique_ptr<host::Host> host_;
};

class PluginTest : public HostTest {
 protected:
  static constexpr const char *kModule = "KeychainManagerZEK";

  host::Plugin &plugin() { return *plugin_; }

  // Members of the module kModule (see host::Plugin for the rules).
  host::Value call(std::string_view member, const std::vector<host::Value> &args = {});
  host::Value callDeclaration(std::string_view declaration, const std::vector<host::Value> &args = {});
  host::Value get(std::string_view member, const std::vector<host::Value> &args = {});
  void set(std::string_view member, const host::Value &value, const std::vector<host::Value> &args = {});
  // Members of objects.
  host::Value callMethod(const host::Value &object, std::string_view member,
                         const std::vector<host::Value> &args = {});
  host::Value callMethodDeclaration(const host::Value &object, std::string_view declaration,
                                    const std::vector<host::Value> &args = {});
  host::Value getProperty(const host::Value &object, std::string_view member,
                          const std::vector<host::Value> &args = {});
  void setProperty(const host::Value &object, std::string_view member, const host::Value &value,
                   const std::vector<host::Value> &args = {});
  host::Value newInstance(std::string_view className);
  // The exception the last call raised (nil when none), taken off the host.
  host::Value takeException();

  // How the plug-in is loaded: the built library from a fresh copy by default.
  virtual std::unique_ptr<host::Plugin> loadPlugin();

  void load() override;
  void unload() override;

 private:
  std::unique_ptr<host::Plugin> plugin_;
};

// PluginTest with the sibling plug-in's wrapper classes (CGRectZEK … CFObjectZEK) and its
// module SiblingZEK loaded beside the keychain plug-in.
class SiblingPluginTest : public PluginTest {
 protected:
  std::unique_ptr<host::Plugin> loadPlugin() override {
    std::unique_ptr<host::Plugin> plugin = PluginTest::loadPlugin();
    plugin->addCompanion(host::Plugin::load(KC_SIBLING_PLUGIN_PATH));
    return plugin;
  }
};

}  // namespace kc_test
