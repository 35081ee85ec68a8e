// Tokenizer of the script language: one line in, tokens out.
#include "Lexer.h"

#include <cctype>
#include <cstdlib>

namespace kchost {
namespace {

// Two-character symbols are tried before one-character ones.
static const char *const kSymbols[] = {
    "==", "<>", "<=", ">=",
    "+",  "-",  "*",  "/",  "\\", "^", "&", "=",  "<",  ">", "(", ")", "[", "]", "{", "}", ",", ".", ":",
};

// The cast to unsigned char is needed because the <cctype> functions have undefined behaviour for
// negative values other than EOF, and a plain char above 127 can be negative.
bool isWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isWordPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

class LineReader {
 public:
  LineReader(std::string_view line, int lineNumber) : line_(line), lineNumber_(lineNumber) {}

  // Each round skips blanks, notes the column and reads one token, so a token's column is where it
  // starts. End is added on the one path that returns, so the result is never empty and its last
  // token is End; LineParser indexes its tokens on the strength of that.
  std::vector<Token> run() {
    std::vector<Token> tokens;
    for (;;) {
      skipBlanks();
      Token token;
      token.column = static_cast<int>(pos_) + 1;
      if (atEnd() || atComment() || atRem(tokens)) {
        tokens.push_back(token);
        return tokens;
      }
      readToken(token);
      tokens.push_back(std::move(token));
    }
  }

 private:
  bool atEnd() const { return pos_ >= line_.size(); }
  // Gives '\0' past the end of the line. That is no letter, digit or symbol, so lookahead and the
  // digit loops stop there without bounds checks of their own.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < line_.size() ? line_[pos_ + ahead] : '\0';
  }
  bool atComment() const { return peek() == '\'' || (peek() == '/' && peek(1) == '/'); }
  // Rem starts a comment where a word may stand, but not as a member name after a dot.
  bool atRem(const std::vector<Token> &before) const {
    // Testing the fourth character keeps "remark" a word, while "rem" at the very end of the line
    // still counts because peek gives '\0' there.
    bool word = (peek() == 'r' || peek() == 'R') && (peek(1) == 'e' || peek(1) == 'E') &&
                (peek(2) == 'm' || peek(2) == 'M') && !isWordPart(peek(3));
    bool member = !before.empty() && before.back().kind == TokenKind::Symbol && before.back().text == ".";
    return word && !member;
  }
  void skipBlanks() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\r')) ++pos_;
  }
  [[noreturn]] void fail(const std::string &message) const {
    throw SyntaxError(lineNumber_, message + " at column " + std::to_string(pos_ + 1));
  }

  void readToken(Token &token) {
    char c = peek();
    if (isWordStart(c)) return readWord(token);
    if (isDigit(c)) return readNumber(token);
    if (c == '&' && radixOf(peek(1))) return readRadix(token, radixOf(peek(1)));
    if (c == '"') return readString(token);
    readSymbol(token);
  }

  void readWord(Token &token) {
    std::size_t start = pos_;
    while (!atEnd() && isWordPart(peek())) ++pos_;
    token.kind = TokenKind::Word;
    token.text = std::string(line_.substr(start, pos_ - start));
  }

  // Decimal integers, and doubles with a decimal point ("2.5"); a dot not followed by a digit
  // ends the number, so "5.Foo" is still a member access.
  void readNumber(Token &token) {
    std::size_t start = pos_;
    while (isDigit(peek())) ++pos_;
    bool real = peek() == '.' && isDigit(peek(1));
    if (real) {
      ++pos_;
      while (isDigit(peek())) ++pos_;
    }
    // Refuses "12ab" here instead of letting it fall apart into the number 12 and the word ab.
    if (isWordPart(peek())) fail("malformed number");
    token.text = std::string(line_.substr(start, pos_ - start));
    if (real) {
      token.kind = TokenKind::Double;
      token.real = std::strtod(token.text.c_str(), nullptr);
      return;
    }
    token.kind = TokenKind::Integer;
    // Nineteen digits reach at most 9999999999999999999, which fits 64 unsigned bits; twenty could
    // overflow. The count is of characters, so leading zeros use it up too.
    if (token.text.size() > 19) fail("integer too large");
    token.integer = std::strtoull(token.text.c_str(), nullptr, 10);
  }

  // The radix of an &-literal's letter: &h hexadecimal, &b binary, &o octal, &c a colour
  // (six or eight hexadecimal digits); 0 for any other letter.
  static int radixOf(char letter) {
    switch (std::tolower(static_cast<unsigned char>(letter))) {
      case 'h':
      case 'c': return 16;
      case 'o': return 8;
      case 'b': return 2;
      default:  return 0;
    }
  }

  static bool isRadixDigit(char c, int radix) {
    if (radix == 16) return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    return c >= '0' && c < static_cast<char>('0' + radix);
  }

  void readRadix(Token &token, int radix) {
    std::size_t start = pos_;
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(peek(1))));
    pos_ += 2;
    std::size_t digits = pos_;
    while (isRadixDigit(peek(), radix)) ++pos_;
    std::string prefix = std::string("&") + letter;
    if (pos_ == digits || isWordPart(peek())) fail("malformed " + prefix + " number");
    std::size_t most = radix == 16 ? 16 : radix == 8 ? 22 : 64;
    if (pos_ - digits > most || (radix == 8 && pos_ - digits == 22 && line_[digits] > '1'))
      fail(prefix + " number too large");
    token.kind = TokenKind::Integer;
    token.hex = true;
    token.colour = letter == 'c';
    token.text = std::string(line_.substr(start, pos_ - start));
    token.integer = std::strtoull(std::string(line_.substr(digits, pos_ - digits)).c_str(), nullptr, radix);
  }

  void readString(Token &token) {
    ++pos_;
    token.kind = TokenKind::String;
    // A quote followed by another quote adds one quote and goes on; a quote followed by anything
    // else ends the string. So "a""b" gives a"b, and "" alone gives empty text.
    for (;;) {
      if (atEnd()) fail("unterminated string");
      char c = line_[pos_++];
      if (c != '"') {
        token.text += c;
      } else if (peek() == '"') {
        token.text += '"';
        ++pos_;
      } else {
        return;
      }
    }
  }

  void readSymbol(Token &token) {
    // The first match wins, so the table's order decides that "<=" is one symbol and not "<" and
    // "=". At the end of the line substr yields fewer characters, and a longer symbol simply does
    // not match.
    for (const char *symbol : kSymbols) {
      std::string_view s(symbol);
      if (line_.substr(pos_, s.size()) == s) {
        token.kind = TokenKind::Symbol;
        token.text = std::string(s);
        pos_ += s.size();
        return;
      }
    }
    fail(std::string("unexpected character '") + peek() + "'");
  }

  std::string_view line_;
  int lineNumber_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<Token> tokenizeLine(std::string_view line, int lineNumber) {
  return LineReader(line, lineNumber).run();
}

std::string describeToken(const Token &token) {
  switch (token.kind) {
    case TokenKind::End:     return "end of line";
    case TokenKind::Word:    return "'" + token.text + "'";
    case TokenKind::String:  return "string \"" + token.text + "\"";
    case TokenKind::Symbol:  return "'" + token.text + "'";
    case TokenKind::Integer:
    case TokenKind::Double:  return "number " + token.text;
  }
  return "?";
}

}  // namespace kchost
