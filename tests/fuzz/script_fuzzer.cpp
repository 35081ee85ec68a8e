// Fuzz target of host scripts: any bytes go through the parser, and what parses runs in the
// evaluator over the stand-in host's own classes and built-ins (no plug-in), as kchost would
// run it. A crash, a sanitizer report or an exception other than the script's own faults is
// a finding; a fault of the script (SyntaxError, ScriptError, a host exception, a refused
// call) is the expected answer to bad input.
//
// A run is bounded: at most kStatements statements, so a loop without end is a fault of the
// script, not a hang. Scripts naming the keychain built-ins are parsed but not run: those
// write keychain files and preferences wherever their arguments point; nothing else a script
// reaches here writes files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "Interpreter.h"
#include "Parser.h"
#include "host/Call.h"
#include "host/Host.h"

namespace {

constexpr std::uint64_t kStatements = 2000;

// The host and an empty folder for the script's TempFolder, made once for the process.
struct Sandbox {
  Sandbox() {
    char pattern[] = "/tmp/kc-script-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
  }
  ~Sandbox() { rmdir(folder.c_str()); }
  std::string folder;
  host::Host host;
};

bool namesKeychainBuiltins(std::string_view text) {
  std::string lowered(text);
  for (char &c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lowered.find("keychain") != std::string::npos;
}

void run(const std::vector<kchost::StmtPtr> &statements, const std::string &tempFolder) {
  std::ostringstream out;
  kchost::Interpreter interpreter(nullptr, out);
  interpreter.setTempFolder(tempFolder);
  interpreter.setStatementLimit(kStatements);
  try {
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
  static Sandbox sandbox;
  std::string_view text(reinterpret_cast<const char *>(data), size);
  std::vector<kchost::StmtPtr> statements;
  try {
    statements = kchost::parseScript(text);
  } catch (const kchost::SyntaxError &) {
    return 0;
  }
  if (!namesKeychainBuiltins(text)) run(statements, sandbox.folder);
  return 0;
}
