// Compact text of syntax trees, for tests and diagnostics.
#include "Ast.h"

#include <cstdio>

namespace kchost {
namespace {

// Turns syntax trees into compact parenthesised text by recursion. The two dump functions switch
// on a node's kind and hand the longer forms to the helpers, which call dump again for the
// children. Helpers that list statements, clauses or declarations put a blank before each item, so
// callers append the result directly and an empty list adds nothing. Nothing is stored between
// calls and the trees are only read.
std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) out += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Starts at from so that a Call can skip items[0], the thing called. When no items remain the
// result is empty, which the callers use to leave out the blank before the arguments.
std::string joined(const std::vector<ExprPtr> &items, std::size_t from, const char *separator) {
  std::string out;
  for (std::size_t i = from; i < items.size(); ++i) {
    if (i > from) out += separator;
    out += dump(*items[i]);
  }
  return out;
}

// 17 significant digits are enough for any 64-bit float to be read back as the same value, so two
// different numbers never print alike. The longest such text is about 24 characters, well within
// the buffer.
std::string number(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// The longest result is &h, 16 digits and the terminating zero, 19 bytes in all. Leading zeros are
// not written: 10 gives &hA.
std::string hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "&h%llX", static_cast<unsigned long long>(value));
  return buffer;
}

std::string dictionary(const Expr &expr) {
  std::string out = "{";
  // Keys and values alternate, so i steps over pairs: four items give the pairs 0, 1 and 2, 3.
  // Testing i + 1 keeps a key without a value from reading past the end.
  for (std::size_t i = 0; i + 1 < expr.items.size(); i += 2) {
    if (i > 0) out += ", ";
    out += dump(*expr.items[i]) + ": " + dump(*expr.items[i + 1]);
  }
  return out + "}";
}

// " (s1) (s2)…": the statements of a block, each after a blank.
std::string statements(const std::vector<StmtPtr> &block) {
  std::string out;
  for (const StmtPtr &stmt : block) out += " " + dump(*stmt);
  return out;
}

// A clause of an if, select or try and the statements of its block: " else (print 2)".
std::string clause(const Stmt &stmt) {
  std::string head;
  switch (stmt.kind) {
    case StmtKind::ElseIf:   head = "elseif " + dump(*stmt.exprs[0]); break;
    case StmtKind::Else:     head = "else"; break;
    case StmtKind::Case:     head = "case " + joined(stmt.exprs, 0, " "); break;
    case StmtKind::CaseElse: head = "case else"; break;
    case StmtKind::Catch:
    case StmtKind::Exception:
      head = (stmt.kind == StmtKind::Catch ? "catch" : "exception") + (stmt.name.empty() ? "" : " " + stmt.name) +
             (stmt.type.empty() ? "" : " as " + stmt.type);
      break;
    case StmtKind::Finally:  head = "finally"; break;
    // Kinds that are not clauses go back to dump. Since dump sends the clause kinds here, a kind
    // that both sides pass on would recurse without end.
    default:                 head = dump(stmt); break;
  }
  return " " + head + statements(stmt.block);
}

// Closes the parenthesis that the caller opened. The if, select, try and sub forms in dump
// therefore begin with "(" and add no ")" of their own.
std::string sections(const Stmt &stmt) {
  std::string out = statements(stmt.block);
  for (const StmtPtr &section : stmt.clauses) out += clause(*section);
  return out + ")";
}

// " name() as type = value" for each name declared.
std::string declarations(const std::vector<Declared> &declared) {
  std::string out;
  for (const Declared &d : declared) {
    out += std::string(" ") + (d.byRef ? "byref " : "") + (d.optional ? "optional " : "") +
           (d.paramArray ? "paramarray " : "") + (d.assigns ? "assigns " : "") + d.name;
    // An array without a bound prints as name(), one with a bound as name(5), so the two stay
    // distinguishable.
    if (d.array) out += "(" + (d.bound ? dump(*d.bound) : std::string()) + ")";
    if (!d.type.empty()) out += std::string(" as ") + (d.makeNew ? "new " : "") + d.type;
    if (d.value) out += " = " + dump(*d.value);
  }
  return out;
}

std::string typed(const Stmt &stmt) { return stmt.type.empty() ? stmt.name : stmt.name + " as " + stmt.type; }

// Serves statements whose word and expression may both be missing: (exit), (exit for), (return 5),
// (loop until x).
std::string optional(const char *head, const Stmt &stmt) {
  std::string out = std::string("(") + head;
  if (!stmt.name.empty()) out += " " + stmt.name;
  if (!stmt.exprs.empty()) out += " " + dump(*stmt.exprs[0]);
  return out + ")";
}

// The test may stand at the top, at the loop line or nowhere. A word in name means that exprs[0]
// exists, so name is tested before the expression is read. The closing line is null until the
// block has been closed, hence the extra check.
std::string doLoop(const Stmt &stmt) {
  std::string out = "(do";
  if (!stmt.name.empty()) out += " " + stmt.name + " " + dump(*stmt.exprs[0]);
  out += statements(stmt.block);
  if (stmt.closing && !stmt.closing->name.empty()) out += " loop " + stmt.closing->name + " " + dump(*stmt.closing->exprs[0]);
  return out + ")";
}

