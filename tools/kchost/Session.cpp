// The command line and one run of kchost.
#include "Session.h"

#include <CoreFoundation/CFTestControl.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "Interpreter.h"
#include "Parser.h"
#include "host/Entries.h"
#include "host/Host.h"
#include "host/Object.h"
#include "host/Plugin.h"

namespace kchost {
namespace {

namespace fs = std::filesystem;

// Turns command-line arguments into Options and carries out the run they ask for, ending in an
// exit status. runSession sets up in a fixed order: the temporary folder with HOME redirected, the
// host, then the plug-in and its companions; runLoaded then lists members, runs a script or drives
// the interactive loop. Both ways of running send each statement through runGuarded, which turns
// an exception into a message on err. The leak check compares counts taken before the interpreter
// exists and after it is gone.
static const char kUsage[] =
    "usage: kchost SCRIPT.kcs [--plugin PATH] [--with-plugin PATH]... [--check-leaks] [--host-version V] [--keep]\n"
    "       kchost --members [--plugin PATH] [--host-version V]\n"
    "       kchost -i [--plugin PATH] [--check-leaks] [--host-version V] [--keep]\n"
    "       kchost --help\n"
    "options:\n"
    "  --plugin PATH       load this plug-in library instead of the one built with kchost\n"
    "  --with-plugin PATH  load this plug-in library too, beside the first; may be repeated\n"
    "  --check-leaks       fail when a host object, host string or Core Foundation object outlives the script\n"
    "  --host-version V    the host version number the plug-in is given (2012.0, 2013.0, ...)\n"
    "  --keep              keep the run's temporary folder and name it at the end\n"
    "  --members           list the plug-in's modules and classes with every member's declaration\n"
    "  -i                  an interactive session: statements typed one line at a time\n"
    "  -h, --help          print this text and exit\n"
    "Scripts are in the host language, with kchost's own additions (print, expect, ...):\n"
    "see docs/kchost.md for the language and docs/reference.md for the plug-in's members.\n";

// ---- the temporary folder

// Removes the folder and everything in it, and tells whether it is gone. Never throws: a
// removal that runs out of memory (or meets another error) half way is tried again from the
// start, as what went away stays away; only a folder that keeps failing is left.
bool removeTree(const fs::path &path) noexcept {
  for (int attempt = 0; attempt < 4; ++attempt) {
    try {
      std::error_code error;
      fs::remove_all(path, error);
      if (!fs::exists(path, error) && !error) return true;
    } catch (...) {
    }
  }
  return false;
}

// A fresh folder under the system's temporary folder, HOME pointing at "home" inside it for
// as long as the run lasts; removed at the end unless kept. A folder made by a constructor
// that fails after making it is removed before the failure goes on.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(bool keep) : keep_(keep) {
    std::string pattern = (fs::temp_directory_path() / "kchost-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    try {
      path_ = pattern;
      fs::create_directory(path_ / "home");
      const char *home = std::getenv("HOME");
      if (home) oldHome_ = home;
      hadHome_ = home != nullptr;
      if (setenv("HOME", (path_ / "home").c_str(), 1) != 0) throw std::bad_alloc();
    } catch (...) {
      removeTree(pattern);
      throw;
    }
  }
  // Nothing here may throw: a destructor that throws while the run ends aborts kchost.
  ~TemporaryFolder() {
    if (hadHome_) setenv("HOME", oldHome_.c_str(), 1);
    else unsetenv("HOME");
    if (!keep_) removeTree(path_);
  }
  TemporaryFolder(const TemporaryFolder &) = delete;
  TemporaryFolder &operator=(const TemporaryFolder &) = delete;
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
  std::string oldHome_;
  // Tells an unset HOME from an empty one: both leave oldHome_ empty, but the first must end in
  // unsetenv and the second in setenv.
  bool hadHome_ = false;
  bool keep_;
};

// ---- the leak check

void countCFObject(CFTypeRef, const char *className, void *context) {
  (*static_cast<std::map<std::string, long> *>(context))[className ? className : "?"]++;
}

