// Host classes: descriptions of the host's own classes (registered process-wide) and of the
// plug-in's (made from class records), with member lookup by name and by declaration.

#include <memory>
#include <vector>

#include "host/Class.h"
#include "host/Host.h"

namespace host {
namespace {

// Record fields may be null, and a std::string must not be built from a null pointer.
std::string textOf(const char *text) { return text != nullptr ? text : ""; }

// Classes are held by pointer so that their addresses stay the same when the vector is moved;
// lookups hand those addresses out. The flag tells a table that was made empty from one not made
// yet.
struct HostClassTable {
  std::vector<ClassSpec (*)()> makers;
  std::vector<std::unique_ptr<Class>> classes;  // made on first lookup
  bool made = false;
};

// A local static is built at the first call, so a registration that runs during static
// initialisation in another file finds a ready table.
HostClassTable &hostClassTable() {
  static HostClassTable table;
  return table;
}

// A class's members are members of its instances: marked so, calls without an object fail.
void markInstanceMembers(std::vector<PropertyInfo> &properties, std::vector<MethodInfo> &methods) {
  for (PropertyInfo &p : properties) p.ofInstance = true;
  for (MethodInfo &m : methods) m.ofInstance = true;
}

const std::vector<std::unique_ptr<Class>> &madeHostClasses() {
  HostClassTable &table = hostClassTable();
  if (!table.made) {   /* all classes or, when memory runs out, none: the next lookup tries again */
    std::vector<std::unique_ptr<Class>> classes;
    // A Class stores its superclass by name and looks it up later, so makers may run in any order.
    // A maker must not look up host classes itself: made is still false, and the lookup would
    // start over. One registered after a successful build is not picked up.
    for (auto make : table.makers) classes.push_back(std::make_unique<Class>(make()));
    table.classes = std::move(classes);
    table.made = true;
  }
  return table.classes;
}

}  // namespace

// A null array gives no methods, whatever the count says. A declaration that does not parse throws
// to the caller.
std::vector<MethodInfo> methodsFromRecords(const MethodRecord *records, std::uint32_t count) {
  std::vector<MethodInfo> methods;
  for (std::uint32_t i = 0; i < count && records != nullptr; ++i) {
    const MethodRecord &r = records[i];
    methods.push_back({textOf(r.declaration), parseDeclaration(textOf(r.declaration)), r.function, r.setter});
  }
  return methods;
}

std::vector<PropertyInfo> propertiesFromRecords(const PropertyRecord *records, std::uint32_t count) {
  std::vector<PropertyInfo> properties;
  for (std::uint32_t i = 0; i < count && records != nullptr; ++i) {
    const PropertyRecord &r = records[i];
    properties.push_back({textOf(r.name), textOf(r.type), r.getter, r.setter, r.parameter, false, {}, {}});
  }
  return properties;
}

std::vector<ConstantInfo> constantsFromRecords(const ConstantRecord *records, std::uint32_t count) {
  std::vector<ConstantInfo> constants;
  for (std::uint32_t i = 0; i < count && records != nullptr; ++i) {
    std::string text = textOf(records[i].declaration);
    constants.push_back({text, parseConstant(text)});
  }
  return constants;
}

Class::Class(const ClassSpec &spec)
    : name_(spec.name), superclass_(spec.superclass), dataSize_(spec.dataSize),
      constructor_(spec.constructor), destructor_(spec.destructor), isArray_(spec.isArray),
      elementType_(spec.elementType) {
  for (const PropertySpec &p : spec.properties) {
    properties_.push_back({p.name, p.type, p.getter, p.setter, p.parameter, false, {}, {}});
  }
  for (const MethodSpec &m : spec.methods) {
    methods_.push_back({m.declaration, parseDeclaration(m.declaration), m.function, m.setter});
  }
  for (const std::string &c : spec.constants) constants_.push_back({c, parseConstant(c)});
  markInstanceMembers(properties_, methods_);
  // Built last because the index holds positions in methods_, which must not change order
  // afterwards.
  methodIndex_ = MethodIndex(methods_);
}

// The record's address is kept, so the record must outlive the class. Members are initialised in
// the order of their declaration, so methodIndex_ must be declared after methods_. No superclass
// name is set here, and superclass() gives null while it is empty.
Class::Class(ClassRecord &record)
    : name_(textOf(record.name)), dataSize_(record.dataSize),
      constructor_(reinterpret_cast<ObjectCallback>(record.constructor)),
      destructor_(reinterpret_cast<ObjectCallback>(record.destructor)), record_(&record),
      properties_(propertiesFromRecords(record.properties, record.propertyCount)),
      methods_(methodsFromRecords(record.methods, record.methodCount)),
      constants_(constantsFromRecords(record.constants, record.constantCount)),
      methodIndex_(methods_) {
  markInstanceMembers(properties_, methods_);
}

// Looked up by name on each call, so the answer follows the current host; with no host, just the
// host's own classes can be found. An unknown name gives null and ends the walks below.
const Class *Class::superclass() const {
  if (superclass_.empty()) return nullptr;
  Host *host = Host::current();
  return host != nullptr ? host->findClass(superclass_) : findHostClass(superclass_);
}

// The walk starts at the class itself, so its property hides one of the same name in a superclass.
const PropertyInfo *Class::findProperty(std::string_view name) const {
  for (const Class *c = this; c != nullptr; c = c->superclass()) {
    for (const PropertyInfo &p : c->properties_) {
      if (equalsIgnoreCase(p.name, name)) return &p;
    }
  }
  return nullptr;
}

// Overloads and overridden methods all stay in the list; the class's own come first, then each
// superclass's in turn.
std::vector<const MethodInfo *> Class::findMethods(std::string_view name) const {
  std::vector<const MethodInfo *> found;
  for (const Class *c = this; c != nullptr; c = c->superclass()) {
    for (std::size_t i : c->methodIndex_.named(name)) found.push_back(&c->methods_[i]);
  }
  return found;
}

const MethodInfo *Class::findMethodByDeclaration(std::string_view declaration) const {
  for (const Class *c = this; c != nullptr; c = c->superclass()) {
    std::size_t found = c->methodIndex_.find(declaration);
    if (found != MethodIndex::kNone) return &c->methods_[found];
  }
  return nullptr;
}

namespace {

// Folds ASCII letters only, independent of the locale; other bytes are kept.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char &c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

}  // namespace

// With two methods of equal signature, emplace keeps the first, while the list by name holds both
// in declaration order.
MethodIndex::MethodIndex(const std::vector<MethodInfo> &methods) {
  for (std::size_t i = 0; i < methods.size(); ++i) {
    bySignature_.emplace(signatureKey(methods[i].declaration), i);
    byName_[lowerCase(methods[i].declaration.name)].push_back(i);
  }
}

// The lookup maps are keyed by views, and the caller's text may be gone by the next call, so a
// copy is kept here. texts_ must keep its strings in place as it grows, or the earlier keys would
// dangle.
std::string_view MethodIndex::remember(std::string_view text) const { return texts_.emplace_back(text); }

// The first map is keyed by the exact spelling and saves the folding: "Open" and "open" get
// separate entries that point to the same list. Misses point to the static empty list, so they are
// remembered as well. Once kRememberedTexts is reached, answers are still right but no longer
// kept.
const std::vector<std::size_t> &MethodIndex::named(std::string_view name) const {
  static const std::vector<std::size_t> kNoMethods;
  auto remembered = nameTexts_.find(name);
  if (remembered != nameTexts_.end()) return *remembered->second;
  auto match = byName_.find(lowerCase(name));
  const std::vector<std::size_t> *found = match != byName_.end() ? &match->second : &kNoMethods;
  if (nameTexts_.size() < kRememberedTexts) nameTexts_.emplace(remember(name), found);
  return *found;
}

// The remembered views and pointers lead into the other index's own texts and lists, so they are
// dropped, not copied, and fill up again with use. The maps go before texts_, which their keys
// point into.
MethodIndex &MethodIndex::operator=(const MethodIndex &other) {
  if (this != &other) {
    bySignature_ = other.bySignature_;
    byName_ = other.byName_;
    byText_.clear();
    nameTexts_.clear();
    texts_.clear();
  }
  return *this;
}

std::size_t MethodIndex::find(std::string_view text) const {
  auto remembered = byText_.find(text);
  if (remembered != byText_.end()) return remembered->second;
  std::size_t found = kNone;
  try {
    auto match = bySignature_.find(signatureKey(parseDeclaration(text)));
    if (match != bySignature_.end()) found = match->second;
  } catch (const DeclarationError &) {
    // a text that does not parse declares nothing
  }
  // A miss is stored as kNone too, so a text that fails to parse is not parsed again while it is
  // remembered.
  if (byText_.size() < kRememberedTexts) byText_.emplace(remember(text), found);
  return found;
}

const ConstantInfo *Class::findConstant(std::string_view name) const {
  for (const Class *c = this; c != nullptr; c = c->superclass()) {
    for (const ConstantInfo &k : c->constants_) {
      if (equalsIgnoreCase(k.constant.name, name)) return &k;
    }
  }
  return nullptr;
}

// Compares addresses, not names, and a class counts as its own kind. The depth limit ends the walk
// when superclass names form a circle: with A under B and B under A, it stops after 32 steps.
bool Class::isKindOf(const Class &other) const {
  int depth = 0;
  for (const Class *c = this; c != nullptr && depth < 32; c = c->superclass(), ++depth) {
    if (c == &other) return true;
  }
  return false;
}

void registerHostClass(ClassSpec (*make)()) { hostClassTable().makers.push_back(make); }

// The pointer stays valid because the table is not rebuilt once made. Of two classes with equal
// names, the one registered first is found.
const Class *findHostClass(std::string_view name) {
  for (const auto &c : madeHostClasses()) {
    if (equalsIgnoreCase(c->name(), name)) return c.get();
  }
  return nullptr;
}

std::vector<const Class *> hostClasses() {
  std::vector<const Class *> all;
  for (const auto &c : madeHostClasses()) all.push_back(c.get());
  return all;
}

}  // namespace host
