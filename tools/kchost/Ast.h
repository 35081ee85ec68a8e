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
  Unary,     // op ("-" or "not") items[0]; in a Case, "is <" … items[0]
  Binary,    // items[0] op items[1]; op in lower case ("=", "mod", "isa"…); in a Case, "to"
  Cast,      // items[0] as name
  New,       // new name(items…)
};

struct Expr {
  ExprKind kind;
  int line = 0;
  std::string name;        // Name, Member: the name as written; Unary/Binary: the operator
                           // (lower case for words); Cast: the type name
  std::string text;        // String: the contents
  std::uint64_t integer = 0;
  bool hex = false;        // Integer: an & literal (&h, &b, &o), shown as &h
  bool colour = false;     // Integer: an &c literal, a Color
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
  Assign,      // exprs[0] = exprs[1]; the target is a Name, Member or Call of a Name or Member
  Print,       // exprs
  Expect,      // exprs[0]
  Try,         // try body: one line; the exception, or nil, goes into the variable exception
  Dim,         // dim declared…
  Const,       // const declared (one name, its value): a variable that cannot be assigned
  Static,      // static declared…: in a method, variables that keep their values between calls
  ReDim,       // redim declared (each name's new upper bound): the array keeps its elements
  For,         // for name [as type] = exprs[0] to exprs[1] [step exprs[2]]: block
  ForEach,     // for each name [as type] in exprs[0]: block, once for each element
  If,          // if exprs[0] then block, then clauses ElseIf and Else in order
  Select,      // select case exprs[0], clauses Case and CaseElse
  While,       // while exprs[0]: block
  Do,          // do [name exprs[0]]: block, loop [closing's test]; name "until" or "while"
  TryBlock,    // try: block, clauses Catch (name as type) and Finally
  Sub,         // sub or function name(declared) [as type]: block; type empty for a sub
  Exit,        // exit [name]: name "for", "do", "while", "select", "sub", "function" or empty
  Continue,    // continue [name]
  Return,      // return [exprs[0]]
  Raise,       // raise exprs[0]
  // Lines that only shape blocks: the script's builder folds each into the block it belongs to.
  ElseIf,      // elseif exprs[0] then
  Else,
  Case,        // case exprs… (values, "a to b", "is < v")
  CaseElse,
  Catch,       // catch [name [as type]]
  Exception,   // exception [name [as type]]: the catch of a whole Sub or Function, at its end
  Finally,
  Next,        // next [name]
  Wend,
  Loop,        // loop [name exprs[0]]: name "until" or "while"
  End,         // end name: "if", "select", "try", "sub" or "function"
};

// One name a dim line or a parameter list declares.
struct Declared {
  std::string name;
  std::string type;      // as written; empty: Variant for a parameter
  bool array = false;    // name() or name(bound)
  bool makeNew = false;  // as new Type
  bool byRef = false;
  bool optional = false;
  bool paramArray = false;  // paramarray name as T: the rest of the call's arguments, as a T()
  bool assigns = false;     // assigns name as T: the value of "Method(args) = value"
  ExprPtr bound;         // name(bound): the upper bound, or null
  ExprPtr value;         // = value: the initial value or the parameter's default, or null
};

struct Stmt {
  StmtKind kind = StmtKind::Empty;
  int line = 0;
  std::string source;  // the statement's text as written, for messages
  std::vector<ExprPtr> exprs;
  StmtPtr body;                    // Try: the statement tried
  std::string name;                // For, ForEach, Next, Catch, Sub: the name as written;
                                   // End, Exit, Continue, Do, Loop: the word that follows
  std::string type;                // For, ForEach, Catch: the type named by as; Sub: the result's
  bool arrayResult = false;        // Sub: a Function whose result is an array (as T())
  bool opensBlock = false;         // its block follows on the next lines
  std::vector<Declared> declared;  // Dim: the names declared; Sub: the parameters
  std::vector<StmtPtr> block;      // the statements of its block (the first section of an If,
                                   // Select or Try; a clause's own statements)
  std::vector<StmtPtr> clauses;    // If, Select, TryBlock: the later sections, each a clause
                                   // statement holding its own block; Sub: its Exception clauses
  StmtPtr closing;                 // Do: its Loop line, which may hold the test
};

// A tree in a compact, fully parenthesised form, for tests and diagnostics:
// (+ 1 (- 2)), (. kc Lock), (call (. m F) 1 "x"), [1 2], {"k": 1}, (as nil folderitem),
// (for i 1 3 (print i)), (if c (print 1) else (print 2)), (dim x as integer = 1).
std::string dump(const Expr &expr);
std::string dump(const Stmt &stmt);

}  // namespace kchost
