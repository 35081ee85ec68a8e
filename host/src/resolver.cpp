// The current host instance: its configuration, the resolver's answer for it, its classes,
// the pending exception and per-file state. "REALGetRBVersion" lives here too, since it
// exists only when the configuration gives a version.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "host/Entries.h"
#include "host/Object.h"
#include "host_impl.h"

namespace host {
namespace {

Host *currentHost = nullptr;

constexpr std::string_view kVersionEntry = "REALGetRBVersion";

double hostVersion() {
  Host *host = Host::current();
  return host != nullptr && host->config().version ? *host->config().version : 0.0;
}
HOST_ENTRY("REALGetRBVersion", hostVersion);

}  // namespace

Host::Host(HostConfig config) : impl_(std::make_unique<Impl>()) {
  if (currentHost != nullptr) throw std::logic_error("a host instance exists already");
  static std::uint64_t hostsMade = 0;
  impl_->serial = ++hostsMade;
  impl_->config = std::move(config);
  currentHost = this;
}

Host::~Host() {
  // Release what the host holds while it is still current, so destructors that reach the
  // host (unlocking strings held by an exception) find it.
  impl_->pendingException = Value();
  while (!impl_->states.empty()) impl_->states.pop_back();
  // Classes with live objects are kept (deliberately leaked) so a late unlock of a leaked
  // object does not touch freed memory; the leak itself is reported by the live counts.
  for (auto &owned : impl_->ownedClasses) {
    if (liveObjectsByClass().count(owned->name()) != 0) (void)owned.release();
  }
  currentHost = nullptr;
}

Host *Host::current() { return currentHost; }

Host &Host::get() {
  if (currentHost == nullptr) {
    std::fprintf(stderr, "host: no host instance exists\n");
    std::abort();
  }
  return *currentHost;
}

const HostConfig &Host::config() const { return impl_->config; }
HostConfig &Host::config() { return impl_->config; }

void *Host::resolve(std::string_view name) const {
  for (const std::string &withheld : impl_->config.withheld)   // compared in place: no allocation
    if (withheld == name) return nullptr;
  if (name == kVersionEntry && !impl_->config.version) return nullptr;
  return registeredEntry(name);
}

std::int32_t Host::announcedPluginVersion() const { return impl_->announcedVersion; }
const std::vector<Registration> &Host::registrations() const { return impl_->registrations; }
const std::vector<const ModuleRecord *> &Host::moduleRecords() const { return impl_->modules; }
const std::vector<const Class *> &Host::pluginClasses() const { return impl_->pluginClasses; }

namespace {

const Class *findClassIn(const std::vector<const Class *> &pluginClasses, const std::vector<const Class *> &definedClasses,
                         std::string_view name) {
  for (const Class *c : pluginClasses) {
    if (equalsIgnoreCase(c->name(), name)) return c;
  }
  for (const Class *c : definedClasses) {
    if (equalsIgnoreCase(c->name(), name)) return c;
  }
  return findHostClass(name);
}

}  // namespace

// A class is looked up by name once; the answer is kept until another class comes in.
const Class *Host::findClass(std::string_view name) const {
  std::size_t classes = impl_->pluginClasses.size() + impl_->definedClasses.size();
  if (impl_->namedFor != classes) {
    impl_->classesByName.clear();
    impl_->recentClasses = {};
    impl_->namedFor = classes;
  }
  for (const Impl::RecentClass &recent : impl_->recentClasses) {
    if (recent.found != nullptr && recent.name == name) return recent.found;
  }
  std::string key(name);
  for (char &c : key) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  auto found = impl_->classesByName.find(key);
  const Class *made = found != impl_->classesByName.end() ? found->second : nullptr;
  if (found == impl_->classesByName.end()) {
    made = findClassIn(impl_->pluginClasses, impl_->definedClasses, name);
    impl_->classesByName.emplace(std::move(key), made);
  }
  if (made != nullptr) {
    Impl::RecentClass &slot = impl_->recentClasses[impl_->nextRecent++ % impl_->recentClasses.size()];
    slot.name.assign(name);
    slot.found = made;
  }
  return made;
}

const Class *Host::findClass(std::string_view name, ClassCache &cache) const {
  const std::uint64_t classes = impl_->pluginClasses.size() + impl_->definedClasses.size();
  const std::uint64_t generation = impl_->serial << 32 | classes;
  if (cache.generation != generation) {
    cache.found = findClass(name);
    cache.generation = generation;
  }
  return cache.found;
}

const Class &Host::defineClass(const ClassSpec &spec) {
  impl_->ownedClasses.push_back(std::make_unique<Class>(spec));
  impl_->definedClasses.push_back(impl_->ownedClasses.back().get());
  return *impl_->ownedClasses.back();
}

void Host::setPendingException(Value exception) { impl_->pendingException = std::move(exception); }

Value Host::takePendingException() {
  Value taken = std::move(impl_->pendingException);
  impl_->pendingException = Value();
  return taken;
}

bool Host::hasPendingException() const { return !impl_->pendingException.isNil(); }

Host::StateHolder *Host::findState(std::type_index type) const {
  for (const auto &state : impl_->states) {
    if (state.first == type) return state.second.get();
  }
  return nullptr;
}

void Host::addState(std::type_index type, std::unique_ptr<StateHolder> holder) {
  impl_->states.emplace_back(type, std::move(holder));
}

}  // namespace host
