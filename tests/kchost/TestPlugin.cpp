// A small plug-in for the language's tests: a module TestZEK and a class CounterZEK whose
// members cover the calling conventions scripts use (overloads by kind, an ambiguous pair,
// byref, a value with a setter, a module property, constants, a standard property and an
// assignable method of a class).
#include "TestPlugin.h"

#include <iterator>
#include <string>

#include "host/Array.h"
#include "host/Exception.h"
#include "host/MemoryBlock.h"
#include "host/Object.h"
#include "host/Records.h"
#include "host/String.h"
#include "host/Variant.h"

namespace kchost {
namespace {

using Resolver = void *(*)(const char *);
Resolver gResolve = nullptr;

std::int32_t gLevel = 0;

std::int32_t twice(std::int32_t x) { return 2 * x; }
std::int32_t kindInteger(std::int32_t) { return 1; }
std::int32_t kindDouble(double) { return 2; }
std::int32_t kindBoolean(bool) { return 3; }
std::int32_t sameA(std::int32_t) { return 1; }
std::int32_t sameB(std::int32_t) { return 2; }
void bump(std::int32_t *n) { *n += 1; }
std::int32_t level() { return gLevel; }
void setLevel(std::int32_t value) { gLevel = value; }
std::int32_t countGetter(std::int32_t) { return 7; }

HostObject *newCounter() {
  auto make = reinterpret_cast<HostObject *(*)(const char *)>(gResolve("PluginNewInstance"));
  return make("CounterZEK");
}

// Makes a counter and keeps its reference: a leak for the leak check to find.
HostObject *gLeaked = nullptr;
std::int32_t leakCounter() {
  gLeaked = newCounter();
  return gLeaked != nullptr;
}

// Text members: a new UTF-8 string for the caller.
HostString *greet(HostString *name) {
  return host::newString("hello " + std::string(host::stringBytes(name)), host::kEncodingUTF8);
}

HostString *nothing() { return nullptr; }

// The Variant it is given, with one reference for the caller.
HostObject *echo(HostObject *value) {
  host::lockObject(value);
  return value;
}

// An array of objects holding Variants of plain values and a nil, as plug-ins return
// converted arrays: [5, "s", nil, true], one reference for the caller.
HostObject *boxed() {
  return host::makeArray(host::ArrayKind::Object,
                         {host::variantValue(host::Value::integer(5)),
                          host::variantValue(host::stringValue("s")), host::Value(),
                          host::variantValue(host::Value::boolean(true))})
      .release();
}

// Array members: the array is borrowed.
HostString *join(HostObject *parts) {
  std::string out;
  for (const host::Value &part : host::arrayElements(parts)) out += std::string(host::stringBytes(part.stringHandle())) + ";";
  return host::newString(out, host::kEncodingUTF8);
}
std::int32_t sum(HostObject *values) {
  std::int32_t total = 0;
  for (const host::Value &value : host::arrayElements(values)) total += value.asInteger();
  return total;
}
std::int32_t countStrings(HostObject *) { return -1; }
std::int32_t countIntegers(HostObject *) { return -2; }
std::int32_t countCounters(HostObject *counters) { return host::arrayUBound(counters) + 1; }

// Replaces the caller's MemoryBlock with a new one of the text's bytes, unlocking the old.
void fill(HostString *text, HostObject **block) {
  if (*block) reinterpret_cast<void (*)(HostObject *)>(gResolve("REALUnlockObject"))(*block);
  *block = host::makeMemoryBlock(host::stringBytes(text)).release();
}

// Raises a NilObjectException with the message, the way a plug-in does, and returns 0.
std::int32_t fail(HostString *message) {
  host::ObjectRef exception = host::newException("NilObjectException", host::stringBytes(message));
  reinterpret_cast<void (*)(HostObject *)>(gResolve("RuntimeRaiseException"))(exception.get());
  return 0;
}

std::int32_t &counterValue(HostObject *self) {
  return *reinterpret_cast<std::int32_t *>(reinterpret_cast<char *>(self) + 24);
}
std::int32_t counterAdd(HostObject *self, std::int32_t n) { return counterValue(self) += n; }
std::int32_t counterScaled(HostObject *self, std::int32_t factor) { return counterValue(self) * factor; }
void counterSetScaled(HostObject *self, std::int32_t factor, std::int32_t value) { counterValue(self) = value / factor; }

template <class F>
void *fn(F *f) {
  return reinterpret_cast<void *>(f);
}

host::MethodRecord gModuleMethods[] = {
    {fn(twice),       nullptr,       "Twice(x as integer) as integer",  4},
    {fn(kindInteger), nullptr,       "Kind(x as integer) as integer",   4},
    {fn(kindDouble),  nullptr,       "Kind(x as double) as integer",    4},
    {fn(kindBoolean), nullptr,       "Kind(x as boolean) as integer",   4},
    {fn(sameA),       nullptr,       "Same(a as integer) as integer",   4},
    {fn(sameB),       nullptr,       "Same(b as int32) as integer",     4},
    {fn(bump),        nullptr,       "Bump(byref n as integer)",        4},
    {fn(level),       fn(setLevel),  "Level as integer",                4},
    {fn(newCounter),  nullptr,       "NewCounter() as CounterZEK",      4},
    {fn(leakCounter), nullptr,       "LeakCounter() as integer",        4},
    {fn(greet),       nullptr,       "Greet(name as string) as string", 4},
    {fn(join),        nullptr,       "Join(parts() as string) as string", 4},
    {fn(sum),         nullptr,       "Sum(values() as integer) as integer", 4},
    {fn(countStrings),  nullptr,     "Count(items() as string) as integer", 4},
    {fn(countIntegers), nullptr,     "Count(items() as integer) as integer", 4},
    {fn(countCounters), nullptr,     "Count(items() as CounterZEK) as integer", 4},
    {fn(fill),        nullptr,       "Fill(text as string, byref block as memoryblock)", 4},
    {fn(fail),        nullptr,       "Fail(message as string) as integer", 4},
    {fn(nothing),     nullptr,       "Nothing as string",               4},
    {fn(echo),        nullptr,       "Echo(value as variant) as variant", 4},
    {fn(boxed),       nullptr,       "Boxed() as Variant()",            4},
};
host::ConstantRecord gModuleConstants[] = {{"Answer = 42", {}}, {"Negative = -25300", {}}};
host::PropertyRecord gModuleProperties[] = {{0, "Count", "Integer", 6, fn(countGetter), nullptr, 0, {}}};

host::ModuleRecord gModule = {9, "TestZEK", gModuleMethods, std::size(gModuleMethods), gModuleConstants, 2, gModuleProperties, 1, {}};

host::MethodRecord gCounterMethods[] = {
    {fn(counterAdd),    nullptr,               "Add(n as integer) as integer",    4},
    {fn(counterScaled), fn(counterSetScaled),  "Scaled(f as integer) as integer", 4},
};
host::PropertyRecord gCounterProperties[] = {
    {0, "Value", "Integer", 6, host::kStandardAccessor, host::kStandardAccessor, 0, {}},
};
host::ConstantRecord gCounterConstants[] = {{"Limit = 10", {}}};

host::ClassRecord gCounterClass = {9, "CounterZEK", 0, 16, 0, nullptr, nullptr, gCounterProperties, 1,
                                   gCounterMethods, 2, {}, gCounterConstants, 1, 4, {}};

}  // namespace

void releaseLeakedCounter() {
  if (gLeaked) reinterpret_cast<void (*)(HostObject *)>(gResolve("REALUnlockObject"))(gLeaked);
  gLeaked = nullptr;
}

void testPluginMain(Resolver resolve) {
  gResolve = resolve;
  gLevel = 0;
  reinterpret_cast<void (*)(void *)>(resolve("PluginRegisterModule"))(&gModule);
  reinterpret_cast<void (*)(void *)>(resolve("PluginRegisterClass"))(&gCounterClass);
}


}  // namespace kchost
