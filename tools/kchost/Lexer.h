// The script language's tokens. A script is read one line at a time; the lexer turns one
// line into tokens and stops at a comment (', // or Rem). Words are not classified here: keywords
// are words the parser recognises by their text, case-insensitively, so a member may be
// called "Print" or "Lock" after a dot.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kchost {

// A fault in the script's text: the line it is on (1-based) and what is wrong.
class SyntaxError : public std::runtime_error {
 public:
  SyntaxError(int line, const std::string &message)
      : std::runtime_error(message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

enum class TokenKind {
  Word,     // names and keywords
  Integer,  // decimal, or &h hexadecimal, &b binary, &o octal, &c a colour
  Double,   // digits with a decimal point
  String,   // text between double quotes, "" standing for one quote
  Symbol,   // operators and punctuation: + - * / \ ^ & = == <> < > <= >= ( ) [ ] { } , . :
  End,      // end of the line
};

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;       // the word, the symbol, or the string's contents (quotes undone)
  std::uint64_t integer = 0;
  bool hex = false;       // an & literal (&h, &b, &o, &c): it wraps into 32 bits when it fits them
  bool colour = false;    // an &c literal: a Color
  double real = 0;
  int column = 1;         // 1-based, for messages
};

// The tokens of one line, ending in an End token. Throws SyntaxError for an unterminated
// string, a malformed number or a character the language does not use.
std::vector<Token> tokenizeLine(std::string_view line, int lineNumber);

// How a token reads in a message: "end of line", "word Print", "\"abc\"", "'('".
std::string describeToken(const Token &token);

}  // namespace kchost
