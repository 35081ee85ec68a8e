// The script language's parser: one statement a line (a line ending in " _" goes on in the
// next); blocks span lines. The host language's statements and kchost's own (print, expect,
// the one-line try, the [a, b] and {k: v} literals, == and the "as" cast):
//
//   statement  := "print" [expr {"," expr}] | "expect" expr | "try" line | "try"
//               | ("dim" | "var") group {"," group}
//               | "for" word ["as" type] "=" expr ("to" | "downto") expr ["step" expr]
//               | "for" "each" word ["as" type] "in" expr | "next" [word]
//               | "if" expr "then" [line ["else" line]] | "elseif" expr "then" | "else"
//               | "select" "case" expr | "case" "else" | "case" test {"," test}
//               | "while" expr | "wend" | "do" [("until" | "while") expr]
//               | "loop" [("until" | "while") expr]
//               | "catch" [word ["as" type]] | "finally"
//               | ("sub" | "function") word ["(" [param {"," param}] ")"] ["as" type]
//               | "end" ("if" | "select" | "try" | "sub" | "function") | "endif"
//               | "exit" [word] | "continue" [word] | "return" [expr] | "raise" expr
//               | "call" expr | target "=" expr | postfix [expr {"," expr}]
//   group      := name {"," name} "as" ["new"] type ["=" expr]     name := word ["(" [expr] ")"]
//   param      := {"byref" | "byval" | "optional"} name ["as" type] ["=" expr]
//   test       := "is" ("=" | "<>" | "<" | ">" | "<=" | ">=") sum | expr ["to" expr]
//   line       := a statement that opens or shapes no block
//   expr       := and {("or" | "xor") and}
//   and        := not {"and" not}
//   not        := "not" not | comparison
//   comparison := sum {("=" | "==" | "<>" | "<" | ">" | "<=" | ">=" | "is") sum | "isa" type}
//   sum        := product {("+" | "-" | "&") product}
//   product    := typed {("*" | "/" | "\" | "mod") typed}
//   typed      := unary ["as" type]
//   unary      := "-" unary | postfix
//   postfix    := primary {"." word | "(" [expr {"," expr}] ")"}
//   primary    := number | string | "true" | "false" | "nil" | word | "(" expr ")"
//               | "new" type ["(" [expr {"," expr}] ")"]
//               | "[" [expr {"," expr}] "]" | "{" [expr ":" expr {"," expr ":" expr}] "}"
//
// Words are case-insensitive; after a dot any word is a member name, keywords included. At
// the start of a statement "=" assigns; inside an expression it compares. A name or member
// followed by a value is a call without parentheses (MsgBox "hi", kc.Unlock "pw").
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
class BlockBuilder {
 public:
  // Parses one line and adds its statement to the innermost open block, or to the finished
  // ones. Throws SyntaxError for a line that does not parse or does not fit where it stands
  // (next without for, a next naming another loop, a second else, blocks nested too deeply);
  // the builder is then as it was before the line.
  void addLine(std::string_view line, int lineNumber);

  // The top-level statements finished since the last call, handed over in order.
  std::vector<StmtPtr> takeFinished();

  // Whether a block is open, waiting for its closing line, or a line goes on in the next.
  bool insideBlock() const { return !open_.empty() || !continued_.empty(); }

  // Throws SyntaxError naming the line of the innermost block still open.
  void finish() const;

  // Drops the open blocks and a line waiting for its continuation.
  void reset() {
    open_.clear();
    continued_.clear();
  }

 private:
  struct OpenBlock {
    StmtPtr stmt;
    Stmt *section = nullptr;  // the clause whose block takes the lines; null: the opener's
  };
  void addStatement(StmtPtr stmt);
  void add(StmtPtr stmt);
  void shape(StmtPtr clause);
  void close(StmtPtr closing);

  std::vector<OpenBlock> open_;
  std::vector<StmtPtr> finished_;
  std::string continued_;     // the lines so far of a statement continued with " _"
  int continuedLine_ = 0;     // the line it began on
};

// A whole script, line by line. Throws SyntaxError for the first line that does not parse
// or does not fit, and for a block the script does not close.
std::vector<StmtPtr> parseScript(std::string_view text);

// Whether a word is one of the language's keywords (not usable as a variable name).
bool isKeyword(std::string_view word);

}  // namespace kchost
