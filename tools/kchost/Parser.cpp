// Recursive-descent parser of the script language, one line at a time.
#include "Parser.h"

#include <algorithm>
#include <cctype>

namespace kchost {
namespace {

// Words that cannot name a variable. A member name after a dot and a type name are taken without
// consulting this table, so adding a word here breaks scripts that use it as a variable but not
// those that use it as a member.
static const char *const kKeywords[] = {
    "and", "or", "not", "as", "print", "expect", "try", "true", "false", "nil",
    "for", "each", "to", "in", "next", "if", "then", "else", "end",
    "dim", "var", "new", "elseif", "endif", "select", "case", "while", "wend", "do", "loop",
    "until", "exit", "continue", "return", "sub", "function", "byref", "byval", "optional",
    "catch", "finally", "raise", "mod", "xor", "is", "isa", "step", "call", "downto",
};

// Each entry is compared with a whole token, so "<" never matches the start of "<=" and the order
// does not matter. Inside an expression "=" and "==" both compare, and the node keeps whichever
// spelling was used.
static const char *const kComparisons[] = {"==", "=", "<>", "<", ">", "<=", ">="};

// Lines that shape or close a block and cannot stand on their own.
bool shapesBlockKind(StmtKind kind) {
  // The kinds that close a block are in this list as well, so BlockBuilder::addStatement has to
  // test closesBlock first to tell the two apart.
  switch (kind) {
    case StmtKind::ElseIf:
    case StmtKind::Else:
    case StmtKind::Case:
    case StmtKind::CaseElse:
    case StmtKind::Catch:
    case StmtKind::Finally:
    case StmtKind::Next:
    case StmtKind::Wend:
    case StmtKind::Loop:
    case StmtKind::End: return true;
    default: return false;
  }
}

// Compares without regard to case, byte by byte, in the way the C locale functions see letters.
// This is what makes "END IF" and "end if" the same.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Parses the tokens of a single line into one statement. pos_ only moves forward, except where
// expressionOrAssignment goes back to try a second reading. Each precedence level is a method that
// calls the next tighter one: expression, binaryLevel, negation, comparison, sum, product, typed,
// unary, postfix, primary.
class LineParser {
 public:
  LineParser(std::vector<Token> tokens, int line) : tokens_(std::move(tokens)), line_(line) {}

  StmtPtr statementLine() {
    auto stmt = statement();
    // The statement methods stop at the first token they cannot use, so this check is what refuses
    // leftovers such as the second value in "x = 1 2".
    if (!at(TokenKind::End)) fail("expected end of line");
    return stmt;
  }

 private:
  // One level of nesting for as long as it lives: a bracket, an operator applied to what
  // follows it, a statement inside another. Past kMaxNesting the line is refused.
  class Nested {
   public:
    // Guards the recursion of the parser itself, before any tree exists: brackets, repeated "not"
    // or "-", and statements within statements. Chains built in a loop do not recurse and are
    // limited by adopt instead.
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
  // Stays on the End token once there, so current() has a token to look at however often this is
  // called. The accept methods can use a plain increment because they only step over a Symbol or a
  // Word, and End always follows those.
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
    // Reports the current token, so callers must fail before they consume the offending one.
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
    // Left-leaning chains grow here without any recursion: in "1 + 2 + 3" the node for 1 + 2
    // becomes the first item of the next one, so each further operator adds a level. Siblings,
    // such as the elements of a long array, add none.
    parent.depth = std::max(parent.depth, child->depth + 1);
    if (parent.depth > kMaxNesting) tooDeep();
    parent.items.push_back(std::move(child));
  }

  StmtPtr statement() {
    Nested nested(*this);
    auto stmt = std::make_unique<Stmt>();
    stmt->line = line_;
    // A blank or comment-only line yields the statement as it was constructed, which callers see
    // as StmtKind::Empty.
    if (at(TokenKind::End)) return stmt;
    // The keyword statements are tried first, and each helper consumes nothing when it returns
    // false. What remains after print, expect and try must be an expression, a call or an
    // assignment.
    if (blockStatement(*stmt) || hostStatement(*stmt)) return stmt;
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
      // "try" alone on its line opens a block closed by "end try", while "try kc.Unlock pw" holds
      // that one statement in body and opens nothing.
      if (at(TokenKind::End)) {
        stmt->kind = StmtKind::TryBlock;
        stmt->opensBlock = true;
      } else {
        stmt->body = lineStatement("try");
      }
    } else {
      expressionOrAssignment(*stmt);
    }
    return stmt;
  }

