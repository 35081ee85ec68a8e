// Recursive-descent parser of the script language, one line at a time.
#include "Parser.h"

#include <algorithm>
#include <cctype>

namespace kchost {
namespace {

static const char *const kKeywords[] = {
    "and", "or", "not", "as", "print", "expect", "try", "true", "false", "nil",
    "for", "each", "to", "in", "next", "if", "then", "else", "end",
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
  // One level of nesting for as long as it lives: a bracket, an operator applied to what
  // follows it, a statement inside another. Past kMaxNesting the line is refused.
  class Nested {
   public:
    explicit Nested(LineParser &parser) : parser_(parser) {
      if (++parser_.nesting_ > kMaxNesting) parser_.tooDeep();
    }
    ~Nested() { --parser_.nesting_; }
    Nested(const Nested &) = delete;
    Nested &operator=(const Nested &) = delete;

   private:
    LineParser &parser_;
  };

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
  [[noreturn]] void tooDeep() const {
    throw SyntaxError(line_, "nested more than " + std::to_string(kMaxNesting) + " levels deep at column " +
                                 std::to_string(current().column));
  }
  ExprPtr node(ExprKind kind) const { return std::make_unique<Expr>(kind, line_); }

  // Makes child the parent's next item; a tree deeper than kMaxNesting is refused, so that
  // evaluating, printing and freeing it stay within the stack.
  void adopt(Expr &parent, ExprPtr child) const {
    parent.depth = std::max(parent.depth, child->depth + 1);
    if (parent.depth > kMaxNesting) tooDeep();
    parent.items.push_back(std::move(child));
  }

  StmtPtr statement() {
    Nested nested(*this);
    auto stmt = std::make_unique<Stmt>();
    stmt->line = line_;
    if (at(TokenKind::End)) return stmt;
    if (blockStatement(*stmt)) return stmt;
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
      stmt->body = lineStatement("try");
    } else {
      expressionOrAssignment(*stmt);
    }
    return stmt;
  }

  // The statements that open, shape or hold blocks; false when the line is none of them.
  bool blockStatement(Stmt &stmt) {
    if (acceptWord("for")) {
      if (acceptWord("each")) {
        stmt.kind = StmtKind::ForEach;
        stmt.name = loopVariable();
        expectWord("in");
        stmt.exprs.push_back(expression());
      } else {
        stmt.kind = StmtKind::For;
        stmt.name = loopVariable();
        expectSymbol("=");
        stmt.exprs.push_back(expression());
        expectWord("to");
        stmt.exprs.push_back(expression());
      }
      stmt.opensBlock = true;
    } else if (acceptWord("if")) {
      conditional(stmt);
    } else if (acceptWord("next")) {
      stmt.kind = StmtKind::Next;
      if (at(TokenKind::Word)) stmt.name = loopVariable();
    } else if (acceptWord("else")) {
      stmt.kind = StmtKind::Else;
    } else if (acceptWord("end")) {
      expectWord("if");
      stmt.kind = StmtKind::EndIf;
    } else {
      return false;
    }
    return true;
  }

  // "if c then" opens a block; "if c then s [else s]" holds its statements.
  void conditional(Stmt &stmt) {
    stmt.kind = StmtKind::If;
    stmt.exprs.push_back(expression());
    expectWord("then");
    if (at(TokenKind::End)) {
      stmt.opensBlock = true;
      return;
    }
    stmt.block.push_back(lineStatement("then"));
    if (acceptWord("else")) stmt.otherwise.push_back(lineStatement("else"));
  }

  // A statement that stands inside another on the same line: it may open or shape no block.
  StmtPtr lineStatement(const char *after) {
    int column = current().column;
    auto stmt = statement();
    bool shapesBlock = stmt->opensBlock || stmt->kind == StmtKind::Next || stmt->kind == StmtKind::Else ||
                       stmt->kind == StmtKind::EndIf;
    if (shapesBlock || stmt->kind == StmtKind::Empty)
      throw SyntaxError(line_, std::string("expected a one-line statement after '") + after + "' at column " +
                                   std::to_string(column));
    return stmt;
  }

  std::string loopVariable() {
    if (!at(TokenKind::Word) || isKeyword(current().text)) fail("expected a variable name");
    return take().text;
  }

  void expectWord(std::string_view w) {
    if (!acceptWord(w)) fail("expected '" + std::string(w) + "'");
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

  ExprPtr expression() {
    Nested nested(*this);
    return binaryLevel(0);
  }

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
    Nested nested(*this);
    auto expr = node(ExprKind::Unary);
    expr->name = "not";
    adopt(*expr, negation());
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
    adopt(*cast, std::move(value));
    return cast;
  }

