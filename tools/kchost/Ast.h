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
  int depth = 1;           // levels of the tree from this node down, itself included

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
  For,         // for name = exprs[0] to exprs[1]: block, once for each whole number
  ForEach,     // for each name in exprs[0]: block, once for each element of the array
  If,          // if exprs[0] then block [else otherwise]
  // Lines that only shape blocks: the script's builder folds each into the block it closes.
  Next,        // next [name]
  Else,
  EndIf,
};

struct Stmt {
  StmtKind kind = StmtKind::Empty;
  int line = 0;
  std::string source;  // the statement's text as written, for messages
  std::vector<ExprPtr> exprs;
  StmtPtr body;
  std::string name;                // For, ForEach, Next: the loop variable as written
  bool opensBlock = false;         // For, ForEach, If: its block follows on the next lines
  std::vector<StmtPtr> block;      // For, ForEach: the loop's body; If: run when it holds
  std::vector<StmtPtr> otherwise;  // If: run when it does not
};

// A tree in a compact, fully parenthesised form, for tests and diagnostics:
// (+ 1 (- 2)), (. kc Lock), (call (. m F) 1 "x"), [1 2], {"k": 1}, (as nil folderitem),
// (for i 1 3 (print i)), (if c (print 1) else (print 2)).
std::string dump(const Expr &expr);
std::string dump(const Stmt &stmt);

}  // namespace kchost
