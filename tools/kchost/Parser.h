// The script language's parser: one statement a line (a line ending in " _" goes on in the
// next); blocks span lines. The host language's statements and kchost's own (print, expect,
// the one-line try, the [a, b] and {k: v} literals, == and the "as" cast):
//
//   statement  := "print" [expr {"," expr}] | "expect" expr | "try" line | "try"
//               | ("dim" | "var" | "static") group {"," group}
//               | "const" word ["as" type] "=" expr | "redim" word "(" expr ")" {"," …}
//               | "for" word ["as" type] "=" expr ("to" | "downto") expr ["step" expr]
//               | "for" "each" word ["as" type] "in" expr | "next" [word]
//               | "if" expr "then" [line ["else" line]] | "elseif" expr "then" | "else"
//               | "select" "case" expr | "case" "else" | "case" test {"," test}
//               | "while" expr | "wend" | "do" [("until" | "while") expr]
//               | "loop" [("until" | "while") expr]
//               | "catch" [word ["as" type]] | "exception" [word ["as" type]] | "finally"
//               | ("sub" | "function") word ["(" [param {"," param}] ")"] ["as" type ["()"]]
//               | "end" ("if" | "select" | "try" | "sub" | "function") | "endif"
//               | "exit" [word] | "continue" [word] | "return" [expr] | "raise" expr
//               | "call" expr | target "=" expr | postfix [expr {"," expr}]
//   group      := name {"," name} "as" ("new" type ["(" [expr {"," expr}] ")"] | type ["()"] ["=" expr])
//   name       := word ["(" [expr] ")"]
//   param      := {"byref" | "byval" | "optional" | "paramarray" | "assigns"} name ["as" type] ["=" expr]
//   test       := "is" ("=" | "<>" | "<" | ">" | "<=" | ">=") sum | expr ["to" expr]
//   line       := a statement that opens or shapes no block
//   expr       := and {("or" | "xor") and}
//   and        := not {"and" not}
//   not        := "not" not | comparison
//   comparison := sum {("=" | "==" | "<>" | "<" | ">" | "<=" | ">=" | "is") sum | "isa" type}
//   sum        := product {("+" | "-" | "&") product}
//   product    := typed {("*" | "/" | "\" | "mod") typed}
//   typed      := unary ["as" type]
//   unary      := "-" unary | power
//   power      := postfix {"^" ("-" unary | postfix)}
//   postfix    := primary {"." word | "(" [expr {"," expr}] ")"}
//   primary    := number (42, 2.5, &hFF, &b101, &o17, &cFF8000) | string | "true" | "false" | "nil" | word | "(" expr ")"
//               | "new" type ["(" [expr {"," expr}] ")"]
//               | "[" [expr {"," expr}] "]" | "{" [expr ":" expr {"," expr ":" expr}] "}"
//
// Words are case-insensitive; after a dot any word is a member name, keywords included. At
// the start of a statement "=" assigns; inside an expression it compares. A name or member
// followed by a value is a call without parentheses (MsgBox "hi", kc.Unlock "pw").
// The host language's statements and values kchost leaves out (Class, Declare, Me, …) are
// refused with "… is not supported by kchost".
// Nesting (brackets, operators, blocks) is limited to kMaxNesting levels, so that no script
// can exhaust the stack of the parser or evaluator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Ast.h"
#include "Lexer.h"

namespace kchost {

constexpr int kMaxNesting = 200;

// One line's statement (Empty for a blank or comment line). Throws SyntaxError naming the
// line for anything that does not parse, including an assignment to something that cannot
// be assigned.
StmtPtr parseLine(std::string_view line, int lineNumber);

// Folds lines into statements: a block's lines go into the statement that opened it, which
// is finished once its closing line comes. Serves whole scripts and the interactive session,
// which runs each statement as soon as it is finished.
//
// Conditional compilation is done here, line by line: #If / #ElseIf / #Else / #EndIf keep the
// lines of the one branch whose condition holds (a condition of the constants TargetMacOS,
// Target32Bit, DebugBuild … with Not, And, Or, Xor) and drop the others unparsed; #Pragma
// lines are dropped. The script stands for Mac code of a 32-bit debug run.
//
// The variables of a Sub or Function are checked as the host's compiler checks them: an
// assignment to a name that is not declared (by Dim, Static, Const, a parameter, a loop or
// a catch, or at the script's top level) is refused, and so is one to the method's own name.
// A whole script's methods are checked once its last line is in (checkMethods), so that they
// see every top-level variable; in a session each is checked as it ends.
class BlockBuilder {
 public:
  enum Mode { Session, WholeScript };
  explicit BlockBuilder(Mode mode = Session) : mode_(mode) {}

  // Parses one line and adds its statement to the innermost open block, or to the finished
  // ones. Throws SyntaxError for a line that does not parse or does not fit where it stands
  // (next without for, a next naming another loop, a second else, blocks nested too deeply,
  // a method's undeclared variable); the builder is then as it was before the line.
  void addLine(std::string_view line, int lineNumber);

  // The top-level statements finished since the last call, handed over in order.
  std::vector<StmtPtr> takeFinished();

  // Whether a block is open, waiting for its closing line, or a line goes on in the next.
  bool insideBlock() const { return !open_.empty() || !continued_.empty() || !conditions_.empty(); }

  // Throws SyntaxError naming the line of the innermost block (or #If) still open.
  void finish() const;

  // WholeScript: checks the variables of every method finished so far against every
  // top-level variable; SyntaxError naming the line of the first fault.
  void checkMethods();

  // Drops the open blocks and a line waiting for its continuation.
  void reset() {
    open_.clear();
    continued_.clear();
    conditions_.clear();
  }

 private:
  struct OpenBlock {
    StmtPtr stmt;
    Stmt *section = nullptr;  // the clause whose block takes the lines; null: the opener's
  };
  // One #If open: whether its lines are kept now, whether a branch was kept, whether #Else came.
  struct Condition {
    int line;
    bool keeping;
    bool kept;
    bool otherwise;
  };
  bool directive(std::string_view line, int lineNumber);
  bool keeping() const { return conditions_.empty() || conditions_.back().keeping; }
  void addStatement(StmtPtr stmt);
  void add(StmtPtr stmt);
  void shape(StmtPtr clause);
  void close(StmtPtr closing);
  void noteTopLevel(const Stmt &stmt);

  Mode mode_;
  std::vector<OpenBlock> open_;
  std::vector<StmtPtr> finished_;
  std::vector<Condition> conditions_;
  std::string continued_;     // the lines so far of a statement continued with " _"
  int continuedLine_ = 0;     // the line it began on
  std::vector<std::string> topNames_;     // lower case: variables of the script's top level
  std::vector<const Stmt *> methods_;     // WholeScript: the methods to check
  std::vector<std::string> assigners_;    // lower case: methods with an Assigns parameter
};
// A whole script, line by line. Throws SyntaxError for the first line that does not parse
// or does not fit, and for a block the script does not close.
std::vector<StmtPtr> parseScript(std::string_view text);

// Whether a word is one of the language's keywords (not usable as a variable name).
bool isKeyword(std::string_view word);

}  // namespace kchost
