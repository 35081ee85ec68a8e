// The evaluator of host scripts: statements and expressions over the stand-in host's values,
// with every module and class member called by its declaration.
//
// Values are host::Values; variables own one reference each. A variable declared with Dim
// (or as a parameter) keeps its type: what is assigned to it is converted as the host
// converts it (a String into a MemoryBlock, a nil into a nil of the declared class), and a
// nil variable of a class type chooses overloads as that class; a value read from a Variant
// variable is converted as the host converts a Variant. A variable first assigned without Dim
// takes any value (kchost's own form, for the script's top-level lines: the parser refuses it
// in a method). Dim declares in the block it stands in; an undeclared variable belongs to the
// whole script. Const makes a variable that cannot be assigned; a Static keeps its value
// between calls of its method. Subs and Functions of the script see their parameters, their
// own variables and the script's. A type mismatch raises TypeMismatchException.
//
// A member call chooses among the declarations of that name by argument count and kinds (the
// host's scoring; a nil that the host could not pass for a String, and a String the host would
// have to convert to a MemoryBlock, count against a declaration), passes a variable for each
// byref parameter, and turns an array literal into a host array of the element type its
// parameter declares. What a member raised, or Raise raised, comes back as HostException.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Ast.h"
#include "HostValues.h"
#include "host/Class.h"
#include "host/Plugin.h"

namespace kchost {

// A failed expect: the script ends with status 1.
class ExpectFailure : public ScriptError {
 public:
  using ScriptError::ScriptError;
};

// The kinds of object the language gives members of its own (see Interpreter::kMembers).
enum class MemberOwner { AnyObject, MemoryBlock, Dictionary, Array, FolderItem, Exception, String, AnyValue };

// A built-in that needs nothing but its arguments, and a member that needs nothing but its
// object and arguments (the tables of strings, numbers and Variants).
using PureFunction = host::Value (*)(const std::vector<host::Value> &args);
using PureMember = host::Value (*)(const host::Value &self, const std::vector<host::Value> &args);

// An assignment to a member of a MemoryBlock the host class does not declare (Byte(i) = v,
// UInt32Value(i) = v, StringValue(o, n) = s, CString(o) = s, Size = n …): done, true; false
// for a member it does not know. OutOfBoundsException for an offset outside the block.
bool writeMemoryBlockMember(const host::Value &block, const std::string &lowerName, const std::vector<host::Value> &args,
                            const host::Value &value);

// What a Variant's value becomes when it is stored where `type` is declared, as the host
// converts it (5 into a String is "5", "12" into an Integer 12, …); the value itself for a
// type that is no scalar. TypeMismatchException when it cannot be converted.
host::Value variantAs(const std::string &type, const host::Value &value);

class Interpreter {
 public:
  // plugin may be null (a host without a plug-in: only built-ins and host classes).
  Interpreter(const host::Plugin *plugin, std::ostream &out);
  ~Interpreter();

  // Runs one statement, and the blocks it holds. Throws ScriptError (including
  // ExpectFailure) for a fault of the script and HostException for a host exception raised
  // outside try. A Sub or Function statement defines the method; the statement must outlive
  // the interpreter's use of it (until clearVariables).
  void execute(const Stmt &stmt);
  // Defines the script's Subs and Functions before it runs, so that a call may come before
  // the method, as in the host, where methods stand apart from the code that calls them.
  void define(const std::vector<StmtPtr> &script);
  host::Value evaluate(const Expr &expr);

  // The line of the statement running, or of the last one run: where a fault happened.
  int line() const { return line_; }

  // At most `limit` statements (and passes of loops) run from now on (0: no limit); the
  // next one is a ScriptError.
  // For runs of scripts that may loop without end.
  void setStatementLimit(std::uint64_t limit) {
    statementLimit_ = limit;
    statementsRun_ = 0;
  }

  // The value of the built-in TempFolder.
  void setTempFolder(std::string path) { tempFolder_ = std::move(path); }
  const std::string &tempFolder() const { return tempFolder_; }

  // Variables, by case-insensitive name, as the running method sees them. clearVariables
  // releases every reference they hold and forgets the script's methods.
  const host::Value *variable(const std::string &name) const;
  void setVariable(const std::string &name, host::Value value);
  void clearVariables();

