// Conversions between the stand-in host's handles and the plug-in's handle types, which name
// the same host objects and strings.
#pragma once

#include "frame/plugin_types.h"
#include "host/Handles.h"

namespace plugin_test {

inline REALstring Real(HostString *string) { return reinterpret_cast<REALstring>(string); }
inline HostString *Host(REALstring string) { return reinterpret_cast<HostString *>(string); }
inline REALobject Real(HostObject *object) { return reinterpret_cast<REALobject>(object); }
inline HostObject *Host(REALobject object) { return reinterpret_cast<HostObject *>(object); }

}  // namespace plugin_test
