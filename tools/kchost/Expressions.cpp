// The expressions of the script language, by precedence from the loosest (or, xor) to the
// tightest (members, calls, literals); see the grammar in Parser.h.
#include <algorithm>

#include "LineParser.h"
#include "Parser.h"

namespace kchost {
namespace {

static const char *const kComparisons[] = {"==", "=", "<>", "<", ">", "<=", ">="};

}  // namespace

ExprPtr LineParser::expressionLine() {
  auto expr = expression();
  if (!at(TokenKind::End)) fail("expected end of line");
  return expr;
}

ExprPtr LineParser::expression() {
  Nested nested(*this);
  return binaryLevel(0);
}

// Levels 0 and 1 are the word operators or (and xor) and and; then not; then the symbol levels.
ExprPtr LineParser::binaryLevel(int level) {
  if (level == 2) return negation();
  auto left = binaryLevel(level + 1);
  for (;;) {
    const char *op = level == 0 ? (atWord("or") ? "or" : atWord("xor") ? "xor" : nullptr) : (atWord("and") ? "and" : nullptr);
    if (!op) return left;
    ++pos_;
    left = binary(op, std::move(left), binaryLevel(level + 1));
  }
}

ExprPtr LineParser::negation() {
  if (!acceptWord("not")) return comparison();
  Nested nested(*this);
  auto expr = node(ExprKind::Unary);
  expr->name = "not";
  adopt(*expr, negation());
  return expr;
}

ExprPtr LineParser::comparison() {
  auto left = sum();
  for (;;) {
    if (acceptWord("isa")) {
      auto type = node(ExprKind::Name);
      type->name = typeName();
      left = binary("isa", std::move(left), std::move(type));
      continue;
    }
    if (acceptWord("is")) {
      left = binary("is", std::move(left), sum());
      continue;
    }
    const char *op = nullptr;
    for (const char *candidate : kComparisons)
      if (atSymbol(candidate)) op = candidate;
    if (!op) return left;
    ++pos_;
    left = binary(op, std::move(left), sum());
  }
}

ExprPtr LineParser::sum() {
  auto left = product();
  while (atSymbol("+") || atSymbol("-") || atSymbol("&")) {
    std::string op = take().text;
    left = binary(op, std::move(left), product());
  }
  return left;
}

ExprPtr LineParser::product() {
  auto left = typed();
  for (;;) {
    std::string op;
    if (atSymbol("*") || atSymbol("/") || atSymbol("\\")) op = take().text;
    else if (acceptWord("mod")) op = "mod";
    else return left;
    left = binary(op, std::move(left), typed());
  }
}

ExprPtr LineParser::typed() {
  auto value = unary();
  if (!acceptWord("as")) return value;
  if (!at(TokenKind::Word)) fail("expected a type name after 'as'");
  auto cast = node(ExprKind::Cast);
  cast->name = take().text;
  adopt(*cast, std::move(value));
  return cast;
}

ExprPtr LineParser::unary() {
  if (!acceptSymbol("-")) return power();
  Nested nested(*this);
  auto expr = node(ExprKind::Unary);
  expr->name = "-";
  adopt(*expr, unary());
  return expr;
}

// a ^ b ^ c is (a ^ b) ^ c; the exponent may be negated (2 ^ -1), the base is negated after
// (-2 ^ 2 is -4), as in the host language.
ExprPtr LineParser::power() {
  auto left = postfix();
  while (acceptSymbol("^")) {
    Nested nested(*this);
    left = binary("^", std::move(left), atSymbol("-") ? unary() : postfix());
  }
  return left;
}

ExprPtr LineParser::postfix() {
  auto expr = primary();
  for (;;) {
    if (acceptSymbol(".")) {
      if (!at(TokenKind::Word)) fail("expected a member name after '.'");
      auto member = node(ExprKind::Member);
      member->name = take().text;
      adopt(*member, std::move(expr));
      expr = std::move(member);
    } else if (acceptSymbol("(")) {
      auto call = node(ExprKind::Call);
      adopt(*call, std::move(expr));
      list(")", *call);
      expr = std::move(call);
    } else {
      return expr;
    }
  }
}

// Comma-separated expressions up to the closing symbol, which is consumed.
void LineParser::list(std::string_view close, Expr &owner) {
  if (acceptSymbol(close)) return;
  do adopt(owner, expression());
  while (acceptSymbol(","));
  expectSymbol(close);
}

ExprPtr LineParser::primary() {
  if (at(TokenKind::Integer)) return integerLiteral(take());
  if (at(TokenKind::Double)) {
    auto expr = node(ExprKind::Double);
    expr->real = take().real;
    return expr;
  }
  if (at(TokenKind::String)) {
    auto expr = node(ExprKind::String);
    expr->text = take().text;
    return expr;
  }
  if (acceptSymbol("(")) {
    auto inner = expression();
    expectSymbol(")");
    return inner;
  }
  if (acceptSymbol("[")) {
    auto array = node(ExprKind::Array);
    list("]", *array);
    return array;
  }
  if (acceptSymbol("{")) return dictionaryLiteral();
  if (at(TokenKind::Word)) return word();
  fail("expected a value");
}

ExprPtr LineParser::integerLiteral(const Token &token) {
  auto expr = node(ExprKind::Integer);
  expr->integer = token.integer;
  expr->hex = token.hex;
  expr->colour = token.colour;
  return expr;
}

ExprPtr LineParser::word() {
  if (atWord("true") || atWord("false")) {
    auto expr = node(ExprKind::Boolean);
    expr->boolean = sameWord(take().text, "true");
    return expr;
  }
  if (acceptWord("nil")) return node(ExprKind::Nil);
  if (acceptWord("new")) {
    auto made = node(ExprKind::New);
    made->name = typeName();
    if (acceptSymbol("(")) list(")", *made);
    return made;
  }
  if (isKeyword(current().text)) fail("expected a value");
  refuseUnsupportedValue();
  auto expr = node(ExprKind::Name);
  expr->name = take().text;
  return expr;
}

ExprPtr LineParser::dictionaryLiteral() {
  auto dict = node(ExprKind::Dict);
  if (acceptSymbol("}")) return dict;
  do {
    adopt(*dict, expression());
    expectSymbol(":");
    adopt(*dict, expression());
  } while (acceptSymbol(","));
  expectSymbol("}");
  return dict;
}

ExprPtr LineParser::binary(std::string op, ExprPtr left, ExprPtr right) const {
  auto expr = node(ExprKind::Binary);
  expr->name = std::move(op);
  adopt(*expr, std::move(left));
  adopt(*expr, std::move(right));
  return expr;
}

}  // namespace kchost
