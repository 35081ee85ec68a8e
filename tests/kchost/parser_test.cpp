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
    {"item = search.Next",                      "(= item (. search Next))"},
    {"if a then print 1 else x = 2",            "(if a (print 1) else (= x 2))"},
    {"if a == 1 then try kc.Lock",              "(if (== a 1) (try (. kc Lock)))"},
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
    {"dim x",                "expected 'as'"},
    {"x = and",              "expected a value"},
    {"print x,",             "expected a value"},
    {"for = 1 to 2",         "expected a variable name"},
    {"for next = 1 to 2",    "expected a variable name"},
    {"for i = 1",            "expected 'to'"},
    {"for i 1 to 2",         "expected '='"},
    {"for each x of a",      "expected 'in'"},
    {"if x",                 "expected 'then'"},
    {"if x then for i = 1 to 2", "one-line statement after 'then' at column 11"},
    {"if x then print 1 else", "one-line statement after 'else'"},
    {"try next",             "one-line statement after 'try'"},
    {"end",                  "expected 'if'"},
    {"else print 1",         "expected end of line"},
    {"x = to",               "expected a value"},
};
INSTANTIATE_TEST_SUITE_P(Faults, RejectsLine, testing::ValuesIn(kBadLines));

// Nesting of any kind stops at kMaxNesting levels with a fault naming the line, instead of
// exhausting the stack (of the parser, or later of evaluating or freeing the tree); a line
// just inside the limit parses.
TEST(Parser, NestingIsLimited) {
  auto repeated = [](const char *text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::string tooDeep[] = {
      "x = " + repeated("(", 6000) + "1" + repeated(")", 6000),
      "x = " + repeated("[", 6000) + repeated("]", 6000),
      "x = " + repeated("{1: ", 6000) + "1" + repeated("}", 6000),
      "x = " + repeated("-", 6000) + "1",
      "x = " + repeated("not ", 6000) + "true",
      "x = 1" + repeated(" + 1", 6000),
      "x = a" + repeated(".b", 6000),
      "x = f" + repeated("(1)", 6000),
      repeated("try ", 6000) + "x = 1",
      repeated("if true then ", 6000) + "x = 1",
  };
  for (const std::string &line : tooDeep) {
    try {
      parseLine(line, 9);
      ADD_FAILURE() << "parsed: " << line.substr(0, 40);
    } catch (const SyntaxError &error) {
      EXPECT_EQ(error.line(), 9);
      EXPECT_NE(std::string(error.what()).find("nested more than 200 levels deep"), std::string::npos) << error.what();
    }
  }
  EXPECT_NO_THROW(parseLine("x = " + repeated("(", 150) + "1" + repeated(")", 150), 1));
  EXPECT_NO_THROW(parseLine("x = 1" + repeated(" + 1", 150), 1));
}

// Blocks: a for, for each or if line takes the lines up to its next or end if.
struct Script {
  const char *source;
  const char *statements;  // each top-level statement's tree, one a line
};

class ParsesScript : public testing::TestWithParam<Script> {};

TEST_P(ParsesScript, IntoItsBlocks) {
  std::string trees;
  for (const StmtPtr &stmt : parseScript(GetParam().source)) trees += dump(*stmt) + "\n";
  EXPECT_EQ(trees, GetParam().statements) << GetParam().source;
}

static const Script kBlocks[] = {
    {"for i = 1 to n + 1\n  print i\nnext",             "(for i 1 (+ n 1) (print i))\n"},
    {"for each x in a.Items\n  print x\nnext x",        "(for each x (. a Items) (print x))\n"},
    {"FOR EACH X IN A\nNEXT\nx = 1",                     "(for each X A)\n(= x 1)\n"},
    {"if a then\n  print 1\nelse\n  print 2\nend if",    "(if a (print 1) else (print 2))\n"},
    {"if a then\n  print 1\nEnd If\nprint 3",            "(if a (print 1))\n(print 3)\n"},
    {"if a then\nelse\n  print 2\nend if",              "(if a else (print 2))\n"},
    {"for i = 1 to 2\n  ' a comment\n\n  if i == 1 then print i\nnext", "(for i 1 2 (empty) (empty) (if (== i 1) (print i)))\n"},
    {"for i = 1 to 2\n  for each s in [i]\n    if s then\n      try x = 1\n    end if\n  next s\nnext i",
     "(for i 1 2 (for each s [i] (if s (try (= x 1)))))\n"},
};
INSTANTIATE_TEST_SUITE_P(Blocks, ParsesScript, testing::ValuesIn(kBlocks));

struct BadScript {
  const char *source;
  int line;
  const char *message;  // a part of the message
};

class RejectsScript : public testing::TestWithParam<BadScript> {};

TEST_P(RejectsScript, NamingTheLine) {
  try {
    parseScript(GetParam().source);
    FAIL() << "parsed: " << GetParam().source;
  } catch (const SyntaxError &error) {
    EXPECT_EQ(error.line(), GetParam().line) << GetParam().source;
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
  }
}

static const BadScript kBadScripts[] = {
    {"print 1\nnext",                            2, "next without for"},
    {"else",                                     1, "else without if"},
    {"x = 1\n\nend if",                          3, "end if without if"},
    {"for i = 1 to 2\nend if",                   2, "end if where the for of line 1 needs next"},
    {"if x then\nnext",                          2, "next where the if of line 1 needs end if"},
    {"for i = 1 to 2\nnext j",                   2, "next j does not close the for of line 1"},
    {"for each s in a\nelse",                    2, "else where the for of line 1 needs next"},
    {"if x then\nelse\nelse\nend if",            3, "a second else for the if of line 1"},
    {"x = 1\nfor i = 1 to 2\nprint i",           2, "the for of line 2 has no next"},
    {"if a then\nfor i = 1 to 2\nnext",          1, "the if of line 1 has no end if"},
    {"for i = 1 to 2\nif a then\nprint (1\nnext", 3, "expected ')'"},
};
INSTANTIATE_TEST_SUITE_P(Faults, RejectsScript, testing::ValuesIn(kBadScripts));

TEST(ParseScript, BlocksNestAsDeepAsTheLimit) {
  std::string open, close;
  for (int i = 0; i < kMaxNesting; ++i) {
    open += "for i = 1 to 2\n";
    close += "next\n";
  }
  EXPECT_EQ(parseScript(open + close).size(), 2u);  // the outer loop and the empty last line
  try {
    parseScript(open + "for j = 1 to 2\n" + close);
    FAIL();
  } catch (const SyntaxError &error) {
    EXPECT_EQ(error.line(), kMaxNesting + 1);
    EXPECT_NE(std::string(error.what()).find("blocks nested more than"), std::string::npos) << error.what();
  }
}

// The builder of the interactive session: a block is finished when its closing line comes,
// and a line that does not fit leaves the open block as it was.
TEST(BlockBuilder, FinishesABlockWithItsClosingLine) {
  BlockBuilder builder;
  builder.addLine("x = 1", 1);
  builder.addLine("for i = 1 to 2", 2);
  EXPECT_TRUE(builder.insideBlock());
  EXPECT_EQ(builder.takeFinished().size(), 1u);
  builder.addLine("print i", 3);
  EXPECT_THROW(builder.addLine("end if", 4), SyntaxError);
  EXPECT_THROW(builder.finish(), SyntaxError);
  EXPECT_TRUE(builder.takeFinished().empty());
  builder.addLine("next", 5);
  EXPECT_FALSE(builder.insideBlock());
  std::vector<StmtPtr> finished = builder.takeFinished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(dump(*finished[0]), "(for i 1 2 (print i))");
  EXPECT_NO_THROW(builder.finish());
}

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
