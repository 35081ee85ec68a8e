// The loader: loads a plug-in library (or takes a linked-in entry), calls REALPluginMain with
// the resolver, and keeps what it registered; module members are called by declaration.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "host/Entries.h"
#include "host/Host.h"
#include "host/Object.h"
#include "host_impl.h"
#include "host/Plugin.h"
#include "host/String.h"

namespace host {
namespace {

// Lets optional C strings (a record's name, dlerror's answer) become std::string, where
// constructing one from null would be undefined.
std::string textOf(const char *text) { return text != nullptr ? text : ""; }

// A copy of the library in a temporary file of its own, so dlopen maps it afresh with its own
// statics even when another copy is loaded. The caller removes the file.
std::string freshCopyOf(const std::string &path) {
  const char *folder = std::getenv("TMPDIR");
  // mkstemps replaces the six X's in place, so name then holds the real path. Its second argument,
  // 3, is the length of the ".so" suffix to leave alone. An unset or empty TMPDIR falls back to
  // /tmp.
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/kc-plugin-XXXXXX.so";
  int fd = mkstemps(name.data(), 3);
  if (fd < 0) throw LoadError("cannot make a temporary copy of " + path + ": " + std::strerror(errno));
  close(fd);
  std::ifstream in(path, std::ios::binary);
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  // Inserting a stream buffer that yields no characters sets failbit on out, so an empty library
  // file ends in the LoadError below, as does one that cannot be opened.
  out << in.rdbuf();
  if (!in || !out) {
    unlink(name.c_str());
    throw LoadError("cannot copy " + path + " to " + name);
  }
  return name;
}

// Turns a failed lookup into a CallError, so that the calling members can use the result as a
// reference without testing it.
const Module &moduleNamed(const Plugin &plugin, std::string_view name) {
  const Module *module = plugin.findModule(name);
  if (module == nullptr) throw CallError("no module " + std::string(name));
  return *module;
}

}  // namespace

// Parses the record's tables into owned lists, and a declaration that does not parse throws out of
// here. The record itself is kept by pointer, so it has to outlive the module. methodIndex_
// answers with positions in methods_, so that list must keep its order.
Module::Module(const ModuleRecord &record)
    : record_(&record), name_(textOf(record.name)),
      methods_(methodsFromRecords(record.methods, record.methodCount)),
      constants_(constantsFromRecords(record.constants, record.constantCount)),
      properties_(propertiesFromRecords(record.properties, record.propertyCount)),
      methodIndex_(methods_) {}

// Gives the overloads of a name, or an empty list. The pointers lead into methods_ and last no
// longer than this module.
std::vector<const MethodInfo *> Module::findMethods(std::string_view name) const {
  std::vector<const MethodInfo *> found;
  for (std::size_t i : methodIndex_.named(name)) found.push_back(&methods_[i]);
  return found;
}

const MethodInfo *Module::findMethodByDeclaration(std::string_view declaration) const {
  std::size_t found = methodIndex_.find(declaration);
  return found != MethodIndex::kNone ? &methods_[found] : nullptr;
}

const PropertyInfo *Module::findProperty(std::string_view name) const {
  for (const PropertyInfo &p : properties_) {
    if (equalsIgnoreCase(p.name, name)) return &p;
  }
  return nullptr;
}

const ConstantInfo *Module::findConstant(std::string_view name) const {
  for (const ConstantInfo &c : constants_) {
    if (equalsIgnoreCase(c.constant.name, name)) return &c;
  }
  return nullptr;
}

std::unique_ptr<Plugin> Plugin::load(const std::string &path, bool freshCopy) {
  std::string loadPath = freshCopy ? freshCopyOf(path) : path;
  void *library = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  // The text is copied at once, before another dl call can replace it.
  std::string failure = library == nullptr ? textOf(dlerror()) : "";
  // This comes before the failure test so that the temporary file is also removed when dlopen
  // fails.
  if (freshCopy) unlink(loadPath.c_str());  // the mapping stays; the file is not needed
  if (library == nullptr) throw LoadError("cannot load " + path + ": " + failure);
  std::unique_ptr<Plugin> plugin(new Plugin());
  // From here the plugin owns the handle: if the entry is absent or registration throws, its
  // destructor closes the library.
  plugin->library_ = library;
  auto main = reinterpret_cast<PluginMain>(dlsym(library, "REALPluginMain"));
  if (main == nullptr) throw LoadError(path + " has no REALPluginMain");
  plugin->registerFrom(main);
  return plugin;
}

std::unique_ptr<Plugin> Plugin::fromMain(PluginMain main) {
  std::unique_ptr<Plugin> plugin(new Plugin());
  plugin->registerFrom(main);
  return plugin;
}

// The host's lists are shared by all plug-ins, so the sizes before main runs mark where this one's
// registrations begin. With 3 module records before and 5 after, records 3 and 4 become this
// plug-in's modules.
void Plugin::registerFrom(PluginMain main) {
  Host &host = Host::get();
  std::size_t firstModule = host.moduleRecords().size();
  std::size_t firstClass = host.pluginClasses().size();
  // Clears a flag left by an earlier registration, which would otherwise be blamed on this
  // plug-in.
  takeRecordShortOfMemory();
  main(&host_resolve);
  if (takeRecordShortOfMemory()) throw LoadError("the plug-in's records could not all be registered: out of memory");
  try {
    for (std::size_t i = firstModule; i < host.moduleRecords().size(); ++i) {
      modules_.emplace_back(*host.moduleRecords()[i]);
    }
  } catch (const DeclarationError &error) {
    // Callers of load and fromMain thus see a LoadError for a bad declaration too.
    throw LoadError(std::string("module record rejected: ") + error.what());
  }
  for (std::size_t i = firstClass; i < host.pluginClasses().size(); ++i) {
    classes_.push_back(host.pluginClasses()[i]);
  }
}

// A plug-in made by fromMain has no library to close. Companions are members, so their libraries
// close after this body has run.
Plugin::~Plugin() {
  if (library_ != nullptr) dlclose(library_);
}

// Lookups take the first match, so this plug-in's own modules and classes win over a companion's
// of the same name. The companion is kept because the copied modules still point to records that
// may lie in its library, which its destructor would close.
void Plugin::addCompanion(std::unique_ptr<Plugin> companion) {
  modules_.insert(modules_.end(), companion->modules_.begin(), companion->modules_.end());
  classes_.insert(classes_.end(), companion->classes_.begin(), companion->classes_.end());
  companions_.push_back(std::move(companion));
}

const Module *Plugin::findModule(std::string_view name) const {
  for (const Module &m : modules_) {
    if (equalsIgnoreCase(m.name(), name)) return &m;
  }
  return nullptr;
}

const Class *Plugin::findClass(std::string_view name) const {
  for (const Class *c : classes_) {
    if (equalsIgnoreCase(c->name(), name)) return c;
  }
  return nullptr;
}

// Chooses among the overloads by the arguments. Module members have no instance, hence the null
// receiver.
Value Plugin::call(std::string_view module, std::string_view member, const std::vector<Value> &args) const {
  const Module &m = moduleNamed(*this, module);
  const MethodInfo &method = resolveOverload(m.methods(), m.methodsNamed(member), args, m.name(), member);
  return callResolved(method, nullptr, args);
}

// The declaration picks one method directly, so no overload resolution takes place.
Value Plugin::callDeclaration(std::string_view module, std::string_view declaration,
                              const std::vector<Value> &args) const {
  const Module &m = moduleNamed(*this, module);
  const MethodInfo *method = m.findMethodByDeclaration(declaration);
  if (method == nullptr) throw CallError(m.name() + " has no member declared \"" + std::string(declaration) + "\"");
  return callDeclared(method->function, method->declaration, nullptr, args);
}

// Tries a property first, then methods, then a constant, so a method hides a constant of the same
// name. Properties and constants take no arguments: with some given, only methods are considered,
// and a name without any throws CallError.
Value Plugin::get(std::string_view module, std::string_view member, const std::vector<Value> &args) const {
  const Module &m = moduleNamed(*this, module);
  if (args.empty()) {
    if (const PropertyInfo *property = m.findProperty(member)) return readProperty(*property, nullptr);
  }
  if (!m.methodsNamed(member).empty()) return call(module, member, args);
  if (const ConstantInfo *constant = m.findConstant(member); constant != nullptr && args.empty()) {
    return constantValue(*constant);
  }
  throw CallError(m.name() + " has no member " + std::string(member));
}

// Without arguments a property of that name is written directly. Otherwise the setter is chosen
// among the methods by the arguments together with the value.
void Plugin::set(std::string_view module, std::string_view member, const Value &value,
                 const std::vector<Value> &args) const {
  const Module &m = moduleNamed(*this, module);
  if (args.empty()) {
    if (const PropertyInfo *property = m.findProperty(member)) return writeProperty(*property, nullptr, value);
  }
  const MethodInfo &method = resolveSetter(m.findMethods(member), args, value, m.name(), member);
  callSetter(method.setter, method.declaration, nullptr, args, value);
}

Value Plugin::callMethod(const Value &object, std::string_view member, const std::vector<Value> &args) const {
  // The qualifier is needed: a plain callMethod would find this member again and recurse without
  // end.
  return host::callMethod(object, member, args);
}

Value Plugin::callMethodDeclaration(const Value &object, std::string_view declaration,
                                   const std::vector<Value> &args) const {
  return host::callMethodDeclaration(object, declaration, args);
}

Value Plugin::getProperty(const Value &object, std::string_view member, const std::vector<Value> &args) const {
  return getMember(object, member, args);
}

void Plugin::setProperty(const Value &object, std::string_view member, const Value &value,
                         const std::vector<Value> &args) const {
  setMember(object, member, value, args);
}

// Searches the whole host, so classes from outside this plug-in can be made too. An unknown name
// gives an empty Value. Adopt hands over the one reference newObject created, where Retain would
// leave an extra one and leak the object.
Value Plugin::newInstance(std::string_view className) const {
  const Class *found = Host::get().findClass(className);
  return found != nullptr ? Value::object(newObject(*found), Ownership::Adopt) : Value();
}

// The pending exception belongs to the host, not to a plug-in, so this may take one raised through
// another.
Value Plugin::takePendingException() const { return Host::get().takePendingException(); }

Value constantValue(const ConstantInfo &constant) {
  const ConstantDeclaration &c = constant.constant;
  if (c.isText) return stringValue(c.value);  // a text constant is a UTF-8 string of the host language
  // A point or an exponent marks a real: "1.5" gives 1.5 and "2e3" gives 2000.0.
  if (c.value.find_first_of(".eE") != std::string::npos) return Value::real(std::strtod(c.value.c_str(), nullptr));
  // Base 0 reads the prefix: "0x10" is 16 and "010" is octal 8. Text without a leading number
  // gives 0, and values beyond 64 bits are clamped to the nearest limit.
  long long number = std::strtoll(c.value.c_str(), nullptr, 0);
  // The smallest fitting kind is used: 2147483647 is still an Integer, while 2147483648 becomes an
  // Int64.
  if (number >= INT32_MIN && number <= INT32_MAX) return Value::integer(static_cast<std::int32_t>(number));
  return Value::int64(number);
}

}  // namespace host
