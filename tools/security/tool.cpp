/*
** tool.cpp: the command line of `security`: global options, the verb table, help, error
** texts, the interactive mode, and the helpers the verbs share.
*/
#include "tool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sectool {

/* --------------------------------------------------------------------- options ---- */

int Options::next() {
    // offset_ is 0 between words and otherwise the place of the next letter within a cluster.
    // "-gw" gives g on the first call, leaves offset_ at 2, then gives w and moves to the next
    // word. -1 means index_ is at the first operand: parsing stops at the first word that is not
    // an option, a lone "-" is an operand, and "--" is skipped.
    value_ = nullptr;
    if (offset_ == 0) {
        if (index_ >= argc_) return -1;
        const char *word = argv_[index_];
        if (word[0] != '-' || word[1] == '\0') return -1;
        if (std::strcmp(word, "--") == 0) { index_++; return -1; }
        offset_ = 1;
    }
    const char *word = argv_[index_];
    opt_ = word[offset_++];
    // A colon in the command line must not be looked up, because strchr would find the colons that
    // mark values in the spec.
    const char *found = opt_ != ':' ? std::strchr(spec_, opt_) : nullptr;
    bool wantsValue = found != nullptr && found[1] == ':';
    bool endOfWord = word[offset_] == '\0';
    // The value is the rest of the word ("-wabc") or the whole next word ("-w abc"), even one that
    // starts with a dash. When there is neither, index_ ends at argc and opt_ keeps the letter,
    // which AddPassword relies on to recognise a final "-w".
    if (wantsValue) {
        if (!endOfWord) value_ = word + offset_;
        else if (index_ + 1 < argc_) value_ = argv_[++index_];
        index_++;
        offset_ = 0;
        return value_ != nullptr ? opt_ : '?';
    }
    if (endOfWord) { index_++; offset_ = 0; }
    return found != nullptr ? opt_ : '?';
}

/* ------------------------------------------------------------- shared helpers ---- */

static std::string Utf8(CFStringRef text) {
    if (text == nullptr) return std::string();
    // The size is the worst case for UTF-8 plus one byte for the terminator, so the conversion
    // does not run out of room. Null or failed conversions give an empty string.
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<size_t>(size));
    if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8)) return std::string();
    return std::string(buffer.data());
}

static std::string MessageOf(OSStatus status) {
    CFOwner<CFStringRef> text(SecCopyErrorMessageString(status, nullptr));
    return Utf8(text.get());
}

// Returns the status it was given, so a caller can report and return in one statement.
OSStatus Report(Tool &tool, const char *what, OSStatus status) {
    std::fprintf(tool.err, "security: %s: %s\n", what, MessageOf(status).c_str());
    return status;
}

std::string KeychainPath(SecKeychainRef keychain) {
    char path[4096];
    // length goes in as the size of the buffer and comes out as the length of the path. A path
    // that does not fit, like other failures, gives an empty string.
    UInt32 length = sizeof path;
    if (SecKeychainGetPath(keychain, &length, path) != errSecSuccess) return std::string();
    return std::string(path, length);
}

OSStatus KeychainsFromOperands(int first, int argc, char *const *argv, CFArrayRef *keychains) {
    *keychains = nullptr;
    CFMutableArrayRef list = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    if (list == nullptr) return errSecAllocate;
    // The owner releases the list on the early return below. On success the caller gets a
    // reference of its own through CFRetain, and must release it.
    CFOwner<CFMutableArrayRef> owner(list);
    for (int i = first; i < argc; i++) {
        CFOwner<SecKeychainRef> keychain;
        OSStatus status = SecKeychainOpen(argv[i], keychain.out());
        if (status != errSecSuccess) return status;
        // The array's callbacks retain the keychain, so it outlives the owner that ends with this
        // pass of the loop.
        CFArrayAppendValue(list, keychain.get());
    }
    *keychains = static_cast<CFArrayRef>(CFRetain(list));
    return errSecSuccess;
}

bool FourCharCodeOf(const char *text, FourCharCode *code) {
    if (std::strlen(text) != 4) return false;
    UInt32 value = 0;
    // "dflt" builds up as 0x64, 0x6466, 0x64666C, 0x64666C74. The cast matters for bytes above
    // 0x7F: a signed char would be extended and overwrite the higher bytes with ones.
    for (int i = 0; i < 4; i++) value = (value << 8) | static_cast<unsigned char>(text[i]);
    *code = value;
    return true;
}

