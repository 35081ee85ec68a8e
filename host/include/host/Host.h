// host::Host: the one current host instance of the process. Entries are plain C functions;
// they reach the instance through Host::current(). Creating a Host makes it current;
// destroying it clears the current host (only one may exist at a time).
//
// The instance owns: its configuration (version, withheld entries, allocation limit), what
// the plug-in registered (announced version, module and class records in order, the plug-in
// classes made from them), classes defined on this host only, the pending exception, and the
// per-file state that value files keep (state<T>()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "host/Class.h"
#include "host/Handles.h"
#include "host/Records.h"
#include "host/Value.h"

namespace host {

struct HostConfig {
  std::optional<double> version;  // "REALGetRBVersion" answers it; without one the entry is absent
  std::set<std::string> withheld;  // entries the resolver answers with null
  std::size_t allocationLimit = std::numeric_limits<std::size_t>::max();  // MemoryBlock bytes
};

struct Registration {
  enum class Kind { Module, Class };
  Kind kind;
  const void *record;          // ModuleRecord* or ClassRecord*
  std::string name;            // the record's name when it arrived
  std::uint32_t version;       // the record's version word
  std::uint32_t dataSize = 0;  // class records: the data size when it arrived
};

class Host {
 public:
  explicit Host(HostConfig config = {});  // throws std::logic_error if a host already exists
  ~Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  static Host *current();  // null when there is none
  static Host &get();      // the current host; aborts with a message when there is none

  const HostConfig &config() const;
  HostConfig &config();  // changes apply to the next resolve

  // The entry for this host's configuration, or null (see host_resolve).
  void *resolve(std::string_view name) const;

  // What the plug-in registered, in arrival order. -1 until "RegisterPluginVersion" is called.
  std::int32_t announcedPluginVersion() const;
  const std::vector<Registration> &registrations() const;
  const std::vector<const ModuleRecord *> &moduleRecords() const;
  const std::vector<const Class *> &pluginClasses() const;  // in registration order

  // Classes: the plug-in's, then the ones defined on this host, then the host's own.
  // Case-insensitive; null for an unknown name.
  const Class *findClass(std::string_view name) const;
  // The same through the caller's cache of one name: while this host's classes are the ones
  // the cache was filled under (no class registered or defined since, the same host), its
  // answer stands without a look-up. For the host's own classes found over and over.
  struct ClassCache {
    std::uint64_t generation = 0;
    const Class *found = nullptr;
  };
  const Class *findClass(std::string_view name, ClassCache &cache) const;
  const Class &defineClass(const ClassSpec &spec);  // a class of this host only

  // The exception a member raised, recorded by "RuntimeRaiseException" (one reference kept)
  // and handed to the calling program after the member returns. Setting one while another is
  // pending replaces it.
  void setPendingException(Value exception);
  Value takePendingException();  // nil when nothing is pending
  bool hasPendingException() const;

  // State a host file keeps per instance, made on first use, destroyed with the host.
  template <class T>
  T &state() {
    if (StateHolder *holder = findState(typeid(T))) return static_cast<Holder<T> *>(holder)->value;
    auto holder = std::make_unique<Holder<T>>();
    T &value = holder->value;
    addState(typeid(T), std::move(holder));
    return value;
  }

  // Used by the registration entries.
  void recordPluginVersion(std::int32_t version);
  void registerModule(ModuleRecord *record);
  void registerClass(ClassRecord *record);  // writes 24 into the record's data offset

  struct StateHolder {
    virtual ~StateHolder() = default;
  };

 private:
  template <class T>
  struct Holder : StateHolder {
    T value{};
  };
  StateHolder *findState(std::type_index type) const;
  void addState(std::type_index type, std::unique_ptr<StateHolder> holder);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
