// Statements of host scripts: variables and their scopes (Dim, Const, Static, ReDim), blocks,
// loops, Select, Try, Raise, and the script's own Subs and Functions with their parameters.
#include "Interpreter.h"

#include <climits>
#include <cmath>
#include <optional>

#include "host/Array.h"
#include "host/Declaration.h"
#include "host/Host.h"
#include "host/Object.h"
#include "Parser.h"

namespace kchost {
namespace {

[[noreturn]] void fail(const std::string &message) { throw ScriptError(message); }

// How deep blocks and method calls may nest while running: the blocks of one method are
// limited when parsed, this bounds them across calls (a recursion without end).
constexpr int kMaxRunningDepth = 2 * kMaxNesting;

// One more level of running blocks or calls for as long as it lives.
class Deeper {
 public:
  explicit Deeper(int &depth) : depth_(depth) {
    if (++depth_ > kMaxRunningDepth)
      throw ScriptError("blocks and calls nested more than " + std::to_string(kMaxRunningDepth) + " levels deep");
  }
  ~Deeper() { --depth_; }
  Deeper(const Deeper &) = delete;
  Deeper &operator=(const Deeper &) = delete;

 private:
  int &depth_;
};

// A scope pushed onto the running method for as long as a block runs.
template <class Frames>
class BlockScope {
 public:
  explicit BlockScope(Frames &frames) : frames_(frames) { frames_.back().scopes.emplace_back(); }
  ~BlockScope() { frames_.back().scopes.pop_back(); }
  BlockScope(const BlockScope &) = delete;
  BlockScope &operator=(const BlockScope &) = delete;

 private:
  Frames &frames_;
};

}  // namespace

// ---- variables

// The innermost variable of the name the running method sees: its own blocks' scopes from
// the innermost out, then the script's outermost scope.
Interpreter::Variable *Interpreter::find(const std::string &lowerName) {
  return const_cast<Variable *>(static_cast<const Interpreter *>(this)->find(lowerName));
}

const Interpreter::Variable *Interpreter::find(const std::string &lowerName) const {
  const std::vector<Scope> &scopes = frames_.back().scopes;
  for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
    auto found = scope->find(lowerName);
    if (found != scope->end()) return found->second.alias ? found->second.alias : &found->second;
  }
  if (frames_.size() > 1) {
    const Scope &script = frames_.front().scopes.front();
    auto found = script.find(lowerName);
    if (found != script.end()) return &found->second;
  }
  return nullptr;
}

const host::Value *Interpreter::variable(const std::string &name) const {
  const Variable *found = find(lowerCase(name));
  return found ? &found->value : nullptr;
}

void Interpreter::setVariable(const std::string &name, host::Value value) {
  std::string key = lowerCase(name);
  if (Variable *found = find(key)) {
    if (found->constant) fail("cannot assign to " + name + ", a constant");
    found->value = converted(*found, std::move(value), name);
    return;
  }
  frames_.back().scopes.front()[key].value = std::move(value);
}

// The variable's value to pass by reference; an unknown name becomes an untyped variable of
// the running method.
host::Value &Interpreter::slot(const std::string &name) {
  std::string key = lowerCase(name);
  if (Variable *found = find(key)) {
    if (found->constant) fail("cannot pass the constant " + name + " byref");
    return found->value;
  }
  return frames_.back().scopes.front()[key].value;
}

void Interpreter::declare(const std::string &name, const std::string &type, bool array, host::Value value) {
  if (isKeyword(name) || findBuiltin(lowerCase(name))) fail("cannot declare " + name + ": the name is the language's own");
  Variable &variable = frames_.back().scopes.back()[lowerCase(name)];
  variable.type = type;
  variable.array = array;
  variable.value = converted(variable, std::move(value), name);
}

host::Value Interpreter::converted(const Variable &variable, host::Value value, const std::string &name) {
  if (variable.type.empty() && !variable.array) return value;
  return convertForType(variable.type, variable.array, std::move(value), name);
}