bool ReadNewSecret(Tool &tool, const char *what, std::string &secret) {
    std::string first = std::string(what) + ": ";
    std::string second = std::string("retype ") + what + ": ";
    std::string again;
    // The second prompt appears only if the first read succeeded. After a mismatch secret still
    // holds the first entry, so callers must use it only when this returns true.
    if (!tool.readSecret(first.c_str(), secret) || !tool.readSecret(second.c_str(), again)) {
        std::fprintf(tool.err, "security: no password could be read from the terminal\n");
        return false;
    }
    if (secret != again) {
        std::fprintf(tool.err, "security: the passwords do not match\n");
        return false;
    }
    return true;
}

/* ---------------------------------------------------------- help, error, usage ---- */

static int HelpCommand(Tool &tool, int argc, char *const *argv);
// Declared ahead because the table below names both functions, while HelpCommand itself searches
// that table through FindCommand.
static int ErrorCommand(Tool &tool, int argc, char *const *argv);

static const Command kToolCommands[] = {
    {"help",  HelpCommand,  "help [command ...]",
     "Show all commands, or show usage for a command."},
    {"error", ErrorCommand, "error [error code ...]",
     "Display a descriptive message for the given error code(s)."},
    {nullptr, nullptr, nullptr, nullptr},
};

// The order is that of the help listing and of the search: if two tables had the same name, the
// earlier one would win. Each table must end with a null name.
static const Command *const kTables[] = {kToolCommands, kKeychainCommands, kPasswordCommands};

