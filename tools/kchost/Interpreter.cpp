// Statements, expressions and member calls of host scripts.
#include "Interpreter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "host/Call.h"
#include "host/Array.h"
#include "host/Declaration.h"
#include "host/Host.h"
#include "host/Object.h"
#include "Parser.h"

namespace kchost {
namespace {

std::string lower(std::string_view text) { return lowerCase(text); }

[[noreturn]] void fail(const std::string &message) { throw ScriptError(message); }

bool isReal(const host::Value &v) {
  return v.kind() == host::Kind::Double || v.kind() == host::Kind::Single;
}

// An integer literal: a 32-bit Integer when it fits (hex literals of up to 8 digits wrap
// into 32 bits, as &hFFFFFFFF is -1 in the host language), an Int64 otherwise.
host::Value integerValue(std::uint64_t value, bool hex) {
  if (value <= static_cast<std::uint64_t>(INT32_MAX)) return host::Value::integer(static_cast<std::int32_t>(value));
  if (hex && value <= 0xFFFFFFFFull) return host::Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
  return host::Value::int64(static_cast<std::int64_t>(value));
}

std::string describeArguments(const std::vector<host::Value> &args) {
  std::string out = "(";
  for (std::size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + args[i].describe();
  return out + ")";
}

// A member declared "as string" that hands back no string gives the empty string: in the
// host language a string is never nil.
host::Value typedResult(const std::string &type, host::Value value) {
  if (value.isNil() && host::equalsIgnoreCase(type, "string")) return makeString("");
  return value;
}

bool truth(const host::Value &value, const char *what) { return truthOf(value, what); }

// The low 32 bits of a whole number, as the host's Integer arithmetic keeps them.
host::Value wrapped32(std::int64_t value) {
  return host::Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value))));
}

// Weights of what counts against a declaration beyond the host's score: a nil the host could
// not pass there (for a String or number; a nil declared of a class for an array), a plain Nil
// for an array where another declaration takes an object, and an argument the host converts
// (a String for a MemoryBlock). The smaller total wins before the score counts.
constexpr int kNilCannotGo = 100;
constexpr int kNilForArray = 10;
constexpr int kConversion = 1;

// What the host makes of an argument for a parameter of the type: a String where a
// MemoryBlock is wanted becomes one. `penalty` grows by what counts against the choice.
host::Value implicitArgument(const host::TypeName &type, const host::Value &value, int &penalty) {
  if (type.array) {
    if (value.isNil()) penalty += value.typeHint().empty() ? kNilForArray : kNilCannotGo;
    return value;
  }
  if (host::equalsIgnoreCase(type.name, "memoryblock") && value.kind() == host::Kind::String) {
    penalty += kConversion;
    return makeMemoryBlock(stringBytes(value));
  }
  if (value.isNil() && value.typeHint().empty() && isScalarType(type.name)) penalty += kNilCannotGo;
  return value;
}

}  // namespace

// One argument of a member call, evaluated once and fitted to each candidate declaration.
struct Interpreter::Argument {
  host::Value value;
  std::string variable;             // lower-case name when the argument is a plain name
  bool defined = true;              // false: a plain name that is no variable yet
  bool arrayLiteral = false;
  std::vector<host::Value> items;   // the array literal's elements
};

// What a member is looked up on: a module, a class (for its constants) or an object.
struct Interpreter::Target {
  const host::Module *module = nullptr;
  const host::Class *objectClass = nullptr;
  host::Value object;  // nil for a module or class
  std::string label;   // for messages

  // A value that is no object (a String, a number) has no class: only the language's members.
  std::vector<const host::MethodInfo *> methods(const std::string &name) const {
    if (!module && !objectClass) return {};
    return module ? module->findMethods(name) : objectClass->findMethods(name);
  }
  const host::PropertyInfo *property(const std::string &name) const {
    if (!module && !objectClass) return nullptr;
    return module ? module->findProperty(name) : objectClass->findProperty(name);
  }
  const host::ConstantInfo *constant(const std::string &name) const {
    if (!module && !objectClass) return nullptr;
    return module ? module->findConstant(name) : objectClass->findConstant(name);
  }
  HostObject *self() const { return object.objectHandle(); }
};

Interpreter::Interpreter(const host::Plugin *plugin, std::ostream &out) : plugin_(plugin), out_(out) {
  clearVariables();
}

Interpreter::~Interpreter() = default;