void Interpreter::clearVariables() {
  frames_.clear();
  statics_.clear();
  frames_.push_back(Frame{std::vector<Scope>(1)});
  methods_.clear();
  returned_ = host::Value();
  jump_ = Jump::None;
}

void Interpreter::assignVariable(const std::string &name, host::Value value) {
  if (isKeyword(name) || findBuiltin(lowerCase(name))) fail("cannot assign to " + name);
  setVariable(name, std::move(value));
}

// ---- statements

void Interpreter::define(const std::vector<StmtPtr> &script) {
  for (const StmtPtr &stmt : script)
    if (stmt->kind == StmtKind::Sub) methods_[lowerCase(stmt->name)] = stmt.get();
}

void Interpreter::execute(const Stmt &stmt) {
  runStatement(stmt);
  if (jump_ == Jump::None) return;
  jump_ = Jump::None;
  returned_ = host::Value();
  fail(dump(stmt) + " outside the block or method it leaves");
}

void Interpreter::runStatement(const Stmt &stmt) {
  line_ = stmt.line;
  countStatement();
  switch (stmt.kind) {
    case StmtKind::Empty: return;
    case StmtKind::Expression: evaluate(*stmt.exprs[0]); return;
    case StmtKind::Assign: {
      host::Value value = evaluate(*stmt.exprs[1]);
      if (stmt.exprs[0]->kind == ExprKind::Name)
        if (const Variable *target = find(lowerCase(stmt.exprs[0]->name)))
          value = fromVariant(*stmt.exprs[1], target->type, target->array, std::move(value));
      assign(*stmt.exprs[0], std::move(value));
      return;
    }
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
        runStatement(*stmt.body);
      } catch (const HostException &exception) {
        raised = exception.exception();
      }
      setVariable("exception", std::move(raised));
      return;
    }
    case StmtKind::Dim: dim(stmt); return;
    case StmtKind::Const: declareConstant(stmt); return;
    case StmtKind::Static: declareStatic(stmt); return;
    case StmtKind::ReDim: redim(stmt); return;
    case StmtKind::For: forLoop(stmt); return;
    case StmtKind::ForEach: forEachLoop(stmt); return;
    case StmtKind::If: conditional(stmt); return;
    case StmtKind::Select: select(stmt); return;
    case StmtKind::While: whileLoop(stmt); return;
    case StmtKind::Do: doLoop(stmt); return;
    case StmtKind::TryBlock: tryBlock(stmt); return;
    case StmtKind::Sub: methods_[lowerCase(stmt.name)] = &stmt; return;
    case StmtKind::Exit: jump(stmt, Jump::Exit); return;
    case StmtKind::Continue: jump(stmt, Jump::Continue); return;
    case StmtKind::Return:
      returned_ = stmt.exprs.empty() ? host::Value() : evaluate(*stmt.exprs[0]);
      jump(stmt, Jump::Return);
      return;
    case StmtKind::Raise: raise(stmt); return;
    default: fail(dump(stmt) + " outside the block it belongs to");
  }
}

void Interpreter::countStatement() {
  if (statementLimit_ != 0 && ++statementsRun_ > statementLimit_)
    fail("the script ran more than " + std::to_string(statementLimit_) + " statements");
}

// The statements of a block in a scope of their own, up to the first jump.
void Interpreter::runBlock(const std::vector<StmtPtr> &block) {
  Deeper deeper(depth_);
  BlockScope<std::vector<Frame>> scope(frames_);
  for (const StmtPtr &stmt : block) {
    runStatement(*stmt);
    if (jump_ != Jump::None) return;
  }
}

void Interpreter::jump(const Stmt &stmt, Jump kind) {
  jump_ = kind;
  jumpTarget_ = stmt.name;
}

// After a loop's pass: whether the loop goes on. A Continue or Exit for this loop (or, bare,
// for the innermost one) is taken here; any other jump leaves the loop and goes on out.
bool Interpreter::loopGoesOn(const char *kind) {
  if (jump_ == Jump::None) return true;
  bool mine = (jump_ == Jump::Exit || jump_ == Jump::Continue) && (jumpTarget_.empty() || jumpTarget_ == kind);
  if (!mine) return false;
  bool goesOn = jump_ == Jump::Continue;
  jump_ = Jump::None;
  return goesOn;
}