std::string forLoop(const Stmt &stmt) {
  std::string out = "(for " + typed(stmt) + " " + dump(*stmt.exprs[0]) + " " + dump(*stmt.exprs[1]);
  // The third expression exists only when a step was written, so its absence is shown rather than
  // a default of 1.
  if (stmt.exprs.size() > 2) out += " step " + dump(*stmt.exprs[2]);
  return out + statements(stmt.block) + ")";
}

}  // namespace

std::string dump(const Expr &expr) {
  switch (expr.kind) {
    case ExprKind::Integer:
      // Borrows the hex text and swaps its prefix: 0xFF0000 becomes &hFF0000, loses its first two
      // characters and prints as &cFF0000. Leading zeros are missing here too, so 0xFF prints as
      // &cFF.
      if (expr.colour) return "&c" + hex(expr.integer).substr(2);
      return expr.hex ? hex(expr.integer) : std::to_string(expr.integer);
    case ExprKind::Double:  return number(expr.real);
    case ExprKind::String:  return quoted(expr.text);
    case ExprKind::Boolean: return expr.boolean ? "true" : "false";
    case ExprKind::Nil:     return "nil";
    case ExprKind::Array:   return "[" + joined(expr.items, 0, " ") + "]";
    case ExprKind::Dict:    return dictionary(expr);
    case ExprKind::Name:    return expr.name;
    case ExprKind::Member:  return "(. " + dump(expr.child(0)) + " " + expr.name + ")";
    case ExprKind::Call: {
      std::string args = joined(expr.items, 1, " ");
      return "(call " + dump(expr.child(0)) + (args.empty() ? "" : " " + args) + ")";
    }
    case ExprKind::Unary:   return "(" + expr.name + " " + dump(expr.child(0)) + ")";
    case ExprKind::Binary:
      return "(" + expr.name + " " + dump(expr.child(0)) + " " + dump(expr.child(1)) + ")";
    case ExprKind::Cast:    return "(as " + dump(expr.child(0)) + " " + expr.name + ")";
    case ExprKind::New: {
      std::string args = joined(expr.items, 0, " ");
      return "(new " + expr.name + (args.empty() ? "" : " " + args) + ")";
    }
  }
  // Reached only by a kind outside the enumeration, as each listed kind returns above. A new kind
  // needs its own case.
  return "?";
}

std::string dump(const Stmt &stmt) {
  switch (stmt.kind) {
    case StmtKind::Empty:      return "(empty)";
    case StmtKind::Expression: return dump(*stmt.exprs[0]);
    case StmtKind::Assign:     return "(= " + dump(*stmt.exprs[0]) + " " + dump(*stmt.exprs[1]) + ")";
    case StmtKind::Print:      return "(print" + std::string(stmt.exprs.empty() ? "" : " ") + joined(stmt.exprs, 0, " ") + ")";
    case StmtKind::Expect:     return "(expect " + dump(*stmt.exprs[0]) + ")";
    case StmtKind::Try:        return "(try " + dump(*stmt.body) + ")";
    case StmtKind::Dim:        return "(dim" + declarations(stmt.declared) + ")";
    case StmtKind::Const:      return "(const" + declarations(stmt.declared) + ")";
    case StmtKind::Static:     return "(static" + declarations(stmt.declared) + ")";
    case StmtKind::ReDim:      return "(redim" + declarations(stmt.declared) + ")";
    case StmtKind::For:        return forLoop(stmt);
    case StmtKind::ForEach:    return "(for each " + typed(stmt) + " " + dump(*stmt.exprs[0]) + statements(stmt.block) + ")";
    case StmtKind::If:         return "(if " + dump(*stmt.exprs[0]) + sections(stmt);
    case StmtKind::Select:     return "(select " + dump(*stmt.exprs[0]) + sections(stmt);
    case StmtKind::While:      return "(while " + dump(*stmt.exprs[0]) + statements(stmt.block) + ")";
    case StmtKind::Do:         return doLoop(stmt);
    case StmtKind::TryBlock:   return "(try" + sections(stmt);
    case StmtKind::Sub:
      // An empty type marks a sub, any other a function. The parameter text starts with a blank
      // that substr(1) removes; the empty case is kept apart because substr(1) on an empty string
      // throws.
      return std::string(stmt.type.empty() ? "(sub " : "(function ") + stmt.name + " (" +
             (stmt.declared.empty() ? "" : declarations(stmt.declared).substr(1)) + ")" +
             (stmt.type.empty() ? "" : " as " + stmt.type + (stmt.arrayResult ? "()" : "")) + sections(stmt);
    case StmtKind::Exit:       return optional("exit", stmt);
    case StmtKind::Continue:   return optional("continue", stmt);
    case StmtKind::Return:     return optional("return", stmt);
    case StmtKind::Raise:      return "(raise " + dump(*stmt.exprs[0]) + ")";
    case StmtKind::Next:       return stmt.name.empty() ? "(next)" : "(next " + stmt.name + ")";
    case StmtKind::Loop:       return optional("loop", stmt);
    case StmtKind::End:        return "(end " + stmt.name + ")";
    case StmtKind::ElseIf:
    case StmtKind::Else:
    case StmtKind::Case:
    case StmtKind::CaseElse:
    case StmtKind::Catch:
    case StmtKind::Exception:
    case StmtKind::Finally:
    // A clause dumped on its own loses the blank that clause puts before it. Wend is answered here
    // because clause has no case for it and would call dump again with the same statement.
    case StmtKind::Wend:       return "(" + (stmt.kind == StmtKind::Wend ? std::string("wend") : clause(stmt).substr(1)) + ")";
  }
  return "?";
}

}  // namespace kchost