// Assigning a variable, an array element (a(i) = v), a member or a setter with arguments.
void Interpreter::assign(const Expr &target, host::Value value) {
  if (assignThroughMethod(target, value)) return;
  if (target.kind == ExprKind::Name) return assignVariable(target.name, std::move(value));
  if (target.kind == ExprKind::Call && target.child(0).kind == ExprKind::Name) return assignElement(target, std::move(value));
  const Expr &memberExpr = target.kind == ExprKind::Call ? target.child(0) : target;
  std::vector<Argument> args;
  if (target.kind == ExprKind::Call) args = arguments(target);
  writeMember(this->target(memberExpr.child(0)), memberExpr.name, args, value);
}

// Method(args) = value, or Method = value, for a Sub of the script with an Assigns parameter;
// false when the target names no such method (or a variable hides it).
bool Interpreter::assignThroughMethod(const Expr &target, const host::Value &value) {
  const Expr &callee = target.kind == ExprKind::Call ? target.child(0) : target;
  if (callee.kind != ExprKind::Name || variable(callee.name)) return false;
  const Stmt *method = findMethod(callee.name);
  if (!method || method->declared.empty() || !method->declared.back().assigns) return false;
  callMethod(*method, target, &value);
  return true;
}

void Interpreter::assignElement(const Expr &target, host::Value value) {
  const std::string &name = target.child(0).name;
  const host::Value *array = variable(name);
  if (!array) fail("cannot assign to " + name + "(…): " + name + " is no array variable");
  if (array->isNil()) throw HostException(makeException("NilObjectException", name + " is nil"));
  if (!isArray(*array)) fail(name + " is not an array");
  if (target.argumentCount() != 1) fail("an array takes one integer index");
  host::Value index = evaluate(target.child(1));
  if (index.kind() != host::Kind::Integer) fail("an array takes one integer index, not " + index.describe());
  try {
    if (!host::setArrayElement(array->objectHandle(), index.asInteger(), value))
      throw HostException(makeException("OutOfBoundsException", "index " + std::to_string(index.asInteger()) +
                                                                    " is out of bounds (UBound " +
                                                                    std::to_string(host::arrayUBound(array->objectHandle())) + ")"));
  } catch (const std::logic_error &) {
    fail("cannot store " + value.describe() + " in the array " + name);
  }
}

void Interpreter::expect(const Expr &condition, const std::string &source) {
  std::string what = "failed: " + (source.empty() ? "expect " + dump(condition) : source);
  bool comparison = condition.kind == ExprKind::Binary &&
                    (condition.name == "==" || condition.name == "=" || condition.name == "<>");
  if (!comparison) {
    if (!truth(evaluate(condition), "expect")) throw ExpectFailure(what);
    return;
  }
  host::Value left = evaluate(condition.child(0));
  host::Value right = evaluate(condition.child(1));
  if (compare(condition.name, left, right, condition).asBoolean()) return;
  throw ExpectFailure(what + "\n  left:  " + formatValue(left) +
                      "\n  right: " + formatValue(right));
}

// ---- expressions

host::Value Interpreter::evaluate(const Expr &expr) {
  switch (expr.kind) {
    case ExprKind::Integer:
    case ExprKind::Double:
    case ExprKind::String:
    case ExprKind::Boolean:
    case ExprKind::Nil:
    case ExprKind::Array:
    case ExprKind::Dict:   return literal(expr);
    case ExprKind::Name:   return name(expr);
    case ExprKind::Member: return member(expr);
    case ExprKind::Call:   return call(expr);
    case ExprKind::Unary:  return unary(expr);
    case ExprKind::Binary: return binary(expr);
    case ExprKind::Cast:   return cast(expr);
    case ExprKind::New:    return construct(expr);
  }
  fail("unknown expression");
}

host::Value Interpreter::literal(const Expr &expr) {
  switch (expr.kind) {
    case ExprKind::Integer:
      if (expr.colour) return host::Value::color(static_cast<std::uint32_t>(expr.integer));
      return integerValue(expr.integer, expr.hex);
    case ExprKind::Double:  return host::Value::real(expr.real);
    case ExprKind::String:  return makeString(expr.text);
    case ExprKind::Boolean: return host::Value::boolean(expr.boolean);
    case ExprKind::Array: {
      std::vector<host::Value> items;
      for (const auto &item : expr.items) items.push_back(evaluate(*item));
      return makeArray(inferElementType(items), items);
    }
    case ExprKind::Dict: {
      if (!dictionaryAvailable()) fail("Dictionary is not available in this host");
      std::vector<std::pair<host::Value, host::Value>> pairs;
      for (std::size_t i = 0; i + 1 < expr.items.size(); i += 2)
        pairs.emplace_back(evaluate(expr.child(i)), evaluate(expr.child(i + 1)));
      return makeDictionary(pairs);
    }
    default: return host::Value();
  }
}

