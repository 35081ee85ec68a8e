// Compact text of syntax trees, for tests and diagnostics.
#include "Ast.h"

#include <cstdio>

namespace kchost {
namespace {

std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) out += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string joined(const std::vector<ExprPtr> &items, std::size_t from, const char *separator) {
  std::string out;
  for (std::size_t i = from; i < items.size(); ++i) {
    if (i > from) out += separator;
    out += dump(*items[i]);
  }
  return out;
}

std::string number(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string hex(std::uint64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "&h%llX", static_cast<unsigned long long>(value));
  return buffer;
}

std::string dictionary(const Expr &expr) {
  std::string out = "{";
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

std::string conditional(const Stmt &stmt) {
  std::string out = "(if " + dump(*stmt.exprs[0]) + statements(stmt.block);
  if (!stmt.otherwise.empty()) out += " else" + statements(stmt.otherwise);
  return out + ")";
}

}  // namespace

std::string dump(const Expr &expr) {
  switch (expr.kind) {
    case ExprKind::Integer: return expr.hex ? hex(expr.integer) : std::to_string(expr.integer);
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
  }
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
    case StmtKind::For:
      return "(for " + stmt.name + " " + dump(*stmt.exprs[0]) + " " + dump(*stmt.exprs[1]) + statements(stmt.block) + ")";
    case StmtKind::ForEach:    return "(for each " + stmt.name + " " + dump(*stmt.exprs[0]) + statements(stmt.block) + ")";
    case StmtKind::If:         return conditional(stmt);
    case StmtKind::Next:       return stmt.name.empty() ? "(next)" : "(next " + stmt.name + ")";
    case StmtKind::Else:       return "(else)";
    case StmtKind::EndIf:      return "(end if)";
  }
  return "?";
}

}  // namespace kchost