// dim a, b as T [= v]: each name declared in the block it stands in, with its initial value.
void Interpreter::dim(const Stmt &stmt) {
  for (const Declared &declared : stmt.declared) declare(declared.name, declared.type, declared.array, initialValue(declared));
}

// const k [as T] = v: a variable of the block that cannot be assigned.
void Interpreter::declareConstant(const Stmt &stmt) {
  const Declared &declared = stmt.declared[0];
  declare(declared.name, declared.type, false, evaluate(*declared.value));
  frames_.back().scopes.back()[lowerCase(declared.name)].constant = true;
}

// static a as T [= v]: the first time the line runs, the variable is made with its initial
// value; each time, the name in the running block stands for it, so that it keeps what it
// holds from one call of the method to the next.
void Interpreter::declareStatic(const Stmt &stmt) {
  for (const Declared &declared : stmt.declared) {
    if (isKeyword(declared.name) || findBuiltin(lowerCase(declared.name)))
      fail("cannot declare " + declared.name + ": the name is the language's own");
    auto made = statics_.find(&declared);
    if (made == statics_.end()) {
      Variable variable;
      variable.type = declared.type;
      variable.array = declared.array;
      variable.value = converted(variable, initialValue(declared), declared.name);
      made = statics_.emplace(&declared, std::move(variable)).first;
    }
    Variable &name = frames_.back().scopes.back()[lowerCase(declared.name)];
    name = Variable();
    name.alias = &made->second;
  }
}

// redim a(n): the array a holds gets upper bound n, keeping the elements below it (new ones
// are zero or nil); every variable holding the same array sees the change.
void Interpreter::redim(const Stmt &stmt) {
  for (const Declared &declared : stmt.declared) {
    const host::Value *array = variable(declared.name);
    if (!array) fail("cannot redim " + declared.name + ": it is not declared");
    host::Value bound = evaluate(*declared.bound);
    if (bound.kind() != host::Kind::Integer) fail("an array bound needs an integer, not " + bound.describe());
    if (array->isNil()) throw HostException(makeException("NilObjectException", declared.name + " is nil"));
    if (!isArray(*array)) fail("cannot redim " + declared.name + ": it holds " + array->describe() + ", not an array");
    resizeArray(*array, bound.asInteger());
  }
}

// A value read from a variable declared as Variant, stored where `type` is declared: the
// host converts it there (a Variant holding 5 gives "5" to a String).
host::Value Interpreter::fromVariant(const Expr &source, const std::string &type, bool array, host::Value value) {
  if (array || source.kind != ExprKind::Name) return value;
  const Variable *from = find(lowerCase(source.name));
  if (!from || !host::equalsIgnoreCase(from->type, "variant") || from->array) return value;
  return variantAs(type, value);
}

host::Value Interpreter::initialValue(const Declared &declared) {
  if (declared.value) return fromVariant(*declared.value, declared.type, declared.array, evaluate(*declared.value));
  if (declared.array && declared.bound) {
    host::Value bound = evaluate(*declared.bound);
    if (bound.kind() != host::Kind::Integer) fail("an array bound needs an integer, not " + bound.describe());
    return sizedArray(declared.type, bound.asInteger());
  }
  return defaultForType(declared.type, declared.array);
}

// if / elseif / else: the first section whose condition holds runs.
void Interpreter::conditional(const Stmt &stmt) {
  if (truthOf(evaluate(*stmt.exprs[0]), "if")) return runBlock(stmt.block);
  for (const StmtPtr &clause : stmt.clauses) {
    line_ = clause->line;
    if (clause->kind == StmtKind::Else || truthOf(evaluate(*clause->exprs[0]), "elseif")) return runBlock(clause->block);
  }
}

