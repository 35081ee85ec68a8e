// The declaration parser: host-language member declarations and constant declarations.
//
//   declaration := name [ "(" [ parameter { "," parameter } ] ")" ] [ "as" type ]
//   parameter   := [ "byref" | "byval" | "assigns" ] name [ "(" ")" ] "as" type
//
// "assigns" marks the parameter that receives the assigned value of a setter declared as a
// method ("Value(key As Variant, Assigns _value As Variant)"); it is passed like any other
// parameter, so the keyword changes nothing in the signature.
//   type        := identifier [ "(" ")" ]
//   constant    := name [ "as" type ] "=" ( [ "-" ] number | quoted text )

#include <cctype>
#include <string>
#include <vector>

#include "host/Declaration.h"

#include "call_types.h"

namespace host {
namespace {

// End is a real lexeme, not an absence: the parser compares against it like any other kind.
// Keywords have no kind of their own and arrive as Name.
enum class Token { Name, Number, Text, Punct, End };

struct Lexeme {
  Token token;
  std::string text;
};

// The casts to unsigned char matter in all three tests: the cctype functions are undefined for
// negative values, which a plain char above 0x7F may have.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// A dot may continue a name but not start one, so a dotted name stays a single lexeme.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Splits a declaration into names, numbers, quoted texts ("" inside is one quote) and
// single punctuation characters. Throws for a character that has no place in one.
class Lexer {
 public:
  // The whole text is split here, so a bad character throws before any parsing begins. Only a view
  // is kept, so the text must outlive the lexer.
  explicit Lexer(std::string_view source) : source_(source) { scan(); }
  const Lexeme &peek() const { return lexemes_[position_]; }
  // The position stops at the End lexeme, so reading past the end returns End again and peek
  // always has a valid index.
  Lexeme next() { return lexemes_[position_ < lexemes_.size() - 1 ? position_++ : position_]; }
  std::string_view source() const { return source_; }