// A name: a variable, a Function of the script called without arguments, or a built-in
// that takes none (TempFolder).
host::Value Interpreter::name(const Expr &expr) {
  if (const host::Value *value = variable(expr.name)) return *value;
  if (const Stmt *method = findMethod(expr.name)) return callMethod(*method, expr);
  const BuiltinRow *builtin = findBuiltin(lower(expr.name));
  if (builtin && builtin->minArgs == 0) return (this->*builtin->function)({}, expr);
  if (builtin) fail(std::string(builtin->name) + " needs arguments: " + expr.name + "(…)");
  fail("unknown name " + expr.name);
}

// A built-in reached through a name of the host's own (System.DebugLog, SpecialFolder.UserHome)
// when no variable, module or class has that name; null otherwise.
const Interpreter::BuiltinRow *Interpreter::dottedBuiltin(const Expr &member) const {
  const Expr &base = member.child(0);
  if (base.kind != ExprKind::Name || variable(base.name)) return nullptr;
  if (plugin_ && plugin_->findModule(base.name)) return nullptr;
  return findBuiltin(lower(base.name) + "." + lower(member.name));
}

host::Value Interpreter::member(const Expr &expr) {
  if (const BuiltinRow *builtin = dottedBuiltin(expr)) return callBuiltin(*builtin, {}, expr);
  if (host::equalsIgnoreCase(expr.name, "IsNull")) {  // a Variant's: true for nil, which has no members
    host::Value value = evaluate(expr.child(0));
    if (value.isNil()) return host::Value::boolean(true);
  }
  return readMember(target(expr.child(0)), expr.name);
}

host::Value Interpreter::callBuiltin(const BuiltinRow &builtin, const std::vector<host::Value> &args, const Expr &at) {
  int count = static_cast<int>(args.size());
  if (count < builtin.minArgs || count > builtin.maxArgs)
    fail(std::string(builtin.name) + " takes " + std::to_string(builtin.minArgs) +
         (builtin.maxArgs != builtin.minArgs ? " to " + std::to_string(builtin.maxArgs) : "") +
         " arguments, not " + std::to_string(count));
  return (this->*builtin.function)(args, at);
}

host::Value Interpreter::call(const Expr &expr) {
  const Expr &callee = expr.child(0);
  const BuiltinRow *dotted = callee.kind == ExprKind::Member ? dottedBuiltin(callee) : nullptr;
  if (callee.kind == ExprKind::Member && !dotted) {
    std::vector<Argument> args = arguments(expr);
    return invoke(target(callee.child(0)), callee.name, args);
  }
  bool byName = callee.kind == ExprKind::Name && !variable(callee.name);
  if (byName) {
    if (const Stmt *method = findMethod(callee.name)) return callMethod(*method, expr);
    host::Value converted;
    if (classCast(expr, converted)) return converted;
  }
  std::vector<host::Value> args;
  for (std::size_t i = 1; i < expr.items.size(); ++i) args.push_back(evaluate(expr.child(i)));
  if (dotted) return callBuiltin(*dotted, args, expr);
  if (byName) {
    const BuiltinRow *builtin = findBuiltin(lower(callee.name));
    if (!builtin) fail("unknown function " + callee.name);
    return callBuiltin(*builtin, args, expr);
  }
  return index(evaluate(callee), args, expr);
}

// a(i): the element; an index outside the array raises OutOfBoundsException, as in the host.
host::Value Interpreter::index(const host::Value &array, const std::vector<host::Value> &args, const Expr &) {
  if (array.isNil()) throw HostException(makeException("NilObjectException", "the array is nil"));
  if (!isArray(array)) fail(array.describe() + " is not an array");
  if (args.size() != 1 || args[0].kind() != host::Kind::Integer) fail("an array takes one integer index");
  std::vector<host::Value> elements = arrayElements(array);
  std::int32_t i = args[0].asInteger();
  if (i < 0 || static_cast<std::size_t>(i) >= elements.size())
    throw HostException(makeException("OutOfBoundsException", "index " + std::to_string(i) + " is out of bounds (UBound " +
                                                                  std::to_string(static_cast<long>(elements.size()) - 1) + ")"));
  return elements[static_cast<std::size_t>(i)];
}