 private:
  struct Argument;
  struct Target;
  struct Variable {
    host::Value value;
    std::string type;    // as declared; empty: takes any value
    bool array = false;  // declared name() As T
    bool constant = false;        // declared with Const: cannot be assigned
    Variable *alias = nullptr;    // a Static's name in a running method: the variable it stands for
  };
  using Scope = std::map<std::string, Variable>;  // keys in lower case
  // One running method (the script itself first): its blocks' scopes, outermost first.
  struct Frame {
    std::vector<Scope> scopes;
  };
  // Where a jump (Exit, Continue, Return) goes: set by the statement, taken by the block,
  // loop or method it names ("for", "do", "while", "select", "sub", "function", or empty for
  // the innermost loop, else the method).
  enum class Jump { None, Exit, Continue, Return };
  using Builtin = host::Value (Interpreter::*)(const std::vector<host::Value> &, const Expr &);
  struct BuiltinRow {
    const char *name;
    int minArgs, maxArgs;
    Builtin function;
  };
  // Each table ends in a row with a null name. Builtins.cpp holds the general ones and kchost's
  // own; BuiltinStrings.cpp and BuiltinNumbers.cpp those of their kind.
  static const BuiltinRow kBuiltins[], kStringBuiltins[], kNumberBuiltins[];
  static const BuiltinRow *findBuiltin(const std::string &name);
  template <PureFunction F>
  host::Value pure(const std::vector<host::Value> &args, const Expr &) { return F(args); }

  // The members the language gives objects of the host's own classes (a MemoryBlock's
  // UInt32Value, a Dictionary's Keys, an array's Append …), by the kind of object they belong to.
  using LanguageMember = host::Value (Interpreter::*)(const host::Value &, const std::vector<host::Value> &);
  struct MemberRow {
    MemberOwner owner;
    const char *name;
    int minArgs, maxArgs;
    LanguageMember function;
  };
  // kMembers (Builtins.cpp): objects' members; kStringMembers (BuiltinStrings.cpp) and
  // kValueMembers (BuiltinValues.cpp: Variants, exceptions, arrays).
  static const MemberRow kMembers[], kStringMembers[], kValueMembers[];
  template <PureMember F>
  host::Value pureMember(const host::Value &self, const std::vector<host::Value> &args) { return F(self, args); }
  static const MemberRow *findLanguageMember(const host::Value &object, const std::string &lowerName, std::size_t count);

  Variable *find(const std::string &lowerName);
  const Variable *find(const std::string &lowerName) const;
  host::Value &slot(const std::string &name);
  void declare(const std::string &name, const std::string &type, bool array, host::Value value);
  host::Value converted(const Variable &variable, host::Value value, const std::string &name);
  host::Value initialValue(const Declared &declared);
  void assign(const Expr &target, host::Value value);
  void assignVariable(const std::string &name, host::Value value);
  void assignElement(const Expr &target, host::Value value);
  void countStatement();
  void runBlock(const std::vector<StmtPtr> &block);
  void runStatement(const Stmt &stmt);
  bool loopGoesOn(const char *kind);
  void dim(const Stmt &stmt);
  void declareConstant(const Stmt &stmt);
  void declareStatic(const Stmt &stmt);
  void redim(const Stmt &stmt);
  bool assignThroughMethod(const Expr &target, const host::Value &value);
  host::Value fromVariant(const Expr &source, const std::string &type, bool array, host::Value value);
  void conditional(const Stmt &stmt);
  void select(const Stmt &stmt);
  bool caseMatches(const Expr &test, const host::Value &subject);
  void forLoop(const Stmt &stmt);
  void forEachLoop(const Stmt &stmt);
  void whileLoop(const Stmt &stmt);
  void doLoop(const Stmt &stmt);
  bool loopTest(const std::string &word, const Expr &condition);
  void tryBlock(const Stmt &stmt);
  void raise(const Stmt &stmt);
  void jump(const Stmt &stmt, Jump kind);
  void expect(const Expr &condition, const std::string &source);