 private:
  void scan() {
    std::size_t i = 0;
    while (i < source_.size()) {
      char c = source_[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (isNameStart(c)) {
        i = take(i, Token::Name, isNameChar);
      } else if (isDigit(c) || (c == '&' && i + 1 < source_.size())) {
        // Takes "12.5" or "&h1F" as one number without checking its digits. An '&' that is the
        // very last character is refused below.
        i = take(i, Token::Number, [](char d) { return std::isalnum(static_cast<unsigned char>(d)) || d == '&' || d == '.'; });
      } else if (c == '"') {
        i = quoted(i);
      } else if (c == '(' || c == ')' || c == ',' || c == '=' || c == '-') {
        lexemes_.push_back({Token::Punct, std::string(1, c)});
        ++i;
      } else {
        throw DeclarationError("unexpected character '" + std::string(1, c) + "' in \"" +
                               std::string(source_) + "\"");
      }
    }
    // This closing lexeme keeps lexemes_ from being empty, which peek and the size() - 1 in next
    // rely on.
    lexemes_.push_back({Token::End, ""});
  }

  template <class Predicate>
  std::size_t take(std::size_t start, Token token, Predicate belongs) {
    // The first character was already accepted by scan and is not tested again, since it may start
    // a lexeme by another rule.
    std::size_t end = start + 1;
    while (end < source_.size() && belongs(source_[end])) ++end;
    lexemes_.push_back({token, std::string(source_.substr(start, end - start))});
    return end;
  }

  // Starts at the opening quote and returns the index just past the closing one. For "a""b" the
  // text is a"b and the result is start + 6.
  std::size_t quoted(std::size_t start) {
    std::string text;
    std::size_t i = start + 1;
    for (;; ++i) {
      if (i >= source_.size()) throw DeclarationError("unterminated text in \"" + std::string(source_) + "\"");
      if (source_[i] != '"') {
        text += source_[i];
      } else if (i + 1 < source_.size() && source_[i + 1] == '"') {
        text += '"';
        // Steps over the second quote of the pair, which would otherwise be read as the closing
        // one.
        ++i;
      } else {
        break;
      }
    }
    lexemes_.push_back({Token::Text, text});
    return i + 1;
  }

  std::string_view source_;
  std::vector<Lexeme> lexemes_;
  std::size_t position_ = 0;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : lexer_(text) {}

  Declaration declaration() {
    Declaration d;
    d.name = name("a member name");
    if (accept("(")) {
      d.hasParameterList = true;
      if (!accept(")")) {
        // A comma must be followed by another parameter, so "(a As Integer,)" throws.
        do d.parameters.push_back(parameter());
        while (accept(","));
        expect(")");
      }
    }
    if (acceptKeyword("as")) d.result = type();
    end();
    // Every call asks what its parameters' types are: they are looked up here, once.
    for (Parameter &p : d.parameters) p.resolved = &resolveType(p.type);
    // Without "as" the result is still the empty TypeName, and it is looked up as well. The
    // Declaration keeps plain pointers, so what resolveType refers to must outlive it.
    d.resolvedResult = &resolveType(d.result);
    return d;
  }

  ConstantDeclaration constant() {
    ConstantDeclaration c;
    c.name = name("a constant name");
    // The type must be well formed but is then dropped; the constant's kind comes from its literal
    // alone.
    if (acceptKeyword("as")) type();
    expect("=");
    bool negative = accept("-");
    Lexeme value = lexer_.next();
    if (value.token == Token::Text && !negative) {
      c.value = value.text;
      c.isText = true;
    } else if (value.token == Token::Number) {
      // The number stays text with the sign put in front, so both "-5" and "- 5" give "-5". A
      // minus before quoted text fails instead.
      c.value = (negative ? "-" : "") + value.text;
    } else {
      fail("a number or a quoted text after '='");
    }
    end();
    return c;
  }

 private:
  Parameter parameter() {
    Parameter p;
    if (acceptKeyword("byref")) p.byRef = true;
    else if (!acceptKeyword("byval")) acceptKeyword("assigns");
    p.name = name("a parameter name");
    bool array = false;
    if (accept("(")) {
      expect(")");
      array = true;
    }
    if (!acceptKeyword("as")) fail("'as' and a type after parameter " + p.name);
    p.type = type();
    // "values() As Integer" and "values As Integer()" mean the same array, so either pair of
    // brackets sets the flag.
    p.type.array = p.type.array || array;
    return p;
  }

  TypeName type() {
    TypeName t;
    t.name = name("a type name");
    if (accept("(")) {
      expect(")");
      t.array = true;
    }
    return t;
  }

  std::string name(const char *what) {
    if (lexer_.peek().token != Token::Name) fail(what);
    return lexer_.next().text;
  }

  // Consumes the lexeme only on a match, so callers can try one alternative after another.
  bool accept(const char *punct) {
    if (lexer_.peek().token != Token::Punct || lexer_.peek().text != punct) return false;
    lexer_.next();
    return true;
  }

  bool acceptKeyword(const char *keyword) {
    if (lexer_.peek().token != Token::Name || !equalsIgnoreCase(lexer_.peek().text, keyword)) return false;
    lexer_.next();
    return true;
  }

  void expect(const char *punct) {
    if (!accept(punct)) fail(std::string("'") + punct + "'");
  }

  void end() {
    if (lexer_.peek().token != Token::End) fail("the end of the declaration");
  }

  // Names the lexeme at the current position, so callers should fail before consuming the one they
  // object to.
  [[noreturn]] void fail(const std::string &wanted) {
    const Lexeme &at = lexer_.peek();
    std::string found = at.token == Token::End ? "the end" : "\"" + at.text + "\"";
    throw DeclarationError("expected " + wanted + " but found " + found + " in \"" +
                           std::string(lexer_.source()) + "\"");
  }

  Lexer lexer_;
};

bool sameType(const TypeName &a, const TypeName &b) {
  return a.array == b.array && equalsIgnoreCase(a.name, b.name);
}

// Parameter names are not compared, nor is hasParameterList, so "Clear" and "Clear()" are the same
// signature.
bool sameSignature(const Declaration &a, const Declaration &b) {
  if (!equalsIgnoreCase(a.name, b.name) || !sameType(a.result, b.result)) return false;
  if (a.parameters.size() != b.parameters.size()) return false;
  for (std::size_t i = 0; i < a.parameters.size(); ++i) {
    const Parameter &pa = a.parameters[i];
    const Parameter &pb = b.parameters[i];
    if (pa.byRef != pb.byRef || !sameType(pa.type, pb.type)) return false;
  }
  return true;
}

}  // namespace

std::string TypeName::text() const { return array ? name + "()" : name; }

// Writes one normal form: array brackets go after the parameter name, and "byval" and "assigns"
// are gone. "F(ByVal a As Integer())" becomes "F(a() as Integer)".
std::string Declaration::text() const {
  std::string out = name;
  if (hasParameterList) {
    out += "(";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      const Parameter &p = parameters[i];
      if (i != 0) out += ", ";
      if (p.byRef) out += "byref ";
      out += p.name + (p.type.array ? "()" : "") + " as " + p.type.name;
    }
    out += ")";
  }
  if (!result.empty()) out += " as " + result.text();
  return out;
}

Declaration parseDeclaration(std::string_view text) { return Parser(text).declaration(); }

ConstantDeclaration parseConstant(std::string_view text) { return Parser(text).constant(); }

// Text that does not parse matches nothing, not even an identical text.
bool sameDeclaration(std::string_view a, std::string_view b) {
  try {
    return sameSignature(parseDeclaration(a), parseDeclaration(b));
  } catch (const DeclarationError &) {
    return false;
  }
}

// Built from the parts sameSignature compares, in lower case. "F(a As Integer, ByRef b() As
// Variant) As Boolean" gives "f(integer,byref variant(),) boolean"; without a result the key ends
// in a space.
std::string signatureKey(const Declaration &declaration) {
  auto lower = [](std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::string key = lower(declaration.name) + "(";
  for (const Parameter &p : declaration.parameters) {
    key += (p.byRef ? "byref " : "") + lower(p.type.name) + (p.type.array ? "()," : ",");
  }
  return key + ") " + lower(declaration.result.name) + (declaration.result.array ? "()" : "");
}

}  // namespace host
