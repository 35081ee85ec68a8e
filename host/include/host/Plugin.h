// host::Plugin: a loaded plug-in. load() dlopens the library (a fresh copy in a temporary
// file when asked, so the plug-in's statics start fresh), calls REALPluginMain with
// host_resolve, and keeps the module and classes registered during that call, in
// registration order. Members are found by name (case-insensitive) and called by their
// declarations; overloads are chosen by argument count and kinds.
//
// A Plugin needs the current Host to outlive it. What a member raised stays pending on the
// host: read it with takePendingException() after the call.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/Call.h"
#include "host/Class.h"
#include "host/Records.h"
#include "host/Value.h"

namespace host {

// The value a constant record declares: text as a UTF-8 string, whole numbers as an Integer
// (an Int64 when wider), numbers with a fraction or exponent as a Double. One new reference
// for the caller where it is a string.
Value constantValue(const ConstantInfo &constant);

class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Module {
 public:
  explicit Module(const ModuleRecord &record);

  const std::string &name() const { return name_; }
  const ModuleRecord &record() const { return *record_; }
  const std::vector<MethodInfo> &methods() const { return methods_; }
  const std::vector<ConstantInfo> &constants() const { return constants_; }
  const std::vector<PropertyInfo> &properties() const { return properties_; }

  std::vector<const MethodInfo *> findMethods(std::string_view name) const;
  // The positions in methods() of those named name, in their order (findMethods without a copy).
  const std::vector<std::size_t> &methodsNamed(std::string_view name) const { return methodIndex_.named(name); }
  const MethodInfo *findMethodByDeclaration(std::string_view declaration) const;
  const PropertyInfo *findProperty(std::string_view name) const;
  const ConstantInfo *findConstant(std::string_view name) const;

 private:
  const ModuleRecord *record_;
  std::string name_;
  std::vector<MethodInfo> methods_;
  std::vector<ConstantInfo> constants_;
  std::vector<PropertyInfo> properties_;
  MethodIndex methodIndex_;
};

using PluginMain = void (*)(void *(*resolver)(const char *));

class Plugin {
 public:
  // Throws LoadError when the library cannot be loaded or has no REALPluginMain.
  static std::unique_ptr<Plugin> load(const std::string &path, bool freshCopy = true);
  // A plug-in linked into the program (its static build): calls main with host_resolve.
  static std::unique_ptr<Plugin> fromMain(PluginMain main);
  ~Plugin();  // dlcloses a loaded library, then its companions

  // Keeps another plug-in loaded beside this one for as long as this one lives: its modules
  // and classes are found and called through this one too, after this one's own.
  void addCompanion(std::unique_ptr<Plugin> companion);
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;

  const std::vector<Module> &modules() const { return modules_; }
  const std::vector<const Class *> &classes() const { return classes_; }
  const Module *findModule(std::string_view name) const;
  const Class *findClass(std::string_view name) const;

  // Module members. call: a method by name and arguments, or by its exact declaration text
  // (callDeclaration). get/set: a property, a value (method without parameter list, setter
  // for assigning) or a constant. Throw CallError for unknown names and failed resolution.
  Value call(std::string_view module, std::string_view member, const std::vector<Value> &args = {}) const;
  Value callDeclaration(std::string_view module, std::string_view declaration,
                        const std::vector<Value> &args = {}) const;
  Value get(std::string_view module, std::string_view member, const std::vector<Value> &args = {}) const;
  void set(std::string_view module, std::string_view member, const Value &value,
           const std::vector<Value> &args = {}) const;

  // Class members (also answer the host's own classes); see host/Call.h.
  Value callMethod(const Value &object, std::string_view member, const std::vector<Value> &args = {}) const;
  Value callMethodDeclaration(const Value &object, std::string_view declaration,
                              const std::vector<Value> &args = {}) const;
  Value getProperty(const Value &object, std::string_view member, const std::vector<Value> &args = {}) const;
  void setProperty(const Value &object, std::string_view member, const Value &value,
                   const std::vector<Value> &args = {}) const;

  // A new instance of a class known to the host (constructor run), or nil for an unknown one.
  Value newInstance(std::string_view className) const;

  Value takePendingException() const;

 private:
  Plugin() = default;
  void registerFrom(PluginMain main);

  void *library_ = nullptr;
  std::vector<std::unique_ptr<Plugin>> companions_;
  std::vector<Module> modules_;
  std::vector<const Class *> classes_;
};

}  // namespace host