  // The statements that open, shape or close blocks; false when the line is none of them.
  bool blockStatement(Stmt &stmt) {
    if (acceptWord("for")) {
      forLoop(stmt);
    } else if (acceptWord("if")) {
      conditional(stmt);
    } else if (acceptWord("elseif")) {
      elseIf(stmt);
    } else if (acceptWord("else")) {
      // "else if c then" and "elseif c then" give the same ElseIf statement. Here "else" starts a
      // line; the else of a one-line if is taken by conditional.
      if (acceptWord("if")) elseIf(stmt);
      else stmt.kind = StmtKind::Else;
    } else if (acceptWord("select")) {
      expectWord("case");
      opener(stmt, StmtKind::Select).exprs.push_back(expression());
    } else if (acceptWord("case")) {
      caseLine(stmt);
    } else if (acceptWord("while")) {
      opener(stmt, StmtKind::While).exprs.push_back(expression());
    } else if (acceptWord("do")) {
      opener(stmt, StmtKind::Do);
      loopTest(stmt);
    } else if (acceptWord("catch")) {
      catchLine(stmt);
    } else if (acceptWord("sub") || acceptWord("function")) {
      method(stmt);
    } else {
      return closingStatement(stmt);
    }
    return true;
  }

  bool closingStatement(Stmt &stmt) {
    if (acceptWord("next")) {
      stmt.kind = StmtKind::Next;
      // The name after next is optional. It stays empty when left out, and BlockBuilder::close
      // then skips the comparison with the loop's variable.
      if (at(TokenKind::Word)) stmt.name = variableName();
    } else if (acceptWord("wend")) {
      stmt.kind = StmtKind::Wend;
    } else if (acceptWord("loop")) {
      stmt.kind = StmtKind::Loop;
      loopTest(stmt);
    } else if (acceptWord("finally")) {
      stmt.kind = StmtKind::Finally;
    } else if (acceptWord("endif")) {
      stmt.kind = StmtKind::End;
      stmt.name = "if";
    } else if (acceptWord("end")) {
      stmt.kind = StmtKind::End;
      // The name is set to the lower-case word of this list and not to the script's spelling,
      // because BlockBuilder::close compares "end " plus this name exactly with closingWord.
      for (const char *word : {"if", "select", "try", "sub", "function"})
        if (acceptWord(word)) stmt.name = word;
      if (stmt.name.empty()) fail("expected 'if', 'select', 'try', 'sub' or 'function' after 'end'");
    } else {
      return false;
    }
    return true;
  }

  // The host language's statements that hold no block.
  bool hostStatement(Stmt &stmt) {
    if (acceptWord("dim") || acceptWord("var")) {
      stmt.kind = StmtKind::Dim;
      // One group can hold several names that share a type, and several groups can follow one
      // another: "dim a, b as Integer, c as String" is a group of two and then a group of one, all
      // collected in the same vector.
      do declarationGroup(stmt.declared);
      while (acceptSymbol(","));
    } else if (acceptWord("exit") || acceptWord("continue")) {
      // acceptWord has already moved on, so the word that matched is the one just before pos_. The
      // name of the loop or method after it is optional and stays empty when absent.
      stmt.kind = sameWord(tokens_[pos_ - 1].text, "exit") ? StmtKind::Exit : StmtKind::Continue;
      for (const char *word : {"for", "do", "while", "select", "sub", "function"})
        if (acceptWord(word)) stmt.name = word;
    } else if (acceptWord("return")) {
      stmt.kind = StmtKind::Return;
      // The check for "else" lets a bare return stand in a one-line if, as in "if done then return
      // else x = 1", where else would otherwise be read as the value.
      if (!at(TokenKind::End) && !atWord("else")) stmt.exprs.push_back(expression());
    } else if (acceptWord("raise")) {
      stmt.kind = StmtKind::Raise;
      stmt.exprs.push_back(expression());
    } else if (acceptWord("call")) {
      stmt.kind = StmtKind::Expression;
      stmt.exprs.push_back(expression());
    } else {
      return false;
    }
    return true;
  }

  Stmt &opener(Stmt &stmt, StmtKind kind) {
    // Sets opensBlock, which tells BlockBuilder to keep the statement open until its closing line
    // and tells lineStatement to refuse it inside another statement.
    stmt.kind = kind;
    stmt.opensBlock = true;
    return stmt;
  }