// "value as Type": a typed nil for overload choice, or a number converted to the kind.
host::Value Interpreter::cast(const Expr &expr) {
  host::Value value = evaluate(expr.child(0));
  const std::string type = lower(expr.name);
  if (value.isNil()) return host::Value::nil(expr.name);
  if (isNumber(value)) {
    if (type == "integer" || type == "int32") return host::Value::integer(static_cast<std::int32_t>(wholeNumber(value, 32, expr.name)));
    if (type == "int64")  return host::Value::int64(wholeNumber(value, 64, expr.name));
    if (type == "single") return host::Value::single(singleNumber(value, expr.name));
    if (type == "double") return host::Value::real(value.asDouble());
    if (type == "color")  return host::Value::color(static_cast<std::uint32_t>(wholeNumber(value, 64, expr.name)));
  }
  if (type == "string" && value.kind() == host::Kind::String) return value;
  if (type == "boolean" && value.kind() == host::Kind::Boolean) return value;
  if (type == "variant") return value;
  if (value.kind() == host::Kind::Object) {
    const host::Class *wanted = host::Host::get().findClass(expr.name);
    if (wanted && host::isInstanceOf(value.objectHandle(), *wanted)) return value;
  }
  fail("cannot use " + value.describe() + " as " + expr.name);
}

// ClassName(value): the value as that class, as the host casts it (nil stays nil; an object
// not of the class raises IllegalCastException); CType(value, Type) as "value as Type" does.
// False when the call is neither.
bool Interpreter::classCast(const Expr &call, host::Value &out) {
  const Expr &callee = call.child(0);
  if (host::equalsIgnoreCase(callee.name, "CType") && call.argumentCount() == 2 && call.child(2).kind == ExprKind::Name) {
    const std::string &type = call.child(2).name;
    host::Value value = evaluate(call.child(1));
    if (value.isNil()) {
      out = host::Value::nil(type);
      return true;
    }
    const host::Class *wanted = isScalarType(type) ? nullptr : host::Host::get().findClass(type);
    if (wanted && (value.kind() != host::Kind::Object || !host::isInstanceOf(value.objectHandle(), *wanted)))
      throw HostException(makeException("IllegalCastException", value.describe() + " is not a " + type));
    out = wanted ? value : convertForType(type, false, value, "CType");
    return true;
  }
  const host::Class *wanted = host::Host::get().findClass(callee.name);
  if (!wanted || call.argumentCount() != 1 || findBuiltin(lower(callee.name))) return false;
  host::Value value = evaluate(call.child(1));
  if (!value.isNil() && (value.kind() != host::Kind::Object || !host::isInstanceOf(value.objectHandle(), *wanted)))
    throw HostException(makeException("IllegalCastException", value.describe() + " is not a " + wanted->name()));
  out = value.isNil() ? host::Value::nil(wanted->name()) : value;
  return true;
}

// New ClassName[(arguments)]: a new object, its class's constructor called with the
// arguments (an exception class takes its Message as the first).
host::Value Interpreter::construct(const Expr &expr) {
  const host::Class *made = host::Host::get().findClass(expr.name);
  if (!made) fail("unknown class " + expr.name);
  host::Value object = host::Value::object(host::newObject(*made), host::Ownership::Adopt);
  if (object.isNil()) throw HostException(makeException("OutOfMemoryException", "cannot make a " + expr.name));
  checked(host::Value());
  if (expr.items.empty()) return object;
  Target owner;
  owner.objectClass = made;
  owner.object = object;
  owner.label = made->name();
  if (!made->findMethods("Constructor").empty()) {
    std::vector<Argument> args = arguments(expr, 0);
    invoke(owner, "Constructor", args);
  } else if (made->findProperty("Message") && expr.items.size() == 1) {
    std::vector<Argument> args;
    writeMember(owner, "Message", args, evaluate(expr.child(0)));
  } else {
    fail(expr.name + " takes no constructor arguments");
  }
  return object;
}

host::Value Interpreter::unary(const Expr &expr) {
  host::Value value = evaluate(expr.child(0));
  if (expr.name == "not") {
    if (value.kind() == host::Kind::Integer) return host::Value::integer(~value.asInteger());
    if (value.kind() == host::Kind::Int64) return host::Value::int64(~value.asInt64());
    return host::Value::boolean(!truth(value, "not"));
  }
  return arithmetic("-", host::Value::integer(0), value, expr);
}

host::Value Interpreter::binary(const Expr &expr) {
  const std::string &op = expr.name;
  if (op == "and" || op == "or" || op == "xor") return logical(expr);
  host::Value a = evaluate(expr.child(0));
  if (op == "isa") {
    const host::Class *wanted = host::Host::get().findClass(expr.child(1).name);
    if (!wanted) fail("unknown class " + expr.child(1).name);
    return host::Value::boolean(a.kind() == host::Kind::Object && host::isInstanceOf(a.objectHandle(), *wanted));
  }
  host::Value b = evaluate(expr.child(1));
  if (op == "+" || op == "-" || op == "&") return arithmetic(op, a, b, expr);
  if (op == "*" || op == "/" || op == "\\" || op == "mod") return multiply(op, a, b);
  if (op == "^") {
    if (!isNumber(a) || !isNumber(b)) fail("cannot apply ^ to " + a.describe() + " and " + b.describe());
    return host::Value::real(std::pow(a.asDouble(), b.asDouble()));
  }
  if (op == "is") {
    bool objects = (a.isNil() || a.kind() == host::Kind::Object) && (b.isNil() || b.kind() == host::Kind::Object);
    if (!objects) fail("is compares objects, not " + a.describe() + " and " + b.describe());
    return host::Value::boolean(a.objectHandle() == b.objectHandle());
  }
  return compare(op, a, b, expr);
}

