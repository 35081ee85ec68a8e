/*
** tool.h: the `security` command's keychain and password verbs, over the public Security
** interface only (the same sources build against the real framework on a Mac).
**
** A verb returns 0, kShowUsage for a wrong option or operand (its usage is then printed and
** the process exits with 2), or the status of the call that failed, whose message it has
** already written to the error stream. The process exits with the low byte of that status,
** as the Mac tool does (44 for -25300, item not found).
*/
#ifndef TOOLS_SECURITY_TOOL_H
#define TOOLS_SECURITY_TOOL_H

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <cstdio>
#include <functional>
#include <string>

namespace sectool {

constexpr int kShowUsage = -2;

/*
** Reads one line typed at the terminal without echo, after showing prompt; false when there
** is no terminal or input ended. The tests replace it.
*/
using SecretReader = std::function<bool(const char *prompt, std::string &secret)>;
bool ReadSecretFromTerminal(const char *prompt, std::string &secret);

/* Where a run writes and how it asks for secrets. */
struct Tool {
    FILE        *out;
    FILE        *err;
    SecretReader readSecret;
};

/* One verb: its name, the function that runs it, its usage line and one line of help. */
struct Command {
    const char *name;
    int (*run)(Tool &tool, int argc, char *const *argv);   /* argv[0] is the verb */
    const char *usage;
    const char *summary;
};

/* The verbs, ending in a row with a null name. */
extern const Command kKeychainCommands[];
extern const Command kPasswordCommands[];

/*
** Runs the whole command line (global options, then a verb and its arguments; with -i, then
** the commands of standard input, one a line) and gives the process's exit status.
*/
int RunTool(Tool &tool, int argc, char *const *argv);

/* --------------------------------------------------------------- shared helpers ---- */

/*
** Options in the manner of getopt, without its global state: clusters ("-gw"), values
** joined or separate ("-sname", "-s name"), "--" ending them, the first operand ending them.
** next() gives the option letter, '?' for an unknown one or one whose value is missing (the
** letter is in opt), or -1 after the last option; operands then start at index().
*/
class Options {
public:
    Options(int argc, char *const *argv, const char *spec) : argc_(argc), argv_(argv), spec_(spec) {}
    int next();
    const char *value() const { return value_; }
    int opt() const { return opt_; }
    int index() const { return index_; }

private:
    int argc_;
    char *const *argv_;
    const char *spec_;
    int index_ = 1;
    int offset_ = 0;
    int opt_ = 0;
    const char *value_ = nullptr;
};

/* Owns one Core Foundation reference (taken, not retained) and releases it. */
template <typename T>
class CFOwner {
public:
    CFOwner() = default;
    explicit CFOwner(T ref) : ref_(ref) {}
    ~CFOwner() { reset(); }
    CFOwner(const CFOwner &) = delete;
    CFOwner &operator=(const CFOwner &) = delete;
    T get() const { return ref_; }
    T *out() { reset(); return &ref_; }
    void reset() { if (ref_ != nullptr) CFRelease(ref_); ref_ = nullptr; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    T ref_ = nullptr;
};

/* Writes "security: <what>: <the status's message>" to the error stream; gives status. */
OSStatus Report(Tool &tool, const char *what, OSStatus status);

/* The keychain's path; empty if it cannot be had. */
std::string KeychainPath(SecKeychainRef keychain);

/* Opens each operand from first to argc as a keychain, in an array (empty for none) that the
** caller releases. */
OSStatus KeychainsFromOperands(int first, int argc, char *const *argv, CFArrayRef *keychains);

/* The four-character code of text (first character in the most significant byte); false
** unless text has exactly four characters. */
bool FourCharCodeOf(const char *text, FourCharCode *code);

/* Reads a new secret twice from the terminal, asking "<what>: " and "retype <what>: "; false
** (reported) when they differ or none could be read. */
bool ReadNewSecret(Tool &tool, const char *what, std::string &secret);

}  // namespace sectool

#endif
