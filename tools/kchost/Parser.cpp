// Recursive-descent parser of the script language, one line at a time.
#include "Parser.h"

#include <cctype>

namespace kchost {
namespace {

static const char *const kKeywords[] = {
    "and", "or", "not", "as", "print", "expect", "try", "true", "false", "nil",
};

static const char *const kComparisons[] = {"==", "<>", "<", ">", "<=", ">="};

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

class LineParser {
 public:
  LineParser(std::vector<Token> tokens, int line) : tokens_(std::move(tokens)), line_(line) {}

  StmtPtr statementLine() {
    auto stmt = statement();
    if (!at(TokenKind::End)) fail("expected end of line");
    return stmt;
  }

 private:
  const Token &current() const { return tokens_[pos_]; }
  bool at(TokenKind kind) const { return current().kind == kind; }
  bool atSymbol(std::string_view s) const { return at(TokenKind::Symbol) && current().text == s; }
  bool atWord(std::string_view w) const { return at(TokenKind::Word) && sameWord(current().text, w); }
  Token take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  bool acceptSymbol(std::string_view s) {
    if (!atSymbol(s)) return false;
    ++pos_;
    return true;
  }
  bool acceptWord(std::string_view w) {
    if (!atWord(w)) return false;
    ++pos_;
    return true;
  }
  void expectSymbol(std::string_view s) {
    if (!acceptSymbol(s)) fail("expected '" + std::string(s) + "'");
  }
  [[noreturn]] void fail(const std::string &what) const {
    throw SyntaxError(line_, what + " but found " + describeToken(current()) + " at column " +
                                 std::to_string(current().column));
  }
  ExprPtr node(ExprKind kind) const { return std::make_unique<Expr>(kind, line_); }

  StmtPtr statement() {
    auto stmt = std::make_unique<Stmt>();
    stmt->line = line_;
    if (at(TokenKind::End)) return stmt;
    if (acceptWord("print")) {
      stmt->kind = StmtKind::Print;
      if (!at(TokenKind::End)) {
        do stmt->exprs.push_back(expression());
        while (acceptSymbol(","));
      }
    } else if (acceptWord("expect")) {
      stmt->kind = StmtKind::Expect;
      stmt->exprs.push_back(expression());
    } else if (acceptWord("try")) {
      stmt->kind = StmtKind::Try;
      if (at(TokenKind::End)) fail("expected a statement after 'try'");
      stmt->body = statement();
    } else {
      expressionOrAssignment(*stmt);
    }
    return stmt;
  }

  void expressionOrAssignment(Stmt &stmt) {
    stmt.kind = StmtKind::Expression;
    stmt.exprs.push_back(expression());
    if (!atSymbol("=")) return;
    if (!assignable(*stmt.exprs[0])) fail("expected something that can be assigned before '='");
    ++pos_;
    stmt.kind = StmtKind::Assign;
    stmt.exprs.push_back(expression());
  }

  // A variable, a member, or a member with arguments (a setter such as AttributeText("icmt")).
  static bool assignable(const Expr &target) {
    return target.kind == ExprKind::Name || target.kind == ExprKind::Member ||
           (target.kind == ExprKind::Call && target.child(0).kind == ExprKind::Member);
  }

  ExprPtr expression() { return binaryLevel(0); }

  // Levels 0 and 1 are the word operators or and and; then not; then the symbol levels.
  ExprPtr binaryLevel(int level) {
    if (level == 2) return negation();
    static const char *const kWordOps[] = {"or", "and"};
    auto left = binaryLevel(level + 1);
    while (atWord(kWordOps[level])) {
      ++pos_;
      left = binary(kWordOps[level], std::move(left), binaryLevel(level + 1));
    }
    return left;
  }

  ExprPtr negation() {
    if (!acceptWord("not")) return comparison();
    auto expr = node(ExprKind::Unary);
    expr->name = "not";
    expr->items.push_back(negation());
    return expr;
  }

  ExprPtr comparison() {
    auto left = sum();
    for (;;) {
      const char *op = nullptr;
      for (const char *candidate : kComparisons)
        if (atSymbol(candidate)) op = candidate;
      if (!op) return left;
      ++pos_;
      left = binary(op, std::move(left), sum());
    }
  }

