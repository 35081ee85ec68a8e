// The parser of one line, shared by its two files: Parser.cpp reads statements, Expressions.cpp
// reads the expressions inside them. Internal to the language's front end; Parser.h is what
// the rest of kchost sees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Ast.h"
#include "Lexer.h"

namespace kchost {

// Whether two words are the same without regard to ASCII case.
bool sameWord(std::string_view a, std::string_view b);

// Lines that shape or close a block and cannot stand on their own (else, case, next, end …).
bool shapesBlockKind(StmtKind kind);

class LineParser {
 public:
  LineParser(std::vector<Token> tokens, int line) : tokens_(std::move(tokens)), line_(line) {}

  // The line's statement; SyntaxError for anything that does not parse.
  StmtPtr statementLine();
  // The line as one expression (an #If condition); SyntaxError for anything else.
  ExprPtr expressionLine();

 private:
  // One level of nesting for as long as it lives: a bracket, an operator applied to what
  // follows it, a statement inside another. Past kMaxNesting the line is refused.
  class Nested {
   public:
    explicit Nested(LineParser &parser);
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
  bool acceptSymbol(std::string_view s);
  bool acceptWord(std::string_view w);
  void expectSymbol(std::string_view s);
  void expectWord(std::string_view w);
  [[noreturn]] void fail(const std::string &what) const;
  [[noreturn]] void tooDeep() const;
  [[noreturn]] void unsupported(const std::string &what) const;
  ExprPtr node(ExprKind kind) const { return std::make_unique<Expr>(kind, line_); }
  void adopt(Expr &parent, ExprPtr child) const;

  // Statements (Parser.cpp).
  StmtPtr statement();
  bool blockStatement(Stmt &stmt);
  bool closingStatement(Stmt &stmt);
  bool hostStatement(Stmt &stmt);
  bool declarationStatement(Stmt &stmt);
  void refuseUnsupported() const;
  void refuseUnsupportedValue() const;
  Stmt &opener(Stmt &stmt, StmtKind kind);
  void forLoop(Stmt &stmt);
  void conditional(Stmt &stmt);
  void elseIf(Stmt &stmt);
  void caseLine(Stmt &stmt);
  ExprPtr caseTest();
  void loopTest(Stmt &stmt);
  void catchLine(Stmt &stmt, StmtKind kind);
  void method(Stmt &stmt);
  Declared parameter();
  void declarationGroup(std::vector<Declared> &declared);
  void constant(Stmt &stmt);
  void redimension(Stmt &stmt);
  void arrayType(Declared &declared);
  std::string typeName();
  StmtPtr lineStatement(const char *after);
  std::string variableName();
  void expressionOrAssignment(Stmt &stmt);
  bool startsArgument() const;
  static bool assignable(const Expr &target);

  // Expressions (Expressions.cpp).
  ExprPtr expression();
  ExprPtr binaryLevel(int level);
  ExprPtr negation();
  ExprPtr comparison();
  ExprPtr sum();
  ExprPtr product();
  ExprPtr power();
  ExprPtr typed();
  ExprPtr unary();
  ExprPtr postfix();
  void list(std::string_view close, Expr &owner);
  ExprPtr primary();
  ExprPtr integerLiteral(const Token &token);
  ExprPtr word();
  ExprPtr dictionaryLiteral();
  ExprPtr binary(std::string op, ExprPtr left, ExprPtr right) const;

  std::vector<Token> tokens_;
  int line_;
  std::size_t pos_ = 0;
  int nesting_ = 0;
};

}  // namespace kchost
