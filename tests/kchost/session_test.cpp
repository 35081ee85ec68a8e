// kchost's command line, its script runner and interactive session, and the leak check.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Session.h"
#include "TestPlugin.h"

namespace kchost {
namespace {

// Drives the command-line parser, the script runner and the interactive session, and compares exit
// statuses, printed text and error reports. Two tables, kCommandLines and kRuns, feed
// parameterized tests, so a new case is usually one more row. The Scripts fixture saves a script
// under home() and runs it through the inherited interpreter_. What a script prints lands in out_,
// while error reports go to err_ or to a stream local to the test, so the two can be checked
// apart. The last test follows an object through LeakCheck while it is held, dropped and leaked.
struct CommandLine {
  std::vector<std::string> args;
  const char *error;  // a part of the UsageError's message; null: accepted
};

class ParsesCommandLine : public testing::TestWithParam<CommandLine> {};

TEST_P(ParsesCommandLine, OrRejectsIt) {
  const CommandLine &line = GetParam();
  if (!line.error) {
    EXPECT_NO_THROW(parseCommandLine(line.args, "default.so"));
    return;
  }
  try {
    parseCommandLine(line.args, "default.so");
    // Reached only when nothing was thrown. An exception of another type is not caught below and
    // fails the test too.
    FAIL() << "accepted";
  } catch (const UsageError &error) {
    // Looks for a part of the message, so a row needs only the words that tell its error from the
    // others.
    EXPECT_NE(std::string(error.what()).find(line.error), std::string::npos) << error.what();
  }
}

static const CommandLine kCommandLines[] = {
    {{"a.kcs"},                                           nullptr},
    {{"a.kcs", "--check-leaks", "--keep"},                nullptr},
    {{"--plugin", "p.so", "a.kcs", "--host-version", "2013.0"}, nullptr},
    {{"--members"},                                       nullptr},
    {{"-i", "--check-leaks"},                             nullptr},
    {{},                                                  "no script given"},
    {{"--check-leaks"},                                   "no script given"},
    {{"a.kcs", "b.kcs"},                                  "one script at a time"},
    {{"a.kcs", "--members"},                              "exclude each other"},
    {{"-i", "--members"},                                 "exclude each other"},
    {{"a.kcs", "--plugin"},                               "--plugin needs a value"},
    {{"a.kcs", "--with-plugin"},                          "--with-plugin needs a value"},
    {{"a.kcs", "--host-version", "new"},                  "needs a number"},
    {{"a.kcs", "--verbose"},                              "unknown option --verbose"},
    {{"--help"},                                          nullptr},
    {{"-h"},                                              nullptr},
    {{"a.kcs", "--members", "-h"},                        nullptr},
    {{"--check-leaks", "--help", "b.kcs", "--verbose"},   nullptr},
};
INSTANTIATE_TEST_SUITE_P(Arguments, ParsesCommandLine, testing::ValuesIn(kCommandLines));

TEST(CommandLineOptions, CarryTheirValues) {
  // The script name stands between options on purpose: its position must not matter.
  Options options = parseCommandLine({"--host-version", "2012.5", "s.kcs", "--check-leaks"}, "default.so");
  EXPECT_EQ(options.script, "s.kcs");
  EXPECT_EQ(options.plugin, "default.so");
  EXPECT_TRUE(options.checkLeaks);
  EXPECT_FALSE(options.keep);
  // ASSERT rather than EXPECT, because the next line dereferences the optional, which is undefined
  // when it is empty.
  ASSERT_TRUE(options.hostVersion.has_value());
  EXPECT_DOUBLE_EQ(*options.hostVersion, 2012.5);
  EXPECT_EQ(parseCommandLine({"--plugin", "x.so", "-i"}, "default.so").plugin, "x.so");
  // --with-plugin may be repeated; the values add up in the order given, while --plugin holds a
  // single path that replaces the default.
  EXPECT_EQ(parseCommandLine({"--with-plugin", "a.so", "-i", "--with-plugin", "b.so"}, "default.so").companions,
            (std::vector<std::string>{"a.so", "b.so"}));
}

// Asking for help is enough on its own; the usage has a line on every option.
TEST(CommandLineOptions, HelpNeedsNothingElse) {
  EXPECT_TRUE(parseCommandLine({"--help"}, "default.so").help);
  EXPECT_TRUE(parseCommandLine({"-h"}, "default.so").help);
  EXPECT_FALSE(parseCommandLine({"a.kcs"}, "default.so").help);
  std::string usage = usageText();
  EXPECT_NE(usage.find("docs/kchost.md"), std::string::npos);
  // The search puts a line break and two spaces before the option, so it must begin a line of its
  // own; a mention inside a sentence does not count.
  for (const char *option : {"--plugin PATH ", "--with-plugin PATH ", "--check-leaks ", "--host-version V ", "--keep ", "--members ", "-i ", "-h, --help "})
    EXPECT_NE(usage.find(std::string("\n  ") + option), std::string::npos) << option;
}

TEST(Sessions, BadCommandLinesAndMissingFilesExitWithTwo) {
  std::istringstream in;
  std::ostringstream out, err;
  Options options;
  options.script = "/nonexistent/script.kcs";
  options.plugin = "/nonexistent/plugin.so";
  // Both paths are missing here, and the report has to name the script.
  EXPECT_EQ(runSession(options, in, out, err), kExitUsage);
  EXPECT_NE(err.str().find("cannot read /nonexistent/script.kcs"), std::string::npos) << err.str();
  options.script.clear();
  // With members set no script is needed, so the missing plugin is what ends this run.
  options.members = true;
  // Emptied so that the next search sees only the second run's report.
  err.str("");
  EXPECT_EQ(runSession(options, in, out, err), kExitUsage);
  EXPECT_NE(err.str().find("/nonexistent/plugin.so"), std::string::npos) << err.str();
}

class Scripts : public ScriptTest {
 protected:
  // Writes the script into the fixture's temporary HOME and runs it.
  int runFile(const std::string &text) {
    path_ = home() + "/test.kcs";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the runner opens it.
    std::ofstream(path_) << text;
    out_.str("");
    err_.str("");
    return runScriptFile(*interpreter_, path_, err_);
  }
  // Kept because error reports begin with the script's path, which the tests put in front of the
  // expected text.
  std::string path_;
  std::ostringstream err_;
};

struct ScriptRun {
  const char *script;
  int status;
  const char *output;  // what it printed
  const char *error;   // after "PATH:"; empty: nothing reported
};

// Scripts already brings in testing::Test, so only the parameter interface is added; TestWithParam
// would bring a second copy of that base.
class RunsScripts : public Scripts, public testing::WithParamInterface<ScriptRun> {};

TEST_P(RunsScripts, ToItsExitStatus) {
  const ScriptRun &run = GetParam();
  EXPECT_EQ(runFile(run.script), run.status);
  EXPECT_EQ(out_.str(), run.output);
  std::string expectedError = *run.error ? path_ + ":" + run.error : "";
  // Compares only as many characters as the row gives, so a row may leave out the end of a long
  // message.
  EXPECT_EQ(err_.str().substr(0, expectedError.size()), expectedError) << err_.str();
  // An empty expectation matches any text in the prefix comparison above, so silence has to be
  // checked separately.
  if (!*run.error) {
    EXPECT_EQ(err_.str(), "");
  }
}

static const ScriptRun kRuns[] = {
    {"print 1\n' done\n",                          kExitOk,     "1\n",     ""},
    {"print 1\nexpect 1 == 2\nprint 2\n",          kExitFailed, "1\n",     "2: failed: expect 1 == 2"},
    {"print 1\nprint TestZEK.Nope\nprint 2\n",     kExitFailed, "1\n",     "2: TestZEK has no member Nope"},
    {"print 1\nprint 2\nprint (3\nprint 4\n",      kExitUsage,  "",        "3: expected ')'"},
    {"for i = 1 to 2\n  print i\n  print nothing\nnext\n", kExitFailed, "1\n",  "3: unknown name nothing"},
    {"for i = 1 to 2\n  if i == 2 then\n    expect i == 1\n  end if\nnext\n", kExitFailed, "", "3: failed: expect i == 1"},
    {"print 1\nif true then\nprint 2\n",           kExitUsage,  "",        "2: the if of line 2 has no end if"},
    {"print 1\nprint CounterZEK.Add(1)\n",          kExitFailed, "1\n",     "2: \"Add(n as integer) as integer\" is an instance member"},
    {"print 99999999999999999999.5 as Color\n",     kExitFailed, "",        "1: cannot use Double"},
    // A script's Subs and Functions stand apart from the code that calls them: a call may come
    // first; a fault inside one names the line in the method.
    {"print Twice(2)\nFunction Twice(n As Integer) As Integer\n  Return n * 2\nEnd Function\n", kExitOk, "4\n", ""},
    {"Sub S()\n  MsgBox \"in\"\n  print nothing\nEnd Sub\nS\n", kExitFailed, "in\n", "3: unknown name nothing"},
    {"Try\n  Raise New RuntimeException(\"no\")\nCatch e As NilObjectException\nEnd Try\n", kExitFailed, "", "2: unhandled RuntimeException: no"},
    {"x = 1 + _\n  2\nprint x\nexpect x = 4\n",  kExitFailed, "3\n",     "4: failed: expect x = 4\n  left:  3\n  right: 4"},
};
INSTANTIATE_TEST_SUITE_P(Scripts, RunsScripts, testing::ValuesIn(kRuns));

// A script nested too deeply is refused whole, naming its line, before anything runs.
TEST_F(Scripts, DeeplyNestedLineExitsWithTwo) {
  std::string deep = "print 1\nx = " + std::string(6000, '(') + "1" + std::string(6000, ')') + "\n";
  EXPECT_EQ(runFile(deep), kExitUsage);
  EXPECT_EQ(out_.str(), "");
  // rfind with position 0 can match only at the start, so this tests that the report begins with
  // the path and line.
  EXPECT_EQ(err_.str().rfind(path_ + ":2: nested more than 200 levels deep", 0), 0u) << err_.str();
}

// A script that cannot be read to its end is not run: a folder reads as an error, not as
// an empty script.
TEST_F(Scripts, UnreadableScriptExitsWithTwo) {
  err_.str("");
  EXPECT_EQ(runScriptFile(*interpreter_, home(), err_), kExitUsage);
  EXPECT_NE(err_.str().find("cannot read " + home()), std::string::npos) << err_.str();
}

// Blocks typed in the session run once they are closed; one that is never closed is named.
TEST_F(Scripts, InteractiveSessionRunsBlocksWhenTheyClose) {
  out_.str("");
  std::istringstream in("for i = 1 to 2\nprint i\nnext\nnothing\nif true then\nprint 3\n");
  std::ostringstream out, err;
  EXPECT_EQ(runInteractive(*interpreter_, in, out, err), kExitOk);
  EXPECT_EQ(out_.str(), "1\n2\n");
  EXPECT_NE(out.str().find("...> "), std::string::npos) << out.str();
  EXPECT_NE(err.str().find("line 4: unknown name nothing"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("line 5: the if of line 5 has no end if"), std::string::npos) << err.str();
}

TEST_F(Scripts, InteractiveSessionReportsFaultsAndGoesOn) {
  out_.str("");
  std::istringstream in("x = 20\nprint x +\nTestZEK.Twice(x)\nprint nothing\nprint x + 1\n");
  std::ostringstream out, err;
  EXPECT_EQ(runInteractive(*interpreter_, in, out, err), kExitOk);
  EXPECT_NE(out.str().find("kchost> "), std::string::npos);
  // The value of a bare expression, here Twice(20), is shown on the session's own stream and not
  // on the interpreter's.
  EXPECT_NE(out.str().find("40\n"), std::string::npos) << out.str();
  EXPECT_EQ(out_.str(), "21\n");  // print writes to the interpreter's stream
  EXPECT_NE(err.str().find("line 2: expected a value"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("line 4: unknown name nothing"), std::string::npos) << err.str();
}

// A Sub typed in the session is kept for the calls typed after it.
TEST_F(Scripts, InteractiveSessionKeepsItsMethods) {
  out_.str("");
  // Both the open Sub and the line ending in an underscore must wait for more input; the continued
  // statement gives x = 1 + 1 = 2.
  std::istringstream in("Sub Hello(name As String)\nMsgBox \"hello \" + name\nEnd Sub\nx = 1 + _\n1\nHello Str(x)\n");
  std::ostringstream out, err;
  EXPECT_EQ(runInteractive(*interpreter_, in, out, err), kExitOk);
  EXPECT_EQ(out_.str(), "hello 2\n");
  EXPECT_EQ(err.str(), "");
}

TEST_F(Scripts, LeakCheckNamesTheClassOfWhatWasLeft) {
  LeakCheck check;
  run("c = TestZEK.NewCounter");
  EXPECT_NE(check.report(), "");  // held by a variable: alive
  // The report counts objects that are still alive, so variables have to be cleared before what
  // remains can be called a leak.
  interpreter_->clearVariables();
  EXPECT_EQ(check.report(), "");
  // LeakCounter leaves behind a reference that clearing the variables does not give back.
  run("made = TestZEK.LeakCounter");
  interpreter_->clearVariables();
  EXPECT_EQ(check.report(), "  host object CounterZEK: 1\n");
  // Gives back the leaked object, so that the report is empty again and nothing is carried past
  // this test.
  releaseLeakedCounter();
  EXPECT_EQ(check.report(), "");
}

}  // namespace
}  // namespace kchost
