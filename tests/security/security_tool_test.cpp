/*
** security_tool_test.cpp: the `security` command driven as a user drives it, against
** keychains in a temporary HOME: its verbs run in this process (so every Core Foundation
** object they make is seen released) and, where a process of its own matters (exit status,
** lock state a new process starts with, the terminal), the built program itself.
*/
#include "security_fixture.h"
#include "tool.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// run() and spawn() both answer with this, so a test compares either the same way. From run(),
// status is what RunTool returned; from spawn(), it is the exit status of the process, or -1 when
// it did not end normally.
struct Result {
    int         status;
    std::string out;
    std::string err;
};

/* The dates of an item change with every run: each becomes DATE, once its form is checked. */
std::string WithoutDates(const std::string &text) {
    // Each 3[0-9] pair is the hexadecimal of one ASCII digit, so fourteen pairs stand for the
    // fourteen digits; 5A is the Z and 00 the closing zero byte. A date in another form is left as
    // it is, and the comparison with DATE then fails. That the hexadecimal and the quoted digits
    // agree is checked only in ADateIsTheTimeOfTheAddInTheKeychainsForm.
    static const std::regex date("(\"[cm]dat\"<timedate>=)0x(3[0-9]){14}5A00  \"[0-9]{14}Z\\\\000\"");
    return std::regex_replace(text, date, "$1DATE");
}

