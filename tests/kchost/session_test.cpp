// kchost's command line, its script runner and interactive session, and the leak check.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Session.h"
#include "TestPlugin.h"

namespace kchost {
namespace {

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
    FAIL() << "accepted";
  } catch (const UsageError &error) {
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
};
INSTANTIATE_TEST_SUITE_P(Arguments, ParsesCommandLine, testing::ValuesIn(kCommandLines));

TEST(CommandLineOptions, CarryTheirValues) {
  Options options = parseCommandLine({"--host-version", "2012.5", "s.kcs", "--check-leaks"}, "default.so");
  EXPECT_EQ(options.script, "s.kcs");
  EXPECT_EQ(options.plugin, "default.so");
  EXPECT_TRUE(options.checkLeaks);
  EXPECT_FALSE(options.keep);
  ASSERT_TRUE(options.hostVersion.has_value());
  EXPECT_DOUBLE_EQ(*options.hostVersion, 2012.5);
  EXPECT_EQ(parseCommandLine({"--plugin", "x.so", "-i"}, "default.so").plugin, "x.so");
  EXPECT_EQ(parseCommandLine({"--with-plugin", "a.so", "-i", "--with-plugin", "b.so"}, "default.so").companions,
            (std::vector<std::string>{"a.so", "b.so"}));
}

TEST(Sessions, BadCommandLinesAndMissingFilesExitWithTwo) {
  std::istringstream in;
  std::ostringstream out, err;
  Options options;
  options.script = "/nonexistent/script.kcs";
  options.plugin = "/nonexistent/plugin.so";
  EXPECT_EQ(runSession(options, in, out, err), kExitUsage);
  EXPECT_NE(err.str().find("cannot read /nonexistent/script.kcs"), std::string::npos) << err.str();
  options.script.clear();
  options.members = true;
  err.str("");
  EXPECT_EQ(runSession(options, in, out, err), kExitUsage);
  EXPECT_NE(err.str().find("/nonexistent/plugin.so"), std::string::npos) << err.str();
}

class Scripts : public ScriptTest {
 protected:
  // Writes the script into the fixture's temporary HOME and runs it.
  int runFile(const std::string &text) {
    path_ = home() + "/test.kcs";
    std::ofstream(path_) << text;
    out_.str("");
    err_.str("");
    return runScriptFile(*interpreter_, path_, err_);
  }
  std::string path_;
  std::ostringstream err_;
};

struct ScriptRun {
  const char *script;
  int status;
  const char *output;  // what it printed
  const char *error;   // after "PATH:"; empty: nothing reported
};

class RunsScripts : public Scripts, public testing::WithParamInterface<ScriptRun> {};

TEST_P(RunsScripts, ToItsExitStatus) {
  const ScriptRun &run = GetParam();
  EXPECT_EQ(runFile(run.script), run.status);
  EXPECT_EQ(out_.str(), run.output);
  std::string expectedError = *run.error ? path_ + ":" + run.error : "";
  EXPECT_EQ(err_.str().substr(0, expectedError.size()), expectedError) << err_.str();
  if (!*run.error) {
    EXPECT_EQ(err_.str(), "");
  }
}

static const ScriptRun kRuns[] = {
    {"print 1\n' done\n",                          kExitOk,     "1\n",     ""},
    {"print 1\nexpect 1 == 2\nprint 2\n",          kExitFailed, "1\n",     "2: failed: expect 1 == 2"},
    {"print 1\nprint TestZEK.Nope\nprint 2\n",     kExitFailed, "1\n",     "2: TestZEK has no member Nope"},
    {"print 1\nprint 2\nprint (3\nprint 4\n",      kExitUsage,  "",        "3: expected ')'"},
};
INSTANTIATE_TEST_SUITE_P(Scripts, RunsScripts, testing::ValuesIn(kRuns));

TEST_F(Scripts, InteractiveSessionReportsFaultsAndGoesOn) {
  out_.str("");
  std::istringstream in("x = 20\nprint x +\nTestZEK.Twice(x)\nprint nothing\nprint x + 1\n");
  std::ostringstream out, err;
  EXPECT_EQ(runInteractive(*interpreter_, in, out, err), kExitOk);
  EXPECT_NE(out.str().find("kchost> "), std::string::npos);
  EXPECT_NE(out.str().find("40\n"), std::string::npos) << out.str();
  EXPECT_EQ(out_.str(), "21\n");  // print writes to the interpreter's stream
  EXPECT_NE(err.str().find("line 2: expected a value"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("line 4: unknown name nothing"), std::string::npos) << err.str();
}

TEST_F(Scripts, LeakCheckNamesTheClassOfWhatWasLeft) {
  LeakCheck check;
  run("c = TestZEK.NewCounter");
  EXPECT_NE(check.report(), "");  // held by a variable: alive
  interpreter_->clearVariables();
  EXPECT_EQ(check.report(), "");
  run("made = TestZEK.LeakCounter");
  interpreter_->clearVariables();
  EXPECT_EQ(check.report(), "  host object CounterZEK: 1\n");
  releaseLeakedCounter();
  EXPECT_EQ(check.report(), "");
}

}  // namespace
}  // namespace kchost