// select case v: the first case with a test that v meets runs (case else when none does).
void Interpreter::select(const Stmt &stmt) {
  host::Value subject = evaluate(*stmt.exprs[0]);
  for (const StmtPtr &clause : stmt.clauses) {
    line_ = clause->line;
    bool matches = clause->kind == StmtKind::CaseElse;
    for (std::size_t i = 0; !matches && i < clause->exprs.size(); ++i) matches = caseMatches(*clause->exprs[i], subject);
    if (!matches) continue;
    runBlock(clause->block);
    if (jump_ == Jump::Exit && jumpTarget_ == "select") jump_ = Jump::None;
    return;
  }
}

bool Interpreter::caseMatches(const Expr &test, const host::Value &subject) {
  if (test.kind == ExprKind::Binary && test.name == "to") {
    host::Value low = evaluate(test.child(0)), high = evaluate(test.child(1));
    return compare(">=", subject, low, test).asBoolean() && compare("<=", subject, high, test).asBoolean();
  }
  if (test.kind == ExprKind::Unary && test.name.rfind("is ", 0) == 0)
    return compare(test.name.substr(3), subject, evaluate(test.child(0)), test).asBoolean();
  return compare("=", subject, evaluate(test), test).asBoolean();
}

// for i [as T] = a to b [step s]: a, b and s are read once; i goes from a by s (1 unless
// given) while it has not passed b; after the loop ends it holds the first value past b, as
// the host leaves it (unless declared by the loop, or left by Exit). Whole numbers stay Integer (Int64 when a bound is); a real bound or step counts in
// Doubles.
void Interpreter::forLoop(const Stmt &stmt) {
  host::Value from = evaluate(*stmt.exprs[0]);
  host::Value to = evaluate(*stmt.exprs[1]);
  host::Value step = stmt.exprs.size() > 2 ? evaluate(*stmt.exprs[2]) : host::Value::integer(1);
  for (const host::Value *bound : {&from, &to, &step})
    if (!isNumber(*bound)) fail("for needs numbers, not " + bound->describe());
  bool real = from.kind() == host::Kind::Double || to.kind() == host::Kind::Double || step.kind() == host::Kind::Double ||
              from.kind() == host::Kind::Single || to.kind() == host::Kind::Single || step.kind() == host::Kind::Single;
  bool wide = from.kind() == host::Kind::Int64 || to.kind() == host::Kind::Int64 || step.kind() == host::Kind::Int64;
  if (!real && step.asInt64() == 0) fail("for needs a step other than 0");
  BlockScope<std::vector<Frame>> scope(frames_);
  if (!stmt.type.empty()) declare(stmt.name, stmt.type, false, from);
  auto value = [&](std::int64_t i) { return wide ? host::Value::int64(i) : host::Value::integer(static_cast<std::int32_t>(i)); };
  if (real) {
    double s = step.asDouble(), last = to.asDouble();
    if (s == 0 || std::isnan(s)) fail("for needs a step other than 0");
    double d = from.asDouble();
    for (; s > 0 ? d <= last : d >= last; d += s) {
      countStatement();
      assignVariable(stmt.name, host::Value::real(d));
      runBlock(stmt.block);
      if (!loopGoesOn("for")) return;
    }
    assignVariable(stmt.name, host::Value::real(d));
    return;
  }
  std::int64_t s = step.asInt64(), last = to.asInt64(), i = from.asInt64();
  for (; s > 0 ? i <= last : i >= last;) {
    countStatement();  // a pass counts, so that even an empty loop meets the limit
    assignVariable(stmt.name, value(i));
    runBlock(stmt.block);
    if (!loopGoesOn("for")) return;
    if ((s > 0 && i > INT64_MAX - s) || (s < 0 && i < INT64_MIN - s)) return;  // the next i would overflow
    i += s;
  }
  assignVariable(stmt.name, value(i));
}

// for each x [as T] in array: x takes each element the array held when the loop began.
void Interpreter::forEachLoop(const Stmt &stmt) {
  host::Value array = evaluate(*stmt.exprs[0]);
  if (array.isNil()) throw HostException(makeException("NilObjectException", "for each over a nil array"));
  if (!isArray(array)) fail("for each needs an array, not " + array.describe());
  BlockScope<std::vector<Frame>> scope(frames_);
  if (!stmt.type.empty()) declare(stmt.name, stmt.type, false, defaultForType(stmt.type, false));
  for (host::Value &element : arrayElements(array)) {
    countStatement();
    assignVariable(stmt.name, std::move(element));
    runBlock(stmt.block);
    if (!loopGoesOn("for")) return;
  }
}