  ExprPtr unary() {
    if (!acceptSymbol("-")) return postfix();
    Nested nested(*this);
    auto expr = node(ExprKind::Unary);
    expr->name = "-";
    adopt(*expr, unary());
    return expr;
  }

  ExprPtr postfix() {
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
  void list(std::string_view close, Expr &owner) {
    if (acceptSymbol(close)) return;
    do adopt(owner, expression());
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
      list("]", *array);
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
      adopt(*dict, expression());
      expectSymbol(":");
      adopt(*dict, expression());
    } while (acceptSymbol(","));
    expectSymbol("}");
    return dict;
  }

  ExprPtr binary(std::string op, ExprPtr left, ExprPtr right) const {
    auto expr = node(ExprKind::Binary);
    expr->name = std::move(op);
    adopt(*expr, std::move(left));
    adopt(*expr, std::move(right));
    return expr;
  }

  std::vector<Token> tokens_;
  int line_;
  std::size_t pos_ = 0;
  int nesting_ = 0;
};

// How a block's opening line is named in messages: "the for of line 3".
std::string opening(const Stmt &stmt) {
  const char *word = stmt.kind == StmtKind::If ? "if" : "for";
  return std::string("the ") + word + " of line " + std::to_string(stmt.line);
}

const char *closingWord(const Stmt &stmt) { return stmt.kind == StmtKind::If ? "end if" : "next"; }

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

void BlockBuilder::addLine(std::string_view line, int lineNumber) {
  StmtPtr stmt = parseLine(line, lineNumber);
  bool closes = stmt->kind == StmtKind::Next || stmt->kind == StmtKind::Else || stmt->kind == StmtKind::EndIf;
  if (closes) return close(std::move(stmt));
  if (!stmt->opensBlock) return add(std::move(stmt));
  if (open_.size() >= static_cast<std::size_t>(kMaxNesting))
    throw SyntaxError(lineNumber, "blocks nested more than " + std::to_string(kMaxNesting) + " levels deep");
  open_.push_back({std::move(stmt)});
}

// A next, else or end if: it must fit the innermost open block. A next or end if finishes
// that block, which then joins the block around it.
void BlockBuilder::close(StmtPtr closing) {
  int line = closing->line;
  const char *word = closing->kind == StmtKind::Next ? "next" : closing->kind == StmtKind::Else ? "else" : "end if";
  if (open_.empty())
    throw SyntaxError(line, std::string(word) + " without " + (closing->kind == StmtKind::Next ? "for" : "if"));
  OpenBlock &top = open_.back();
  const Stmt &opener = *top.stmt;
  bool loop = opener.kind != StmtKind::If;
  if (loop != (closing->kind == StmtKind::Next))
    throw SyntaxError(line, std::string(word) + " where " + opening(opener) + " needs " + closingWord(opener));
  if (!closing->name.empty() && !sameWord(closing->name, opener.name))
    throw SyntaxError(line, "next " + closing->name + " does not close " + opening(opener) + ", a loop over " + opener.name);
  if (closing->kind == StmtKind::Else) {
    if (top.inElse) throw SyntaxError(line, "a second else for " + opening(opener));
    top.inElse = true;
    return;
  }
  StmtPtr finished = std::move(top.stmt);
  open_.pop_back();
  add(std::move(finished));
}

void BlockBuilder::add(StmtPtr stmt) {
  if (open_.empty()) return finished_.push_back(std::move(stmt));
  OpenBlock &top = open_.back();
  (top.inElse ? top.stmt->otherwise : top.stmt->block).push_back(std::move(stmt));
}

std::vector<StmtPtr> BlockBuilder::takeFinished() {
  std::vector<StmtPtr> finished = std::move(finished_);
  finished_.clear();
  return finished;
}

void BlockBuilder::finish() const {
  if (open_.empty()) return;
  const Stmt &inner = *open_.back().stmt;
  throw SyntaxError(inner.line, opening(inner) + " has no " + closingWord(inner));
}

std::vector<StmtPtr> parseScript(std::string_view text) {
  BlockBuilder builder;
  int lineNumber = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    builder.addLine(text.substr(start, end - start), ++lineNumber);
    start = end + 1;
  }
  builder.finish();
  return builder.takeFinished();
}

}  // namespace kchost
