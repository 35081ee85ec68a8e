/*
** plugin_entry.cpp: the plug-in's one exported entry. The host calls REALPluginMain once,
** right after loading, with its resolver; the plug-in announces its interface version,
** records the host's version and registers its module and four classes.
*/
#include "frame/host_calls.h"
#include "frame/host_objects.h"
#include "frame/plugin_entry.h"
#include "frame/plugin_tables.h"

REALResolver gResolver = nullptr;
double rbversion_rbversion = 0.0;

/* The call under way; calls come one at a time on the host's thread. */
static PluginCallState gCall = {false, false, false};

PluginCallState PluginCallBegin() noexcept {
  const PluginCallState interrupted = gCall;
  gCall = PluginCallState{false, false, false};
  return interrupted;
}

void PluginCallEnd(PluginCallState interrupted) noexcept { gCall = interrupted; }
void PluginCallMarkUnreadable() noexcept { gCall.unreadableArgument = true; }
void PluginCallMarkUnconvertible() noexcept { gCall.unconvertibleArgument = true; }
void PluginCallMarkResultLost() noexcept { gCall.resultLost = true; }
bool PluginCallResultLost() noexcept { return gCall.resultLost; }

std::int32_t PluginCallArgumentStatus() noexcept {
  if (gCall.unreadableArgument) return -108;     /* errSecAllocate */
  if (gCall.unconvertibleArgument) return -50;   /* errSecParam */
  return 0;
}

void PluginCallFailed(bool outOfMemory) noexcept {
  if (!outOfMemory) return;
  try {
    RaiseException("OutOfMemoryException", nullptr);
  } catch (...) {
    /* the host could not even raise: the empty result is all there is to give */
  }
}

void MyREALRegisterClass(REALclassDefinition *classDef) {
  if (classDef->dataSize % 16 != 0) classDef->dataSize += 16 - classDef->dataSize % 16;
  REALRegisterClass(classDef);
}

void PluginEntry() {
  if (!AssembleDefinitionTables()) return;
  REALRegisterModule(&KeychainModule);
  MyREALRegisterClass(&KeychainSearchClass);
  MyREALRegisterClass(&KeychainItemClass);
  MyREALRegisterClass(&KeychainSettingsClass);
  MyREALRegisterClass(&KeychainClass);
}

/* Announces the interface version and reads the host's version, where the host offers them;
** without a version entry the version is 0.0. */
static void AnnounceToHost() {
  rbversion_rbversion = 0.0;
  if (auto announce = reinterpret_cast<void (*)(std::int32_t)>(REALResolveEntry("RegisterPluginVersion")))
    announce(static_cast<std::int32_t>(kPluginVersion));
  if (auto version = reinterpret_cast<double (*)()>(REALResolveEntry("REALGetRBVersion")))
    rbversion_rbversion = version();
}

/* Nothing thrown inside (by a host call) may reach the host, which calls this from C; a
** registration cut short leaves the rest unregistered. */
extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver) {
  gResolver = resolver;
  ForgetHostClasses();
  try {
    AnnounceToHost();
    PluginEntry();
  } catch (...) {
  }
}
