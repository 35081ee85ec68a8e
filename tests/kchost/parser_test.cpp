// The script language's front end: literals, escapes, comments, precedence, statements and
// the line of a fault.
#include <gtest/gtest.h>

#include "Parser.h"

namespace kchost {
namespace {

std::string parsed(const std::string &line) { return dump(*parseLine(line, 1)); }

struct Case {
  const char *source;
  const char *tree;
};

class ParsesTo : public testing::TestWithParam<Case> {};

TEST_P(ParsesTo, TheExpectedTree) {
  EXPECT_EQ(parsed(GetParam().source), GetParam().tree) << GetParam().source;
}

static const Case kLiterals[] = {
    {"x = 42",                     "(= x 42)"},
    {"x = &h7F",                   "(= x &h7F)"},
    {"x = &hff8000",               "(= x &hFF8000)"},
    {"x = 2.5",                    "(= x 2.5)"},
    {"x = \"plain\"",              "(= x \"plain\")"},
    {"x = \"say \"\"hi\"\"\"",     "(= x \"say \"\"hi\"\"\")"},
    {"x = \"\"",                   "(= x \"\")"},
    {"x = \"it's // not a comment\"", "(= x \"it's // not a comment\")"},
    {"x = TRUE",                   "(= x true)"},
    {"x = False",                  "(= x false)"},
    {"x = NIL",                    "(= x nil)"},
    {"x = [1, \"two\", [3]]",      "(= x [1 \"two\" [3]])"},
    {"x = []",                     "(= x [])"},
    {"x = {\"a\": 1, 2: [3]}",     "(= x {\"a\": 1, 2: [3]})"},
    {"x = {}",                     "(= x {})"},
};
INSTANTIATE_TEST_SUITE_P(Literals, ParsesTo, testing::ValuesIn(kLiterals));

static const Case kPrecedence[] = {
    {"print 1 + 2 - 3",            "(print (- (+ 1 2) 3))"},
    {"print 1 + 2 == 3",           "(print (== (+ 1 2) 3))"},
    {"print a == b and c <> d",    "(print (and (== a b) (<> c d)))"},
    {"print a or b and c",         "(print (or a (and b c)))"},
    {"print not a and b",          "(print (and (not a) b))"},
    {"print not a == b",           "(print (not (== a b)))"},
    {"print (a or b) and c",       "(print (and (or a b) c))"},
    {"print -1 + 2",               "(print (+ (- 1) 2))"},
    {"print 1 - -2",               "(print (- 1 (- 2)))"},
    {"print -5 as Int64",          "(print (as (- 5) Int64))"},
    {"print 1 + 2 as Int64",       "(print (+ 1 (as 2 Int64)))"},
    {"print a < b or a > b",       "(print (or (< a b) (> a b)))"},
    {"print a.b.c(1)(2)",          "(print (call (call (. (. a b) c) 1) 2))"},
    {"print \"a\" + b.c + \"d\"",  "(print (+ (+ \"a\" (. b c)) \"d\"))"},
};
INSTANTIATE_TEST_SUITE_P(Precedence, ParsesTo, testing::ValuesIn(kPrecedence));

static const Case kStatements[] = {
    {"",                                        "(empty)"},
    {"   ' only a comment",                     "(empty)"},
    {"// only a comment",                       "(empty)"},
    {"kc.Lock ' locks it",                      "(. kc Lock)"},
    {"kc.Lock // locks it",                     "(. kc Lock)"},
    {"item.Label = \"x\"",                      "(= (. item Label) \"x\")"},
    {"item.AttributeText(\"icmt\") = \"y\"",    "(= (call (. item AttributeText) \"icmt\") \"y\")"},
    {"KeychainManagerZEK.PreferenceDomain = 1", "(= (. KeychainManagerZEK PreferenceDomain) 1)"},
    {"print",                                   "(print)"},
    {"print a, \"b\", 3",                       "(print a \"b\" 3)"},
    {"expect a == b",                           "(expect (== a b))"},
    {"try kc.Unlock(\"pw\")",                   "(try (call (. kc Unlock) \"pw\"))"},
    {"try x = m.F(nil as folderitem)",          "(try (= x (call (. m F) (as nil folderitem))))"},
    {"m.Find(kc, \"svc\", \"acct\", pw)",       "(call (. m Find) kc \"svc\" \"acct\" pw)"},
    {"x = a(0) + UBound(a)",                    "(= x (+ (call a 0) (call UBound a)))"},
    {"obj.Print = 1",                           "(= (. obj Print) 1)"},
    {"x = &hFF8000 as Color",                   "(= x (as &hFF8000 Color))"},
};
INSTANTIATE_TEST_SUITE_P(Statements, ParsesTo, testing::ValuesIn(kStatements));

// Case-insensitive keywords and names as written: the evaluator folds case, the tree keeps it.
TEST(Parser, KeywordsAreCaseInsensitive) {
  EXPECT_EQ(parsed("PRINT A AND NOT b OR c"), "(print (or (and A (not b)) c))");
  EXPECT_EQ(parsed("Expect X"), "(expect X)");
  EXPECT_EQ(parsed("TRY y = 1"), "(try (= y 1))");
}

TEST(Parser, LiteralValuesAreExact) {
  auto stmt = parseLine("x = [&hFFFFFFFF, 4294967296, 0.125]", 1);
  const Expr &array = *stmt->exprs[1];
  ASSERT_EQ(array.items.size(), 3u);
  EXPECT_EQ(array.child(0).integer, 0xFFFFFFFFu);
  EXPECT_TRUE(array.child(0).hex);
  EXPECT_EQ(array.child(1).integer, 4294967296u);
  EXPECT_FALSE(array.child(1).hex);
  EXPECT_DOUBLE_EQ(array.child(2).real, 0.125);
}

struct BadLine {
  const char *source;
  const char *message;  // a part of the message
};

class RejectsLine : public testing::TestWithParam<BadLine> {};

TEST_P(RejectsLine, WithItsLineAndReason) {
  try {
    parseLine(GetParam().source, 7);
    FAIL() << "parsed: " << GetParam().source;
  } catch (const SyntaxError &error) {
    EXPECT_EQ(error.line(), 7);
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

static const BadLine kBadLines[] = {
    {"x = \"open",           "unterminated string"},
    {"x = 1 +",              "expected a value"},
    {"x = (1",               "expected ')'"},
    {"f(1, 2",               "expected ')'"},
    {"x = [1, 2",            "expected ']'"},
    {"x = {\"a\" 1}",        "expected ':'"},
    {"1 = x",                "can be assigned"},
    {"a + b = 3",            "can be assigned"},
    {"x = 1 2",              "expected end of line"},
    {"x = 12abc",            "malformed number"},
    {"x = &h",               "malformed &h number"},
    {"x = 5 as",             "type name"},
    {"x = a.",               "member name"},
    {"x = #",                "unexpected character '#'"},
    {"try",                  "statement after 'try'"},
    {"x = and",              "expected a value"},
    {"print x,",             "expected a value"},
};
INSTANTIATE_TEST_SUITE_P(Faults, RejectsLine, testing::ValuesIn(kBadLines));

TEST(ParseScript, NamesTheFirstLineThatDoesNotParse) {
  const char *script =
      "x = 1\n"
      "' comment\n"
      "print x\n"
      "print (x\n"
      "print x +\n";
  try {
    parseScript(script);
    FAIL();
  } catch (const SyntaxError &error) {
    EXPECT_EQ(error.line(), 4);
  }
}

TEST(ParseScript, KeepsOneStatementPerLineWithItsNumber) {
  auto statements = parseScript("x = 1\r\n\r\nprint x\r\n");
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[0]->kind, StmtKind::Assign);
  EXPECT_EQ(statements[1]->kind, StmtKind::Empty);
  EXPECT_EQ(statements[2]->kind, StmtKind::Print);
  EXPECT_EQ(statements[2]->line, 3);
  EXPECT_EQ(statements[2]->exprs[0]->line, 3);
}

}  // namespace
}  // namespace kchost
