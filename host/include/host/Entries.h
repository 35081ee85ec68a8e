// The host's entry table: entry name → address, filled at static initialisation by the files
// that implement entries, and answered by the resolver for the current host instance.
//
//   static void lockObject(HostObject *object) { ... }
//   HOST_ENTRY("REALLockObject", lockObject);
//
// Global methods (what "REALLoadGlobalMethod" finds by declaration) and live counters (what
// the leak checks read) register the same way. All tables are construct-on-first-use
// statics, so registration from any translation unit's static initialisers is safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

// Adds an entry. A second registration of the same name is a programming error: it aborts
// with a message naming the entry.
void registerEntry(const char *name, void *address);

// The registered address of an entry, ignoring the current host's configuration (withheld
// entries and the version), or null. Host files use this to reach each other's entries.
void *registeredEntry(std::string_view name);

// Every registered entry name, sorted.
std::vector<std::string> registeredEntryNames();

// Adds a global method found by "REALLoadGlobalMethod"; the declaration is compared as
// sameDeclaration() compares them (host/Declaration.h).
void registerGlobalMethod(const char *declaration, void *address);
void *findGlobalMethod(std::string_view declaration);

// A live counter: a category name ("host strings") and a function giving how many things of
// that category are alive. The test fixture reports every category whose count is not zero.
using LiveCounter = long (*)();
void registerLiveCounter(const char *category, LiveCounter counter);
struct LiveCount {
  std::string category;
  long count;
};
std::vector<LiveCount> liveCounts();  // every registered category, in registration order

struct EntryRegistrar {
  template <class Function>
  EntryRegistrar(const char *name, Function *function) {
    registerEntry(name, reinterpret_cast<void *>(function));
  }
};

// What the resolver hands out for an entry function: a trampoline of the same signature that
// lets no C++ exception reach the plug-in, which calls it from C. An entry that throws (the
// host ran out of memory) gives its empty result: nil, null, 0 or false.
template <auto Function, typename Signature = decltype(Function)>
struct EntryGuard;

template <auto Function, typename Result, typename... Args>
struct EntryGuard<Function, Result (*)(Args...)> {
  static Result call(Args... args) noexcept {
    try {
      return Function(args...);
    } catch (...) {
      return Result();
    }
  }
};

struct GlobalMethodRegistrar {
  template <class Function>
  GlobalMethodRegistrar(const char *declaration, Function *function) {
    registerGlobalMethod(declaration, reinterpret_cast<void *>(function));
  }
};

struct LiveCounterRegistrar {
  LiveCounterRegistrar(const char *category, LiveCounter counter) {
    registerLiveCounter(category, counter);
  }
};

}  // namespace host

#define HOST_CONCAT_INNER(a, b) a##b
#define HOST_CONCAT(a, b) HOST_CONCAT_INNER(a, b)

// HOST_ENTRY("EntryName", function): registers a C-callable function under an entry name,
// through its EntryGuard.
#define HOST_ENTRY(name, function) \
  static const ::host::EntryRegistrar HOST_CONCAT(hostEntry_, __COUNTER__)(name, &::host::EntryGuard<&function>::call)

// HOST_GLOBAL_METHOD("LenB( s as string ) as integer", function)
#define HOST_GLOBAL_METHOD(declaration, function) \
  static const ::host::GlobalMethodRegistrar HOST_CONCAT(hostGlobal_, __COUNTER__)(declaration, function)

// HOST_LIVE_COUNTER("host strings", countFunction)
#define HOST_LIVE_COUNTER(category, counter) \
  static const ::host::LiveCounterRegistrar HOST_CONCAT(hostCounter_, __COUNTER__)(category, counter)

// The resolver handed to REALPluginMain: the address of the named entry for the current host
// instance, or null when the entry does not exist, is withheld by the host's configuration,
// or when no host instance exists. "REALGetRBVersion" exists only when a version is set.
extern "C" void *host_resolve(const char *name);