  // for i [as T] = a to b [step s] | for each x [as T] in list
  void forLoop(Stmt &stmt) {
    bool each = acceptWord("each");
    opener(stmt, each ? StmtKind::ForEach : StmtKind::For);
    stmt.name = variableName();
    if (acceptWord("as")) stmt.type = typeName();
    if (each) {
      expectWord("in");
      stmt.exprs.push_back(expression());
      return;
    }
    expectSymbol("=");
    // For a counting loop exprs holds the start, the end and then the step. The step is absent for
    // a plain "to" without "step", so whoever reads exprs[2] must check the size first. A for each
    // loop holds just the list.
    stmt.exprs.push_back(expression());
    bool down = acceptWord("downto");
    if (!down) expectWord("to");
    stmt.exprs.push_back(expression());
    if (acceptWord("step")) {
      stmt.exprs.push_back(expression());
    } else if (down) {
      auto one = node(ExprKind::Integer);
      one->integer = 1;
      stmt.exprs.push_back(std::move(one));
    }
    if (down) {  // downto counts down by the step given
      // "for i = 10 downto 1 step 2" ends up with the step -(2), and without a step with -(1). The
      // minus is applied to whatever expression was given, so a step that is itself negative turns
      // into a positive one.
      auto negated = node(ExprKind::Unary);
      negated->name = "-";
      adopt(*negated, std::move(stmt.exprs[2]));
      stmt.exprs[2] = std::move(negated);
    }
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
    // The nested statement takes an else before this one sees it, so in "if a then if b then x
    // else y" the else belongs to the inner if.
    stmt.block.push_back(lineStatement("then"));
    if (!acceptWord("else")) return;
    // Builds the same shape that BlockBuilder::shape gives a multi-line if: an Else clause in
    // clauses with its statement in block. Both forms can then be handled alike.
    auto otherwise = std::make_unique<Stmt>();
    otherwise->kind = StmtKind::Else;
    otherwise->line = line_;
    otherwise->block.push_back(lineStatement("else"));
    stmt.clauses.push_back(std::move(otherwise));
  }

  void elseIf(Stmt &stmt) {
    stmt.kind = StmtKind::ElseIf;
    stmt.exprs.push_back(expression());
    expectWord("then");
  }

  // case else | case test {, test}: a value, "a to b" or "is < v".
  void caseLine(Stmt &stmt) {
    stmt.kind = StmtKind::Case;
    if (acceptWord("else")) {
      stmt.kind = StmtKind::CaseElse;
      return;
    }
    do stmt.exprs.push_back(caseTest());
    while (acceptSymbol(","));
  }

  ExprPtr caseTest() {
    if (acceptWord("is")) {
      const char *op = nullptr;
      for (const char *candidate : {"=", "<>", "<", ">", "<=", ">="})
        if (atSymbol(candidate)) op = candidate;
      if (!op) fail("expected a comparison after 'is'");
      ++pos_;
      auto test = node(ExprKind::Unary);
      // The operator becomes part of the name: "is >= 5" gives a Unary node named "is >=" over 5.
      // Only a sum is read after it, so the comma or the end of the line ends the test.
      test->name = std::string("is ") + op;
      adopt(*test, sum());
      return test;
    }
    auto value = expression();
    if (!acceptWord("to")) return value;
    // "case 1 to 5" becomes a Binary node named "to" with 1 and 5 as its items, while a lone value
    // is returned unwrapped.
    return binary("to", std::move(value), expression());
  }

  // [until c | while c] after do or loop.
  void loopTest(Stmt &stmt) {
    // The name records which word was used, and an empty name means there is no test.
    // BlockBuilder::close depends on this to notice a do and a loop that both carry one.
    for (const char *word : {"until", "while"}) {
      if (!acceptWord(word)) continue;
      stmt.name = word;
      stmt.exprs.push_back(expression());
      return;
    }
  }

  void catchLine(Stmt &stmt) {
    stmt.kind = StmtKind::Catch;
    // Both parts are optional: "catch", "catch e", "catch as T" and "catch e as T" are all
    // accepted, with the missing parts left empty.
    if (at(TokenKind::Word) && !atWord("as")) stmt.name = variableName();
    if (acceptWord("as")) stmt.type = typeName();
  }