void Interpreter::whileLoop(const Stmt &stmt) {
  for (;;) {
    countStatement();
    line_ = stmt.line;
    if (!truthOf(evaluate(*stmt.exprs[0]), "while")) return;
    runBlock(stmt.block);
    if (!loopGoesOn("while")) return;
  }
}

// do [until|while c] … loop [until|while c]: the test at the top is made before each pass,
// the one at the bottom after it.
void Interpreter::doLoop(const Stmt &stmt) {
  const Stmt *bottom = stmt.closing && !stmt.closing->name.empty() ? stmt.closing.get() : nullptr;
  for (;;) {
    countStatement();
    line_ = stmt.line;
    if (!stmt.name.empty() && !loopTest(stmt.name, *stmt.exprs[0])) return;
    runBlock(stmt.block);
    if (!loopGoesOn("do")) return;
    if (bottom) {
      line_ = bottom->line;
      if (!loopTest(bottom->name, *bottom->exprs[0])) return;
    }
  }
}

// Whether a do loop goes on: "while c" while c holds, "until c" until it does.
bool Interpreter::loopTest(const std::string &word, const Expr &condition) {
  bool holds = truthOf(evaluate(condition), word.c_str());
  return word == "while" ? holds : !holds;
}

// try … catch [e [as T]] … finally … end try: the first catch whose class the exception is
// takes it (a catch without a type takes any); finally runs whatever happened, and an
// exception no catch took, or one a catch raised, goes on after it.
void Interpreter::tryBlock(const Stmt &stmt) {
  std::optional<HostException> pending;
  try {
    runBlock(stmt.block);
  } catch (const HostException &exception) {
    pending = exception;
  }
  const Stmt *finally = nullptr;
  bool caught = false;
  for (const StmtPtr &clause : stmt.clauses) {
    if (clause->kind == StmtKind::Finally) {
      finally = clause.get();
      continue;
    }
    if (!pending || caught) continue;
    if (!clause->type.empty()) {
      const host::Class *wanted = host::Host::get().findClass(clause->type);
      if (!wanted) fail("unknown exception class " + clause->type);
      if (!host::isInstanceOf(pending->exception().objectHandle(), *wanted)) continue;
    }
    line_ = clause->line;
    caught = true;
    host::Value exception = pending->exception();
    pending.reset();
    try {  // an exception the catch raises goes on after finally, past the other catches
      BlockScope<std::vector<Frame>> scope(frames_);
      if (!clause->name.empty()) declare(clause->name, clause->type, false, exception);
      runBlock(clause->block);
    } catch (const HostException &raised) {
      pending = raised;
    }
  }
  if (finally) {
    Jump jump = jump_;
    std::string target = jumpTarget_;
    jump_ = Jump::None;
    runBlock(finally->block);
    if (jump_ == Jump::None) {
      jump_ = jump;
      jumpTarget_ = target;
    }
  }
  if (pending) throw *pending;
}

// raise e: e must be an exception object.
void Interpreter::raise(const Stmt &stmt) {
  host::Value exception = evaluate(*stmt.exprs[0]);
  if (exception.isNil()) throw HostException(makeException("NilObjectException", "raise of a nil exception"));
  const host::Class *runtime = host::Host::get().findClass("RuntimeException");
  if (exception.kind() != host::Kind::Object || !runtime || !host::isInstanceOf(exception.objectHandle(), *runtime))
    fail("raise needs an exception, not " + exception.describe());
  throw HostException(std::move(exception));
}

// ---- the script's methods

const Stmt *Interpreter::findMethod(const std::string &name) const {
  auto found = methods_.find(lowerCase(name));
  return found == methods_.end() ? nullptr : found->second;
}

