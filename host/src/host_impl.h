// The private state of a host instance, shared by the files that implement host::Host.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "host/Host.h"

namespace host {

struct Host::Impl {
  HostConfig config;
  std::int32_t announcedVersion = -1;
  std::vector<Registration> registrations;
  std::vector<const ModuleRecord *> modules;
  std::vector<std::unique_ptr<Class>> ownedClasses;  // plug-in classes and classes of this host
  std::vector<const Class *> pluginClasses;
  std::vector<const Class *> definedClasses;
  // findClass's answers by name in lower case (null: no such class), kept while the two
  // lists above keep their sizes: a class registered or defined later empties it.
  std::unordered_map<std::string, const Class *> classesByName;
  std::size_t namedFor = 0;  // pluginClasses.size() + definedClasses.size() when it was filled
  // The last few names found, exactly as they were asked for, with their classes: the few
  // classes a run makes over and over are found without folding and hashing the name.
  // Emptied with classesByName.
  struct RecentClass {
    std::string name;
    const Class *found = nullptr;
  };
  std::array<RecentClass, 4> recentClasses;
  std::size_t nextRecent = 0;
  // This host's number among the hosts of the process, from 1: with the class count it
  // makes the generation that a ClassCache is filled under.
  std::uint64_t serial = 0;
  Value pendingException;
  std::vector<std::pair<std::type_index, std::unique_ptr<StateHolder>>> states;
};

// Whether a record was refused for want of memory since the last call, which clears it: the
// plug-in then cannot start (the loader's LoadError), where a record that does not parse is
// only skipped.
bool takeRecordShortOfMemory();

}  // namespace host