  // sub name[(params)] | function name[(params)] as type
  void method(Stmt &stmt) {
    // Must be read before the name is taken, while the word that matched is still at pos_ - 1.
    // Both forms become StmtKind::Sub; only a function gets a type, and blockWord tells the two
    // apart by that.
    bool function = sameWord(tokens_[pos_ - 1].text, "function");
    opener(stmt, StmtKind::Sub);
    stmt.name = variableName();
    // The second test consumes the ")" of an empty list, so "sub Main()" and "sub Main" declare
    // the same thing.
    if (acceptSymbol("(") && !acceptSymbol(")")) {
      do stmt.declared.push_back(parameter());
      while (acceptSymbol(","));
      expectSymbol(")");
    }
    if (function) {
      expectWord("as");
      stmt.type = typeName();
    }
  }

  Declared parameter() {
    Declared param;
    // The modifiers may come in any order and may repeat. byval is consumed without setting
    // anything, as it is what a parameter is when byRef stays false.
    for (;;) {
      if (acceptWord("byref")) param.byRef = true;
      else if (acceptWord("optional")) param.optional = true;
      else if (!acceptWord("byval")) break;
    }
    param.name = variableName();
    if (acceptSymbol("(")) {
      expectSymbol(")");
      param.array = true;
    }
    if (acceptWord("as")) arrayType(param);
    if (acceptSymbol("=")) param.value = expression();
    return param;
  }

  // name {, name} as [new] type [= value]: every name of the group gets the type.
  void declarationGroup(std::vector<Declared> &declared) {
    // Marks where this group starts, since declared may already hold earlier groups of the same
    // dim whose types must not be overwritten below.
    std::size_t first = declared.size();
    do {
      Declared d;
      d.name = variableName();
      if (acceptSymbol("(")) {
        d.array = true;
        if (!acceptSymbol(")")) {
          d.bound = expression();
          expectSymbol(")");
        }
      }
      declared.push_back(std::move(d));
    } while (acceptSymbol(","));
    expectWord("as");
    bool makeNew = acceptWord("new");
    std::size_t column = current().column;
    Declared shape;
    arrayType(shape);
    ExprPtr value;
    if (makeNew) {
      // The arguments in brackets become the items of the New node. They are read here because the
      // type name was already taken by arrayType, so word() never sees this "new".
      value = node(ExprKind::New);
      value->name = shape.type;
      if (acceptSymbol("(")) list(")", *value);
    } else if (acceptSymbol("=")) {
      value = expression();
    }
    // declared.size() - first is the number of names in this group, so "dim a as Integer = 1, b as
    // Integer = 2" is accepted and "dim a, b as Integer = 1" is not. A value is a single tree with
    // one owner and cannot be shared out.
    if (value && declared.size() - first > 1)
      throw SyntaxError(line_, "one value for several names at column " + std::to_string(column));
    for (std::size_t i = first; i < declared.size(); ++i) {
      declared[i].type = shape.type;
      // Either place can mark an array: in "dim a(3), b as Integer" only a is one, while "dim a, b
      // as Integer()" makes both arrays.
      declared[i].array = declared[i].array || shape.array;
      declared[i].makeNew = makeNew;
    }
    if (value) declared.back().value = std::move(value);
  }

  // A type name, with "()" after it for an array of that type.
  void arrayType(Declared &declared) {
    declared.type = typeName();
    if (acceptSymbol("(")) {
      expectSymbol(")");
      declared.array = true;
    }
  }

  std::string typeName() {
    if (!at(TokenKind::Word)) fail("expected a type name");
    return take().text;
  }

  // A statement that stands inside another on the same line: it may open or shape no block.
  StmtPtr lineStatement(const char *after) {
    // Remembered before parsing, because by the time the statement is known to be unsuitable the
    // current token lies beyond it.
    int column = current().column;
    auto stmt = statement();
    // Refuses openers such as "if a then while b", whose closing line could never find its block,
    // as well as lines like "next" that belong to a block. Empty catches "if a then x else" with
    // nothing after the else.
    bool shapesBlock = stmt->opensBlock || shapesBlockKind(stmt->kind);
    if (shapesBlock || stmt->kind == StmtKind::Empty)
      throw SyntaxError(line_, std::string("expected a one-line statement after '") + after + "' at column " +
                                   std::to_string(column));
    return stmt;
  }

  std::string variableName() {
    if (!at(TokenKind::Word) || isKeyword(current().text)) fail("expected a variable name");
    return take().text;
  }

  void expectWord(std::string_view w) {
    if (!acceptWord(w)) fail("expected '" + std::string(w) + "'");
  }

