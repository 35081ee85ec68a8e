// The evaluator of host scripts: statements and expressions over the stand-in host's values,
// with every module and class member called by its declaration.
//
// Values are host::Values; variables own one reference each. A member call chooses among
// the declarations of that name by argument count and kinds (the host's scoring), passes a
// variable for each byref parameter, and turns an array literal into a host array of the
// element type its parameter declares. What a member raised comes back as HostException.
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

class Interpreter {
 public:
  // plugin may be null (a host without a plug-in: only built-ins and host classes).
  Interpreter(const host::Plugin *plugin, std::ostream &out);
  ~Interpreter();

  // Runs one statement, and the blocks it holds. Throws ScriptError (including
  // ExpectFailure) for a fault of the script and HostException for a host exception raised
  // outside try.
  void execute(const Stmt &stmt);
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

  // Variables, by case-insensitive name. clearVariables releases every reference they hold.
  const host::Value *variable(const std::string &name) const;
  void setVariable(const std::string &name, host::Value value);
  void clearVariables();

 private:
  struct Argument;
  struct Target;
  using Builtin = host::Value (Interpreter::*)(const std::vector<host::Value> &, const Expr &);
  struct BuiltinRow {
    const char *name;
    int minArgs, maxArgs;
    Builtin function;
  };
  static const BuiltinRow kBuiltins[];
  static const BuiltinRow *findBuiltin(const std::string &name);

  host::Value &slot(const std::string &name);
  void assign(const Expr &target, host::Value value);
  void assignVariable(const std::string &name, host::Value value);
  void countStatement();
  void runBlock(const std::vector<StmtPtr> &block);
  void forLoop(const Stmt &stmt);
  void forEachLoop(const Stmt &stmt);
  void expect(const Expr &condition, const std::string &source);

  host::Value literal(const Expr &expr);
  host::Value name(const Expr &expr);
  host::Value member(const Expr &expr);
  host::Value call(const Expr &expr);
  host::Value cast(const Expr &expr);
  host::Value unary(const Expr &expr);
  host::Value binary(const Expr &expr);
  host::Value arithmetic(const std::string &op, const host::Value &a, const host::Value &b, const Expr &at);
  host::Value compare(const std::string &op, const host::Value &a, const host::Value &b, const Expr &at);

  void requireKey(const Target &owner, const host::MethodInfo &chosen, const std::vector<host::Value> &values);
  Target target(const Expr &base);
  std::vector<Argument> arguments(const Expr &call);
  bool fit(const host::Declaration &declaration, std::vector<Argument> &args, bool forCall,
           std::vector<host::Value> &slots, std::vector<host::Value> &out, std::string &reasons);
  const host::MethodInfo &choose(const Target &owner, const std::string &member,
                                 const std::vector<const host::MethodInfo *> &candidates,
                                 std::vector<Argument> &args);
  host::Value invoke(const Target &owner, const std::string &member, std::vector<Argument> &args);
  host::Value readMember(const Target &owner, const std::string &member);
  bool languageMember(const Target &owner, const std::string &lowerName, host::Value &out);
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

  const host::Plugin *plugin_;
  std::ostream &out_;
  std::string tempFolder_;
  std::map<std::string, host::Value> variables_;  // keys in lower case
  int line_ = 0;
  std::uint64_t statementLimit_ = 0;  // 0: no limit
  std::uint64_t statementsRun_ = 0;
};

}  // namespace kchost
