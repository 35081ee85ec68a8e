// The host and plug-in fixtures: a temporary HOME, a fresh host, the loaded plug-in, call
// helpers, and the leak check that ends every test.

#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "host/Entries.h"
#include "host/Exception.h"
#include "host/Object.h"
#include "support/PluginFixture.h"

#include <CoreFoundation/CFTestControl.h>

namespace kc_test {
namespace {

// Passed to CFTestEnumerateLiveObjects as its callback; context is the map being filled. An object
// reported without a class name is counted under "?", since a std::string must not be built from
// null.
void countByType(CFTypeRef, const char *className, void *context) {
  ++(*static_cast<std::map<std::string, long> *>(context))[className ? className : "?"];
}

void describeGrowth(std::ostringstream &out, const char *what, const std::map<std::string, long> &before,
                    const std::map<std::string, long> &now) {
  // Goes through now alone, so a class that has vanished since before is not mentioned, and one
  // that is new counts from 0. With 2 before and 5 now the line reports 3; an equal or smaller
  // count writes nothing, which keeps the text empty when nothing grew.
  for (const auto &[name, count] : now) {
    auto old = before.find(name);
    long grown = count - (old == before.end() ? 0 : old->second);
    if (grown > 0) out << "  " << grown << " " << what << " " << name << "\n";
  }
}

}  // namespace

TemporaryHome::TemporaryHome() {
  const char *old = getenv("HOME");
  hadHome_ = old != nullptr;
  // Copied because the pointer from getenv may no longer be valid once setenv replaces HOME below.
  // hadHome_ keeps an unset HOME apart from one set to an empty string, so the destructor can
  // restore either.
  if (hadHome_) oldHome_ = old;
  std::string pattern = (std::filesystem::temp_directory_path() / "kc-home-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so path_ can be taken from pattern
  // afterwards. A throw here leaves HOME as it was, which matters because the destructor does not
  // run for a half-built object.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary HOME");
  path_ = pattern;
  setenv("HOME", path_.c_str(), 1);
}

TemporaryHome::~TemporaryHome() {
  if (hadHome_) setenv("HOME", oldHome_.c_str(), 1);
  else unsetenv("HOME");
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

LiveSnapshot LiveSnapshot::take() {
  LiveSnapshot snapshot;
  snapshot.objects = host::liveObjectsByClass();
  // Added up rather than assigned, so that several entries with one category end in a single
  // total.
  for (const host::LiveCount &count : host::liveCounts()) snapshot.counters[count.category] += count.count;
  snapshot.coreFoundation = CFTestLiveObjectCount();
  CFTestEnumerateLiveObjects(countByType, &snapshot.coreFoundationByType);
  return snapshot;
}

std::string describeLeaks(const LiveSnapshot &before, const LiveSnapshot &now) {
  std::ostringstream out;
  describeGrowth(out, "host object(s) of class", before.objects, now.objects);
  describeGrowth(out, "live", before.counters, now.counters);
  // The types are listed when the total has grown. One more object of one type and one fewer of
  // another leave the total equal and report nothing, whereas host classes and counters are
  // compared one by one.
  if (now.coreFoundation > before.coreFoundation) {
    out << "  " << now.coreFoundation - before.coreFoundation << " Core Foundation object(s):\n";
    describeGrowth(out, "  of type", before.coreFoundationByType, now.coreFoundationByType);
  }
  return out.str();
}

host::Value integer(std::int32_t value) { return host::Value::integer(value); }
host::Value boolean(bool value) { return host::Value::boolean(value); }
host::Value nil(std::string typeHint) { return host::Value::nil(std::move(typeHint)); }

// The order matters: HOME is redirected before the host and plug-in exist, and the snapshot
// precedes both, so whatever they create and leave behind counts as a leak.
void HostTest::SetUp() {
  home_ = std::make_unique<TemporaryHome>();
  before_ = LiveSnapshot::take();
  host_ = std::make_unique<host::Host>(hostConfig());
  load();
}

// The temporary HOME goes last, so it is still in place while the plug-in and host shut down.
void HostTest::TearDown() {
  checkNoLeaks();
  home_.reset();
}

// Keeps the same temporary HOME, so files written before the restart are still there for the new
// host. The snapshot is taken again so that a leak already reported is not reported a second time
// by the next check.
void HostTest::restart(host::HostConfig config) {
  checkNoLeaks();
  before_ = LiveSnapshot::take();
  host_ = std::make_unique<host::Host>(std::move(config));
  load();
}

// Everything the test made must be gone once its values, the plug-in and the host are; an
// exception raised and never taken by the test is a fault the test did not look at.
void HostTest::checkNoLeaks() {
  // Must come before the host is reset, while there is still one to ask. The taken exception goes
  // out of scope with this block, ahead of the snapshot below.
  if (host_ != nullptr && host_->hasPendingException()) {
    std::optional<host::RaisedException> raised = host::takeRaisedException();
    ADD_FAILURE() << "an exception was raised and never examined: "
                  << (raised ? raised->className + " " + raised->message.value_or("(no message)") : "?");
  }
  // Values go first, then the plug-in, then the host, and the counting comes last. This runs from
  // TearDown or restart rather than a destructor, so the overrides of a derived fixture are still
  // reached.
  releaseValues();
  unload();
  host_.reset();
  std::string leaks = describeLeaks(before_, LiveSnapshot::take());
  EXPECT_EQ(leaks, "") << "leaked:\n" << leaks;
}

std::unique_ptr<host::Plugin> PluginTest::loadPlugin() { return host::Plugin::load(KC_PLUGIN_PATH, true); }

// Goes through the virtual loadPlugin, so a derived fixture can swap the build or add a companion
// and still be reloaded by restart.
void PluginTest::load() { plugin_ = loadPlugin(); }
void PluginTest::unload() { plugin_.reset(); }

// An exception raised by the call is not checked here; a test that expects one fetches it with
// takeException, or checkNoLeaks fails the test.
host::Value PluginTest::call(std::string_view member, const std::vector<host::Value> &args) {
  return plugin_->call(kModule, member, args);
}

host::Value PluginTest::callDeclaration(std::string_view declaration, const std::vector<host::Value> &args) {
  return plugin_->callDeclaration(kModule, declaration, args);
}

host::Value PluginTest::get(std::string_view member, const std::vector<host::Value> &args) {
  return plugin_->get(kModule, member, args);
}

void PluginTest::set(std::string_view member, const host::Value &value, const std::vector<host::Value> &args) {
  plugin_->set(kModule, member, value, args);
}

host::Value PluginTest::callMethod(const host::Value &object, std::string_view member,
                                   const std::vector<host::Value> &args) {
  return plugin_->callMethod(object, member, args);
}

host::Value PluginTest::callMethodDeclaration(const host::Value &object, std::string_view declaration,
                                              const std::vector<host::Value> &args) {
  return plugin_->callMethodDeclaration(object, declaration, args);
}

host::Value PluginTest::getProperty(const host::Value &object, std::string_view member,
                                    const std::vector<host::Value> &args) {
  return plugin_->getProperty(object, member, args);
}

void PluginTest::setProperty(const host::Value &object, std::string_view member, const host::Value &value,
                             const std::vector<host::Value> &args) {
  plugin_->setProperty(object, member, value, args);
}

host::Value PluginTest::newInstance(std::string_view className) { return plugin_->newInstance(className); }

host::Value PluginTest::takeException() { return plugin_->takePendingException(); }

}  // namespace kc_test
