// The script language's parser: one statement a line.
//
//   statement  := "print" [expr {"," expr}] | "expect" expr | "try" statement
//               | expr ["=" expr]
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
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Ast.h"
#include "Lexer.h"

namespace kchost {

// One line's statement (Empty for a blank or comment line). Throws SyntaxError naming the
// line for anything that does not parse, including an assignment to something that cannot
// be assigned.
StmtPtr parseLine(std::string_view line, int lineNumber);

// A whole script, line by line. Throws SyntaxError for the first line that does not parse.
std::vector<StmtPtr> parseScript(std::string_view text);

// Whether a word is one of the language's keywords (not usable as a variable name).
bool isKeyword(std::string_view word);

}  // namespace kchost
