// The process-wide tables that host files fill at static initialisation: entries, global
// methods and live counters. Each table is a construct-on-first-use static, so the order in
// which translation units initialise does not matter.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/Declaration.h"
#include "host/Entries.h"
#include "host/Host.h"

namespace host {
namespace {

std::map<std::string, void *, std::less<>> &entryTable() {
  static std::map<std::string, void *, std::less<>> table;
  return table;
}

struct GlobalMethod {
  std::string declaration;
  void *address;
};

std::vector<GlobalMethod> &globalMethodTable() {
  static std::vector<GlobalMethod> table;
  return table;
}

struct Counter {
  std::string category;
  LiveCounter count;
};

std::vector<Counter> &counterTable() {
  static std::vector<Counter> table;
  return table;
}

}  // namespace

void registerEntry(const char *name, void *address) {
  if (!entryTable().emplace(name, address).second) {
    std::fprintf(stderr, "host: entry \"%s\" registered twice\n", name);
    std::abort();
  }
}

void *registeredEntry(std::string_view name) {
  auto found = entryTable().find(name);
  return found == entryTable().end() ? nullptr : found->second;
}

std::vector<std::string> registeredEntryNames() {
  std::vector<std::string> names;
  for (const auto &entry : entryTable()) names.push_back(entry.first);
  return names;
}

void registerGlobalMethod(const char *declaration, void *address) {
  globalMethodTable().push_back({declaration, address});
}

void *findGlobalMethod(std::string_view declaration) {
  for (const GlobalMethod &method : globalMethodTable()) {
    if (sameDeclaration(method.declaration, declaration)) return method.address;
  }
  return nullptr;
}

void registerLiveCounter(const char *category, LiveCounter counter) {
  counterTable().push_back({category, counter});
}

std::vector<LiveCount> liveCounts() {
  std::vector<LiveCount> counts;
  for (const Counter &counter : counterTable()) counts.push_back({counter.category, counter.count()});
  return counts;
}

}  // namespace host

// The resolver the plug-in calls from C: a lookup that runs out of memory finds nothing.
extern "C" void *host_resolve(const char *name) {
  host::Host *current = host::Host::current();
  if (current == nullptr || name == nullptr) return nullptr;
  try {
    return current->resolve(name);
  } catch (...) {
    return nullptr;
  }
}
