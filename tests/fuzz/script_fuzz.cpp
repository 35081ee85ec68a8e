// Fuzz target of host scripts: any bytes go through the parser, and what parses runs in the
// evaluator over the stand-in host's own classes and built-ins (no plug-in), as kchost would
// run it. A crash, a sanitizer report or an exception other than the script's own faults is
// a finding; a fault of the script (SyntaxError, ScriptError, a host exception, a refused
// call) is the expected answer to bad input.
//
// A run is bounded: at most kStatements statements, so a loop without end is a fault of the
// script, not a hang. Its TempFolder is the fuzz frame's temporary HOME.
//
// A script that can make nothing that holds itself must leave no host object, host string or
// Core Foundation object behind (kchost's leak check), and the leak sanitizer stays on for it.
// A Dictionary can hold itself, and so can an array of objects once an element is stored into
// it (a(0) = a, a.Append(a)); a reference count never frees such a cycle (in the host
// language either), so for a script that may make one neither check applies. Scripts naming the keychain built-ins are parsed but not run: those
// write keychain files and preferences wherever their arguments point; nothing else a script
// reaches here writes files.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Interpreter.h"
#include "Parser.h"
#include "Session.h"
#include "host/Call.h"
#include "host/Host.h"
#include "fuzz_support.h"

#include <sanitizer/lsan_interface.h>

namespace {

constexpr std::uint64_t kStatements = 2000;

bool namesKeychainBuiltins(std::string_view text) {
  std::string lowered(text);
  for (char &c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lowered.find("keychain") != std::string::npos;
}

// Whether a statement, or one in its blocks, stores into an array element: a(i) = v.
bool storesElements(const kchost::Stmt &stmt) {
  if (stmt.kind == kchost::StmtKind::Assign && stmt.exprs[0]->kind == kchost::ExprKind::Call &&
      stmt.exprs[0]->child(0).kind == kchost::ExprKind::Name)
    return true;
  if (stmt.body && storesElements(*stmt.body)) return true;
  for (const auto *block : {&stmt.block, &stmt.clauses})
    for (const kchost::StmtPtr &inner : *block)
      if (storesElements(*inner)) return true;
  return false;
}

// Whether the script may make something that holds itself: a Dictionary (a literal or New),
// or an array it stores elements into (a(i) = v, Append, Add, Insert).
bool mayHoldItself(std::string_view text, const std::vector<kchost::StmtPtr> &statements) {
  std::string lowered(text);
  for (char &c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const char *word : {"{", "dictionary", "append", "add", "insert"})
    if (lowered.find(word) != std::string::npos) return true;
  for (const kchost::StmtPtr &stmt : statements)
    if (storesElements(*stmt)) return true;
  return false;
}

void run(const std::vector<kchost::StmtPtr> &statements, const std::string &tempFolder) {
  std::ostringstream out;
  kchost::Interpreter interpreter(nullptr, out);
  interpreter.setTempFolder(tempFolder);
  interpreter.setStatementLimit(kStatements);
  try {
    interpreter.define(statements);
    for (const kchost::StmtPtr &stmt : statements) interpreter.execute(*stmt);
  } catch (const kchost::ScriptError &) {
  } catch (const kchost::HostException &) {
  } catch (const host::CallError &) {
  } catch (const std::range_error &) {  // a real outside the range of the type asked for
  }
  interpreter.clearVariables();
  host::Host::get().takePendingException();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static host::Host host;  // one for the process, as in kchost
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<kchost::StmtPtr> statements;
  try {
    statements = kchost::parseScript(text);
  } catch (const kchost::SyntaxError &) {
    return 0;
  }
  if (namesKeychainBuiltins(text)) return 0;
  const std::string &home = kc_fuzz::FuzzHome();
  if (!mayHoldItself(text, statements)) {
    kchost::LeakCheck leaks;
    run(statements, home);
    FUZZ_CHECK(leaks.report().empty(), "the script left host or Core Foundation objects behind");
    return 0;
  }
  __lsan_disable();
  run(statements, home);
  __lsan_enable();
  return 0;
}
