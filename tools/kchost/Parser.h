// The script language's parser: one statement a line; blocks span lines.
//
//   statement  := "print" [expr {"," expr}] | "expect" expr | "try" line
//               | "for" word "=" expr "to" expr | "for" "each" word "in" expr | "next" [word]
//               | "if" expr "then" [line ["else" line]] | "else" | "end" "if"
//               | expr ["=" expr]
//   line       := a statement that opens or shapes no block
//   expr       := and {"or" and}
//   and        := not {"and" not}
//   not        := "not" not | comparison
//   comparison := sum {("==" | "<>" | "<" | ">" | "<=" | ">=") sum}
//   sum        := typed {("+" | "-") typed}
//   typed      := unary ["as" word]
//   unary      := "-" unary | postfix
//   postfix    := primary {"." word | "(" [expr {"," expr}] ")"}
//   primary    := number | string | "true" | "false" | "nil" | word | "(" expr ")"
//               | "[" [expr {"," expr}] "]" | "{" [expr ":" expr {"," expr ":" expr}] "}"
//
// Words are case-insensitive; after a dot any word is a member name, keywords included.
// A "for" line opens a block that "next" closes, an "if" line ending in "then" one that
// "end if" closes ("else" between them starts the other branch); a one-line "if" holds its
// statements on its own line. Nesting (brackets, operators, blocks) is limited to
// kMaxNesting levels, so that no script can exhaust the stack of the parser or evaluator.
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

  // Whether a block is open, waiting for its closing line.
  bool insideBlock() const { return !open_.empty(); }

  // Throws SyntaxError naming the line of the innermost block still open.
  void finish() const;

  // Drops the open blocks.
  void reset() { open_.clear(); }

 private:
  struct OpenBlock {
    StmtPtr stmt;
    bool inElse = false;
  };
  void add(StmtPtr stmt);
  void close(StmtPtr closing);

  std::vector<OpenBlock> open_;
  std::vector<StmtPtr> finished_;
};

// A whole script, line by line. Throws SyntaxError for the first line that does not parse
// or does not fit, and for a block the script does not close.
std::vector<StmtPtr> parseScript(std::string_view text);

// Whether a word is one of the language's keywords (not usable as a variable name).
bool isKeyword(std::string_view word);

}  // namespace kchost
