// A small plug-in written as the real one is: C functions behind definition records, host
// entries reached only through the resolver. The host tests register it with
// host::Plugin::fromMain(&SampleMain) and call its members by declaration.
//
//   module SampleModule  members of every parameter and result kind, a value with a setter,
//                        a member with parameters and a setter, overloads, a property with a
//                        getter, constants
//   class SampleWidget   data size 16; constructor, destructor, standard properties, methods
//   class SampleGadget   no data, no members
#pragma once

#include <cstdint>

#include "host/Handles.h"
#include "host/Records.h"

namespace sample {

using Resolver = void *(*)(const char *);

inline Resolver gResolver = nullptr;
inline double gHostVersion = 0.0;
inline int gDestroyed = 0;   // widgets destroyed
inline int gLevel = 0;       // the module value "Level"
inline int gSlots[4] = {};   // the module values "Slot(index)"

template <class F>
F entry(const char *name) {
  return reinterpret_cast<F>(gResolver(name));
}

// Widget instance data, at the offset the host writes into the class record.
struct WidgetData {
  std::int32_t handle;     // 0  standard property "Handle"
  std::int32_t lasterror;  // 4  standard property "Lasterror"
  std::uint8_t enabled;    // 8  standard property "Enabled"
  std::uint8_t pad[3];
  std::int32_t made;       // 12 set to 7 by the constructor
};

extern host::ClassRecord gWidgetClass;

inline WidgetData *widget(HostObject *object) {
  return reinterpret_cast<WidgetData *>(reinterpret_cast<char *>(object) + gWidgetClass.dataOffset);
}

// ---- module members -------------------------------------------------------------------------

inline std::int32_t Add(std::int32_t a, std::int32_t b) { return a + b; }
inline double Scale(double x, float factor) { return x * factor; }
inline bool Negate(bool flag) { return !flag; }
inline std::int64_t Wide(std::int64_t x) { return x * 3; }
inline std::uint32_t Tint(std::uint32_t c) { return c | 0xFF; }

inline HostObject *MakeWidget(std::int32_t handle) {
  HostObject *made = entry<HostObject *(*)(const char *)>("PluginNewInstance")("SampleWidget");
  if (made != nullptr) widget(made)->handle = handle;
  return made;
}

// byref: clears the caller's variable, then stores a new widget with one reference for it.
inline bool Fill(HostObject **variable, std::int32_t handle) {
  if (*variable != nullptr) entry<void (*)(HostObject *)>("REALUnlockObject")(*variable);
  *variable = MakeWidget(handle);
  return *variable != nullptr;
}

inline void Twice(std::int32_t *number) { *number *= 2; }
inline std::int32_t HandleOf(HostObject *w) { return w ? widget(w)->handle : -1; }

inline std::int32_t GetLevel() { return gLevel; }
inline void SetLevel(std::int32_t level) { gLevel = level; }
inline std::int32_t GetSlot(std::int32_t index) { return gSlots[index & 3]; }
inline void SetSlot(std::int32_t index, std::int32_t value) { gSlots[index & 3] = value; }

inline std::int32_t PickInteger(std::int32_t) { return 1; }
inline std::int32_t PickDouble(double) { return 2; }
inline std::int32_t PickWidget(HostObject *) { return 3; }
inline std::int32_t PickGadget(HostObject *) { return 4; }
inline std::int32_t PickPair(std::int32_t, std::int32_t) { return 5; }

// Strings travel as handles: arguments are borrowed, results carry one reference.
inline HostString *Echo(HostString *s) {
  if (s != nullptr) entry<void (*)(HostString *)>("REALLockString")(s);
  return s;
}

inline HostString *Shout() { return entry<HostString *(*)(const char *, int)>("REALBuildString")("HEY", 3); }

// byref string: replaces the caller's string with a new one.
inline void Rename(HostString **variable) {
  if (*variable != nullptr) entry<void (*)(HostString *)>("REALUnlockString")(*variable);
  *variable = Shout();
}

inline std::int32_t CountObjects(HostObject *) { return 10; }
inline std::int32_t CountIntegers(HostObject *) { return 20; }
inline std::int32_t CountWidget(HostObject *) { return 30; }

inline std::int32_t GetCounter(std::int32_t parameter) { return 1000 + parameter; }

// An array result made as the plug-in makes one: an array of objects (type code 4) filled
// through the host's writer, which locks each widget; the maker's own reference is then given
// up. The array carries one reference for the caller.
inline HostObject *Widgets(std::int32_t count) {
  HostObject *list = entry<HostObject *(*)(std::int32_t, std::int32_t)>("RuntimeArrayCreateSingleDimBoundedArray")(4, count - 1);
  if (list == nullptr) return nullptr;
  using Writer = void (*)(HostObject *, HostObject *, std::int32_t);
  auto write = reinterpret_cast<Writer>(entry<void *(*)(HostObject *)>("RuntimeArrayDirectGetSetProc")(list));
  for (std::int32_t i = 0; i < count; ++i) {
    HostObject *made = MakeWidget(100 + i);
    write(list, made, i);
    entry<void (*)(HostObject *)>("REALUnlockObject")(made);
  }
  return list;
}

inline host::MethodRecord gModuleMethods[] = {
    {(void *)Add,         nullptr,        "Add(a as integer, b as integer) as integer", 4},
    {(void *)Scale,       nullptr,        "Scale(x as double, factor as single) as double", 4},
    {(void *)Negate,      nullptr,        "Negate(flag as boolean) as boolean", 4},
    {(void *)Wide,        nullptr,        "Wide(x as int64) as int64", 4},
    {(void *)Tint,        nullptr,        "Tint(c as color) as color", 4},
    {(void *)MakeWidget,  nullptr,        "MakeWidget(handle as integer) as SampleWidget", 4},
    {(void *)Fill,        nullptr,        "Fill(byref w as SampleWidget, handle as integer) as boolean", 4},
    {(void *)Twice,       nullptr,        "Twice(byref n as integer)", 4},
    {(void *)HandleOf,    nullptr,        "HandleOf(w as SampleWidget) as integer", 4},
    {(void *)GetLevel,    (void *)SetLevel, "Level as integer", 4},
    {(void *)GetSlot,     (void *)SetSlot,  "Slot(index as integer) as integer", 4},
    {(void *)PickInteger, nullptr,        "Pick(a as integer) as integer", 4},
    {(void *)PickDouble,  nullptr,        "Pick(a as double) as integer", 4},
    {(void *)PickWidget,  nullptr,        "Pick(w as SampleWidget) as integer", 4},
    {(void *)PickGadget,  nullptr,        "Pick(g as SampleGadget) as integer", 4},
    {(void *)PickPair,    nullptr,        "Pick(a as integer, b as integer) as integer", 4},
    {(void *)Echo,          nullptr,      "Echo(s as string) as string", 4},
    {(void *)Shout,         nullptr,      "Shout as string", 4},
    {(void *)Rename,        nullptr,      "Rename(byref s as string)", 4},
    {(void *)CountObjects,  nullptr,      "Count(list() as SampleWidget) as integer", 4},
    {(void *)CountIntegers, nullptr,      "Count(numbers() as integer) as integer", 4},
    {(void *)CountWidget,   nullptr,      "Count(w as SampleWidget) as integer", 4},
    {(void *)Widgets,       nullptr,      "Widgets(count as integer) as SampleWidget()", 4},
};

inline host::ConstantRecord gModuleConstants[] = {
    {"Answer = 42", {}},
    {"Lowest = -25300", {}},
    {"Kind = \"genp\"", {}},
};

inline host::PropertyRecord gModuleProperties[] = {
    {0, "Counter", "Integer", 6, (void *)GetCounter, nullptr, 5, {}},
};

inline host::ModuleRecord gModule = {
    9, "SampleModule",
    gModuleMethods, sizeof gModuleMethods / sizeof gModuleMethods[0],
    gModuleConstants, sizeof gModuleConstants / sizeof gModuleConstants[0],
    gModuleProperties, sizeof gModuleProperties / sizeof gModuleProperties[0],
    {}};

// ---- class SampleWidget -----------------------------------------------------------------------

inline void WidgetConstructor(HostObject *w) { widget(w)->made = 7; }
inline void WidgetDestructor(HostObject *) { ++gDestroyed; }

inline std::int32_t Area(HostObject *w, std::int32_t height) { return widget(w)->handle * height; }
inline std::int32_t GetMade(HostObject *w) { return widget(w)->made; }
inline void SetMade(HostObject *w, std::int32_t value) { widget(w)->made = value; }
// "Cell(i) as integer" with a setter: cell i of the widget is its handle plus i.
inline std::int32_t GetCell(HostObject *w, std::int32_t i) { return widget(w)->handle + i; }
inline void SetCell(HostObject *w, std::int32_t i, std::int32_t value) { widget(w)->handle = value - i; }

// "Doubled": a property with accessor functions, which get the object and the parameter (1).
inline std::int32_t GetDoubled(HostObject *w, std::int32_t parameter) { return widget(w)->handle * 2 + parameter; }
inline void SetDoubled(HostObject *w, std::int32_t parameter, std::int32_t value) {
  widget(w)->handle = (value - parameter) / 2;
}

inline host::MethodRecord gWidgetMethods[] = {
    {(void *)Area,    nullptr,         "Area(height as integer) as integer", 4},
    {(void *)GetMade, (void *)SetMade, "Made as integer", 4},
    {(void *)GetCell, (void *)SetCell, "Cell(i as integer) as integer", 4},
};

inline host::PropertyRecord gWidgetProperties[] = {
    {0, "Handle",    "Integer", 6, host::kStandardAccessor, host::kStandardAccessor, 0, {}},
    {0, "Lasterror", "Integer", 6, host::kStandardAccessor, host::kStandardAccessor, 4, {}},
    {0, "Enabled",   "Boolean", 6, host::kStandardAccessor, host::kStandardAccessor, 8, {}},
    {0, "Outside",   "Integer", 6, host::kStandardAccessor, host::kStandardAccessor, 14, {}},
    {0, "Doubled",   "Integer", 6, (void *)GetDoubled, (void *)SetDoubled, 1, {}},
};

inline host::ConstantRecord gWidgetConstants[] = {
    {"StatusUnlocked = 1", {}},
};

inline host::ClassRecord gWidgetClass = {
    9, "SampleWidget", 0, 16, 0, (void *)WidgetConstructor, (void *)WidgetDestructor,
    gWidgetProperties, sizeof gWidgetProperties / sizeof gWidgetProperties[0],
    gWidgetMethods, sizeof gWidgetMethods / sizeof gWidgetMethods[0],
    {}, gWidgetConstants, 1, 4, {}};

inline host::ClassRecord gGadgetClass = {
    9, "SampleGadget", 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, 0, {}, nullptr, 0, 4, {}};

// ---- entry ------------------------------------------------------------------------------------

// Registers as the real plug-in does: version 9, the host version if the host has one, the
// module, then the classes. Statics start fresh on every call so tests may repeat it.
inline void SampleMain(Resolver resolver) {
  gResolver = resolver;
  gHostVersion = 0.0;
  gDestroyed = gLevel = 0;
  gWidgetClass.dataOffset = gGadgetClass.dataOffset = 0;
  entry<void (*)(int)>("RegisterPluginVersion")(9);
  if (auto version = entry<double (*)()>("REALGetRBVersion")) gHostVersion = version();
  if (auto reg = entry<void (*)(host::ModuleRecord *)>("PluginRegisterModule")) reg(&gModule);
  if (auto reg = entry<void (*)(host::ClassRecord *)>("PluginRegisterClass")) {
    reg(&gWidgetClass);
    reg(&gGadgetClass);
  }
}

}  // namespace sample