// What is alive in the host and in Core Foundation, by class or category.
struct LiveCounts {
  std::map<std::string, long> hostObjects;
  std::map<std::string, long> hostCounters;
  std::map<std::string, long> cfObjects;

  // A snapshot of the three counts at this moment. The Core Foundation part is filled through
  // countCFObject, which casts its context back to a map of string to long, so the pointer passed
  // here must be to exactly that type.
  static LiveCounts take() {
    LiveCounts counts;
    counts.hostObjects = host::liveObjectsByClass();
    for (const host::LiveCount &count : host::liveCounts()) counts.hostCounters[count.category] = count.count;
    CFTestEnumerateLiveObjects(countCFObject, &counts.cfObjects);
    return counts;
  }
};

// Lines "  <what> <class>: N", for every count that grew.
std::string growth(const char *what, const std::map<std::string, long> &before,
                   const std::map<std::string, long> &after) {
  std::string out;
  // Walks only the later counts: a name missing from them cannot have grown. With A: 2 before and
  // A: 5, B: 1 after, the lines say A: 3 and B: 1; a count that fell or stayed level gives no
  // line.
  for (const auto &[name, count] : after) {
    auto old = before.find(name);
    long grown = count - (old == before.end() ? 0 : old->second);
    if (grown > 0) out += "  " + std::string(what) + " " + name + ": " + std::to_string(grown) + "\n";
  }
  return out;
}

// ---- listing the members

std::string propertyLine(const host::PropertyInfo &property) {
  return "  property " + property.name + " as " + property.type + "\n";
}

void listMethods(const std::vector<host::MethodInfo> &methods, std::ostream &out) {
  for (const host::MethodInfo &method : methods)
    out << "  " << method.declarationText << (method.setter ? "  (assignable)" : "") << "\n";
}

void listConstants(const std::vector<host::ConstantInfo> &constants, std::ostream &out) {
  for (const host::ConstantInfo &constant : constants) out << "  const " << constant.declarationText << "\n";
}

void listMembers(const host::Plugin &plugin, std::ostream &out) {
  for (const host::Module &module : plugin.modules()) {
    out << "module " << module.name() << "\n";
    listMethods(module.methods(), out);
    listConstants(module.constants(), out);
    for (const host::PropertyInfo &property : module.properties()) out << propertyLine(property);
  }
  for (const host::Class *pluginClass : plugin.classes()) {
    out << "class " << pluginClass->name() << "\n";
    listMethods(pluginClass->methods(), out);
    listConstants(pluginClass->constants(), out);
    for (const host::PropertyInfo &property : pluginClass->properties()) out << propertyLine(property);
  }
}

// ---- running

// The whole file, or UsageError: a script that cannot be read to its end is not run at all.
std::string readFile(const std::string &path) {
  // fclose runs on every way out, the throw below included; unique_ptr does not call it for a null
  // file.
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  // fread returns 0 both at the end of the file and on an error, and only ferror tells them apart.
  // Without this test a script cut short by a read error would run as if whole; a directory, which
  // can open on POSIX systems and then fail to read, also ends here.
  if (std::ferror(file.get())) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
  return text;
}

// Runs one step of a script; a fault is reported after the prefix, which names the line of
// the statement that failed. Returns the exit status the fault asks for, kExitOk when there
// was none.
int runGuarded(const std::function<void()> &step, const std::function<std::string()> &prefix, std::ostream &err) {
  try {
    step();
    return kExitOk;
  } catch (const HostException &exception) {
    // The prefix is built only now, after the fault, so a line number it asks for is the one
    // reached when the step failed.
    err << prefix() << "unhandled " << exception.what() << "\n";
  } catch (const std::exception &error) {
    err << prefix() << error.what() << "\n";
  }
  return kExitFailed;
}

// One statement typed in the session: a bare expression shows its value unless it is nil.
void runTyped(Interpreter &interpreter, const Stmt &stmt, std::ostream &out) {
  if (stmt.kind != StmtKind::Expression) return interpreter.execute(stmt);
  host::Value value = interpreter.evaluate(*stmt.exprs[0]);
  if (!value.isNil()) out << formatValue(value) << "\n";
}

}  // namespace