// Makes one shell word for spawn(). Within single quotes only the single quote itself is special,
// so it closes the quotes, adds an escaped quote and opens them again: a'b becomes 'a'\''b'. An
// empty word becomes '' and so still counts as an argument.
std::string Quoted(const std::string &word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A file that cannot be opened gives an empty string, not an error, so a test that expects no
// output cannot tell the two apart.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/* The Security stand-in's test frame (temporary HOME, no terminal questions, the leak check). */
class SecurityToolTest : public SecurityTest {
protected:
    /* Runs one command line in this process; a password asked for is the next answer. */
    Result run(std::vector<std::string> args) {
        // open_memstream allocates these buffers and keeps the pointers and lengths current only
        // at a flush or close. They must therefore stay unread until both streams are closed, and
        // be freed here afterwards.
        char *outText = nullptr, *errText = nullptr;
        size_t outLength = 0, errLength = 0;
        FILE *out = open_memstream(&outText, &outLength);
        FILE *err = open_memstream(&errText, &errLength);
        // Stands in for the terminal. The prompt is recorded even when no answer is left, so a
        // test can see a question it did not expect; returning false then makes the verb fail
        // instead of waiting for input.
        sectool::Tool tool{out, err, [this](const char *prompt, std::string &secret) {
                               prompts_.push_back(prompt);
                               if (answers_.empty()) return false;
                               secret = answers_.front();
                               answers_.pop_front();
                               return true;
                           }};
        // RunTool gets a main-style argument list, so the program name goes first and the verb is
        // argument 1.
        args.insert(args.begin(), "security");
        std::vector<char *> argv;
        // The pointers lead into the strings of args, so they are taken only after the insert
        // above, which can move the strings, and args must not change until RunTool returns. The
        // closing null is in argv but not in the count, which comes from args.
        for (std::string &a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int status = sectool::RunTool(tool, static_cast<int>(args.size()), argv.data());
        // Closing the streams completes the buffers and their lengths; the copies below would
        // otherwise miss output still held in the stream.
        std::fclose(out);
        std::fclose(err);
        // Built with the lengths, so that a zero byte in the output would not cut the text short.
        Result result{status, std::string(outText, outLength), std::string(errText, errLength)};
        std::free(outText);
        std::free(errText);
        return result;
    }

    /* Runs the built program in a process of its own, standard input from input. */
    Result spawn(const std::vector<std::string> &args, const std::string &input = "",
                 const std::string &program = KC_SECURITY_TOOL) {
        // The same three files serve every spawn() of a test, each call overwriting them. The
        // Result holds copies, so an earlier one stays valid after the next call.
        std::string in = home_ + "/stdin", out = home_ + "/stdout", err = home_ + "/stderr";
        // The temporary stream is closed at the end of this statement, so the whole input is in
        // the file before the program starts. As standard input is always a file here, the program
        // never finds a terminal on it.
        std::ofstream(in) << input;
        std::string command = Quoted(program);
        for (const std::string &a : args) command += " " + Quoted(a);
        command += " <" + in + " >" + out + " 2>" + err;
        // system() gives a wait status, not an exit status, so it must be taken apart: exit status
        // 44 arrives as 44 * 256 on Linux. Anything but a normal exit becomes -1, which no test
        // expects.
        int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
    }

    /* A keychain test.keychain with password "pw", the default, unlocked in this process. */
    void makeKeychain() {
        // A failed ASSERT_EQ leaves only this helper: the calling test is marked as failed but
        // goes on with its next line.
        ASSERT_EQ(run({"create-keychain", "-p", "pw", "test.keychain"}).status, 0);
    }

    // The full path that the bare name test.keychain leads to, which the verbs print and which
    // SecKeychainOpen is given.
    std::string keychainPath() const { return home_ + "/Library/Keychains/test.keychain"; }

    // Taken from the front, one for each prompt in run(). Answers not used stay for the next run()
    // of the same test. spawn() does not use them.
    std::deque<std::string> answers_;
    // Grows over all the run() calls of a test, so a test clears it before checking the prompts of
    // one command.
    std::vector<std::string> prompts_;
};

/* What the Mac's security prints for a generic password added with -a me -s mail -j note. */
const char kGenericItem[] =
    "keychain: \"@PATH@\"\n"
    "version: 512\n"
    "class: \"genp\"\n"
    "attributes:\n"
    "    0x00000007 <blob>=\"mail\"\n"
    "    0x00000008 <blob>=<NULL>\n"
    "    \"acct\"<blob>=\"me\"\n"
    "    \"cdat\"<timedate>=DATE\n"
    "    \"crtr\"<uint32>=<NULL>\n"
    "    \"cusi\"<sint32>=<NULL>\n"
    "    \"desc\"<blob>=<NULL>\n"
    "    \"gena\"<blob>=<NULL>\n"
    "    \"icmt\"<blob>=\"note\"\n"
    "    \"invi\"<sint32>=<NULL>\n"
    "    \"mdat\"<timedate>=DATE\n"
    "    \"nega\"<sint32>=<NULL>\n"
    "    \"prot\"<blob>=<NULL>\n"
    "    \"scrp\"<sint32>=<NULL>\n"
    "    \"svce\"<blob>=\"mail\"\n"
    "    \"type\"<uint32>=<NULL>\n";

/* ... and for an internet password added with -a ann -s example.com -r htps -P 8443 -p /in
** -d corp -c abcd. */
const char kInternetItem[] =
    "keychain: \"@PATH@\"\n"
    "version: 512\n"
    "class: \"inet\"\n"
    "attributes:\n"
    "    0x00000007 <blob>=\"example.com\"\n"
    "    0x00000008 <blob>=<NULL>\n"
    "    \"acct\"<blob>=\"ann\"\n"
    "    \"atyp\"<blob>=\"dflt\"\n"
    "    \"cdat\"<timedate>=DATE\n"
    "    \"crtr\"<uint32>=\"abcd\"\n"
    "    \"cusi\"<sint32>=<NULL>\n"
    "    \"desc\"<blob>=<NULL>\n"
    "    \"icmt\"<blob>=<NULL>\n"
    "    \"invi\"<sint32>=<NULL>\n"
    "    \"mdat\"<timedate>=DATE\n"
    "    \"nega\"<sint32>=<NULL>\n"
    "    \"path\"<blob>=\"/in\"\n"
    "    \"port\"<uint32>=0x000020FB  \"\\000\\000 \\373\"\n"
    "    \"prot\"<blob>=<NULL>\n"
    "    \"ptcl\"<uint32>=\"htps\"\n"
    "    \"scrp\"<sint32>=<NULL>\n"
    "    \"sdmn\"<blob>=\"corp\"\n"
    "    \"srvr\"<blob>=\"example.com\"\n"
    "    \"type\"<uint32>=<NULL>\n";

// Takes the text from the library, so that the expected messages follow its wording. The string
// comes from a Copy function and is owned here; without the release the leak check would count it
// against the test.
std::string Message(OSStatus status) {
    CFStringRef text = SecCopyErrorMessageString(status, nullptr);
    char buffer[512] = "";
    CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(text);
    return buffer;
}

// Puts the keychain's path into one of the item texts above. The path serves as a regex
// replacement, in which a $ has a meaning of its own, so it must hold none.
std::string Expected(const char *text, const std::string &path) {
    return std::regex_replace(std::string(text), std::regex("@PATH@"), path);
}

TEST_F(SecurityToolTest, ItemsPrintAsOnAMacAndTheirPasswordsOnlyWhenAsked) {
    makeKeychain();
    ASSERT_EQ(run({"add-generic-password", "-a", "me", "-s", "mail", "-j", "note", "-w", "s3cret"}).status, 0);
    // This add names its keychain while the one before relies on the default; both must land in
    // the same file. Port 8443 is 0x20FB, so the expected text shows the bytes 0, 0, 0x20 (a
    // space) and 0xFB, which is 373 in octal.
    ASSERT_EQ(run({"add-internet-password", "-a", "ann", "-s", "example.com", "-r", "htps", "-P", "8443",
                   "-p", "/in", "-d", "corp", "-c", "abcd", "-w", "web\"pw", "test.keychain"}).status, 0);
    std::string generic = Expected(kGenericItem, keychainPath());
    std::string internet = Expected(kInternetItem, keychainPath());

    // out is compared after WithoutDates(), so it holds DATE where the real output has a time; err
    // is compared as it is.
    struct Case { std::vector<std::string> args; std::string out, err; };
    // The rows pin down where a password may appear: nowhere without an option, on standard error
    // after the item with -g, alone on standard output with -w, and after each item's attributes
    // with dump-keychain -d. The quoted forms escape the quote in web"pw, while -w prints it bare.
    const Case cases[] = {
        {{"find-generic-password", "-s", "mail"},                 generic, ""},
        {{"find-generic-password", "-a", "me", "-g"},             generic, "password: \"s3cret\"\n"},
        {{"find-generic-password", "-s", "mail", "-w"},           "s3cret\n", ""},
        {{"find-internet-password", "-s", "example.com", "-P", "8443", "-r", "htps"}, internet, ""},
        {{"find-internet-password", "-a", "ann", "-g", "test.keychain"}, internet, "password: \"web\\\"pw\"\n"},
        {{"find-internet-password", "-d", "corp", "-w"},          "web\"pw\n", ""},
        {{"dump-keychain"},                                       generic + internet, ""},
        {{"dump-keychain", "-d", "test.keychain"},
         generic + "data:\n\"s3cret\"\n" + internet + "data:\n\"web\\\"pw\"\n", ""},
    };
    for (const Case &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0] << "\n" << r.err;
        EXPECT_EQ(WithoutDates(r.out), c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

TEST_F(SecurityToolTest, ADateIsTheTimeOfTheAddInTheKeychainsForm) {
    makeKeychain();
    ASSERT_EQ(run({"add-generic-password", "-s", "mail", "-w", "x"}).status, 0);
    time_t now = time(nullptr);
    char stamp[16];
    // The stored time ends in Z, which means UTC, so the day to compare with comes from gmtime and
    // not from local time.
    strftime(stamp, sizeof stamp, "%Y%m%d", gmtime(&now));
    Result r = run({"find-generic-password", "-s", "mail"});
    std::smatch m;
    // The 32 hexadecimal digits are 16 bytes: the fourteen digits of the date, the Z and a zero
    // byte. Both forms are captured, so that one can be worked out from the other below.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\"cdat\"<timedate>=0x([0-9A-F]{32})  \"([0-9]{14})Z\\\\000\"")))
        << r.out;
    // Only the day is compared, as the seconds may have moved on between the add and the reading
    // of the clock.
    EXPECT_EQ(m[2].str().substr(0, 8), stamp);
    std::string hex;
    // Turns the readable date back into its bytes: a year starting 20 gives 3230, and the Z gives
    // 5A. The closing 00 is added in the comparison.
    for (char c : m[2].str() + "Z") { char two[3]; snprintf(two, sizeof two, "%02X", c); hex += two; }
    EXPECT_EQ(m[1].str(), hex + "00");
}

TEST_F(SecurityToolTest, UnprintableValuesShowTheirBytes) {
    makeKeychain();
    // The password literal is in two parts because a hexadecimal escape takes every hexadecimal
    // digit after it: joined, \xAC1 would be read as one escape instead of the byte AC and the
    // character 1.
    ASSERT_EQ(run({"add-generic-password", "-s", "caf\xC3\xA9", "-w", "\xE2\x82\xAC" "1"}).status, 0);
    Result r = run({"find-generic-password", "-s", "caf\xC3\xA9", "-g"});
    // The bytes C3 and A9 are 303 and 251 in octal; the letters before them still print as
    // themselves within the quotes.
    EXPECT_NE(r.out.find("\"svce\"<blob>=0x636166C3A9  \"caf\\303\\251\"\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "password: 0xE282AC31  \"\\342\\202\\2541\"\n");
    // With -w an unprintable password comes as bare lower-case hexadecimal, with no 0x and no
    // quoted text, unlike the form that -g gives.
    EXPECT_EQ(run({"find-generic-password", "-s", "caf\xC3\xA9", "-w"}).out, "e282ac31\n");
}

/* SecurityTool's print_buffer (Security-57740): a value with an unprintable byte shows its
** hexadecimal and a space, then, when any byte is printable, the bytes quoted; a backslash
** counts as unprintable (\134); a number is its four bytes, most significant first. */
TEST_F(SecurityToolTest, ValuesPrintInTheFormsOfTheMacsPrintBuffer) {
    makeKeychain();
    ASSERT_EQ(run({"add-internet-password", "-a", "a\\b", "-s", "example.com", "-P", "80", "-w", "x"}).status, 0);
    // Without -P the port is kept as the number 0, not left out, so it prints as zeros and not as
    // <NULL>. The account differs from the first one, so this add is no duplicate.
    ASSERT_EQ(run({"add-internet-password", "-a", "zero", "-s", "example.com", "-w", "x"}).status, 0);
    // 80 is 0x50, the letter P, so one byte is printable and the quoted part appears. In port0
    // below no byte is, and the line ends after the hexadecimal and its space.
    const std::string port80 = "    \"port\"<uint32>=0x00000050  \"\\000\\000\\000P\"\n";
    const std::string port0 = "    \"port\"<uint32>=0x00000000 \n";
    const std::string backslash = "    \"acct\"<blob>=0x615C62  \"a\\134b\"\n";
    Result r = run({"find-internet-password", "-a", "a\\b"});
    EXPECT_NE(r.out.find(port80), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(backslash), std::string::npos) << r.out;
    r = run({"find-internet-password", "-a", "zero"});
    EXPECT_NE(r.out.find(port0), std::string::npos) << r.out;
    EXPECT_EQ(run({"find-internet-password", "-a", "a\\b", "-w"}).out, "x\n");
}

TEST_F(SecurityToolTest, KeychainVerbsManageTheListsTheDefaultAndTheSettings) {
    makeKeychain();
    ASSERT_EQ(run({"create-keychain", "-p", "two", "other.keychain"}).status, 0);
    std::string other = home_ + "/Library/Keychains/other.keychain";
    struct Case { std::vector<std::string> args; int status; std::string out, err; };
    // The rows run in order and each relies on what the earlier ones left. For example,
    // other.keychain becomes the default in the third row, so the later show-keychain-info without
    // an operand reports its untouched settings; and once the list holds other.keychain alone,
    // deleting that keychain leaves the list empty.
    const Case cases[] = {
        {{"list-keychains"}, 0, "    \"" + keychainPath() + "\"\n    \"" + other + "\"\n", ""},
        {{"default-keychain"}, 0, "    \"" + keychainPath() + "\"\n", ""},
        {{"default-keychain", "-s", "other.keychain"}, 0, "", ""},
        {{"default-keychain", "-d", "user"}, 0, "    \"" + other + "\"\n", ""},
        {{"list-keychains", "-s", "other.keychain"}, 0, "", ""},
        {{"list-keychains", "-d", "user"}, 0, "    \"" + other + "\"\n", ""},
        {{"set-keychain-settings", "-l", "-t", "600", "test.keychain"}, 0, "", ""},
        {{"show-keychain-info", "test.keychain"}, 0, "", "Keychain \"test.keychain\" lock-on-sleep timeout=600s\n"},
        {{"set-keychain-settings", "test.keychain"}, 0, "", ""},
        {{"show-keychain-info", "test.keychain"}, 0, "", "Keychain \"test.keychain\" no-timeout\n"},
        /* SecurityTool (Security-57740): the operand as given, "<NULL>" without one; a new keychain
        ** locks on sleep after 300 s; -u without -t is no time-out, as is no option at all */
        {{"show-keychain-info"}, 0, "", "Keychain \"<NULL>\" lock-on-sleep timeout=300s\n"},
        {{"set-keychain-settings", "-u", "other.keychain"}, 0, "", ""},
        {{"show-keychain-info", "other.keychain"}, 0, "", "Keychain \"other.keychain\" no-timeout\n"},
        {{"delete-keychain", "other.keychain"}, 0, "", ""},
        {{"list-keychains"}, 0, "", ""},
        {{"error", "-25300", "0xFFFF9D2C"}, 1,
         "Error: 0xFFFF9D2C -25300 " + Message(errSecItemNotFound) + "\n" +
         "Error: 0xFFFF9D2C -25300 " + Message(errSecItemNotFound) + "\n", ""},
    };
    for (const Case &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

TEST_F(SecurityToolTest, FailuresGiveTheMacsExitStatusAndAMessageOnStandardError) {
    makeKeychain();
    ASSERT_EQ(run({"add-generic-password", "-a", "me", "-s", "mail", "-w", "s3cret"}).status, 0);
    /* The exit status is the status's low byte; the message names the call that failed. */
    struct Case { std::vector<std::string> args; int exitStatus; std::string call; OSStatus status; };
    // The expected numbers follow from the codes: errSecItemNotFound is -25300, or 0xFFFF9D2C,
    // whose low byte 0x2C is 44. Order matters in the last three rows: the first of them adds the
    // item and must succeed in silence, so that the next two meet a duplicate, without and with a
    // keychain named.
    const Case cases[] = {
        {{"find-generic-password", "-s", "nothing"}, 44, "SecKeychainSearchCopyNext", errSecItemNotFound},
        {{"add-generic-password", "-a", "me", "-s", "mail", "-w", "again"}, 45,
         "SecKeychainItemCreateFromContent (<default>)", errSecDuplicateItem},
        {{"unlock-keychain", "-p", "wrong", "test.keychain"}, 51, "SecKeychainUnlock test.keychain", errSecAuthFailed},
        {{"show-keychain-info", "missing.keychain"}, 50, "SecKeychainCopySettings missing.keychain", errSecNoSuchKeychain},
        {{"find-generic-password", "-s", "mail", "missing.keychain"}, 44, "SecKeychainSearchCopyNext", errSecItemNotFound},
        {{"create-keychain", "-p", "pw", "test.keychain"}, 48, "SecKeychainCreate test.keychain", errSecDuplicateKeychain},
        /* the Mac tool's own labels (SecurityTool, Security-57740) */
        {{"delete-keychain", "missing.keychain"}, 50, "SecKeychainDelete", errSecNoSuchKeychain},
        {{"add-internet-password", "-a", "me", "-s", "example.com", "-w", "x"}, 0, "", 0},
        {{"add-internet-password", "-a", "me", "-s", "example.com", "-w", "x"}, 45,
         "SecKeychainAddInternetPassword <NULL>", errSecDuplicateItem},
        {{"add-internet-password", "-a", "me", "-s", "example.com", "-w", "x", "test.keychain"}, 45,
         "SecKeychainAddInternetPassword test.keychain", errSecDuplicateItem},
    };
    for (const Case &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.exitStatus) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        // A row with status 0 expects nothing on standard error, and its call text is not used.
        EXPECT_EQ(r.err, c.status == 0 ? "" : "security: " + c.call + ": " + Message(c.status) + "\n") << c.args[0];
    }
    // -256 is 0xFFFFFF00, whose low byte is 0. Passed on as it is, the failure would look like
    // success to a shell, so the tool must answer 1 instead.
    SecTest::ForceNextStatus("SecKeychainCopyDefault", -256);
    Result zeroLowByte = run({"default-keychain"});
    EXPECT_EQ(zeroLowByte.status, 1) << "a failure never exits with 0";
    EXPECT_EQ(zeroLowByte.err, "security: SecKeychainCopyDefault: " + Message(-256) + "\n");
    Result unknown = run({"no-such-verb"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "security: unknown command \"no-such-verb\"\n");
    // The refused add above carried the password "again"; the old one must still be there.
    EXPECT_EQ(run({"find-generic-password", "-s", "mail", "-w"}).out, "s3cret\n") << "nothing was lost";
}

TEST_F(SecurityToolTest, AWrongOptionOrOperandShowsTheVerbsUsage) {
    makeKeychain();
    // Each row breaks one rule: an unknown option, an option without its value, a port that is no
    // number, a protocol that is not a four-character code such as htps, -a together with a
    // keychain, an unknown domain, a negative time-out, a missing operand and a code that is no
    // number.
    const std::vector<std::string> cases[] = {
        {"find-generic-password", "-x"},
        {"find-generic-password", "-s"},
        {"add-internet-password", "-P", "http", "-s", "example.com"},
        {"add-internet-password", "-r", "https", "-s", "example.com"},
        {"lock-keychain", "-a", "test.keychain"},
        {"list-keychains", "-d", "nowhere"},
        {"set-keychain-settings", "-t", "-5"},
        {"create-keychain"},
        {"error", "twelve"},
    };
    for (const auto &args : cases) {
        Result r = run(args);
        // The remainder keeps the index in range for the row with a single word: 1 % 1 is 0, so
        // the verb is printed twice, while longer rows give 1, their first argument.
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1 % args.size()];
        EXPECT_EQ(r.out, "");
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the usage of the very verb that was run.
        EXPECT_EQ(r.err.rfind("Usage: " + args[0] + " ", 0), 0u) << r.err;
    }
    EXPECT_EQ(run({"-z"}).status, 2);
    EXPECT_NE(run({"help"}).out.find("    find-generic-password"), std::string::npos);
    EXPECT_EQ(run({"help", "lock-keychain"}).out,
              "Usage: lock-keychain [-a | keychain]\n    Lock the specified keychain, or every keychain with -a.\n");
}

TEST_F(SecurityToolTest, ALockedKeychainShowsItsItemsButNotTheirPasswords) {
    makeKeychain();
    ASSERT_EQ(run({"add-generic-password", "-a", "me", "-s", "mail", "-w", "s3cret"}).status, 0);
    ASSERT_EQ(run({"lock-keychain", "test.keychain"}).status, 0);
    // errSecInteractionNotAllowed is -25308, or 0xFFFF9D24, and its low byte 0x24 gives the exit
    // status 36 expected throughout this test.
    const std::string kNoInteraction =
        "security: SecKeychainItemCopyContent: " + Message(errSecInteractionNotAllowed) + "\n";
    Result shown = run({"find-generic-password", "-s", "mail"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("\"acct\"<blob>=\"me\"\n"), std::string::npos);
    Result secret = run({"find-generic-password", "-s", "mail", "-w"});
    EXPECT_EQ(secret.status, 36);
    EXPECT_EQ(secret.out, "");
    EXPECT_EQ(secret.err, kNoInteraction);
    // The dump may print attributes before it fails, so the output is not required to be empty,
    // only to be without the password.
    Result dumped = run({"dump-keychain", "-d", "test.keychain"});
    EXPECT_EQ(dumped.status, 36);
    EXPECT_EQ(dumped.out.find("s3cret"), std::string::npos);
    // Adding needs the unlocked keychain too, as the new password has to be encrypted.
    EXPECT_EQ(run({"add-generic-password", "-s", "more", "-w", "x"}).status, 36);

    ASSERT_EQ(run({"unlock-keychain", "-p", "pw", "test.keychain"}).status, 0);
    // Shows that the keychain is open again; without this the 36 after lock-keychain -a would
    // prove nothing.
    EXPECT_EQ(run({"find-generic-password", "-s", "mail", "-w"}).out, "s3cret\n");
    ASSERT_EQ(run({"lock-keychain", "-a"}).status, 0);
    EXPECT_EQ(run({"find-generic-password", "-s", "mail", "-w"}).status, 36);
}

TEST_F(SecurityToolTest, PasswordsLeftOffTheCommandLineAreAskedFor) {
    // A new password is asked for twice, so two answers are needed; an unlock takes one.
    answers_ = {"typed", "typed"};
    ASSERT_EQ(run({"create-keychain", "test.keychain"}).status, 0);
    EXPECT_EQ(prompts_, (std::vector<std::string>{"password for new keychain: ", "retype password for new keychain: "}));
    // Without an operand the default keychain is locked, which here is the one just created.
    ASSERT_EQ(run({"lock-keychain"}).status, 0);
    answers_ = {"typed"};
    prompts_.clear();
    ASSERT_EQ(run({"unlock-keychain", "test.keychain"}).status, 0);
    EXPECT_EQ(prompts_, (std::vector<std::string>{"password to unlock test.keychain: "}));

    ASSERT_EQ(run({"lock-keychain", "test.keychain"}).status, 0);
    prompts_.clear();
    // This answers the library's own question, not the tool's. answers_ is empty by now and
    // prompts_ was cleared, so a question from the tool itself would both fail and leave a trace.
    SecTest::SetPasswordAnswerer([](const std::string &, std::string &answer) {
        answer = "typed";
        return errSecSuccess;
    });
    EXPECT_EQ(run({"unlock-keychain", "-u", "test.keychain"}).status, 0) << "with -u the library asks";
    // Taken away again before the next commands, so that no later question in this test is
    // answered unnoticed.
    SecTest::SetPasswordAnswerer(nullptr);
    EXPECT_TRUE(prompts_.empty());

    answers_ = {"item pw", "item pw"};
    // Here -w is the last word and has no value, which means that the password is to be asked for.
    Result added = run({"add-generic-password", "-s", "mail", "-w"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(prompts_, (std::vector<std::string>{"password data for new item: ", "retype password data for new item: "}));
    EXPECT_EQ(run({"find-generic-password", "-s", "mail", "-w"}).out, "item pw\n");

    answers_ = {"one", "other"};
    Result differ = run({"create-keychain", "second.keychain"});
    EXPECT_EQ(differ.status, 1);
    EXPECT_EQ(differ.err, "security: the passwords do not match\n");
    // The two answers must be compared before anything is created, so a mistyped password leaves
    // no keychain file behind.
    EXPECT_EQ(access((home_ + "/Library/Keychains/second.keychain").c_str(), F_OK), -1);
}

TEST_F(SecurityToolTest, UpdateReplacesTheExistingItemsPassword) {
    makeKeychain();
    ASSERT_EQ(run({"add-generic-password", "-a", "me", "-s", "mail", "-w", "old"}).status, 0);
    // The account and service are those of the first add, so without -U this would be a duplicate
    // and exit with 45. The comment attribute must change along with the password.
    ASSERT_EQ(run({"add-generic-password", "-U", "-a", "me", "-s", "mail", "-w", "new", "-j", "changed"}).status, 0);
    EXPECT_EQ(run({"find-generic-password", "-s", "mail", "-w"}).out, "new\n");
    EXPECT_NE(run({"find-generic-password", "-s", "mail"}).out.find("\"icmt\"<blob>=\"changed\""), std::string::npos);
    Result deleted = run({"delete-generic-password", "-s", "mail"});
    EXPECT_EQ(deleted.status, 0);
    EXPECT_NE(deleted.out.find("class: \"genp\"\n"), std::string::npos);
    // The closing message is 27 characters long with its newline, so this checks that it comes
    // last, after the deleted item's attributes.
    EXPECT_EQ(deleted.out.substr(deleted.out.size() - 27), "password has been deleted.\n");
    EXPECT_EQ(run({"delete-generic-password", "-s", "mail"}).status, 44);
    ASSERT_EQ(run({"add-internet-password", "-s", "host", "-a", "ann", "-w", "x"}).status, 0);
    EXPECT_EQ(run({"delete-internet-password", "-s", "host", "-a", "ann"}).status, 0);
    EXPECT_EQ(run({"find-internet-password", "-s", "host"}).status, 44);
}

/* ------------------------------------------------------ the program itself ---- */

TEST_F(SecurityToolTest, TheProgramExitsWithTheStatusAndANewProcessFindsItsKeychainLocked) {
    // With -i the program reads its commands from standard input and runs them in one process, so
    // the keychain is still unlocked from its creation when the second line adds the item.
    Result made = spawn({"-i"}, "create-keychain -p pw test.keychain\n"
                                "add-generic-password -a me -s mail -w s3cret\n");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "");

    Result shown = spawn({"find-generic-password", "-s", "mail"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("\"svce\"<blob>=\"mail\"\n"), std::string::npos);
    EXPECT_EQ(shown.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(shown.err.find("s3cret"), std::string::npos);

    // Unlike the plain find above, which shows the attributes of a locked keychain, asking for the
    // password with -g fails before anything is printed.
    Result locked = spawn({"find-generic-password", "-s", "mail", "-g"});
    EXPECT_EQ(locked.status, 36);
    EXPECT_EQ(locked.out, "");
    Result missing = spawn({"find-generic-password", "-s", "nothing"});
    EXPECT_EQ(missing.status, 44);
    EXPECT_EQ(spawn({"find-generic-password", "-q"}).status, 2);
    EXPECT_EQ(spawn({"show-keychain-info", "missing.keychain"}).status, 50);

    Result inSession = spawn({"-i"}, "unlock-keychain -p pw test.keychain\nfind-generic-password -s mail -w\n");
    EXPECT_EQ(inSession.status, 0) << inSession.err;
    EXPECT_EQ(inSession.out, "s3cret\n");
}

/*
** With the session shared (KC_SECURITY_SESSION unset), an unlock lasts for every process of
** the user until a lock; each test locks what it unlocked, so the user's keyring keeps
** nothing of it. Skipped where the kernel refuses its keyring to this process.
*/
class SessionToolTest : public SecurityToolTest {
protected:
    // The variable is removed after the base set-up, so that the programs spawned from here on
    // inherit an environment with the session shared; ShareSession does the same for this process.
    // A skip here leaves out the test's body, but TearDown still runs.
    void SetUp() override {
        SecurityToolTest::SetUp();
        unsetenv("KC_SECURITY_SESSION");
        if (!SecTest::ShareSession(true)) GTEST_SKIP() << "the kernel refuses its keyring to this process";
    }
    // The order matters: the lock has to reach the shared session, so it runs while the variable
    // is still unset, and it needs the temporary HOME, so the base class comes last. Its result is
    // ignored, since a test may not have made test.keychain.
    void TearDown() override {
        spawn({"lock-keychain", "test.keychain"});
        setenv("KC_SECURITY_SESSION", "off", 1);
        SecurityToolTest::TearDown();
    }
};

TEST_F(SessionToolTest, AnUnlockHoldsForTheUsersNextProcessesUntilALock) {
    ASSERT_EQ(spawn({"create-keychain", "-p", "pw", "test.keychain"}).status, 0);
    EXPECT_EQ(spawn({"add-generic-password", "-a", "me", "-s", "before", "-w", "x", "test.keychain"}).status, 36)
        << "creating leaves the keychain unlocked in its own process only";

    Result unlocked = spawn({"unlock-keychain", "-p", "pw", "test.keychain"});
    ASSERT_EQ(unlocked.status, 0) << unlocked.err;
    EXPECT_EQ(unlocked.err, "");
    Result added = spawn({"add-generic-password", "-a", "me", "-s", "mail", "-w", "s3cret", "test.keychain"});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(spawn({"find-generic-password", "-s", "mail", "-w", "test.keychain"}).out, "s3cret\n");
    // The test's own process looks as well, through the library and not through the tool. The
    // status is a set of bits, so only the unlock bit is tested.
    SecKeychainStatus status = 0;
    Keychain keychain;
    ASSERT_EQ(SecKeychainOpen(keychainPath().c_str(), keychain.out()), errSecSuccess);
    ASSERT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    EXPECT_TRUE(status & kSecUnlockStateStatus) << "this process sees the session's unlock too";

    ASSERT_EQ(spawn({"lock-keychain", "test.keychain"}).status, 0);
    EXPECT_EQ(spawn({"add-generic-password", "-a", "me", "-s", "after", "-w", "x", "test.keychain"}).status, 36);
    // The reference opened before the lock is asked again: it must notice a lock made by another
    // process and not keep its earlier answer.
    ASSERT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    EXPECT_FALSE(status & kSecUnlockStateStatus);

}

TEST_F(SessionToolTest, LockAllLocksEveryKeychainOfTheSession) {
    // lock-keychain -a reaches every keychain of the session, so the test needs a keyring apart
    // from the one the user is working with.
    if (!OwnUserKeyring()) GTEST_SKIP() << "no keyring of its own to lock every keychain in";
    ASSERT_EQ(spawn({"create-keychain", "-p", "pw", "test.keychain", "other.keychain"}).status, 0);
    ASSERT_EQ(spawn({"-i"}, "unlock-keychain -p pw test.keychain\nunlock-keychain -p pw other.keychain\n").status, 0);
    // Proves that the unlock made by the other process took effect, so that the failures after -a
    // come from the lock.
    ASSERT_EQ(spawn({"add-generic-password", "-a", "me", "-s", "mail", "-w", "x", "other.keychain"}).status, 0);
    ASSERT_EQ(spawn({"lock-keychain", "-a"}).status, 0);
    EXPECT_EQ(spawn({"find-generic-password", "-s", "mail", "-w", "other.keychain"}).status, 36);
    EXPECT_EQ(spawn({"add-generic-password", "-a", "me", "-s", "mail", "-w", "x", "test.keychain"}).status, 36);
}

TEST_F(SessionToolTest, LoginMakesTheLoginKeychainTheDefaultAndUnlocksItForTheSession) {
    // The first login creates login.keychain with this password. The commands after it name no
    // keychain, so they work only if it also became the default.
    Result login = spawn({"login", "-p", "pw"});
    ASSERT_EQ(login.status, 0) << login.err;
    const std::string loginPath = home_ + "/Library/Keychains/login.keychain";
    EXPECT_EQ(spawn({"default-keychain"}).out, "    \"" + loginPath + "\"\n");
    EXPECT_EQ(spawn({"add-generic-password", "-a", "me", "-s", "mail", "-w", "s3cret"}).status, 0);
    EXPECT_EQ(spawn({"lock-keychain"}).status, 0);
    EXPECT_EQ(spawn({"find-generic-password", "-s", "mail", "-w"}).status, 36);
    // The line on standard input must not be taken as the password: the status is 1 for a question
    // that could not be asked, not 51 for a wrong password.
    EXPECT_EQ(spawn({"login"}, "wrong\n").status, 1) << "no terminal: the password cannot be asked for";
    EXPECT_EQ(spawn({"login", "-p", "wrong"}).status, 51) << "an existing login keychain keeps its password";
    ASSERT_EQ(spawn({"login", "-p", "pw"}).status, 0);
    // The item added before the lock is still there, so the repeated login opened the existing
    // keychain and did not make a new one.
    EXPECT_EQ(spawn({"find-generic-password", "-s", "mail", "-w"}).out, "s3cret\n");
    // TearDown locks only test.keychain, so this test has to lock its own.
    EXPECT_EQ(spawn({"lock-keychain", "login.keychain"}).status, 0);
}

TEST_F(SecurityToolTest, WithoutTheSessionAnUnlockLastsForItsOwnProcessAndSaysSoOnce) {
    makeKeychain();
    // Both unlocks run in one process, where the notice must come once; two spawned programs would
    // each print it.
    Result twice = spawn({"-i"}, "unlock-keychain -p pw test.keychain\nunlock-keychain -p pw test.keychain\n");
    ASSERT_EQ(twice.status, 0) << twice.err;
    EXPECT_EQ(twice.err, "security: the kernel's user keyring is not available (or KC_SECURITY_SESSION=off): "
                         "unlocks last for this process only\n");
    EXPECT_EQ(spawn({"add-generic-password", "-a", "me", "-s", "mail", "-w", "x", "test.keychain"}).status, 36);
}

/* Runs the program on a new terminal, answering each prompt that ends in ": " with the next
** answer; gives everything the terminal showed and the exit status. */
std::string OnTerminal(const std::vector<std::string> &args, std::deque<std::string> answers, int *status) {
    int master = -1;
    // The child gets the new terminal as its standard input, output and error; the parent reads
    // and writes the other end through master.
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>("security"));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(KC_SECURITY_TOOL, argv.data());
        // Reached only if execv failed. _exit ends the child without running the exit handlers or
        // flushing the streams it inherited from the test program.
        _exit(127);
    }
    std::string shown;
    char buffer[256];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        // On Linux the read fails with EIO, and does not return 0, once the child has closed the
        // terminal, so both count as the normal end.
        if (n <= 0) break;
        shown.append(buffer, static_cast<size_t>(n));
        // Looks at the end of all the text so far, not of the last read, so a prompt that arrives
        // in pieces is still recognised. When the answers are used up, the loop only collects
        // output until the program ends.
        if (!answers.empty() && shown.size() >= 2 && shown.compare(shown.size() - 2, 2, ": ") == 0) {
            std::string line = answers.front() + "\n";
            answers.pop_front();
            if (write(master, line.data(), line.size()) < 0) break;
        }
    }
    // If the loop ended early, closing this end hangs up the terminal, so the child does not go on
    // waiting for input while waitpid waits for the child.
    close(master);
    int raw = 0;
    waitpid(child, &raw, 0);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return shown;
}

TEST_F(SecurityToolTest, APasswordTypedAtTheTerminalIsNotShown) {
    int status = -1;
    std::string shown = OnTerminal({"create-keychain", "test.keychain"}, {"hidden-pw", "hidden-pw"}, &status);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(shown.find("password for new keychain: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("retype password for new keychain: "), std::string::npos) << shown;
    // The terminal would echo the typed answers into what master reads, so their absence shows
    // that the program turned echo off.
    EXPECT_EQ(shown.find("hidden-pw"), std::string::npos) << shown;

    SecKeychainRef keychain = nullptr;
    ASSERT_EQ(SecKeychainOpen(keychainPath().c_str(), &keychain), errSecSuccess);
    // Shows that the password typed is the one the keychain was made with. The length 9 counts the
    // characters of hidden-pw without a closing zero.
    EXPECT_EQ(SecKeychainUnlock(keychain, 9, "hidden-pw", true), errSecSuccess);
    CFRelease(keychain);
}

#ifdef KC_OTHER_SECURITY_TOOL
/* The i386 build's program, when that build is there, writes a keychain the native one reads
** and reads one the native one wrote. */
TEST_F(SecurityToolTest, AKeychainFileWrittenByOneArchitectureOpensInTheOther) {
    const std::string other = KC_OTHER_SECURITY_TOOL;
    if (access(other.c_str(), X_OK) != 0) GTEST_SKIP() << "no i386 build of security at " << other;
    // @K@ stands for the keychain's name, which differs for each direction. After C++ has read the
    // literal, the line holds "web\"pw" in double quotes, which the -i mode must split into the
    // password web"pw.
    const std::string fill =
        "add-generic-password -a me -s mail -w s3cret -j note @K@\n"
        "add-internet-password -a ann -s example.com -r htps -P 8443 -p /in -d corp -c abcd -w \"web\\\"pw\" @K@\n";
    const std::string read = "unlock-keychain -p pw @K@\ndump-keychain -d @K@\n";
    auto on = [](std::string script, const std::string &keychain) {
        return std::regex_replace(script, std::regex("@K@"), keychain);
    };
    // Each program writes once and reads once, each time into a keychain of its own name, so the
    // second direction does not meet the file of the first.
    const struct { std::string writer, reader, keychain; } directions[] = {
        {other, KC_SECURITY_TOOL, "from-other.keychain"},
        {KC_SECURITY_TOOL, other, "from-this.keychain"},
    };
    for (const auto &d : directions) {
        std::string path = home_ + "/Library/Keychains/" + d.keychain;
        Result made = spawn({"-i"}, "create-keychain -p pw " + d.keychain + "\n" + on(fill, d.keychain), d.writer);
        ASSERT_EQ(made.status, 0) << made.err;
        // The writer's dump also comes from a new process that has to unlock the file, so both
        // programs read from disk under the same conditions.
        Result byWriter = spawn({"-i"}, on(read, d.keychain), d.writer);
        Result byReader = spawn({"-i"}, on(read, d.keychain), d.reader);
        EXPECT_EQ(byReader.status, 0) << byReader.err;
        // Compared with the dates still in, so the times too must read alike in both programs. The
        // check below against fixed text catches a mistake that both would make in the same way.
        EXPECT_EQ(byReader.out, byWriter.out);
        EXPECT_EQ(WithoutDates(byReader.out),
                  Expected(kGenericItem, path) + "data:\n\"s3cret\"\n" + Expected(kInternetItem, path) +
                      "data:\n\"web\\\"pw\"\n");
    }
}
#endif

}  // namespace