  ExprPtr sum() {
    auto left = typed();
    while (atSymbol("+") || atSymbol("-")) {
      std::string op = take().text;
      left = binary(op, std::move(left), typed());
    }
    return left;
  }

  ExprPtr typed() {
    auto value = unary();
    if (!acceptWord("as")) return value;
    if (!at(TokenKind::Word)) fail("expected a type name after 'as'");
    auto cast = node(ExprKind::Cast);
    cast->name = take().text;
    cast->items.push_back(std::move(value));
    return cast;
  }

  ExprPtr unary() {
    if (!acceptSymbol("-")) return postfix();
    auto expr = node(ExprKind::Unary);
    expr->name = "-";
    expr->items.push_back(unary());
    return expr;
  }

  ExprPtr postfix() {
    auto expr = primary();
    for (;;) {
      if (acceptSymbol(".")) {
        if (!at(TokenKind::Word)) fail("expected a member name after '.'");
        auto member = node(ExprKind::Member);
        member->name = take().text;
        member->items.push_back(std::move(expr));
        expr = std::move(member);
      } else if (acceptSymbol("(")) {
        auto call = node(ExprKind::Call);
        call->items.push_back(std::move(expr));
        list(")", call->items);
        expr = std::move(call);
      } else {
        return expr;
      }
    }
  }

  // Comma-separated expressions up to the closing symbol, which is consumed.
  void list(std::string_view close, std::vector<ExprPtr> &items) {
    if (acceptSymbol(close)) return;
    do items.push_back(expression());
    while (acceptSymbol(","));
    expectSymbol(close);
  }

  ExprPtr primary() {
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
      list("]", array->items);
      return array;
    }
    if (acceptSymbol("{")) return dictionaryLiteral();
    if (at(TokenKind::Word)) return word();
    fail("expected a value");
  }

  ExprPtr integerLiteral(const Token &token) {
    auto expr = node(ExprKind::Integer);
    expr->integer = token.integer;
    expr->hex = token.hex;
    return expr;
  }

  ExprPtr word() {
    if (atWord("true") || atWord("false")) {
      auto expr = node(ExprKind::Boolean);
      expr->boolean = sameWord(take().text, "true");
      return expr;
    }
    if (acceptWord("nil")) return node(ExprKind::Nil);
    if (isKeyword(current().text)) fail("expected a value");
    auto expr = node(ExprKind::Name);
    expr->name = take().text;
    return expr;
  }

  ExprPtr dictionaryLiteral() {
    auto dict = node(ExprKind::Dict);
    if (acceptSymbol("}")) return dict;
    do {
      dict->items.push_back(expression());
      expectSymbol(":");
      dict->items.push_back(expression());
    } while (acceptSymbol(","));
    expectSymbol("}");
    return dict;
  }

  ExprPtr binary(std::string op, ExprPtr left, ExprPtr right) const {
    auto expr = node(ExprKind::Binary);
    expr->name = std::move(op);
    expr->items.push_back(std::move(left));
    expr->items.push_back(std::move(right));
    return expr;
  }

  std::vector<Token> tokens_;
  int line_;
  std::size_t pos_ = 0;
};

}  // namespace

bool isKeyword(std::string_view word) {
  for (const char *keyword : kKeywords)
    if (sameWord(word, keyword)) return true;
  return false;
}

StmtPtr parseLine(std::string_view line, int lineNumber) {
  StmtPtr stmt = LineParser(tokenizeLine(line, lineNumber), lineNumber).statementLine();
  std::size_t first = line.find_first_not_of(" \t");
  std::size_t last = line.find_last_not_of(" \t\r");
  if (first != std::string_view::npos) stmt->source = std::string(line.substr(first, last - first + 1));
  return stmt;
}

std::vector<StmtPtr> parseScript(std::string_view text) {
  std::vector<StmtPtr> statements;
  int lineNumber = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    statements.push_back(parseLine(text.substr(start, end - start), ++lineNumber));
    start = end + 1;
  }
  return statements;
}

}  // namespace kchost