int runScriptFile(Interpreter &interpreter, const std::string &path, std::ostream &err) {
  std::vector<StmtPtr> statements;
  try {
    // The whole text is parsed before anything runs, so a syntax error on the last line means that
    // no statement has taken effect.
    statements = parseScript(readFile(path));
  } catch (const SyntaxError &error) {
    err << path << ":" << error.line() << ": " << error.what() << "\n";
    return kExitUsage;
  } catch (const UsageError &error) {
    err << "kchost: " << error.what() << "\n";
    return kExitUsage;
  }
  auto prefix = [&] { return path + ":" + std::to_string(interpreter.line()) + ": "; };
  // Gets all the statements at once, before the first is executed.
  interpreter.define(statements);
  for (const StmtPtr &stmt : statements) {
    int status = runGuarded([&] { interpreter.execute(*stmt); }, prefix, err);
    // The first fault ends the script; the statements after it are not run.
    if (status != kExitOk) return status;
  }
  return kExitOk;
}

int runInteractive(Interpreter &interpreter, std::istream &in, std::ostream &out, std::ostream &err) {
  BlockBuilder builder;
  std::string line;
  std::vector<StmtPtr> run;  // kept for the session: a Sub typed in is called later
  // Counts every line read, including those that do not parse, so the numbers in messages match
  // what was typed.
  for (int number = 1;; ++number) {
    out << (builder.insideBlock() ? "    ...> " : "kchost> ") << std::flush;
    if (!std::getline(in, line)) break;
    try {
      builder.addLine(line, number);
    } catch (const SyntaxError &error) {
      err << "line " << error.line() << ": " << error.what() << "\n";
      // The builder is as it was before the bad line, so an open block stays open and the line can
      // be typed again.
      continue;
    }
    for (StmtPtr &stmt : builder.takeFinished()) {
      // A bare expression is evaluated, not executed: its own line is the one to name.
      auto prefix = [&] {
        int at = stmt->kind == StmtKind::Expression ? stmt->line : interpreter.line();
        return "line " + std::to_string(at) + ": ";
      };
      runGuarded([&] { runTyped(interpreter, *stmt, out); }, prefix, err);
      // Moved only after the run, since the step and the prefix both use stmt by reference. A
      // statement that failed is kept too.
      run.push_back(std::move(stmt));
    }
  }
  try {
    // Input that ends inside a block is reported here, and the block's statements are never run.
    // The status is still kExitOk, as it is after faults in the session.
    builder.finish();
  } catch (const SyntaxError &error) {
    err << "line " << error.line() << ": " << error.what() << "\n";
  }
  out << "\n";
  return kExitOk;
}

namespace {

int runLoaded(const Options &options, const host::Plugin &plugin, const std::string &temp,
              std::istream &in, std::ostream &out, std::ostream &err) {
  if (options.members) {
    listMembers(plugin, out);
    return kExitOk;
  }
  // Made after the plug-in is loaded and before the interpreter, so that what loading left alive
  // belongs to the baseline and is not reported as a leak.
  LeakCheck leakCheck;
  int status;
  {
    Interpreter interpreter(&plugin, out);
    interpreter.setTempFolder(temp);
    status = options.interactive ? runInteractive(interpreter, in, out, err)
                                 : runScriptFile(interpreter, options.script, err);
    // Variables are released while the interpreter is still whole; the closing brace then destroys
    // it, so that nothing it owns is in the second count.
    interpreter.clearVariables();
  }
  // Has to come before the report: what it hands back is discarded at once instead of being alive
  // during the count.
  host::Host::get().takePendingException();
  if (!options.checkLeaks) return status;
  std::string leaks = leakCheck.report();
  if (leaks.empty()) return status;
  err << (options.interactive ? std::string("session") : options.script) << ": leaked after the script ended:\n" << leaks;
  // A leak turns only a successful run into a failure: 0 becomes 1, while a script that already
  // ended with 2 keeps its 2, with the leaks still listed.
  return status == kExitOk ? kExitFailed : status;
}

double versionNumber(const std::string &text) {
  char *end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The number must take up the whole text: "2012.0" gives 2012, while "2012x" stops at the x and
  // is refused. Empty text needs its own test, as strtod stops at its terminator and the second
  // test alone would accept it as 0.
  if (text.empty() || *end != '\0') throw UsageError("--host-version needs a number, not " + text);
  return value;
}

}  // namespace