// and, or: on Booleans, the right side only when the left does not decide; on whole numbers,
// bit by bit. xor: both sides always.
host::Value Interpreter::logical(const Expr &expr) {
  const std::string &op = expr.name;
  host::Value a = evaluate(expr.child(0));
  bool bits = a.kind() == host::Kind::Integer || a.kind() == host::Kind::Int64;
  if (!bits) {
    bool left = truth(a, op.c_str());
    if (op != "xor" && left == (op == "or")) return host::Value::boolean(left);
    bool right = truth(evaluate(expr.child(1)), op.c_str());
    return host::Value::boolean(op == "xor" ? left != right : right);
  }
  host::Value b = evaluate(expr.child(1));
  if (b.kind() != host::Kind::Integer && b.kind() != host::Kind::Int64)
    fail("cannot apply " + op + " to " + a.describe() + " and " + b.describe());
  std::int64_t x = a.asInt64(), y = b.asInt64();
  std::int64_t result = op == "and" ? (x & y) : op == "or" ? (x | y) : (x ^ y);
  if (a.kind() == host::Kind::Int64 || b.kind() == host::Kind::Int64) return host::Value::int64(result);
  return host::Value::integer(static_cast<std::int32_t>(result));
}

// The text & joins: a string's bytes, a number or Boolean as Str shows it.
static std::string joinedText(const host::Value &value, const std::string &other) {
  if (value.kind() == host::Kind::String) return stringBytes(value);
  if (value.kind() == host::Kind::Boolean) return value.asBoolean() ? "True" : "False";
  if (isNumber(value)) return formatValue(value);
  throw ScriptError("cannot apply & to " + value.describe() + " and " + other);
}

// + and - on numbers (Integers give an Integer, wrapping at 32 bits as the host's Integer
// does; an Int64 makes an Int64; any real makes a Double), + on two strings, & on strings
// and numbers.
host::Value Interpreter::arithmetic(const std::string &op, const host::Value &a, const host::Value &b, const Expr &) {
  if (op == "&") return makeString(joinedText(a, b.describe()) + joinedText(b, a.describe()));
  if (op == "+" && a.kind() == host::Kind::String && b.kind() == host::Kind::String)
    return makeString(stringBytes(a) + stringBytes(b));
  if (!isNumber(a) || !isNumber(b)) {
    bool text = a.kind() == host::Kind::String || b.kind() == host::Kind::String;
    fail("cannot apply " + op + " to " + a.describe() + " and " + b.describe() +
         (text && op == "+" ? " (join a number to a string with Str(n) or &)" : ""));
  }
  if (isReal(a) || isReal(b)) return host::Value::real(op == "+" ? a.asDouble() + b.asDouble() : a.asDouble() - b.asDouble());
  // Int64 arithmetic wraps at 64 bits, as in the host language (and without the undefined
  // behaviour of a signed overflow in C++).
  std::uint64_t x = static_cast<std::uint64_t>(a.asInt64()), y = static_cast<std::uint64_t>(b.asInt64());
  std::int64_t result = static_cast<std::int64_t>(op == "+" ? x + y : x - y);
  bool wide = a.kind() == host::Kind::Int64 || b.kind() == host::Kind::Int64;
  return wide ? host::Value::int64(result) : wrapped32(result);
}

// * on numbers as + does; / always a Double; \ and Mod on whole numbers (reals are cut toward
// zero first), the quotient cut toward zero and the remainder with the dividend's sign.
host::Value Interpreter::multiply(const std::string &op, const host::Value &a, const host::Value &b) {
  if (!isNumber(a) || !isNumber(b)) fail("cannot apply " + op + " to " + a.describe() + " and " + b.describe());
  bool wide = a.kind() == host::Kind::Int64 || b.kind() == host::Kind::Int64;
  if (op == "/") return host::Value::real(a.asDouble() / b.asDouble());
  if (op == "*") {
    if (isReal(a) || isReal(b)) return host::Value::real(a.asDouble() * b.asDouble());
    std::int64_t result = static_cast<std::int64_t>(static_cast<std::uint64_t>(a.asInt64()) * static_cast<std::uint64_t>(b.asInt64()));
    return wide ? host::Value::int64(result) : wrapped32(result);
  }
  std::int64_t x = wholeNumber(a, 64, "a whole number"), y = wholeNumber(b, 64, "a whole number");
  if (y == 0) throw HostException(makeException("DivisionByZeroException", op + " by zero"));
  bool overflow = x == INT64_MIN && y == -1;
  std::int64_t result = op == "mod" ? (overflow ? 0 : x % y) : (overflow ? x : x / y);
  return wide ? host::Value::int64(result) : wrapped32(result);
}