  const Stmt *findMethod(const std::string &name) const;
  host::Value callMethod(const Stmt &method, const Expr &call, const host::Value *assigned = nullptr);
  void bindParameters(const Stmt &method, const Expr &call, const host::Value *assigned, Frame &frame,
                      std::vector<std::pair<std::string, std::string>> &byRef);
  host::Value parameterValue(const Stmt &method, const Declared &param, const Expr &call, std::size_t &next,
                             const host::Value *assigned, std::vector<std::pair<std::string, std::string>> &byRef);

  host::Value literal(const Expr &expr);
  host::Value name(const Expr &expr);
  host::Value member(const Expr &expr);
  host::Value call(const Expr &expr);
  host::Value cast(const Expr &expr);
  bool classCast(const Expr &call, host::Value &out);
  host::Value construct(const Expr &expr);
  host::Value unary(const Expr &expr);
  host::Value binary(const Expr &expr);
  host::Value arithmetic(const std::string &op, const host::Value &a, const host::Value &b, const Expr &at);
  host::Value compare(const std::string &op, const host::Value &a, const host::Value &b, const Expr &at);
  host::Value logical(const Expr &expr);
  host::Value multiply(const std::string &op, const host::Value &a, const host::Value &b);
  const BuiltinRow *dottedBuiltin(const Expr &member) const;
  host::Value callBuiltin(const BuiltinRow &builtin, const std::vector<host::Value> &args, const Expr &at);

  void requireKey(const Target &owner, const host::MethodInfo &chosen, const std::vector<host::Value> &values);
  Target target(const Expr &base);
  // The arguments of a call (its items from `first`: 1 skips the callee), each evaluated once.
  std::vector<Argument> arguments(const Expr &call, std::size_t first = 1);
  bool fit(const host::Declaration &declaration, std::vector<Argument> &args, bool forCall,
           std::vector<host::Value> &slots, std::vector<host::Value> &out, std::string &reasons, int &penalty);
  const host::MethodInfo &choose(const Target &owner, const std::string &member,
                                 const std::vector<const host::MethodInfo *> &candidates,
                                 std::vector<Argument> &args);
  host::Value invoke(const Target &owner, const std::string &member, std::vector<Argument> &args);
  host::Value readMember(const Target &owner, const std::string &member);
  bool languageMember(const Target &owner, const std::string &lowerName, const std::vector<Argument> &args,
                      host::Value &out);
  void writeMember(const Target &owner, const std::string &member, const std::vector<Argument> &args,
                   const host::Value &value);
  host::Value index(const host::Value &array, const std::vector<host::Value> &args, const Expr &at);
  static host::Value checked(host::Value result);

  host::Value builtinMemoryBlock(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinHex(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinFolderItem(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinDate(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinVarType(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinChr(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinLen(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinUBound(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinTempFolder(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinCreateKeychain(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinSetDefaultKeychain(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinStr(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinVal(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinLeft(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinMid(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinRight(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinInStr(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinAsc(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinArray(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinMsgBox(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinUserHome(const std::vector<host::Value> &args, const Expr &at);
  host::Value builtinTemporary(const std::vector<host::Value> &args, const Expr &at);

  host::Value memberClassName(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberWholeString(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberSize(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberLittleEndian(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberUInt8(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberUInt16(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberUInt32(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberInt32(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberKeys(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberValues(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberUBound(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberCount(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberAppend(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberInsert(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberIndexOf(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberChild(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberParent(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberName(const host::Value &object, const std::vector<host::Value> &args);
  host::Value memberPath(const host::Value &object, const std::vector<host::Value> &args);

  const host::Plugin *plugin_;
  std::ostream &out_;
  std::string tempFolder_;
  std::vector<Frame> frames_;                    // the script's first; never empty
  std::map<std::string, const Stmt *> methods_;  // the script's Subs and Functions, lower case
  std::map<const Declared *, Variable> statics_; // the Static variables of methods, by declaration
  Jump jump_ = Jump::None;
  std::string jumpTarget_;                       // the word after Exit or Continue
  host::Value returned_;                         // what Return gave
  int depth_ = 0;                                // blocks and method calls running
  int line_ = 0;
  std::uint64_t statementLimit_ = 0;  // 0: no limit
  std::uint64_t statementsRun_ = 0;
};

}  // namespace kchost
