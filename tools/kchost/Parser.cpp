// Recursive-descent parser of the script language, one line at a time: its statements here,
// the expressions inside them in Expressions.cpp, the folding of lines into blocks in Blocks.cpp.
#include "Parser.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "LineParser.h"

namespace kchost {
namespace {

static const char *const kKeywords[] = {
    "and", "or", "not", "as", "print", "expect", "try", "true", "false", "nil",
    "for", "each", "to", "in", "next", "if", "then", "else", "end",
    "dim", "var", "new", "elseif", "endif", "select", "case", "while", "wend", "do", "loop",
    "until", "exit", "continue", "return", "sub", "function", "byref", "byval", "optional",
    "catch", "finally", "raise", "mod", "xor", "is", "isa", "step", "call", "downto",
    "const", "static", "redim", "paramarray", "assigns",
};

// The host language's statements kchost does not run, by the word that begins them, with
// the name a refusal gives them. They are refused when a name or the end of the line
// follows, so that a variable of such a name can still be assigned or read.
struct Unsupported {
  const char *word;
  const char *what;
};
static const Unsupported kUnsupportedStatements[] = {
    {"class",         "Class"},          {"module",        "Module"},
    {"interface",     "Interface"},      {"structure",     "Structure"},
    {"enum",          "Enum"},           {"event",         "Event"},
    {"property",      "Property"},       {"declare",       "Declare"},
    {"delegate",      "Delegate"},       {"addhandler",    "AddHandler"},
    {"removehandler", "RemoveHandler"},  {"raiseevent",    "RaiseEvent"},
    {"goto",          "GoTo"},           {"using",         "Using"},
    {"namespace",     "Namespace"},      {"inherits",      "Inherits"},
    {"implements",    "Implements"},     {"public",        "Public"},
    {"private",       "Private"},        {"protected",     "Protected"},
    {"global",        "Global"},         {"shared",        "Shared"},
    {"break",         "Break"},
};

// Values kchost has no object for: a script is no class, so it has no Me, Self or Super,
// and no method of its own can be handed on as a delegate.
static const Unsupported kUnsupportedValues[] = {
    {"me",            "Me"},             {"self",          "Self"},
    {"super",         "Super"},          {"addressof",     "AddressOf"},
    {"weakaddressof", "WeakAddressOf"},
};

const Unsupported *findUnsupported(const Token &token, const Unsupported *table, std::size_t size) {
  if (token.kind != TokenKind::Word) return nullptr;
  for (std::size_t i = 0; i < size; ++i)
    if (sameWord(token.text, table[i].word)) return &table[i];
  return nullptr;
}

}  // namespace

// Compares without regard to case, byte by byte, in the way the C locale functions see letters.
// This is what makes "END IF" and "end if" the same.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool shapesBlockKind(StmtKind kind) {
  switch (kind) {
    case StmtKind::ElseIf:
    case StmtKind::Else:
    case StmtKind::Case:
    case StmtKind::CaseElse:
    case StmtKind::Catch:
    case StmtKind::Exception:
    case StmtKind::Finally:
    case StmtKind::Next:
    case StmtKind::Wend:
    case StmtKind::Loop:
    case StmtKind::End: return true;
    default: return false;
  }
}

LineParser::Nested::Nested(LineParser &parser) : parser_(parser) {
  if (++parser_.nesting_ > kMaxNesting) parser_.tooDeep();
}

StmtPtr LineParser::statementLine() {
  auto stmt = statement();
  if (!at(TokenKind::End)) fail("expected end of line");
  return stmt;
}

bool LineParser::acceptSymbol(std::string_view s) {
  if (!atSymbol(s)) return false;
  ++pos_;
  return true;
}

bool LineParser::acceptWord(std::string_view w) {
  if (!atWord(w)) return false;
  ++pos_;
  return true;
}

void LineParser::expectSymbol(std::string_view s) {
  if (!acceptSymbol(s)) fail("expected '" + std::string(s) + "'");
}

void LineParser::expectWord(std::string_view w) {
  if (!acceptWord(w)) fail("expected '" + std::string(w) + "'");
}