// = and <> compare strings without regard to ASCII case, as the host does; == compares
// bytes. Other values compare as valuesEqual says; <, >, <=, >= order numbers, and strings
// without regard to ASCII case.
host::Value Interpreter::compare(const std::string &op, const host::Value &a, const host::Value &b, const Expr &) {
  bool strings = a.kind() == host::Kind::String && b.kind() == host::Kind::String;
  if (op == "==") return host::Value::boolean(valuesEqual(a, b));
  if (op == "=" || op == "<>") {
    bool equal = strings ? lower(stringBytes(a)) == lower(stringBytes(b)) : valuesEqual(a, b);
    return host::Value::boolean(equal == (op == "="));
  }
  int order;
  if (isNumber(a) && isNumber(b)) {
    bool real = isReal(a) || isReal(b);
    order = real ? (a.asDouble() < b.asDouble() ? -1 : a.asDouble() > b.asDouble())
                 : (a.asInt64() < b.asInt64() ? -1 : a.asInt64() > b.asInt64());
  } else if (strings) {  // without regard to ASCII case, as the host orders strings
    order = lower(stringBytes(a)).compare(lower(stringBytes(b)));
  } else {
    fail("cannot compare " + a.describe() + " and " + b.describe() + " with " + op);
  }
  if (op == "<") return host::Value::boolean(order < 0);
  if (op == ">") return host::Value::boolean(order > 0);
  if (op == "<=") return host::Value::boolean(order <= 0);
  return host::Value::boolean(order >= 0);
}

// ---- members


// The owner of a member: a plain name that is no variable may name a module of the plug-in
// or a class (for constants); anything else is evaluated and must be an object. A member of
// nil raises NilObjectException, as in the host language.
Interpreter::Target Interpreter::target(const Expr &base) {
  Target owner;
  if (base.kind == ExprKind::Name && !variable(base.name)) {
    owner.label = base.name;
    if (plugin_ && (owner.module = plugin_->findModule(base.name))) return owner;
    if ((owner.objectClass = host::Host::get().findClass(base.name))) return owner;
    if (!findBuiltin(lower(base.name)) && !findMethod(base.name)) fail("unknown name " + base.name);
  }
  owner.object = evaluate(base);
  if (owner.object.isNil()) throw HostException(makeException("NilObjectException", "the object is nil"));
  if (owner.object.kind() != host::Kind::Object) {
    owner.label = owner.object.describe();
    return owner;
  }
  owner.objectClass = &host::classOf(owner.self());
  owner.label = owner.objectClass->name();
  return owner;
}

std::vector<Interpreter::Argument> Interpreter::arguments(const Expr &call, std::size_t first) {
  std::vector<Argument> args(call.items.size() - first);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Expr &expr = call.child(i + first);
    Argument &arg = args[i];
    if (expr.kind == ExprKind::Array) {
      arg.arrayLiteral = true;
      for (const auto &item : expr.items) arg.items.push_back(evaluate(*item));
    } else if (expr.kind == ExprKind::Name && !findBuiltin(lower(expr.name)) && !findMethod(expr.name) &&
               !(plugin_ && plugin_->findModule(expr.name))) {
      arg.variable = lower(expr.name);
      const host::Value *value = variable(expr.name);
      arg.defined = value != nullptr;
      if (value) arg.value = *value;
    } else {
      arg.value = evaluate(expr);
    }
  }
  return args;
}