  // At the start of a statement: "target = value", a call without parentheses ("MsgBox x",
  // "kc.Unlock pw"), or an expression whose value is dropped.
  void expressionOrAssignment(Stmt &stmt) {
    stmt.kind = StmtKind::Expression;
    // postfix() reads only a target such as a.b(1), without operators. If the next token shows
    // that the line is a longer expression, parsing starts again from here; the first tree is
    // dropped, and no other state needs restoring because Nested has already undone its counts.
    std::size_t start = pos_;
    auto target = postfix();
    // Only the first "=" of the line assigns. In "a = b = c" the value is the comparison b = c.
    if (atSymbol("=")) {
      if (!assignable(*target)) fail("expected something that can be assigned before '='");
      ++pos_;
      stmt.kind = StmtKind::Assign;
      stmt.exprs.push_back(std::move(target));
      stmt.exprs.push_back(expression());
      return;
    }
    if (startsArgument() && (target->kind == ExprKind::Name || target->kind == ExprKind::Member)) {
      // A call without brackets gets the same node as one with them: item 0 is what is called and
      // the arguments follow. "MsgBox x, 2" thus equals "MsgBox(x, 2)".
      auto call = node(ExprKind::Call);
      adopt(*call, std::move(target));
      do adopt(*call, expression());
      while (acceptSymbol(","));
      stmt.exprs.push_back(std::move(call));
      return;
    }
    if (at(TokenKind::End) || atWord("else")) {
      stmt.exprs.push_back(std::move(target));
      return;
    }
    pos_ = start;
    auto expr = expression();
    // Catches lines such as "a + 1 = 2", where "=" follows something that is no target and would
    // otherwise pass as a comparison with its result dropped.
    if (expr->kind == ExprKind::Binary && expr->name == "=") fail("expected something that can be assigned before '='");
    stmt.exprs.push_back(std::move(expr));
  }

  // Whether the next token begins a value (and is no operator that would go on an expression).
  bool startsArgument() const {
    // "-" and "(" are not among the starters: "foo -1" is a subtraction, and postfix() has already
    // taken any "(". "[" can start an argument because postfix() does not use it for indexing. Of
    // the keywords only those that begin a value count, so "x and y" is not taken for a call.
    switch (current().kind) {
      case TokenKind::Integer:
      case TokenKind::Double:
      case TokenKind::String: return true;
      case TokenKind::Word: return !isKeyword(current().text) || atWord("not") || atWord("new") ||
                                   atWord("nil") || atWord("true") || atWord("false");
      case TokenKind::Symbol: return atSymbol("[") || atSymbol("{");
      case TokenKind::End: return false;
    }
    return false;
  }

  // A variable, an array element, a member, or a member with arguments (a setter such as
  // AttributeText("icmt")).
  static bool assignable(const Expr &target) {
    // Looks one level into a call, so a(1) and a.b(1) qualify, but a(1)(2) does not, because there
    // the thing called is itself a Call.
    return target.kind == ExprKind::Name || target.kind == ExprKind::Member ||
           (target.kind == ExprKind::Call && (target.child(0).kind == ExprKind::Member ||
                                              target.child(0).kind == ExprKind::Name));
  }

  ExprPtr expression() {
    // Every bracketed, listed or assigned value passes through here, so this one guard covers the
    // nesting of all of them.
    Nested nested(*this);
    return binaryLevel(0);
  }

  // Levels 0 and 1 are the word operators or (and xor) and and; then not; then the symbol levels.
  ExprPtr binaryLevel(int level) {
    // Level 2 leaves the word operators. Each level reads its operands one level tighter and folds
    // to the left, so "a or b and not c" becomes or(a, and(b, not(c))), and "a or b xor c" becomes
    // xor(or(a, b), c).
    if (level == 2) return negation();
    auto left = binaryLevel(level + 1);
    for (;;) {
      const char *op = level == 0 ? (atWord("or") ? "or" : atWord("xor") ? "xor" : nullptr) : (atWord("and") ? "and" : nullptr);
      if (!op) return left;
      ++pos_;
      left = binary(op, std::move(left), binaryLevel(level + 1));
    }
  }

