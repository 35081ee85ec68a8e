// The script language's syntax tree. Every node knows the line it came from, so run-time
// errors can name it. Nodes own their children.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kchost {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

enum class ExprKind {
  Integer,   // integer, hex
  Double,    // real
  String,    // text
  Boolean,   // boolean
  Nil,
  Array,     // items: [a, b]
  Dict,      // items alternate key, value: {k: v}
  Name,      // name: a variable, a module, a class or a built-in
  Member,    // items[0].name
  Call,      // items[0](items[1..]): a call, or indexing an array
  Unary,     // op ("-" or "not") items[0]
  Binary,    // items[0] op items[1]
  Cast,      // items[0] as name
};

struct Expr {
  ExprKind kind;
  int line = 0;
  std::string name;        // Name, Member: the name as written; Unary/Binary: the operator
                           // (lower case for words); Cast: the type name
  std::string text;        // String: the contents
  std::uint64_t integer = 0;
  bool hex = false;
  double real = 0;
  bool boolean = false;
  std::vector<ExprPtr> items;

  Expr(ExprKind k, int l) : kind(k), line(l) {}
  const Expr &child(std::size_t i) const { return *items[i]; }
  std::size_t argumentCount() const { return items.size() - 1; }  // Call only
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;

enum class StmtKind {
  Empty,       // a blank or comment line
  Expression,  // exprs[0], value dropped
  Assign,      // exprs[0] = exprs[1]; the target is a Name, Member or Call of a Member
  Print,       // exprs
  Expect,      // exprs[0]
  Try,         // body
};

struct Stmt {
  StmtKind kind = StmtKind::Empty;
  int line = 0;
  std::string source;  // the statement's text as written, for messages
  std::vector<ExprPtr> exprs;
  StmtPtr body;
};

// A tree in a compact, fully parenthesised form, for tests and diagnostics:
// (+ 1 (- 2)), (. kc Lock), (call (. m F) 1 "x"), [1 2], {"k": 1}, (as nil folderitem).
std::string dump(const Expr &expr);
std::string dump(const Stmt &stmt);

}  // namespace kchost