// Fits the arguments to one declaration into `out`: a byref parameter gets a reference to
// the variable (for scoring, to a copy of it in `slots`, so that nothing changes before the
// call), an array literal an array of the declared element type. False, with the reason
// added to `reasons` where there is one worth telling, when the declaration cannot take them.
bool Interpreter::fit(const host::Declaration &declaration, std::vector<Argument> &args, bool forCall,
                      std::vector<host::Value> &slots, std::vector<host::Value> &out, std::string &reasons,
                      int &penalty) {
  penalty = 0;
  if (declaration.parameters.size() != args.size()) return false;
  slots.assign(args.size(), host::Value());  // sized once: references into it stay valid
  for (std::size_t i = 0; i < args.size(); ++i) {
    const host::Parameter &parameter = declaration.parameters[i];
    Argument &arg = args[i];
    if (parameter.byRef) {
      if (arg.variable.empty()) return false;
      if (!forCall) slots[i] = arg.value;
      out.push_back(host::Value::reference(forCall ? slot(arg.variable) : slots[i]));
    } else if (arg.arrayLiteral) {
      if (!parameter.type.array) return false;
      try {
        out.push_back(makeArray(parameter.type.name, arg.items));
      } catch (const ScriptError &error) {
        reasons += "\n  " + declaration.text() + ": " + error.what();
        return false;
      }
    } else {
      if (!arg.defined) {
        std::string reason = "\n  unknown name " + arg.variable;
        if (reasons.find(reason) == std::string::npos) reasons += reason;
        return false;
      }
      out.push_back(implicitArgument(parameter.type, arg.value, penalty));
    }
  }
  return true;
}

// The declaration that takes the arguments best, by the host's scoring. A call that fits
// none lists the declarations; one that fits two equally well names both.
const host::MethodInfo &Interpreter::choose(const Target &owner, const std::string &memberName,
                                            const std::vector<const host::MethodInfo *> &candidates,
                                            std::vector<Argument> &args) {
  const host::MethodInfo *best = nullptr, *tie = nullptr;
  int bestScore = -1, bestPenalty = 0;
  std::string reasons;
  for (const host::MethodInfo *candidate : candidates) {
    std::vector<host::Value> slots, values;
    int penalty;
    if (!fit(candidate->declaration, args, false, slots, values, reasons, penalty)) continue;
    int score = host::matchScore(candidate->declaration, values);
    if (score < 0) continue;
    if (!best || penalty < bestPenalty || (penalty == bestPenalty && score > bestScore)) {
      best = candidate;
      tie = nullptr;
      bestScore = score;
      bestPenalty = penalty;
    } else if (penalty == bestPenalty && score == bestScore) {
      tie = candidate;
    }
  }
  std::string call = owner.label + "." + memberName;
  if (tie)
    fail("the call of " + call + " is ambiguous; it fits both\n  " + best->declarationText + "\n  " + tie->declarationText);
  if (best) return *best;
  std::string list;
  for (const host::MethodInfo *candidate : candidates) list += "\n  " + candidate->declarationText;
  std::vector<host::Value> shown;
  for (const Argument &arg : args) shown.push_back(arg.arrayLiteral ? makeString("[...]") : arg.value);
  fail("no declaration of " + call + " takes " + (args.empty() ? std::string("no arguments") : describeArguments(shown)) +
       "; declared:" + list + reasons);
}

host::Value Interpreter::invoke(const Target &owner, const std::string &memberName, std::vector<Argument> &args) {
  std::vector<const host::MethodInfo *> candidates = owner.methods(memberName);
  if (candidates.empty()) {
    if (args.empty()) return readMember(owner, memberName);
    host::Value extra;
    if (languageMember(owner, lower(memberName), args, extra)) return extra;
    fail(owner.label + " has no method " + memberName);
  }
  const host::MethodInfo &chosen = choose(owner, memberName, candidates, args);
  std::vector<host::Value> slots, values;
  std::string unused;
  int penalty;
  fit(chosen.declaration, args, true, slots, values, unused, penalty);
  requireKey(owner, chosen, values);
  host::Value result = host::callMember(chosen, owner.self(), values);
  if (!chosen.declaration.result.array) result = typedResult(chosen.declaration.result.name, std::move(result));
  // A Variant stored into a byref variable reads as the plain value it holds; a variable
  // declared with a type keeps it (a nil MemoryBlock stays a nil of that class).
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!chosen.declaration.parameters[i].byRef) continue;
    host::Value stored = unwrapVariant(slot(args[i].variable));
    slot(args[i].variable) = host::Value();
    setVariable(args[i].variable, std::move(stored));
  }
  return checked(std::move(result));
}

// Reading Dictionary.Value(key) for a key the Dictionary lacks raises KeyNotFoundException
// in the host language (the method itself, as plug-ins call it, answers nil).
void Interpreter::requireKey(const Target &owner, const host::MethodInfo &chosen, const std::vector<host::Value> &values) {
  bool valueRead = host::equalsIgnoreCase(chosen.declaration.name, "Value") && values.size() == 1 &&
                   !chosen.declaration.result.empty();
  if (!valueRead || !isDictionary(owner.object) || hasKey(owner.object, values[0])) return;
  throw HostException(makeException("KeyNotFoundException", "the key " + formatValue(values[0]) + " is not in the Dictionary"));
}

