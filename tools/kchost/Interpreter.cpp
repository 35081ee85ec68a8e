// Statements, expressions and member calls of host scripts.
#include "Interpreter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "host/Call.h"
#include "host/Declaration.h"
#include "host/Host.h"
#include "host/Object.h"
#include "Parser.h"

namespace kchost {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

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

// A number as a whole number of `bits` bits: an integer keeps its low bits (&hFFFFFFFF as
// Integer is -1), a real is cut toward zero and must fit, else ScriptError.
std::int64_t wholeNumber(const host::Value &value, int bits, const std::string &type) {
  if (!isReal(value)) {
    std::uint64_t raw = static_cast<std::uint64_t>(value.asInt64());
    return bits == 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(raw)) : static_cast<std::int64_t>(raw);
  }
  double limit = std::ldexp(1.0, bits - 1), d = std::trunc(value.asDouble());
  if (!(d >= -limit && d < limit)) fail("cannot use " + value.describe() + " as " + type + ": out of range");
  return static_cast<std::int64_t>(d);
}

// A number as a Single: a finite real beyond the Single's range is refused, as the host
// refuses it (infinities and NaN stay what they are).
float singleNumber(const host::Value &value, const std::string &type) {
  try {
    return value.asSingle();
  } catch (const std::range_error &) {
    fail("cannot use " + value.describe() + " as " + type + ": out of range");
  }
}

bool truth(const host::Value &value, const char *what) {
  if (value.kind() != host::Kind::Boolean) fail(std::string(what) + " needs a boolean, not " + value.describe());
  return value.asBoolean();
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

  std::vector<const host::MethodInfo *> methods(const std::string &name) const {
    return module ? module->findMethods(name) : objectClass->findMethods(name);
  }
  const host::PropertyInfo *property(const std::string &name) const {
    return module ? module->findProperty(name) : objectClass->findProperty(name);
  }
  const host::ConstantInfo *constant(const std::string &name) const {
    return module ? module->findConstant(name) : objectClass->findConstant(name);
  }
  HostObject *self() const { return object.objectHandle(); }
};

Interpreter::Interpreter(const host::Plugin *plugin, std::ostream &out) : plugin_(plugin), out_(out) {}

Interpreter::~Interpreter() = default;

// ---- variables

const host::Value *Interpreter::variable(const std::string &name) const {
  auto found = variables_.find(lower(name));
  return found == variables_.end() ? nullptr : &found->second;
}

void Interpreter::setVariable(const std::string &name, host::Value value) { slot(name) = std::move(value); }

host::Value &Interpreter::slot(const std::string &name) { return variables_[lower(name)]; }

void Interpreter::clearVariables() { variables_.clear(); }

// ---- statements

void Interpreter::execute(const Stmt &stmt) {
  line_ = stmt.line;
  countStatement();
  switch (stmt.kind) {
    case StmtKind::Empty: return;
    case StmtKind::Expression: evaluate(*stmt.exprs[0]); return;
    case StmtKind::Assign: assign(*stmt.exprs[0], evaluate(*stmt.exprs[1])); return;
    case StmtKind::Print: {
      std::string line;
      for (std::size_t i = 0; i < stmt.exprs.size(); ++i) line += (i ? " " : "") + formatValue(evaluate(*stmt.exprs[i]));
      out_ << line << '\n';
      return;
    }
    case StmtKind::Expect: expect(*stmt.exprs[0], stmt.source); return;
    case StmtKind::Try: {
      host::Value raised;
      try {
        execute(*stmt.body);
      } catch (const HostException &exception) {
        raised = exception.exception();
      }
      setVariable("exception", std::move(raised));
      return;
    }
    case StmtKind::For: forLoop(stmt); return;
    case StmtKind::ForEach: forEachLoop(stmt); return;
    case StmtKind::If: runBlock(truth(evaluate(*stmt.exprs[0]), "if") ? stmt.block : stmt.otherwise); return;
    case StmtKind::Next:
    case StmtKind::Else:
    case StmtKind::EndIf: fail(dump(stmt) + " outside the block it closes");
  }
}

void Interpreter::countStatement() {
  if (statementLimit_ != 0 && ++statementsRun_ > statementLimit_)
    fail("the script ran more than " + std::to_string(statementLimit_) + " statements");
}

void Interpreter::runBlock(const std::vector<StmtPtr> &block) {
  for (const StmtPtr &stmt : block) execute(*stmt);
}

