// One run of kchost: the command line, the fresh temporary folder with HOME inside it, the
// host with the plug-in loaded, the script run or the interactive session, and the leak
// check after the script's variables are released.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kchost {

// Exit statuses.
constexpr int kExitOk = 0;       // the script ran to its end
constexpr int kExitFailed = 1;   // a failed expect, an exception not tried, a script fault, a leak
constexpr int kExitUsage = 2;    // a script that does not parse, a bad command line, no plug-in

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string script;            // empty with --members or -i
  std::string plugin;            // the plug-in library to load
  std::vector<std::string> companions;  // more plug-ins loaded beside it (--with-plugin)
  bool checkLeaks = false;
  bool keep = false;             // keep the temporary folder
  bool members = false;          // list the registered members instead of running a script
  bool interactive = false;
  std::optional<double> hostVersion;
};

// The options of the arguments after the program name. Throws UsageError for anything that
// is not understood, names no script, or combines a script with --members or -i.
Options parseCommandLine(const std::vector<std::string> &args, const std::string &defaultPlugin);

const char *usageText();

class Interpreter;

// What could leak, counted when made: host objects by class, the host's live counters (host
// strings…) and Core Foundation objects by class. report() lists, one line each, what grew
// since then; empty when nothing did.
class LeakCheck {
 public:
  LeakCheck();
  ~LeakCheck();
  std::string report() const;

 private:
  struct Counts;
  std::unique_ptr<Counts> before_;
};

// Runs a script file; a fault is reported on err as "PATH:LINE: message". Returns kExitOk,
// kExitFailed (a fault at run time) or kExitUsage (a line that does not parse).
int runScriptFile(Interpreter &interpreter, const std::string &path, std::ostream &err);

// Line by line from in, with a prompt on out; a fault is reported on err with its line and
// the session goes on. A bare expression shows its value unless it is nil.
int runInteractive(Interpreter &interpreter, std::istream &in, std::ostream &out, std::ostream &err);

// Runs what the options ask for; script output goes to out, faults to err. Returns the exit
// status. `in` feeds the interactive session.
int runSession(const Options &options, std::istream &in, std::ostream &out, std::ostream &err);

}  // namespace kchost