void LineParser::fail(const std::string &what) const {
  throw SyntaxError(line_, what + " but found " + describeToken(current()) + " at column " +
                               std::to_string(current().column));
}

void LineParser::tooDeep() const {
  throw SyntaxError(line_, "nested more than " + std::to_string(kMaxNesting) + " levels deep at column " +
                               std::to_string(current().column));
}

void LineParser::unsupported(const std::string &what) const {
  throw SyntaxError(line_, what + " is not supported by kchost");
}

// Makes child the parent's next item; a tree deeper than kMaxNesting is refused, so that
// evaluating, printing and freeing it stay within the stack.
void LineParser::adopt(Expr &parent, ExprPtr child) const {
  parent.depth = std::max(parent.depth, child->depth + 1);
  if (parent.depth > kMaxNesting) tooDeep();
  parent.items.push_back(std::move(child));
}

// A statement of the host language that kchost leaves out: refused, naming it.
void LineParser::refuseUnsupported() const {
  const Token &next = tokens_[std::min(pos_ + 1, tokens_.size() - 1)];
  bool statementLike = next.kind == TokenKind::End || next.kind == TokenKind::Word;
  const Unsupported *found = findUnsupported(current(), kUnsupportedStatements, std::size(kUnsupportedStatements));
  if (found && statementLike) unsupported(found->what);
}

void LineParser::refuseUnsupportedValue() const {
  const Unsupported *found = findUnsupported(current(), kUnsupportedValues, std::size(kUnsupportedValues));
  if (found) unsupported(found->what);
}