// for i = a to b: a and b are read once; i takes each whole number from a to b in turn
// (none when b < a), an Integer unless a or b is an Int64, and keeps the last one after.
void Interpreter::forLoop(const Stmt &stmt) {
  host::Value from = evaluate(*stmt.exprs[0]);
  host::Value to = evaluate(*stmt.exprs[1]);
  for (const host::Value *bound : {&from, &to}) {
    if (bound->kind() != host::Kind::Integer && bound->kind() != host::Kind::Int64)
      fail("for needs whole numbers, not " + bound->describe());
  }
  bool wide = from.kind() == host::Kind::Int64 || to.kind() == host::Kind::Int64;
  std::int64_t last = to.asInt64();
  for (std::int64_t i = from.asInt64(); i <= last; ++i) {
    countStatement();  // a pass counts, so that even an empty loop meets the limit
    assignVariable(stmt.name, wide ? host::Value::int64(i) : host::Value::integer(static_cast<std::int32_t>(i)));
    runBlock(stmt.block);
    if (i == last) break;  // i + 1 could overflow
  }
}

// for each x in array: x takes each element the array held when the loop began.
void Interpreter::forEachLoop(const Stmt &stmt) {
  host::Value array = evaluate(*stmt.exprs[0]);
  if (!isArray(array)) fail("for each needs an array, not " + array.describe());
  for (host::Value &element : arrayElements(array)) {
    countStatement();
    assignVariable(stmt.name, std::move(element));
    runBlock(stmt.block);
  }
}

void Interpreter::assignVariable(const std::string &name, host::Value value) {
  if (isKeyword(name) || findBuiltin(lower(name))) fail("cannot assign to " + name);
  setVariable(name, std::move(value));
}

void Interpreter::assign(const Expr &target, host::Value value) {
  if (target.kind == ExprKind::Name) return assignVariable(target.name, std::move(value));
  const Expr &memberExpr = target.kind == ExprKind::Call ? target.child(0) : target;
  std::vector<Argument> args;
  if (target.kind == ExprKind::Call) args = arguments(target);
  writeMember(this->target(memberExpr.child(0)), memberExpr.name, args, value);
}

void Interpreter::expect(const Expr &condition, const std::string &source) {
  std::string what = "failed: " + (source.empty() ? "expect " + dump(condition) : source);
  bool comparison = condition.kind == ExprKind::Binary && (condition.name == "==" || condition.name == "<>");
  if (!comparison) {
    if (!truth(evaluate(condition), "expect")) throw ExpectFailure(what);
    return;
  }
  host::Value left = evaluate(condition.child(0));
  host::Value right = evaluate(condition.child(1));
  bool equal = valuesEqual(left, right);
  if (equal == (condition.name == "==")) return;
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
  }
  fail("unknown expression");
}

