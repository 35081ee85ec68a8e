// Registration entries: the plug-in announces its interface version and hands over its module
// and class records. The host keeps the record pointers in arrival order, makes a class of
// each class record and writes the instance data offset into the record.

#include <cstdio>
#include <exception>
#include <new>

#include "host/Entries.h"
#include "host/Object.h"
#include "host_impl.h"

namespace host {

void Host::recordPluginVersion(std::int32_t version) { impl_->announcedVersion = version; }

void Host::registerModule(ModuleRecord *record) {
  impl_->registrations.push_back(
      {Registration::Kind::Module, record, record->name ? record->name : "", record->version, 0});
  impl_->modules.push_back(record);
}

void Host::registerClass(ClassRecord *record) {
  impl_->registrations.push_back({Registration::Kind::Class, record, record->name ? record->name : "",
                                  record->version, record->dataSize});
  record->dataOffset = kInstanceDataOffset;
  auto made = std::make_unique<Class>(*record);  // throws for a declaration that does not parse
  impl_->pluginClasses.push_back(made.get());
  impl_->ownedClasses.push_back(std::move(made));
}

namespace {

void registerPluginVersion(int version) { Host::get().recordPluginVersion(version); }

bool gRecordShortOfMemory = false;

// A record that does not parse is the plug-in's bug; the host reports it and skips the
// record rather than stopping the program. One that finds no room is noted for the loader.
template <class Record, class Register>
void registerRecord(Record *record, Register reg) {
  if (record == nullptr) return;
  try {
    reg(record);
  } catch (const std::bad_alloc &) {
    gRecordShortOfMemory = true;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "host: record \"%s\" rejected: %s\n", record->name ? record->name : "?",
                 error.what());
  }
}

void pluginRegisterModule(ModuleRecord *record) {
  registerRecord(record, [](ModuleRecord *r) { Host::get().registerModule(r); });
}

void pluginRegisterClass(ClassRecord *record) {
  registerRecord(record, [](ClassRecord *r) { Host::get().registerClass(r); });
}

HOST_ENTRY("RegisterPluginVersion", registerPluginVersion);
HOST_ENTRY("PluginRegisterModule", pluginRegisterModule);
HOST_ENTRY("PluginRegisterClass", pluginRegisterClass);

}  // namespace

bool takeRecordShortOfMemory() {
  bool taken = gRecordShortOfMemory;
  gRecordShortOfMemory = false;
  return taken;
}

}  // namespace host