StmtPtr LineParser::statement() {
  Nested nested(*this);
  auto stmt = std::make_unique<Stmt>();
  stmt->line = line_;
  if (at(TokenKind::End)) return stmt;
  refuseUnsupported();
  if (blockStatement(*stmt) || declarationStatement(*stmt) || hostStatement(*stmt)) return stmt;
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
bool LineParser::blockStatement(Stmt &stmt) {
  if (acceptWord("for")) {
    forLoop(stmt);
  } else if (acceptWord("if")) {
    conditional(stmt);
  } else if (acceptWord("elseif")) {
    elseIf(stmt);
  } else if (acceptWord("else")) {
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
    catchLine(stmt, StmtKind::Catch);
  } else if (atWord("exception") && (tokens_[pos_ + 1].kind == TokenKind::End || tokens_[pos_ + 1].kind == TokenKind::Word)) {
    ++pos_;  // "exception e as T"; "exception = …" and "exception.Message" are the variable
    catchLine(stmt, StmtKind::Exception);
  } else if (acceptWord("sub") || acceptWord("function")) {
    method(stmt);
  } else {
    return closingStatement(stmt);
  }
  return true;
}

bool LineParser::closingStatement(Stmt &stmt) {
  if (acceptWord("next")) {
    stmt.kind = StmtKind::Next;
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
    for (const char *word : {"if", "select", "try", "sub", "function"})
      if (acceptWord(word)) stmt.name = word;
    if (stmt.name.empty()) fail("expected 'if', 'select', 'try', 'sub' or 'function' after 'end'");
  } else {
    return false;
  }
  return true;
}

// The host language's statements that hold no block.
bool LineParser::hostStatement(Stmt &stmt) {
  if (acceptWord("exit") || acceptWord("continue")) {
    stmt.kind = sameWord(tokens_[pos_ - 1].text, "exit") ? StmtKind::Exit : StmtKind::Continue;
    for (const char *word : {"for", "do", "while", "select", "sub", "function"})
      if (acceptWord(word)) stmt.name = word;
  } else if (acceptWord("return")) {
    stmt.kind = StmtKind::Return;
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

// dim / var / static a, b as T …; const k [as T] = v; redim a(n), b(m).
bool LineParser::declarationStatement(Stmt &stmt) {
  if (acceptWord("dim") || acceptWord("var") || acceptWord("static")) {
    stmt.kind = sameWord(tokens_[pos_ - 1].text, "static") ? StmtKind::Static : StmtKind::Dim;
    do declarationGroup(stmt.declared);
    while (acceptSymbol(","));
  } else if (acceptWord("const")) {
    constant(stmt);
  } else if (acceptWord("redim")) {
    redimension(stmt);
  } else {
    return false;
  }
  return true;
}

void LineParser::constant(Stmt &stmt) {
  stmt.kind = StmtKind::Const;
  Declared d;
  d.name = variableName();
  if (acceptWord("as")) d.type = typeName();
  expectSymbol("=");
  d.value = expression();
  stmt.declared.push_back(std::move(d));
}

void LineParser::redimension(Stmt &stmt) {
  stmt.kind = StmtKind::ReDim;
  do {
    Declared d;
    d.name = variableName();
    d.array = true;
    expectSymbol("(");
    d.bound = expression();
    if (atSymbol(",")) unsupported("ReDim of an array of more than one dimension");
    expectSymbol(")");
    stmt.declared.push_back(std::move(d));
  } while (acceptSymbol(","));
}

Stmt &LineParser::opener(Stmt &stmt, StmtKind kind) {
  stmt.kind = kind;
  stmt.opensBlock = true;
  return stmt;
}

// for i [as T] = a to b [step s] | for each x [as T] in list
void LineParser::forLoop(Stmt &stmt) {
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
    auto negated = node(ExprKind::Unary);
    negated->name = "-";
    adopt(*negated, std::move(stmt.exprs[2]));
    stmt.exprs[2] = std::move(negated);
  }
}

// "if c then" opens a block; "if c then s [else s]" holds its statements.
void LineParser::conditional(Stmt &stmt) {
  stmt.kind = StmtKind::If;
  stmt.exprs.push_back(expression());
  expectWord("then");
  if (at(TokenKind::End)) {
    stmt.opensBlock = true;
    return;
  }
  stmt.block.push_back(lineStatement("then"));
  if (!acceptWord("else")) return;
  auto otherwise = std::make_unique<Stmt>();
  otherwise->kind = StmtKind::Else;
  otherwise->line = line_;
  otherwise->block.push_back(lineStatement("else"));
  stmt.clauses.push_back(std::move(otherwise));
}

void LineParser::elseIf(Stmt &stmt) {
  stmt.kind = StmtKind::ElseIf;
  stmt.exprs.push_back(expression());
  expectWord("then");
}

// case else | case test {, test}: a value, "a to b" or "is < v".
void LineParser::caseLine(Stmt &stmt) {
  stmt.kind = StmtKind::Case;
  if (acceptWord("else")) {
    stmt.kind = StmtKind::CaseElse;
    return;
  }
  do stmt.exprs.push_back(caseTest());
  while (acceptSymbol(","));
}

ExprPtr LineParser::caseTest() {
  if (acceptWord("is")) {
    const char *op = nullptr;
    for (const char *candidate : {"=", "<>", "<", ">", "<=", ">="})
      if (atSymbol(candidate)) op = candidate;
    if (!op) fail("expected a comparison after 'is'");
    ++pos_;
    auto test = node(ExprKind::Unary);
    test->name = std::string("is ") + op;
    adopt(*test, sum());
    return test;
  }
  auto value = expression();
  if (!acceptWord("to")) return value;
  return binary("to", std::move(value), expression());
}

// [until c | while c] after do or loop.
void LineParser::loopTest(Stmt &stmt) {
  for (const char *word : {"until", "while"}) {
    if (!acceptWord(word)) continue;
    stmt.name = word;
    stmt.exprs.push_back(expression());
    return;
  }
}

void LineParser::catchLine(Stmt &stmt, StmtKind kind) {
  stmt.kind = kind;
  if (at(TokenKind::Word) && !atWord("as")) stmt.name = variableName();
  if (acceptWord("as")) stmt.type = typeName();
}

// sub name[(params)] | function name[(params)] as type
void LineParser::method(Stmt &stmt) {
  bool function = sameWord(tokens_[pos_ - 1].text, "function");
  opener(stmt, StmtKind::Sub);
  stmt.name = variableName();
  if (acceptSymbol("(") && !acceptSymbol(")")) {
    do stmt.declared.push_back(parameter());
    while (acceptSymbol(","));
    expectSymbol(")");
  }
  if (function) {
    expectWord("as");
    Declared result;
    arrayType(result);
    stmt.type = result.type;
    stmt.arrayResult = result.array;
  }
}

Declared LineParser::parameter() {
  Declared param;
  for (;;) {
    if (acceptWord("byref")) param.byRef = true;
    else if (acceptWord("optional")) param.optional = true;
    else if (acceptWord("paramarray")) param.paramArray = true;
    else if (acceptWord("assigns")) param.assigns = true;
    else if (atWord("extends")) unsupported("Extends");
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
void LineParser::declarationGroup(std::vector<Declared> &declared) {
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
  ExprPtr value;
  if (makeNew) {  // as new T(arguments): the brackets hold the constructor's arguments
    shape.type = typeName();
    value = node(ExprKind::New);
    value->name = shape.type;
    if (acceptSymbol("(")) list(")", *value);
  } else {
    arrayType(shape);
    if (acceptSymbol("=")) value = expression();
  }
  if (value && declared.size() - first > 1 && !(makeNew && value->items.empty()))
    throw SyntaxError(line_, "one value for several names at column " + std::to_string(column));
  for (std::size_t i = first; i < declared.size(); ++i) {
    declared[i].type = shape.type;
    declared[i].array = declared[i].array || shape.array;
    declared[i].makeNew = makeNew;
    if (makeNew && i + 1 < declared.size()) {  // as new T for several names: a new one each
      declared[i].value = node(ExprKind::New);
      declared[i].value->name = shape.type;
    }
  }
  if (value) declared.back().value = std::move(value);
}

// A type name, with "()" after it for an array of that type.
void LineParser::arrayType(Declared &declared) {
  declared.type = typeName();
  if (acceptSymbol("(")) {
    expectSymbol(")");
    declared.array = true;
  }
}

std::string LineParser::typeName() {
  if (!at(TokenKind::Word)) fail("expected a type name");
  return take().text;
}

// A statement that stands inside another on the same line: it may open or shape no block.
StmtPtr LineParser::lineStatement(const char *after) {
  int column = current().column;
  auto stmt = statement();
  bool shapesBlock = stmt->opensBlock || shapesBlockKind(stmt->kind);
  if (shapesBlock || stmt->kind == StmtKind::Empty)
    throw SyntaxError(line_, std::string("expected a one-line statement after '") + after + "' at column " +
                                 std::to_string(column));
  return stmt;
}

std::string LineParser::variableName() {
  if (!at(TokenKind::Word) || isKeyword(current().text)) fail("expected a variable name");
  return take().text;
}

// At the start of a statement: "target = value", a call without parentheses ("MsgBox x",
// "kc.Unlock pw"), or an expression whose value is dropped.
void LineParser::expressionOrAssignment(Stmt &stmt) {
  stmt.kind = StmtKind::Expression;
  std::size_t start = pos_;
  auto target = postfix();
  if (atSymbol("=")) {
    if (!assignable(*target)) fail("expected something that can be assigned before '='");
    ++pos_;
    stmt.kind = StmtKind::Assign;
    stmt.exprs.push_back(std::move(target));
    stmt.exprs.push_back(expression());
    return;
  }
  if (startsArgument() && (target->kind == ExprKind::Name || target->kind == ExprKind::Member)) {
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
  if (expr->kind == ExprKind::Binary && expr->name == "=") fail("expected something that can be assigned before '='");
  stmt.exprs.push_back(std::move(expr));
}

// Whether the next token begins a value (and is no operator that would go on an expression).
bool LineParser::startsArgument() const {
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
bool LineParser::assignable(const Expr &target) {
  return target.kind == ExprKind::Name || target.kind == ExprKind::Member ||
         (target.kind == ExprKind::Call && (target.child(0).kind == ExprKind::Member ||
                                            target.child(0).kind == ExprKind::Name));
}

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

}  // namespace kchost