static const Command *FindCommand(const char *name) {
    for (const Command *table : kTables)
        for (const Command *c = table; c->name != nullptr; c++)
            if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

static void PrintToolUsage(FILE *to) {
    std::fprintf(to,
                 "Usage: security [-h] [-i] [-p prompt] [-q] [-v] [command] [opt ...]\n"
                 "    -i    Run in interactive mode.\n"
                 "    -p    Set the prompt to \"prompt\" (implies -i).\n"
                 "    -q    Accepted, as on a Mac; changes nothing here.\n"
                 "    -v    Accepted, as on a Mac; changes nothing here.\n"
                 "security commands are:\n");
    for (const Command *table : kTables)
        for (const Command *c = table; c->name != nullptr; c++)
            std::fprintf(to, "    %-36s %s\n", c->name, c->summary);
}

static void PrintCommandUsage(FILE *to, const Command &command) {
    std::fprintf(to, "Usage: %s\n    %s\n", command.usage, command.summary);
}

static int HelpCommand(Tool &tool, int argc, char *const *argv) {
    if (argc < 2) {
        PrintToolUsage(tool.out);
        return 0;
    }
    // Usages are printed as the names are found, so an unknown name stops the list after those
    // before it.
    for (int i = 1; i < argc; i++) {
        const Command *command = FindCommand(argv[i]);
        if (command == nullptr) {
            std::fprintf(tool.err, "security: unknown command \"%s\"\n", argv[i]);
            return 1;
        }
        PrintCommandUsage(tool.out, *command);
    }
    return 0;
}

/* A decimal or 0x-prefixed code; hexadecimal codes are 32-bit words ("0xFFFF9D2C"). */
static bool ParseStatus(const char *text, OSStatus *status) {
    char *end = nullptr;
    errno = 0;
    // The range covers signed and unsigned 32-bit values, so both spellings of a code work:
    // "0xFFFF9D2C" is 4294941996, and keeping its 32 bits as a signed number gives -25300, the
    // same as typing "-25300".
    long long value = std::strtoll(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < -2147483648LL || value > 4294967295LL) return false;
    *status = static_cast<OSStatus>(static_cast<SInt32>(static_cast<UInt32>(value & 0xFFFFFFFFLL)));
    return true;
}

/* Exits 1 once it has printed, as the Mac's does. */
static int ErrorCommand(Tool &tool, int argc, char *const *argv) {
    if (argc < 2) return kShowUsage;
    for (int i = 1; i < argc; i++) {
        OSStatus status = 0;
        if (!ParseStatus(argv[i], &status)) return kShowUsage;
        std::fprintf(tool.out, "Error: 0x%08lX %ld %s\n", static_cast<unsigned long>(static_cast<UInt32>(status)),
                     static_cast<long>(status), MessageOf(status).c_str());
    }
    return 1;
}

/* ------------------------------------------------------------- running verbs ---- */

/* The exit status for a verb's result: the low byte of a status, as on a Mac, but never 0
** for a failure. */
static int ExitStatus(int result) {
    if (result == 0) return 0;
    // kShowUsage is tested before the low byte is taken, as it is a marker and not a status.
    if (result == kShowUsage) return 2;
    // -25300 is 0xFFFF9D2C, so the exit status is 0x2C, or 44. -25344 is 0xFFFF9D00, whose low
    // byte is 0, and becomes 1 so that a shell still sees a failure.
    int low = static_cast<int>(static_cast<UInt32>(result) & 0xFF);
    return low != 0 ? low : 1;
}

// argv must hold at least the verb's name, which stands in the place of the program name for the
// verb's own parsing.
static int RunCommand(Tool &tool, int argc, char *const *argv) {
    const Command *command = FindCommand(argv[0]);
    if (command == nullptr) {
        std::fprintf(tool.err, "security: unknown command \"%s\"\n", argv[0]);
        return 1;
    }
    int result = command->run(tool, argc, argv);
    if (result == kShowUsage) PrintCommandUsage(tool.err, *command);
    return ExitStatus(result);
}

/*
** Splits one line into words: blanks separate them, single quotes keep everything, double
** quotes keep all but a backslash that escapes the next character, which it also does
** outside quotes. False for an unterminated quote.
*/
static bool SplitLine(const std::string &line, std::vector<std::string> &words) {
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        // Single quotes are tested first, so a backslash inside them is an ordinary character.
        if (quote == '\'') {
            if (c == '\'') quote = 0; else word += c;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (quote == '"') {
            if (c == '"') quote = 0; else word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            // Opening a quote starts a word even if nothing follows, so '' gives an empty word.
            // Closing one does not end the word: a"b c"d is the single word "ab cd".
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    // The words are filled in even when this is false; the caller must then ignore them.
    return quote == 0;
}

/* Runs one command per line of standard input until its end or "exit"; gives the exit
** status of the last command run (last when none ran). The prompt is shown when standard
** input is a terminal or one was given. */
static int RunInteractive(Tool &tool, const char *prompt, int last) {
    bool showPrompt = prompt != nullptr || isatty(STDIN_FILENO);
    if (prompt == nullptr) prompt = "security> ";
    char *line = nullptr;
    size_t capacity = 0;
    for (;;) {
        // The prompt has no newline, so it is flushed to make it visible before the read waits.
        if (showPrompt) { std::fputs(prompt, tool.out); std::fflush(tool.out); }
        if (getline(&line, &capacity, stdin) < 0) break;
        std::vector<std::string> words;
        if (!SplitLine(line, words)) {
            std::fprintf(tool.err, "security: unterminated quote\n");
            last = 2;
            continue;
        }
        if (words.empty()) continue;
        if (words[0] == "exit" || words[0] == "quit") break;
        std::vector<char *> args;
        // The arguments point into words, which must stay unchanged until the verb returns. The
        // null after them mirrors the argv of main and is not counted in argc.
        for (std::string &w : words) args.push_back(&w[0]);
        args.push_back(nullptr);
        last = RunCommand(tool, static_cast<int>(words.size()), args.data());
        // Output is flushed after each command, so a program driving this one through a pipe sees
        // it before sending the next line.
        std::fflush(tool.out);
    }
    // getline allocates and grows one buffer for the whole loop, so it is freed once, here.
    std::free(line);
    return last;
}

int RunTool(Tool &tool, int argc, char *const *argv) {
    Options options(argc, argv, "hip:qv");
    bool interactive = false;
    const char *prompt = nullptr;
    // Parsing stops at the verb, so the options after it are left for the verb: in "-i
    // find-generic-password -g" only -i is read here.
    for (int c; (c = options.next()) != -1;) {
        switch (c) {
        case 'i': interactive = true; break;
        case 'p': interactive = true; prompt = options.value(); break;
        case 'q':   /* accepted as on a Mac; no verb here says more than it must */
        case 'v': break;
        case 'h': PrintToolUsage(tool.out); return 0;
        default:  PrintToolUsage(tool.err); return 2;
        }
    }
    int first = options.index();
    if (first >= argc && !interactive) {
        PrintToolUsage(tool.err);
        return 2;
    }
    // With -i and a verb, the verb runs first and its status is the result if no later line
    // changes it.
    int last = first < argc ? RunCommand(tool, argc - first, argv + first) : 0;
    return interactive ? RunInteractive(tool, prompt, last) : last;
}

}  // namespace sectool