host::Value Interpreter::literal(const Expr &expr) {
  switch (expr.kind) {
    case ExprKind::Integer: return integerValue(expr.integer, expr.hex);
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

host::Value Interpreter::name(const Expr &expr) {
  if (const host::Value *value = variable(expr.name)) return *value;
  const BuiltinRow *builtin = findBuiltin(lower(expr.name));
  if (builtin && builtin->minArgs == 0) return (this->*builtin->function)({}, expr);
  fail("unknown name " + expr.name);
}

host::Value Interpreter::member(const Expr &expr) { return readMember(target(expr.child(0)), expr.name); }

host::Value Interpreter::call(const Expr &expr) {
  const Expr &callee = expr.child(0);
  if (callee.kind == ExprKind::Member) {
    std::vector<Argument> args = arguments(expr);
    return invoke(target(callee.child(0)), callee.name, args);
  }
  std::vector<host::Value> args;
  for (std::size_t i = 1; i < expr.items.size(); ++i) args.push_back(evaluate(expr.child(i)));
  if (callee.kind == ExprKind::Name && !variable(callee.name)) {
    const BuiltinRow *builtin = findBuiltin(lower(callee.name));
    if (!builtin) fail("unknown function " + callee.name);
    int count = static_cast<int>(args.size());
    if (count < builtin->minArgs || count > builtin->maxArgs)
      fail(std::string(builtin->name) + " takes " + std::to_string(builtin->minArgs) +
           (builtin->maxArgs != builtin->minArgs ? " to " + std::to_string(builtin->maxArgs) : "") +
           " arguments, not " + std::to_string(count));
    return (this->*builtin->function)(args, expr);
  }
  return index(evaluate(callee), args, expr);
}

host::Value Interpreter::index(const host::Value &array, const std::vector<host::Value> &args, const Expr &) {
  if (!isArray(array)) fail(array.describe() + " is not an array");
  if (args.size() != 1 || args[0].kind() != host::Kind::Integer) fail("an array takes one integer index");
  std::vector<host::Value> elements = arrayElements(array);
  std::int32_t i = args[0].asInteger();
  if (i < 0 || static_cast<std::size_t>(i) >= elements.size())
    fail("index " + std::to_string(i) + " is out of bounds (UBound " + std::to_string(static_cast<long>(elements.size()) - 1) + ")");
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

host::Value Interpreter::unary(const Expr &expr) {
  host::Value value = evaluate(expr.child(0));
  if (expr.name == "not") return host::Value::boolean(!truth(value, "not"));
  return arithmetic("-", host::Value::integer(0), value, expr);
}

host::Value Interpreter::binary(const Expr &expr) {
  const std::string &op = expr.name;
  if (op == "and" || op == "or") {
    bool left = truth(evaluate(expr.child(0)), op.c_str());
    if (left == (op == "or")) return host::Value::boolean(left);
    return host::Value::boolean(truth(evaluate(expr.child(1)), op.c_str()));
  }
  host::Value a = evaluate(expr.child(0));
  host::Value b = evaluate(expr.child(1));
  if (op == "+" || op == "-") return arithmetic(op, a, b, expr);
  return compare(op, a, b, expr);
}

// + and - on numbers (Integer stays Integer while it fits, Int64 otherwise; any real makes a
// Double) and + on two strings.
host::Value Interpreter::arithmetic(const std::string &op, const host::Value &a, const host::Value &b, const Expr &) {
  if (op == "+" && a.kind() == host::Kind::String && b.kind() == host::Kind::String)
    return makeString(stringBytes(a) + stringBytes(b));
  if (!isNumber(a) || !isNumber(b)) fail("cannot apply " + op + " to " + a.describe() + " and " + b.describe());
  if (isReal(a) || isReal(b)) return host::Value::real(op == "+" ? a.asDouble() + b.asDouble() : a.asDouble() - b.asDouble());
  // Int64 arithmetic wraps at 64 bits, as in the host language (and without the undefined
  // behaviour of a signed overflow in C++).
  std::uint64_t x = static_cast<std::uint64_t>(a.asInt64()), y = static_cast<std::uint64_t>(b.asInt64());
  std::int64_t result = static_cast<std::int64_t>(op == "+" ? x + y : x - y);
  bool wide = a.kind() == host::Kind::Int64 || b.kind() == host::Kind::Int64;
  if (!wide && result >= INT32_MIN && result <= INT32_MAX) return host::Value::integer(static_cast<std::int32_t>(result));
  return host::Value::int64(result);
}

host::Value Interpreter::compare(const std::string &op, const host::Value &a, const host::Value &b, const Expr &) {
  if (op == "==") return host::Value::boolean(valuesEqual(a, b));
  if (op == "<>") return host::Value::boolean(!valuesEqual(a, b));
  int order;
  if (isNumber(a) && isNumber(b)) {
    bool real = isReal(a) || isReal(b);
    order = real ? (a.asDouble() < b.asDouble() ? -1 : a.asDouble() > b.asDouble())
                 : (a.asInt64() < b.asInt64() ? -1 : a.asInt64() > b.asInt64());
  } else if (a.kind() == host::Kind::String && b.kind() == host::Kind::String) {
    order = stringBytes(a).compare(stringBytes(b));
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
    if (!findBuiltin(lower(base.name))) fail("unknown name " + base.name);
  }
  owner.object = evaluate(base);
  if (owner.object.isNil()) throw HostException(makeException("NilObjectException", "the object is nil"));
  if (owner.object.kind() != host::Kind::Object) fail(owner.object.describe() + " has no members");
  owner.objectClass = &host::classOf(owner.self());
  owner.label = owner.objectClass->name();
  return owner;
}

std::vector<Interpreter::Argument> Interpreter::arguments(const Expr &call) {
  std::vector<Argument> args(call.argumentCount());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Expr &expr = call.child(i + 1);
    Argument &arg = args[i];
    if (expr.kind == ExprKind::Array) {
      arg.arrayLiteral = true;
      for (const auto &item : expr.items) arg.items.push_back(evaluate(*item));
    } else if (expr.kind == ExprKind::Name && !findBuiltin(lower(expr.name)) &&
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
                      std::vector<host::Value> &slots, std::vector<host::Value> &out, std::string &reasons) {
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
      out.push_back(arg.value);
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
  int bestScore = -1;
  std::string reasons;
  for (const host::MethodInfo *candidate : candidates) {
    std::vector<host::Value> slots, values;
    if (!fit(candidate->declaration, args, false, slots, values, reasons)) continue;
    int score = host::matchScore(candidate->declaration, values);
    if (score > bestScore) {
      best = candidate;
      tie = nullptr;
      bestScore = score;
    } else if (score == bestScore && score >= 0) {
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
    fail(owner.label + " has no method " + memberName);
  }
  const host::MethodInfo &chosen = choose(owner, memberName, candidates, args);
  std::vector<host::Value> slots, values;
  std::string unused;
  fit(chosen.declaration, args, true, slots, values, unused);
  requireKey(owner, chosen, values);
  host::Value result = host::callMember(chosen, owner.self(), values);
  if (!chosen.declaration.result.array) result = typedResult(chosen.declaration.result.name, std::move(result));
  // A Variant stored into a byref variable reads as the plain value it holds.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (chosen.declaration.parameters[i].byRef) slot(args[i].variable) = unwrapVariant(slot(args[i].variable));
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
  if (languageMember(owner, lower(memberName), extra)) return extra;
  if (!methods.empty()) return invoke(owner, memberName, none);
  fail(owner.label + " has no member " + memberName);
}

// Members the language gives objects of its own accord: ClassName for any object, and a
// MemoryBlock's whole content as StringValue and its Size.
bool Interpreter::languageMember(const Target &owner, const std::string &lowerName, host::Value &out) {
  if (owner.object.isNil()) return false;
  if (lowerName == "classname") out = makeString(owner.objectClass->name());
  else if (isMemoryBlock(owner.object) && lowerName == "stringvalue") out = makeString(memoryBlockBytes(owner.object));
  else if (isMemoryBlock(owner.object) && lowerName == "size")
    out = host::Value::integer(static_cast<std::int32_t>(memoryBlockBytes(owner.object).size()));
  else return false;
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
  if (args.empty()) {
    if (const host::PropertyInfo *property = owner.property(memberName)) {
      if (property->setter == nullptr) fail(owner.label + "." + memberName + " is read-only");
      host::writeProperty(*property, owner.self(), value);
      checked(host::Value());
      return;
    }
  }
  std::vector<const host::MethodInfo *> setters;
  for (const host::MethodInfo *method : owner.methods(memberName))
    if (method->setter) setters.push_back(method);
  if (setters.empty()) fail(owner.label + "." + memberName + " cannot be assigned");
  std::vector<host::Value> probe = values;
  probe.push_back(value);
  // A setter is scored with the assigned value as one more argument of the result's type.
  const host::MethodInfo *chosen = nullptr;
  int best = -1;
  std::string list;
  bool tie = false;
  for (const host::MethodInfo *method : setters) {
    list += "\n  " + method->declarationText;
    host::Declaration asCall = method->declaration;
    host::Parameter assigned;
    assigned.name = "value";
    assigned.type = asCall.result;
    asCall.parameters.push_back(assigned);
    int score = host::matchScore(asCall, probe);
    if (score < 0) continue;
    if (score == best) tie = true;
    if (score > best) {
      best = score;
      chosen = method;
      tie = false;
    }
  }
  if (!chosen) fail("no declaration of " + owner.label + "." + memberName + " can be assigned " + value.describe() +
                    (values.empty() ? std::string() : " with " + describeArguments(values)) + "; declared:" + list);
  if (tie) fail("the assignment of " + owner.label + "." + memberName + " is ambiguous; declared:" + list);
  host::assignMember(*chosen, owner.self(), values, value);
  checked(host::Value());
}

// A call's result, unless the member raised a host exception: then that exception.
host::Value Interpreter::checked(host::Value result) {
  host::Value raised = host::Host::get().takePendingException();
  if (!raised.isNil()) throw HostException(std::move(raised));
  return unwrapVariant(std::move(result));
}

}  // namespace kchost
