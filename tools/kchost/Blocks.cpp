// Lines into blocks: the builder that folds each line's statement into the block it belongs
// to, conditional compilation (#If), and the check of the variables of a script's methods.
#include <algorithm>
#include <cctype>

#include "LineParser.h"
#include "Parser.h"

namespace kchost {
namespace {

// Builds a script's block structure from single lines. Each line first passes the # directives and
// the joining of continued lines, then is parsed into one statement that opens, divides or closes
// a block, or joins the innermost one. Open blocks wait on the stack open_; a closed block moves
// into the one around it, or into finished_ at the top level. Along the way topNames_ and
// assigners_ collect what methods may assign to. A session checks each method as it closes, a
// whole script only after its last line.
std::string lowerName(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, so a char goes through unsigned char
  // first.
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The word that names a block statement in messages: "for", "if", "sub"…
std::string blockWord(const Stmt &stmt) {
  // The default covers For and ForEach, which share one word because both are closed by next.
  // shape compares this word with belongsTo, so the two must use the same spelling.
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

// close compares this text with lineWord of the closing line, so a function needs "end function"
// and is not closed by "end sub".
std::string closingWord(const Stmt &stmt) {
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
  // Only elseif and else are left for the default. The text for Exception matches no block word as
  // it stands; shape replaces it when the open block is a method.
  switch (line.kind) {
    case StmtKind::Next:     return "for";
    case StmtKind::Wend:     return "while";
    case StmtKind::Loop:     return "do";
    case StmtKind::End:      return line.name;
    case StmtKind::Case:
    case StmtKind::CaseElse: return "select";
    case StmtKind::Catch:
    case StmtKind::Finally:  return "try";
    case StmtKind::Exception: return "sub or function";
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
    case StmtKind::Exception: return "exception";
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
  // Working on tokens instead of the last character means that a _ inside a string literal does
  // not continue the line. The last token is the end mark, so the last written one stands at
  // size() - 2. Columns count from 1, which leaves 0 free for "none".
  std::vector<Token> tokens = tokenizeLine(line, lineNumber);
  if (tokens.size() < 2) return 0;
  const Token &last = tokens[tokens.size() - 2];
  return last.kind == TokenKind::Word && last.text == "_" ? last.column : 0;
}


// Declared early because the BlockBuilder methods use them; the bodies stand with the variable
// checks at the end.
void checkMethod(const Stmt &method, const std::vector<std::string> &topNames, const std::vector<std::string> &assigners);
void implicitNames(const Stmt &stmt, std::vector<std::string> &names);

}  // namespace

// Takes one physical line and yields at most one statement. A continued line is only stored; the
// statement is parsed when a line without a final _ arrives, and it carries the number of its
// first line.
void BlockBuilder::addLine(std::string_view line, int lineNumber) {
  // directive must run before keeping is asked: it has to see the # lines of dropped branches as
  // well, or their #endif would close the wrong #if.
  if (directive(line, lineNumber) || !keeping()) return;
  int first = continued_.empty() ? lineNumber : continuedLine_;
  if (int column = continuationColumn(line, lineNumber)) {
    if (continued_.empty()) continuedLine_ = lineNumber;
    // Cuts the line just before the _. In "x = 1 + _" the _ is at column 9, so the first 8
    // characters stay. The added blank keeps the last word here apart from the first word of the
    // next line.
    continued_ += std::string(line.substr(0, static_cast<std::size_t>(column - 1))) + " ";
    return;
  }
  std::string whole = continued_ + std::string(line);
  // Cleared before parsing, so that a syntax error in the joined line does not leave its text in
  // front of the next one.
  continued_.clear();
  addStatement(parseLine(whole, first));
}

// Sorts by role: closing lines first, then clauses, then plain statements. What remains opens a
// block and goes on the stack, where it stays until its closing line arrives; only then does the
// tree around it receive it.
void BlockBuilder::addStatement(StmtPtr stmt) {
  if (closesBlock(stmt->kind)) return close(std::move(stmt));
  if (shapesBlockKind(stmt->kind)) return shape(std::move(stmt));
  if (!stmt->opensBlock) return add(std::move(stmt));
  if (stmt->kind == StmtKind::Sub && !open_.empty())
    throw SyntaxError(stmt->line, "a " + blockWord(*stmt) + " cannot stand inside " + opening(*open_.back().stmt));
  // Counts the blocks already open, so exactly kMaxNesting may be open at once. The limit also
  // bounds how deep the recursive walks over nested blocks go.
  if (open_.size() >= static_cast<std::size_t>(kMaxNesting))
    throw SyntaxError(stmt->line, "blocks nested more than " + std::to_string(kMaxNesting) + " levels deep");
  open_.push_back({std::move(stmt)});
}

// An elseif, else, case, catch or finally: it starts the next section of the innermost
// block, which must be of its kind; else, case else and finally stay last.
void BlockBuilder::shape(StmtPtr clause) {
  int line = clause->line;
  // Both words are taken now because the clause is moved into the opener at the end.
  std::string word = lineWord(*clause), owner = belongsTo(*clause);
  if (open_.empty()) throw SyntaxError(line, word + " without " + owner);
  OpenBlock &top = open_.back();
  Stmt &opener = *top.stmt;
  // An exception clause fits either kind of method, so the owner becomes the opener's own word,
  // "sub" or "function", and the comparison below succeeds. Inside any other block the text stays
  // "sub or function" and the clause is refused.
  if (clause->kind == StmtKind::Exception && opener.kind == StmtKind::Sub) owner = blockWord(opener);
  if (blockWord(opener) != owner)
    throw SyntaxError(line, word + " where " + opening(opener) + " needs " + closingWord(opener));
  // Once a final clause has begun, no further section may follow. A second else is reported as
  // such, while an elseif after it gives "elseif after else".
  if (top.section && finalClause(top.section->kind)) {
    if (clause->kind == top.section->kind) throw SyntaxError(line, "a second " + word + " for " + opening(opener));
    throw SyntaxError(line, word + " after " + lineWord(*top.section) + " in " + opening(opener));
  }
  // Checked when the first case arrives, since statements between select and its first case were
  // put in the opener's own block. Blank and comment lines are allowed there.
  if (opener.kind == StmtKind::Select && !top.section) {
    for (const StmtPtr &stmt : opener.block)
      if (stmt->kind != StmtKind::Empty)
        throw SyntaxError(stmt->line, "expected case in " + opening(opener));
  }
  opener.clauses.push_back(std::move(clause));
  // section points at the clause statement itself, not at its slot in the vector, so it stays
  // valid when more clauses make the vector grow.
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
  // Only the innermost block can be closed, so a missing end shows up here as the wrong closing
  // word for the block still open.
  if (closingWord(opener) != word)
    throw SyntaxError(line, word + " where " + opening(opener) + " needs " + closingWord(opener));
  // The name after next is optional. When given it must be the loop's variable: "next j" does not
  // close a loop over i.
  if (!closing->name.empty() && closing->kind == StmtKind::Next && !sameWord(closing->name, opener.name))
    throw SyntaxError(line, "next " + closing->name + " does not close " + opening(opener) + ", a loop over " + opener.name);
  if (opener.kind == StmtKind::Do) {
    // A do loop takes its test at one end only. A loop line without a test is kept as well, with
    // an empty name.
    if (!closing->name.empty() && !opener.name.empty())
      throw SyntaxError(line, "a test both at the do of line " + std::to_string(opener.line) + " and at its loop");
    opener.closing = std::move(closing);
  }
  if (opener.kind == StmtKind::Sub) {  // checked first: a method refused changes nothing
    // In a session the method may assign only to script variables and assigns methods known by
    // now, since later lines do not exist yet. A refusal throws here, before the lists or the
    // stack change.
    if (mode_ == Session) checkMethod(opener, topNames_, assigners_);
    // A method with an assigns parameter may be the target of "Name(args) = value", so its name is
    // recorded for the check of such targets.
    for (const Declared &param : opener.declared)
      if (param.assigns) assigners_.push_back(lowerName(opener.name));
  }
  // Moved out before pop_back, which destroys the stack entry that owns the statement. The
  // statement keeps its address, so the pointer stored in methods_ stays good while the tree
  // lives.
  StmtPtr finished = std::move(top.stmt);
  open_.pop_back();
  if (finished->kind == StmtKind::Sub && mode_ == WholeScript) methods_.push_back(finished.get());
  add(std::move(finished));
}

// Receives plain statements as they come and blocks once closed. At the top level the names are
// noted before the move, while the statement can still be read.
void BlockBuilder::add(StmtPtr stmt) {
  if (open_.empty()) {
    noteTopLevel(*stmt);
    return finished_.push_back(std::move(stmt));
  }
  // Statements after a clause line belong to that clause; before the first clause they belong to
  // the opener.
  OpenBlock &top = open_.back();
  (top.section ? top.section->block : top.stmt->block).push_back(std::move(stmt));
}

// The variables a top-level statement gives the script: names it declares at the top level,
// and names it assigns without declaring them anywhere in it (those belong to the whole script).
void BlockBuilder::noteTopLevel(const Stmt &stmt) {
  // Names assigned inside a method do not become script variables.
  if (stmt.kind == StmtKind::Sub) return;
  if (stmt.kind == StmtKind::Dim || stmt.kind == StmtKind::Const || stmt.kind == StmtKind::Static)
    for (const Declared &declared : stmt.declared) topNames_.push_back(lowerName(declared.name));
  implicitNames(stmt, topNames_);
}

// Called after the last line, so a method may assign to a variable that the script first sets
// further down. The pointers lead into finished_ and are dropped after use.
void BlockBuilder::checkMethods() {
  for (const Stmt *method : methods_) checkMethod(*method, topNames_, assigners_);
  methods_.clear();
}

std::vector<StmtPtr> BlockBuilder::takeFinished() {
  std::vector<StmtPtr> finished = std::move(finished_);
  // A moved-from vector may hold anything valid, so it is emptied explicitly before the builder
  // goes on.
  finished_.clear();
  return finished;
}

// Reports what is still open at the end: a continued line first, then an #if, then the innermost
// block, which is the last one on the stack.
void BlockBuilder::finish() const {
  if (!continued_.empty()) throw SyntaxError(continuedLine_, "the line goes on with _ but the script ends");
  if (!conditions_.empty()) throw SyntaxError(conditions_.back().line, "the #if of line " +
                                                  std::to_string(conditions_.back().line) + " has no #endif");
  if (open_.empty()) return;
  const Stmt &inner = *open_.back().stmt;
  throw SyntaxError(inner.line, opening(inner) + " has no " + closingWord(inner));
}

std::vector<StmtPtr> parseScript(std::string_view text) {
  BlockBuilder builder(BlockBuilder::WholeScript);
  int lineNumber = 0;
  std::size_t start = 0;
  // With <= an empty text still gives one blank line, and "a\n" gives two, "a" and an empty one.
  // "a\nb" also gives two: after b, start is 4, past the size of 3.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    builder.addLine(text.substr(start, end - start), ++lineNumber);
    start = end + 1;
  }
  // finish comes first so that an unclosed block is reported before any undeclared variable. The
  // methods are checked while finished_ still owns them.
  builder.finish();
  builder.checkMethods();
  return builder.takeFinished();
}


// ---- conditional compilation

namespace {

// The constants an #If may test, as a 32-bit debug run of a Mac program sees them.
struct Target {
  const char *name;
  bool value;
};
// A name missing here is an error in conditionValue and not simply false, so a constant must be
// listed before a script can test it.
static const Target kTargets[] = {
    {"targetmacos",   true},  {"targetcocoa",   true},  {"targetdesktop", true},
    {"target32bit",   true},  {"targetx86",     true},  {"debugbuild",    true},
    {"targetwin32",   false}, {"targetwindows", false}, {"targetlinux",   false},
    {"target64bit",   false}, {"targetarm",     false}, {"targetweb",     false},
    {"targetios",     false}, {"targetmobile",  false}, {"targetconsole", false},
    {"targetcarbon",  false}, {"targetandroid", false},
};

// Evaluates the condition while the script is read, from these constants and literals alone.
// Anything else, such as a number or a comparison with <, falls through to the error at the end.
bool conditionValue(const Expr &expr) {
  switch (expr.kind) {
    case ExprKind::Boolean: return expr.boolean;
    case ExprKind::Name:
      for (const Target &target : kTargets)
        if (sameWord(expr.name, target.name)) return target.value;
      throw SyntaxError(expr.line, "#if knows no constant " + expr.name);
    case ExprKind::Unary:
      if (expr.name == "not") return !conditionValue(expr.child(0));
      break;
    case ExprKind::Binary:
      // The right side is skipped when the left one decides, so an unknown constant there goes
      // unreported. xor, = and <> always evaluate both sides.
      if (expr.name == "and") return conditionValue(expr.child(0)) && conditionValue(expr.child(1));
      if (expr.name == "or") return conditionValue(expr.child(0)) || conditionValue(expr.child(1));
      if (expr.name == "xor") return conditionValue(expr.child(0)) != conditionValue(expr.child(1));
      if (expr.name == "=") return conditionValue(expr.child(0)) == conditionValue(expr.child(1));
      if (expr.name == "<>") return conditionValue(expr.child(0)) != conditionValue(expr.child(1));
      break;
    default: break;
  }
  throw SyntaxError(expr.line, "#if needs a condition of the Target constants, True and False, not " + dump(expr));
}

// The condition of "#if c [then]" or "#elseif c [then]", given the text after the word.
bool directiveCondition(std::string_view text, int lineNumber) {
  std::vector<Token> tokens = tokenizeLine(text, lineNumber);
  // The end mark is last, so a closing "then" is at size() - 2. Only that token is erased; the end
  // mark stays for the parser.
  if (tokens.size() >= 2 && sameWord(tokens[tokens.size() - 2].text, "then") &&
      tokens[tokens.size() - 2].kind == TokenKind::Word)
    tokens.erase(tokens.end() - 2);
  return conditionValue(*LineParser(std::move(tokens), lineNumber).expressionLine());
}

}  // namespace

// A line beginning with #: #if, #elseif, #else, #endif (or #end if) shape the lines kept;
// #pragma is dropped. False for any other line. Lines in a branch not kept are dropped here
// too (the caller keeps none while keeping() is false), but their directives still nest.
bool BlockBuilder::directive(std::string_view line, int lineNumber) {
  std::size_t hash = line.find_first_not_of(" \t");
  if (hash == std::string_view::npos || line[hash] != '#') return false;
  std::size_t wordEnd = line.find_first_of(" \t'", hash + 1);
  std::string written(line.substr(hash, wordEnd == std::string_view::npos ? std::string_view::npos : wordEnd - hash));
  std::string word = lowerName(std::string_view(written).substr(1));
  std::string_view rest = wordEnd == std::string_view::npos ? std::string_view() : line.substr(wordEnd);
  // A directive cannot stand in the middle of a statement, because the joined text would then
  // depend on a branch.
  if (!continued_.empty()) throw SyntaxError(lineNumber, written + " inside a line continued with _");
  if (word == "if") {
    bool outer = keeping();
    // The condition is evaluated only if the surrounding lines are kept. An #if inside a dropped
    // branch is marked as already satisfied, so none of its later branches can be taken.
    bool holds = outer && directiveCondition(rest, lineNumber);
    conditions_.push_back({lineNumber, holds, holds || !outer, false});
  } else if (word == "elseif" || word == "else") {
    if (conditions_.empty()) throw SyntaxError(lineNumber, written + " without #if");
    Condition &open = conditions_.back();
    if (open.otherwise) throw SyntaxError(lineNumber, written + " after #else in the #if of line " + std::to_string(open.line));
    // At most one branch is kept. For #if TargetWin32, #elseif TargetMacOS, #else the results are
    // false, true, false, because kept is set by the second. Conditions after the kept branch are
    // not evaluated.
    bool holds = !open.kept && (word == "else" || directiveCondition(rest, lineNumber));
    open.keeping = holds;
    open.kept = open.kept || holds;
    open.otherwise = word == "else";
  } else if (word == "endif" || (word == "end" && sameWord(trimmed(rest), "if"))) {
    if (conditions_.empty()) throw SyntaxError(lineNumber, "#endif without #if");
    conditions_.pop_back();
  } else if (word != "pragma" && keeping()) {
    throw SyntaxError(lineNumber, written + " is not supported by kchost");
  }
  return true;
}

// ---- the variables of methods

namespace {

// The names a scope of a method knows, lower case, innermost scope last.
using Names = std::vector<std::vector<std::string>>;

bool knows(const Names &scopes, const std::string &name) {
  for (const auto &scope : scopes)
    if (std::find(scope.begin(), scope.end(), name) != scope.end()) return true;
  return false;
}

// Walks a method in written order and refuses assignments to names it does not know. Reading an
// undeclared name is not checked here. The members are references, so the method and both lists
// must outlive the check.
struct MethodCheck {
  const Stmt &method;
  const std::vector<std::string> &topNames;
  const std::vector<std::string> &assigners;
  Names scopes;
  std::vector<std::string> constants;  // lower case: the names declared with Const

  // Opens a scope for one block and drops it at the end, so names declared inside are unknown
  // afterwards. declared is a name the block brings with it, such as a typed loop variable or a
  // caught exception.
  void block(const std::vector<StmtPtr> &statements, const std::string &declared = {}) {
    scopes.emplace_back();
    if (!declared.empty()) scopes.back().push_back(lowerName(declared));
    for (const StmtPtr &stmt : statements) statement(*stmt);
    scopes.pop_back();
  }

  // call is true for a target like Name(args), which may be an array element or a method with an
  // assigns parameter. A plain "F = 5" inside F is refused first, since only Return gives a
  // result.
  void assigned(const std::string &name, int line, bool call) {
    std::string key = lowerName(name);
    if (key == lowerName(method.name) && !call)
      throw SyntaxError(line, name + " = … does not give the result of " + name +
                                  ": a " + blockWord(method) + " gives it with Return");
    if (std::find(constants.begin(), constants.end(), key) != constants.end())
      throw SyntaxError(line, "cannot assign to " + name + ", a constant");
    if (knows(scopes, key) || std::find(topNames.begin(), topNames.end(), key) != topNames.end()) return;
    if (call && std::find(assigners.begin(), assigners.end(), key) != assigners.end()) return;
    throw SyntaxError(line, name + " is not declared: a " + blockWord(method) + "'s variables need Dim (" +
                                "only the script's top-level lines make variables by assigning them)");
  }

  void statement(const Stmt &stmt) {
    switch (stmt.kind) {
      case StmtKind::Dim:
      case StmtKind::Const:
      case StmtKind::Static:
        for (const Declared &declared : stmt.declared) {
          // The name counts from here on, so an assignment above its Dim is refused unless an
          // outer scope or the script has the name.
          scopes.back().push_back(lowerName(declared.name));
          if (stmt.kind == StmtKind::Const) constants.push_back(lowerName(declared.name));
        }
        return;
      case StmtKind::ReDim:
        // ReDim needs an array that already exists, so it is checked like an assignment and
        // declares nothing.
        for (const Declared &declared : stmt.declared) assigned(declared.name, stmt.line, false);
        return;
      case StmtKind::Assign: {
        const Expr &target = *stmt.exprs[0];
        // Only targets that start from a plain name are checked; a member of an object, as in a.b
        // = 1, passes.
        if (target.kind == ExprKind::Name) assigned(target.name, stmt.line, false);
        if (target.kind == ExprKind::Call && target.child(0).kind == ExprKind::Name) assigned(target.child(0).name, stmt.line, true);
        return;
      }
      case StmtKind::Try: return statement(*stmt.body);
      case StmtKind::For:
      case StmtKind::ForEach:
        // "for i as Integer" declares i for its block alone, while "for i" assigns to a variable
        // that must already be known.
        if (stmt.type.empty()) assigned(stmt.name, stmt.line, false);
        return block(stmt.block, stmt.type.empty() ? std::string() : stmt.name);
      default: break;
    }
    // If, select, while, do and try arrive here. Each section gets a scope of its own, so a Dim in
    // the if part is not visible in the else part.
    if (!stmt.block.empty()) block(stmt.block);
    for (const StmtPtr &clause : stmt.clauses) block(clause->block, clause->kind == StmtKind::Catch ? clause->name : std::string());
  }
};

void checkMethod(const Stmt &method, const std::vector<std::string> &topNames, const std::vector<std::string> &assigners) {
  // Starts with one scope that holds the parameters. The body and each exception clause open
  // theirs inside it, so a clause sees the parameters but not the variables declared in the body.
  MethodCheck check{method, topNames, assigners, Names(1), {}};
  for (const Declared &param : method.declared) check.scopes.back().push_back(lowerName(param.name));
  check.block(method.block);
  for (const StmtPtr &clause : method.clauses) check.block(clause->block, clause->name);
}

// The names a top-level statement assigns, in its blocks too: its implicit variables.
void implicitNames(const Stmt &stmt, std::vector<std::string> &names) {
  if (stmt.kind == StmtKind::Assign && stmt.exprs[0]->kind == ExprKind::Name) names.push_back(lowerName(stmt.exprs[0]->name));
  if ((stmt.kind == StmtKind::For || stmt.kind == StmtKind::ForEach) && stmt.type.empty()) names.push_back(lowerName(stmt.name));
  if (stmt.kind == StmtKind::Try) {
    // A one-line try puts its result into the variable exception, which therefore counts as
    // assigned.
    names.push_back("exception");
    implicitNames(*stmt.body, names);
  }
  // Clauses are statements holding their own blocks, so the same recursion reaches the statements
  // of an else or a catch.
  for (const auto *block : {&stmt.block, &stmt.clauses})
    for (const StmtPtr &inner : *block) implicitNames(*inner, names);
}

}  // namespace

}  // namespace kchost