// Adds nothing to LiveCounts; it gives the type the header only declares a definition, so
// LiveCounts itself can stay private to this file.
struct LeakCheck::Counts : LiveCounts {};

LeakCheck::LeakCheck() : before_(std::make_unique<Counts>()) {
  static_cast<LiveCounts &>(*before_) = LiveCounts::take();
}

// Defined here, where Counts is complete, because unique_ptr cannot delete an incomplete type.
LeakCheck::~LeakCheck() = default;

// Leaves the baseline untouched, so each call measures from the construction of the object.
std::string LeakCheck::report() const {
  LiveCounts now = LiveCounts::take();
  return growth("host object", before_->hostObjects, now.hostObjects) +
         growth("host", before_->hostCounters, now.hostCounters) +
         growth("Core Foundation", before_->cfObjects, now.cfObjects);
}

const char *usageText() { return kUsage; }

// Options are read left to right, and a repeated --plugin or --host-version replaces the earlier
// value, while each --with-plugin adds one.
Options parseCommandLine(const std::vector<std::string> &args, const std::string &defaultPlugin) {
  Options options;
  options.plugin = defaultPlugin;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // Takes the next argument whatever it looks like, even with a leading dash, and moves i past
    // it so the loop does not read it again as an option.
    auto value = [&]() -> const std::string & {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      // Returns before the mode checks below, so the result may name no script; the caller has to
      // look at help first.
      return options;
    }
    if (arg == "--plugin") options.plugin = value();
    else if (arg == "--with-plugin") options.companions.push_back(value());
    else if (arg == "--check-leaks") options.checkLeaks = true;
    else if (arg == "--keep") options.keep = true;
    else if (arg == "--members") options.members = true;
    else if (arg == "-i") options.interactive = true;
    else if (arg == "--host-version") options.hostVersion = versionNumber(value());
    else if (!arg.empty() && arg[0] == '-') throw UsageError("unknown option " + arg);
    else if (!options.script.empty()) throw UsageError("one script at a time, not also " + arg);
    else options.script = arg;
  }
  // Counts the modes asked for, of which there must be exactly one: a script with -i gives 2 and
  // is refused, --keep alone gives 0.
  int modes = (options.members ? 1 : 0) + (options.interactive ? 1 : 0) + (options.script.empty() ? 0 : 1);
  if (modes == 0) throw UsageError("no script given");
  if (modes > 1) throw UsageError("a script, --members and -i exclude each other");
  return options;
}

int runSession(const Options &options, std::istream &in, std::ostream &out, std::ostream &err) {
  try {
    // Tested before the folder, host and plug-in are set up, so a mistyped path costs nothing.
    if (!options.script.empty() && !fs::exists(options.script)) throw UsageError("cannot read " + options.script);
    // Declared first so that HOME already points into the folder when the plug-in loads, and
    // destroyed last, after the plug-in and the host are gone.
    TemporaryFolder temp(options.keep);
    host::HostConfig config;
    config.version = options.hostVersion;
    host::Host host(config);
    std::unique_ptr<host::Plugin> plugin = host::Plugin::load(options.plugin, false);
    for (const std::string &companion : options.companions) plugin->addCompanion(host::Plugin::load(companion, false));
    int status = runLoaded(options, *plugin, temp.path(), in, out, err);
    if (options.keep) err << "kept " << temp.path() << "\n";
    return status;
  } catch (const UsageError &error) {
    err << "kchost: " << error.what() << "\n";
    return kExitUsage;
  } catch (const host::LoadError &error) {  // the plug-in named (or built) is not there
    err << "kchost: " << error.what() << "\n";
    return kExitUsage;
  } catch (const std::exception &error) {
    err << "kchost: " << error.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace kchost