// A member read without arguments: a property, a constant, a value or a method taking none,
// else one of the language's own members.
host::Value Interpreter::readMember(const Target &owner, const std::string &memberName) {
  if (const host::PropertyInfo *property = owner.property(memberName))
    return typedResult(property->type, checked(host::readProperty(*property, owner.self())));
  if (const host::ConstantInfo *constant = owner.constant(memberName)) return host::constantValue(*constant);
  std::vector<const host::MethodInfo *> methods = owner.methods(memberName);
  bool takesNone = std::any_of(methods.begin(), methods.end(),
                               [](const host::MethodInfo *m) { return m->declaration.parameters.empty(); });
  std::vector<Argument> none;
  if (takesNone) return invoke(owner, memberName, none);
  host::Value extra;
  if (languageMember(owner, lower(memberName), none, extra)) return extra;
  if (!methods.empty()) return invoke(owner, memberName, none);
  fail(owner.label + " has no member " + memberName);
}

// One of the members the language gives objects of its own accord (the table in
// Builtins.cpp), called with the arguments; false when the object has no such member.
bool Interpreter::languageMember(const Target &owner, const std::string &lowerName, const std::vector<Argument> &args,
                                 host::Value &out) {
  if (owner.object.isNil()) return false;
  const MemberRow *row = findLanguageMember(owner.object, lowerName, args.size());
  if (!row) return false;
  std::vector<host::Value> values;
  for (const Argument &arg : args) {
    if (arg.arrayLiteral) values.push_back(makeArray(inferElementType(arg.items), arg.items));
    else if (!arg.defined) fail("unknown name " + arg.variable);
    else values.push_back(arg.value);
  }
  out = (this->*row->function)(owner.object, values);
  return true;
}

// Assigning a member: a property (no arguments) or a declaration with a setter taking the
// arguments, chosen among the overloads by the host.
void Interpreter::writeMember(const Target &owner, const std::string &memberName,
                              const std::vector<Argument> &args, const host::Value &value) {
  std::vector<host::Value> values;
  for (const Argument &arg : args) {
    if (arg.arrayLiteral) fail("an array literal cannot index an assignment");
    if (!arg.defined) fail("unknown name " + arg.variable);
    values.push_back(arg.value);
  }
  if (isMemoryBlock(owner.object) && writeMemoryBlockMember(owner.object, lower(memberName), values, value)) return;
  if (args.empty()) {
    if (const host::PropertyInfo *property = owner.property(memberName)) {
      if (property->setter == nullptr) fail(owner.label + "." + memberName + " is read-only");
      int penalty = 0;
      host::writeProperty(*property, owner.self(), implicitArgument(host::TypeName{property->type}, value, penalty));
      checked(host::Value());
      return;
    }
  }
  std::vector<const host::MethodInfo *> setters;
  for (const host::MethodInfo *method : owner.methods(memberName))
    if (method->setter) setters.push_back(method);
  if (setters.empty()) fail(owner.label + "." + memberName + " cannot be assigned");
  // A setter is scored with the assigned value as one more argument of the result's type,
  // converted as the host converts it for that type.
  const host::MethodInfo *chosen = nullptr;
  host::Value chosenValue;
  int best = -1, bestPenalty = 0;
  std::string list;
  bool tie = false;
  for (const host::MethodInfo *method : setters) {
    list += "\n  " + method->declarationText;
    host::Declaration asCall = method->declaration;
    host::Parameter assigned;
    assigned.name = "value";
    assigned.type = asCall.result;
    asCall.parameters.push_back(assigned);
    int penalty = 0;
    std::vector<host::Value> probe = values;
    probe.push_back(implicitArgument(asCall.result, value, penalty));
    int score = host::matchScore(asCall, probe);
    if (score < 0) continue;
    if (chosen && penalty == bestPenalty && score == best) tie = true;
    if (!chosen || penalty < bestPenalty || (penalty == bestPenalty && score > best)) {
      best = score;
      bestPenalty = penalty;
      chosen = method;
      chosenValue = probe.back();
      tie = false;
    }
  }
  if (!chosen) fail("no declaration of " + owner.label + "." + memberName + " can be assigned " + value.describe() +
                    (values.empty() ? std::string() : " with " + describeArguments(values)) + "; declared:" + list);
  if (tie) fail("the assignment of " + owner.label + "." + memberName + " is ambiguous; declared:" + list);
  host::assignMember(*chosen, owner.self(), values, chosenValue);
  checked(host::Value());
}

// A call's result, unless the member raised a host exception: then that exception.
host::Value Interpreter::checked(host::Value result) {
  host::Value raised = host::Host::get().takePendingException();
  if (!raised.isNil()) throw HostException(std::move(raised));
  return unwrapVariant(std::move(result));
}

}  // namespace kchost