  ExprPtr negation() {
    // not binds looser than the comparisons, so "not a = b" means not (a = b). It calls itself for
    // "not not a", which is why it counts a level of nesting.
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
      if (acceptWord("isa")) {
        // The right side of isa is a type and not a value, so it is read with typeName and stored
        // as a Name node holding the type's name.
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

  ExprPtr sum() {
    auto left = product();
    // "&" shares its level with "+" and "-", so "x & 1 + 2" is (x & 1) + 2.
    while (atSymbol("+") || atSymbol("-") || atSymbol("&")) {
      std::string op = take().text;
      left = binary(op, std::move(left), product());
    }
    return left;
  }

  ExprPtr product() {
    auto left = typed();
    for (;;) {
      std::string op;
      if (atSymbol("*") || atSymbol("/") || atSymbol("\\")) op = take().text;
      else if (acceptWord("mod")) op = "mod";
      else return left;
      left = binary(op, std::move(left), typed());
    }
  }

  ExprPtr typed() {
    auto value = unary();
    // as binds tighter than any binary operator but looser than the minus sign: "a + b as Double"
    // casts only b, and "-x as Double" casts the negated x. One cast is read per operand; a second
    // needs brackets.
    if (!acceptWord("as")) return value;
    if (!at(TokenKind::Word)) fail("expected a type name after 'as'");
    auto cast = node(ExprKind::Cast);
    cast->name = take().text;
    adopt(*cast, std::move(value));
    return cast;
  }

  ExprPtr unary() {
    // The operand is read with postfix, so "-a.b(1)" negates the result of the call. As "-" calls
    // itself for "--1", it counts a level of nesting.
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
        // Any word will do, keywords included, which is what lets "obj.Print" or "obj.Next" name a
        // member.
        if (!at(TokenKind::Word)) fail("expected a member name after '.'");
        auto member = node(ExprKind::Member);
        member->name = take().text;
        adopt(*member, std::move(expr));
        expr = std::move(member);
      } else if (acceptSymbol("(")) {
        auto call = node(ExprKind::Call);
        // Item 0 of a Call is what is being called, so it must be adopted before list() appends
        // the arguments. The same brackets serve array elements, and the parser makes no
        // difference between them.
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
    // A comma must be followed by another value, so a trailing one as in "[1, 2,]" fails in
    // primary with "expected a value".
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
      // The brackets leave no node behind; grouping shows only in the shape of the tree.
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
    // The literal words must be tested before the isKeyword check below, as they are keywords
    // themselves and would be refused as values.
    if (atWord("true") || atWord("false")) {
      auto expr = node(ExprKind::Boolean);
      expr->boolean = sameWord(take().text, "true");
      return expr;
    }
    if (acceptWord("nil")) return node(ExprKind::Nil);
    if (acceptWord("new")) {
      auto made = node(ExprKind::New);
      made->name = typeName();
      // new takes its own argument list. Left to postfix, "new T(1)" would become a Call around
      // the New node instead of a New node with 1 as an item.
      if (acceptSymbol("(")) list(")", *made);
      return made;
    }
    if (isKeyword(current().text)) fail("expected a value");
    auto expr = node(ExprKind::Name);
    expr->name = take().text;
    return expr;
  }

  ExprPtr dictionaryLiteral() {
    auto dict = node(ExprKind::Dict);
    if (acceptSymbol("}")) return dict;
    do {
      // Keys and values alternate in items, so {"a": 1, "b": 2} gives four items with the keys at
      // 0 and 2. Duplicate keys are not looked for here.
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

// The word that names a block statement in messages: "for", "if", "sub"…
std::string blockWord(const Stmt &stmt) {
  // These words are also compared with belongsTo to match lines with blocks, so changing one
  // changes more than a message.
  switch (stmt.kind) {
    case StmtKind::If:       return "if";
    case StmtKind::Select:   return "select";
    case StmtKind::While:    return "while";
    case StmtKind::Do:       return "do";
    case StmtKind::TryBlock: return "try";
    case StmtKind::Sub:      return stmt.type.empty() ? "sub" : "function";
    default:                 return "for";
  }
}

// How a block's opening line is named in messages: "the for of line 3".
std::string opening(const Stmt &stmt) { return "the " + blockWord(stmt) + " of line " + std::to_string(stmt.line); }

std::string closingWord(const Stmt &stmt) {
  // close() compares this text with lineWord of the closing line, so both functions must spell
  // each pair alike.
  switch (stmt.kind) {
    case StmtKind::For:
    case StmtKind::ForEach: return "next";
    case StmtKind::While:   return "wend";
    case StmtKind::Do:      return "loop";
    default:                return "end " + blockWord(stmt);
  }
}

// The block word a closing or shaping line belongs to, and how the line reads.
std::string belongsTo(const Stmt &line) {
  switch (line.kind) {
    case StmtKind::Next:     return "for";
    case StmtKind::Wend:     return "while";
    case StmtKind::Loop:     return "do";
    case StmtKind::End:      return line.name;
    case StmtKind::Case:
    case StmtKind::CaseElse: return "select";
    case StmtKind::Catch:
    case StmtKind::Finally:  return "try";
    default:                 return "if";
  }
}

std::string lineWord(const Stmt &line) {
  switch (line.kind) {
    case StmtKind::Next:     return "next";
    case StmtKind::Wend:     return "wend";
    case StmtKind::Loop:     return "loop";
    case StmtKind::End:      return "end " + line.name;
    case StmtKind::ElseIf:   return "elseif";
    case StmtKind::Else:     return "else";
    case StmtKind::Case:     return "case";
    case StmtKind::CaseElse: return "case else";
    case StmtKind::Catch:    return "catch";
    default:                 return "finally";
  }
}

bool closesBlock(StmtKind kind) {
  return kind == StmtKind::Next || kind == StmtKind::Wend || kind == StmtKind::Loop || kind == StmtKind::End;
}

// The clause that must stay last of its block: else, case else, finally.
bool finalClause(StmtKind kind) { return kind == StmtKind::Else || kind == StmtKind::CaseElse || kind == StmtKind::Finally; }

// Where the tokens of a line end in " _": the column of the "_", 0 when they do not.
int continuationColumn(std::string_view line, int lineNumber) {
  // Working on tokens keeps a "_" inside a string, in a comment or at the end of a name such as
  // "x_" from counting, while "a + _ ' note" still goes on. The last token is End, hence the one
  // before it is examined. Columns start at 1, so 0 is free to mean no.
  std::vector<Token> tokens = tokenizeLine(line, lineNumber);
  if (tokens.size() < 2) return 0;
  const Token &last = tokens[tokens.size() - 2];
  return last.kind == TokenKind::Word && last.text == "_" ? last.column : 0;
}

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
  // Keeps the line's text as written, including any comment the lexer skipped. For lines joined by
  // "_" this is the joined text.
  if (first != std::string_view::npos) stmt->source = std::string(line.substr(first, last - first + 1));
  return stmt;
}

void BlockBuilder::addLine(std::string_view line, int lineNumber) {
  // Joined lines are reported under the number of the first one.
  int first = continued_.empty() ? lineNumber : continuedLine_;
  if (int column = continuationColumn(line, lineNumber)) {
    if (continued_.empty()) continuedLine_ = lineNumber;
    // Cuts off the "_" and adds a blank, which keeps the words on either side apart and also makes
    // continued_ non-empty for a line holding just "_". That matters because an empty continued_
    // means nothing is pending.
    continued_ += std::string(line.substr(0, static_cast<std::size_t>(column - 1))) + " ";
    return;
  }
  std::string whole = continued_ + std::string(line);
  // Cleared before parsing, so that a syntax error in the joined line does not leave its text to
  // be glued to the next one.
  continued_.clear();
  addStatement(parseLine(whole, first));
}

void BlockBuilder::addStatement(StmtPtr stmt) {
  // The order counts: closing kinds also satisfy shapesBlockKind and would end up in shape() if
  // that were tested first.
  if (closesBlock(stmt->kind)) return close(std::move(stmt));
  if (shapesBlockKind(stmt->kind)) return shape(std::move(stmt));
  if (!stmt->opensBlock) return add(std::move(stmt));
  // Methods are accepted only at the outermost level, neither within each other nor within a loop
  // or condition.
  if (stmt->kind == StmtKind::Sub && !open_.empty())
    throw SyntaxError(stmt->line, "a " + blockWord(*stmt) + " cannot stand inside " + opening(*open_.back().stmt));
  // Bounds the depth across lines. LineParser starts counting afresh on every line and cannot see
  // how many blocks are open around it.
  if (open_.size() >= static_cast<std::size_t>(kMaxNesting))
    throw SyntaxError(stmt->line, "blocks nested more than " + std::to_string(kMaxNesting) + " levels deep");
  open_.push_back({std::move(stmt)});
}

// An elseif, else, case, catch or finally: it starts the next section of the innermost
// block, which must be of its kind; else, case else and finally stay last.
void BlockBuilder::shape(StmtPtr clause) {
  int line = clause->line;
  // Both texts are taken now because the clause is moved into the block further down.
  std::string word = lineWord(*clause), owner = belongsTo(*clause);
  if (open_.empty()) throw SyntaxError(line, word + " without " + owner);
  OpenBlock &top = open_.back();
  Stmt &opener = *top.stmt;
  if (blockWord(opener) != owner)
    throw SyntaxError(line, word + " where " + opening(opener) + " needs " + closingWord(opener));
  // Further elseif, case or catch clauses may follow one another, but nothing may follow a final
  // one: "case" after "case else" is refused, and so is a second "finally".
  if (top.section && finalClause(top.section->kind)) {
    if (clause->kind == top.section->kind) throw SyntaxError(line, "a second " + word + " for " + opening(opener));
    throw SyntaxError(line, word + " after " + lineWord(*top.section) + " in " + opening(opener));
  }
  // Before the first case only blank and comment lines may stand, since a statement there would
  // belong to no case. It is checked when that case arrives and reported at the line of the stray
  // statement.
  if (opener.kind == StmtKind::Select && !top.section) {
    for (const StmtPtr &stmt : opener.block)
      if (stmt->kind != StmtKind::Empty)
        throw SyntaxError(stmt->line, "expected case in " + opening(opener));
  }
  opener.clauses.push_back(std::move(clause));
  // A plain pointer to a clause that opener.clauses owns. It stays valid as that vector grows,
  // because the vector moves the owning pointers and not the statements.
  top.section = opener.clauses.back().get();
}

// A next, wend, loop or end: it must close the innermost open block, which then joins the
// block around it.
void BlockBuilder::close(StmtPtr closing) {
  int line = closing->line;
  std::string word = lineWord(*closing), owner = belongsTo(*closing);
  if (open_.empty()) throw SyntaxError(line, word + " without " + owner);
  OpenBlock &top = open_.back();
  Stmt &opener = *top.stmt;
  // Compares the full closing words, so "end sub" does not close a function, and "wend" inside an
  // open if reports that the if needs "end if".
  if (closingWord(opener) != word)
    throw SyntaxError(line, word + " where " + opening(opener) + " needs " + closingWord(opener));
  if (!closing->name.empty() && closing->kind == StmtKind::Next && !sameWord(closing->name, opener.name))
    throw SyntaxError(line, "next " + closing->name + " does not close " + opening(opener) + ", a loop over " + opener.name);
  if (opener.kind == StmtKind::Do) {
    // On a Do and on its Loop a non-empty name means a test was given, as set by loopTest.
    if (!closing->name.empty() && !opener.name.empty())
      throw SyntaxError(line, "a test both at the do of line " + std::to_string(opener.line) + " and at its loop");
    // Only a do loop keeps its closing line, as that line may carry the test to make after the
    // body. Other closing lines are dropped once they match.
    opener.closing = std::move(closing);
  }
  // The statement must leave the stack before add() runs, or it would be added to itself. Popping
  // also ends the life of top, so the statement is moved out first.
  StmtPtr finished = std::move(top.stmt);
  open_.pop_back();
  add(std::move(finished));
}

void BlockBuilder::add(StmtPtr stmt) {
  if (open_.empty()) return finished_.push_back(std::move(stmt));
  // Statements go to the latest clause if there is one, otherwise to the opener's own block. For
  // an if that means the lines before any else are in block and the later ones in the clause.
  OpenBlock &top = open_.back();
  (top.section ? top.section->block : top.stmt->block).push_back(std::move(stmt));
}

std::vector<StmtPtr> BlockBuilder::takeFinished() {
  std::vector<StmtPtr> finished = std::move(finished_);
  // A vector that was moved from is only guaranteed to be valid, not empty, so it is cleared for
  // further use. Blocks that are still open are not touched and appear in a later call once
  // closed.
  finished_.clear();
  return finished;
}

void BlockBuilder::finish() const {
  // Checked first because pending text has not been parsed yet and might have been the very line
  // that closes the open block.
  if (!continued_.empty()) throw SyntaxError(continuedLine_, "the line goes on with _ but the script ends");
  if (open_.empty()) return;
  // Names the innermost block, as that is the one whose closing line has to come next.
  const Stmt &inner = *open_.back().stmt;
  throw SyntaxError(inner.line, opening(inner) + " has no " + closingWord(inner));
}

std::vector<StmtPtr> parseScript(std::string_view text) {
  BlockBuilder builder;
  int lineNumber = 0;
  std::size_t start = 0;
  // "<=" lets the text after the last newline be handled even when it is empty. For "a\nb" start
  // goes 0, 2, 4 and stops past the size of 3; an empty text gives one empty line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    builder.addLine(text.substr(start, end - start), ++lineNumber);
    start = end + 1;
  }
  // Must come before the statements are handed out, so that an unclosed block raises an error
  // instead of being silently left out of the result.
  builder.finish();
  return builder.takeFinished();
}

}  // namespace kchost