// Calls a Sub or Function of the script with the call's arguments (none for a bare name): a
// new frame holds its parameters, byref ones are copied back into the caller's variables
// when it returns, and a Function gives what Return gave, converted to its result type.
host::Value Interpreter::callMethod(const Stmt &method, const Expr &call, const host::Value *assigned) {
  Deeper deeper(depth_);
  Frame frame{std::vector<Scope>(1)};
  std::vector<std::pair<std::string, std::string>> byRef;  // caller's variable, parameter
  bindParameters(method, call, assigned, frame, byRef);
  int line = line_;
  frames_.push_back(std::move(frame));
  host::Value result;
  try {
    if (method.clauses.empty()) runBlock(method.block);
    else tryBlock(method);  // its Exception clauses catch what its block raised
    result = std::move(returned_);
    returned_ = host::Value();
    bool leaves = jump_ == Jump::Return || (jump_ == Jump::Exit && (jumpTarget_.empty() || jumpTarget_ == "sub" ||
                                                                      jumpTarget_ == "function"));
    if (jump_ != Jump::None && !leaves) fail("exit " + jumpTarget_ + " outside its block");
    jump_ = Jump::None;
  } catch (...) {
    frames_.pop_back();
    throw;
  }
  std::vector<host::Value> copies;
  for (const auto &names : byRef) copies.push_back(frames_.back().scopes.front()[names.second].value);
  frames_.pop_back();
  line_ = line;
  for (std::size_t i = 0; i < byRef.size(); ++i) setVariable(byRef[i].first, std::move(copies[i]));
  if (method.type.empty()) return host::Value();
  if (result.isNil() && !method.arrayResult && !isObjectType(method.type)) return defaultForType(method.type, false);
  return convertForType(method.type, method.arrayResult, std::move(result), "the result of " + method.name);
}

// Binds each parameter to its argument, in order: a ParamArray takes the arguments left as
// an array of its type, an Assigns parameter the value assigned (Method(args) = value).
void Interpreter::bindParameters(const Stmt &method, const Expr &call, const host::Value *assigned, Frame &frame,
                                 std::vector<std::pair<std::string, std::string>> &byRef) {
  std::size_t given = call.kind == ExprKind::Call ? call.argumentCount() : 0;
  bool rest = !method.declared.empty() && method.declared.back().paramArray;
  std::size_t takes = 0;
  for (const Declared &param : method.declared) takes += !param.assigns;
  if (given > takes && !rest) fail(method.name + " takes " + std::to_string(takes) + " arguments, not " + std::to_string(given));
  std::size_t next = 1;
  for (const Declared &param : method.declared) {
    host::Value value = parameterValue(method, param, call, next, assigned, byRef);
    Variable &variable = frame.scopes.front()[lowerCase(param.name)];
    variable.type = param.type;
    variable.array = param.array || param.paramArray;
    variable.value = converted(variable, std::move(value), param.name);
  }
}

// The value one parameter gets; `next` is the call's item that the next argument is.
host::Value Interpreter::parameterValue(const Stmt &method, const Declared &param, const Expr &call, std::size_t &next,
                                        const host::Value *assigned,
                                        std::vector<std::pair<std::string, std::string>> &byRef) {
  std::size_t items = call.kind == ExprKind::Call ? call.items.size() : 1;
  if (param.assigns) {
    if (!assigned) fail(method.name + " takes its parameter " + param.name + " from an assignment: " + method.name + "(…) = value");
    return *assigned;
  }
  if (param.paramArray) {
    std::vector<host::Value> values;
    for (; next < items; ++next) values.push_back(evaluate(call.child(next)));
    return makeArray(param.type.empty() ? inferElementType(values) : param.type, values);
  }
  if (next < items) {
    const Expr &arg = call.child(next++);
    if (!param.byRef) return evaluate(arg);
    if (arg.kind != ExprKind::Name) fail("the byref parameter " + param.name + " of " + method.name + " needs a variable");
    byRef.emplace_back(arg.name, lowerCase(param.name));
    return slot(arg.name);
  }
  if (param.value) return evaluate(*param.value);
  if (param.optional) return defaultForType(param.type, param.array);
  fail(method.name + " needs its parameter " + param.name);
}

}  // namespace kchost
