// The script language's front end: literals, escapes, comments, precedence, statements and
// the line of a fault.
#include <gtest/gtest.h>

#include "Parser.h"

namespace kchost {
namespace {

// Parses fragments of the script language and compares the result, written out as prefix text by
// dump, with the tree expected in a table, so grouping shows as parentheses. Single lines go
// through parseLine, whole scripts through parseScript, and line-by-line input through
// BlockBuilder. Rejected input has to raise SyntaxError with the expected line number and a
// recognisable part of the message. The tables feed parameterised tests, while the plain tests
// cover what a tree's text does not show: exact values, line numbers, nesting limits, declaration
// checks and the builder's state between lines.
std::string parsed(const std::string &line) { return dump(*parseLine(line, 1)); }

// One accepted line and the complete text its tree must dump to. Unlike the fault tables, which
// match part of a message, the tree is compared whole, so a change in dump's spacing or spelling
// breaks these cases too.
struct Case {
  const char *source;
  const char *tree;
};

// An empty fixture that ties the parameter type to one test body. Every table of Case is
// instantiated against it under its own prefix, so a new group of lines needs a table and an
// instantiation but no new test.
class ParsesTo : public testing::TestWithParam<Case> {};

// Streams the source after the comparison because googletest names value-parameterised cases by
// index; without it a failure would show two trees but not the line that gave them.
TEST_P(ParsesTo, TheExpectedTree) {
  EXPECT_EQ(parsed(GetParam().source), GetParam().tree) << GetParam().source;
}

// The dump is normalised rather than a copy of the source: &hff8000 comes back as &hFF8000, and
// TRUE, False and NIL in lower case, while the hexadecimal form itself survives. Inside a string,
// two quotes stand for one and are doubled again on output, so "say ""hi""" reads the same on both
// sides. The case with // inside quotes checks that comment detection does not look into strings.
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
// The prefix becomes part of the test names, as in Literals/ParsesTo.TheExpectedTree/0. The number
// is the position in the table, so inserting a case in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Literals, ParsesTo, testing::ValuesIn(kLiterals));

// From tight to loose, these cases fix the order as member access and calls, unary minus, as, +
// and -, comparisons, not, and, or. So -5 as Int64 converts the negated value, 1 + 2 as Int64
// converts just the 2, and not a == b negates the comparison. Operators of equal rank group to the
// left: 1 + 2 - 3 becomes (- (+ 1 2) 3).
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

// A line with nothing but blanks or a comment still gives a statement, (empty). A member access
// without arguments stays a plain access, so kc.Lock is (. kc Lock) with no call around it. An
// indexed or called expression can be the target of an assignment, as in
// item.AttributeText("icmt") = "y". After a dot a keyword is an ordinary member name, which is why
// obj.Print = 1 assigns instead of printing.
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
// The try and if cases here hold their whole body on one line. Such a body is itself parsed as a
// statement, so an assignment or another try may stand in it, and no closing line is expected.
INSTANTIATE_TEST_SUITE_P(Statements, ParsesTo, testing::ValuesIn(kStatements));

// The host language's own lines: = compares inside an expression and assigns at the start of
// a statement, a name or member followed by a value is a call, and Dim, Exit, Return, Raise.
static const Case kHostLines[] = {
    {"x = a = b",                               "(= x (= a b))"},
    {"print a = 1 or b <> 2",                   "(print (or (= a 1) (<> b 2)))"},
    {"print 1 + 2 * 3 - 4 / 2",                 "(print (- (+ 1 (* 2 3)) (/ 4 2)))"},
    {"print 7 \\ 2 mod 3 & \"x\"",               "(print (& (mod (\\ 7 2) 3) \"x\"))"},
    {"print a xor b and not c",                 "(print (xor a (and b (not c))))"},
    {"print a is nil, b isa KeychainZEK",       "(print (is a nil) (isa b KeychainZEK))"},
    {"d = new Dictionary",                      "(= d (new Dictionary))"},
    {"raise new RuntimeException(\"x\")",     "(raise (new RuntimeException \"x\"))"},
    {"MsgBox \"a\" + b",                        "(call MsgBox (+ \"a\" b))"},
    {"kc.Unlock \"pw\", 2",                     "(call (. kc Unlock) \"pw\" 2)"},
    {"System.DebugLog item.Account",            "(call (. System DebugLog) (. item Account))"},
    {"call m.F(1)",                             "(call (. m F) 1)"},
    {"a(2) = 5",                                "(= (call a 2) 5)"},
    {"Dim a, b As Integer",                     "(dim a as Integer b as Integer)"},
    {"Dim s As String = \"x\", n As Int64",     "(dim s as String = \"x\" n as Int64)"},
    {"dim d as new Dictionary",                 "(dim d as new Dictionary = (new Dictionary))"},
    {"Var keys() As String = Array(\"svce\")",  "(dim keys() as String = (call Array \"svce\"))"},
    {"Dim slots(n + 1) As Integer",             "(dim slots((+ n 1)) as Integer)"},
    {"Dim t As String() ' an array",            "(dim t() as String)"},
    {"exit for",                                "(exit for)"},
    {"Exit",                                    "(exit)"},
    {"continue do",                             "(continue do)"},
    {"return x + 1",                            "(return (+ x 1))"},
    {"If x Then Return Else y = 1",             "(if x (return) else (= y 1))"},
    {"if a = 1 then MsgBox \"one\" else MsgBox \"other\"", "(if (= a 1) (call MsgBox \"one\") else (call MsgBox \"other\"))"},
    {"x = 1 Rem a comment",                     "(= x 1)"},
    {"kc.Rem = 1",                              "(= (. kc Rem) 1)"},
};
INSTANTIATE_TEST_SUITE_P(HostLines, ParsesTo, testing::ValuesIn(kHostLines));

// Declarations as a host program writes them: constructor arguments after As New, constants,
// statics, ReDim, and the parameters and results of methods; the power operator and the
// other & literals.
static const Case kDeclarations[] = {
    {"Dim mb As New MemoryBlock(16)",           "(dim mb as new MemoryBlock = (new MemoryBlock 16))"},
    {"Dim e As New RuntimeException(\"x\")",    "(dim e as new RuntimeException = (new RuntimeException \"x\"))"},
    {"Dim d As New Dictionary()",               "(dim d as new Dictionary = (new Dictionary))"},
    {"Dim a, b As New Dictionary",              "(dim a as new Dictionary = (new Dictionary) b as new Dictionary = (new Dictionary))"},
    {"Const k As Integer = 3",                  "(const k as Integer = 3)"},
    {"const name = \"n\" + \"m\"",              "(const name = (+ \"n\" \"m\"))"},
    {"Static count As Integer = 1",             "(static count as Integer = 1)"},
    {"ReDim a(3), b(n - 1)",                    "(redim a(3) b((- n 1)))"},
    {"print 2 ^ 3 ^ 2, -2 ^ 2, 2 ^ -1",         "(print (^ (^ 2 3) 2) (- (^ 2 2)) (^ 2 (- 1)))"},
    {"print 2 * 3 ^ 2",                         "(print (* 2 (^ 3 2)))"},
    {"x = &b101 + &o17 + &cFF8000",             "(= x (+ (+ &h5 &hF) &cFF8000))"},
    {"Exception err As NilObjectException",     "(exception err as NilObjectException)"},
    {"exception",                               "(exception)"},
    {"exception = 5",                           "(= exception 5)"},
    {"print exception.Message",                 "(print (. exception Message))"},
};
// The power operator groups to the left, so 2 ^ 3 ^ 2 means (2 ^ 3) ^ 2, and it binds tighter than
// a leading minus, so -2 ^ 2 is -(2 ^ 2); a minus is still accepted directly after ^. Binary and
// octal literals are dumped in hexadecimal: &b101 is 5 and prints as &h5, &o17 is 15 and prints as
// &hF, while a &c literal keeps its prefix. The word exception opens a clause, but followed by =
// or a dot it is a plain name.
INSTANTIATE_TEST_SUITE_P(Declarations, ParsesTo, testing::ValuesIn(kDeclarations));

// Case-insensitive keywords and names as written: the evaluator folds case, the tree keeps it.
TEST(Parser, KeywordsAreCaseInsensitive) {
  // The upper-case A stays as written in the tree while the operators come out in lower case. The
  // grouping must also match the lower-case spelling: not first, then and, then or.
  EXPECT_EQ(parsed("PRINT A AND NOT b OR c"), "(print (or (and A (not b)) c))");
  EXPECT_EQ(parsed("Expect X"), "(expect X)");
  EXPECT_EQ(parsed("TRY y = 1"), "(try (= y 1))");
}

// Checks the stored numbers instead of their text, since a dump could look right while the value
// had been truncated or rounded.
TEST(Parser, LiteralValuesAreExact) {
  auto stmt = parseLine("x = [&hFFFFFFFF, 4294967296, 0.125]", 1);
  // The assignment keeps its target in exprs[0] and its value in exprs[1]. The reference points
  // into the tree owned through stmt, so stmt has to stay alive for the checks below.
  const Expr &array = *stmt->exprs[1];
  // This is an ASSERT because the following lines index the items; going on with fewer than three
  // would read past the end.
  ASSERT_EQ(array.items.size(), 3u);
  // Eight F digits must give 4294967295, not the -1 that a signed 32-bit reading would give.
  EXPECT_EQ(array.child(0).integer, 0xFFFFFFFFu);
  EXPECT_TRUE(array.child(0).hex);
  // 4294967296 is 2 to the power 32, the first value that does not fit in 32 bits; a narrower
  // store would turn it into 0.
  EXPECT_EQ(array.child(1).integer, 4294967296u);
  EXPECT_FALSE(array.child(1).hex);
  // 0.125 is one eighth and has an exact binary form, so the decimal text loses nothing when
  // converted.
  EXPECT_DOUBLE_EQ(array.child(2).real, 0.125);
}

// A line that must be refused. The message is matched as a substring, so wording around the quoted
// part may change without touching the table.
struct BadLine {
  const char *source;
  const char *message;  // a part of the message
};

// Kept apart from ParsesTo because its parameter type differs and its test passes by an exception
// instead of a returned tree.
class RejectsLine : public testing::TestWithParam<BadLine> {};

// Reaching FAIL means the line was accepted. Only SyntaxError is caught; another exception type
// escapes and googletest reports it as a failure, so a fault of the wrong kind cannot pass.
TEST_P(RejectsLine, WithItsLineAndReason) {
  try {
    // The line number is 7 rather than 1 so that an error which ignored the number handed in and
    // used a default of 1 would be noticed.
    parseLine(GetParam().source, 7);
    FAIL() << "parsed: " << GetParam().source;
  } catch (const SyntaxError &error) {
    EXPECT_EQ(error.line(), 7);
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << error.what();
  }
}

// The unsupported words are refused at the start of a statement, within an expression (x =
// Me.Name) and within a parameter list (Extends), and the message repeats the word. The rest are
// malformed lines, where the expected text says what the parser was waiting for. Columns count
// from 1: in "if x then for i = 1 to 2" the ten characters of "if x then " come first, so for is
// at column 11. A block opener is refused after then, else or try because those take a one-line
// statement.
static const BadLine kBadLines[] = {
    // the host language's constructs kchost leaves out
    {"Class Account",                "Class is not supported by kchost"},
    {"Module Helpers",               "Module is not supported by kchost"},
    {"Interface Named",              "Interface is not supported by kchost"},
    {"Structure Point",              "Structure is not supported by kchost"},
    {"Enum Colors",                  "Enum is not supported by kchost"},
    {"Event Changed()",              "Event is not supported by kchost"},
    {"Property Name As String",      "Property is not supported by kchost"},
    {"Declare Function f Lib \"c\" () As Integer", "Declare is not supported by kchost"},
    {"Delegate Sub Handler()",       "Delegate is not supported by kchost"},
    {"AddHandler b.Action, x",       "AddHandler is not supported by kchost"},
    {"RemoveHandler b.Action, x",    "RemoveHandler is not supported by kchost"},
    {"RaiseEvent Changed",           "RaiseEvent is not supported by kchost"},
    {"GoTo done",                    "GoTo is not supported by kchost"},
    {"Using Xojo.Core",              "Using is not supported by kchost"},
    {"Namespace Mine",               "Namespace is not supported by kchost"},
    {"Inherits Window",              "Inherits is not supported by kchost"},
    {"Implements Named",             "Implements is not supported by kchost"},
    {"Public Sub S()",               "Public is not supported by kchost"},
    {"Private Const k = 1",          "Private is not supported by kchost"},
    {"Protected Function F() As Integer", "Protected is not supported by kchost"},
    {"Global g As Integer",          "Global is not supported by kchost"},
    {"Shared Sub S()",               "Shared is not supported by kchost"},
    {"Break",                        "Break is not supported by kchost"},
    {"x = Me.Name",                  "Me is not supported by kchost"},
    {"Self.Close",                   "Self is not supported by kchost"},
    {"Super.Open",                   "Super is not supported by kchost"},
    {"x = AddressOf Handler",        "AddressOf is not supported by kchost"},
    {"x = WeakAddressOf Handler",    "WeakAddressOf is not supported by kchost"},
    {"Sub S(Extends s As String)",   "Extends is not supported by kchost"},
    {"ReDim grid(2, 3)",             "ReDim of an array of more than one dimension is not supported by kchost"},
    {"Const k As Integer",           "expected '='"},
    {"ReDim a",                      "expected '('"},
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
    {"a = 1 = 2 = ",         "expected a value"},
    {"a + b = 3",            "can be assigned"},
    {"Dim x As",             "expected a type name"},
    {"Dim a, b As Integer = 1", "one value for several names"},
    {"Dim 5 As Integer",     "expected a variable name"},
    {"end while",            "expected 'if', 'select', 'try', 'sub' or 'function' after 'end'"},
    {"select x",             "expected 'case'"},
    {"case is 5",            "expected a comparison after 'is'"},
    {"Function F(x As Integer)", "expected 'as'"},
    {"sub S(byref)",         "expected a variable name"},
    {"For i = 1 Downto",     "expected a value"},
    {"if x then sub S",      "one-line statement after 'then'"},
};
INSTANTIATE_TEST_SUITE_P(Faults, RejectsLine, testing::ValuesIn(kBadLines));

// Nesting of any kind stops at kMaxNesting levels with a fault naming the line, instead of
// exhausting the stack (of the parser, or later of evaluating or freeing the tree); a line
// just inside the limit parses.
TEST(Parser, NestingIsLimited) {
  // Builds the deep inputs by repetition; with times at 0 it returns an empty string.
  auto repeated = [](const char *text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  // Each entry nests through a different route, so a limit that counted just one kind of recursion
  // would miss the others. Brackets, dictionaries and prefix operators nest to the right as they
  // are read. The chains of + 1, .b and (1) look flat in the source but build trees that lean
  // left, one level deeper with every link, so they must count as well. The last two nest
  // statements instead of expressions.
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
      // ADD_FAILURE records the failure and lets the loop continue, where FAIL would leave the
      // test at the first shape. The excerpt stops at 40 characters because these lines run to
      // many thousands.
      ADD_FAILURE() << "parsed: " << line.substr(0, 40);
    } catch (const SyntaxError &error) {
      EXPECT_EQ(error.line(), 9);
      // The limit is spelled out as 200 in this text, so changing kMaxNesting means changing it
      // here as well.
      EXPECT_NE(std::string(error.what()).find("nested more than 200 levels deep"), std::string::npos) << error.what();
    }
  }
  // 150 levels lie under the limit of 200, once for nested parentheses and once for a chain that
  // leans left. These guard against a limit that refuses reasonable lines.
  EXPECT_NO_THROW(parseLine("x = " + repeated("(", 150) + "1" + repeated(")", 150), 1));
  EXPECT_NO_THROW(parseLine("x = 1" + repeated(" + 1", 150), 1));
}

// Blocks: a for, for each or if line takes the lines up to its next or end if.
struct Script {
  // Several lines in one string, separated by \n. Indentation within it is for reading and leaves
  // no mark in the expected trees.
  const char *source;
  const char *statements;  // each top-level statement's tree, one a line
};

// The counterpart of ParsesTo for whole scripts, needed because a block cannot be completed by
// parsing a single line.
class ParsesScript : public testing::TestWithParam<Script> {};

// Joins the dump of every top-level statement, one per line, into one string. A statement that is
// missing, extra, out of order or left outside its block therefore changes the result.
TEST_P(ParsesScript, IntoItsBlocks) {
  std::string trees;
  for (const StmtPtr &stmt : parseScript(GetParam().source)) trees += dump(*stmt) + "\n";
  EXPECT_EQ(trees, GetParam().statements) << GetParam().source;
}

// The body of a block is listed inside the parentheses of its opening line, and the closing line
// adds nothing. Blank and comment lines in a body remain as (empty), so a three-line body with one
// if shows three entries. An empty then part shows nothing, which leaves else directly after the
// condition. The name after next is optional. A one-line if within a loop must not wait for its
// own end if.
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
// These cases run through parseScript, so the splitting into lines is tested together with the
// pairing of openers and closers.
INSTANTIATE_TEST_SUITE_P(Blocks, ParsesScript, testing::ValuesIn(kBlocks));

// The host language's blocks, each line shaped or closed where it belongs.
static const Script kHostBlocks[] = {
    {"If a Then\n  x = 1\nElseIf b Then\n  x = 2\nElse If c Then\nElse\n  x = 3\nEnd If",
     "(if a (= x 1) elseif b (= x 2) elseif c else (= x 3))\n"},
    {"if a then\nx = 1\nendif",                                 "(if a (= x 1))\n"},
    {"Select Case n\nCase 1, 2\n  x = 1\nCase 3 To 5, Is >= 10\nCase Else\n  x = 0\nEnd Select",
     "(select n case 1 2 (= x 1) case (to 3 5) (is >= 10) case else (= x 0))\n"},
    {"For i As Integer = 10 DownTo 1 Step 2\nNext",             "(for i as Integer 10 1 step (- 2))\n"},
    {"for i = 1 to n step -1\nnext i",                          "(for i 1 n step (- 1))\n"},
    {"For Each item As KeychainItemZEK In list\nNext",           "(for each item as KeychainItemZEK list)\n"},
    {"While i < 3\n  i = i + 1\nWend",                          "(while (< i 3) (= i (+ i 1)))\n"},
    {"Do Until done\nLoop",                                     "(do until done)\n"},
    {"Do\n  i = i + 1\nLoop While i < 3",                        "(do (= i (+ i 1)) loop while (< i 3))\n"},
    {"Try\n  x = 1\nCatch e As NilObjectException\nCatch\nFinally\n  y = 2\nEnd Try",
     "(try (= x 1) catch e as NilObjectException catch finally (= y 2))\n"},
    {"Function F(ByRef a As Integer, Optional b As String = \"x\", c() As Integer) As Integer\n  Return a\nEnd Function",
     "(function F (byref a as Integer optional b as String = \"x\" c() as Integer) as Integer (return a))\n"},
    {"Sub S\nEnd Sub\nS",                                        "(sub S ())\nS\n"},
    {"x = 1 + _\n    2 _\n  + 3\nprint x",                       "(= x (+ (+ 1 2) 3))\n(print x)\n"},
};
// In the table above, Else If in two words continues the same if and needs no second End If.
// DownTo has no form of its own in the tree: 10 DownTo 1 Step 2 becomes a step of (- 2). A loop
// test is dumped where it was written, after do or after loop, since that decides whether the body
// runs before the first test. A lone underscore at the end joins the next line, so 1 + _ 2 _ + 3
// is a single expression.
INSTANTIATE_TEST_SUITE_P(HostBlocks, ParsesScript, testing::ValuesIn(kHostBlocks));

// Methods with ParamArray, Assigns, an array result and Exception clauses; #If keeps the lines
// of the branch that holds for a 32-bit Mac debug run, #Pragma is dropped.
static const Script kHostDeclarations[] = {
    {"Function F(ParamArray v As Integer) As String()\nEnd Function",
     "(function F (paramarray v as Integer) as String())\n"},
    {"Sub S(k As String, Assigns v As Integer)\nEnd Sub",         "(sub S (k as String assigns v as Integer))\n"},
    {"Sub S()\n  x = 1\nException err As NilObjectException\n  y = 2\nException\nEnd Sub\nDim x, y As Integer",
     "(sub S () (= x 1) exception err as NilObjectException (= y 2) exception)\n(dim x as Integer y as Integer)\n"},
    {"#If TargetMacOS Then\nx = 1\n#ElseIf TargetWin32 Then\nx = 2\n#Else\nx = 3\n#EndIf", "(= x 1)\n"},
    {"#if TargetWin32 or TargetLinux\nx = 1\n#elseif Target64Bit\nx = 2\n#else\nx = 3\n#endif", "(= x 3)\n"},
    {"#If Not TargetMacOS Then\n  Declare Sub Beep Lib \"user32\" ()\n  #If Target64Bit Then\n  #EndIf\n#ElseIf Target32Bit And DebugBuild Then\nx = 1\n#End If", "(= x 1)\n"},
    {"#If True\n#ElseIf True\nx = 2\n#EndIf\n#pragma DisableBackgroundTasks\ny = 1", "(= y 1)\n"},
    {"For i = 1 To 2\n#If TargetMacOS\n  print i\n#EndIf\nNext", "(for i 1 2 (print i))\n"},
};
// Only the first branch that holds is kept, so #If True followed by #ElseIf True drops the second.
// With TargetWin32, TargetLinux and Target64Bit all false, the #else branch gives x = 3. Lines in
// a dropped branch are not parsed, which lets an unsupported Declare stand there, but a nested #If
// in it is still paired with its own #EndIf. Directive lines leave no (empty) behind.
INSTANTIATE_TEST_SUITE_P(HostDeclarations, ParsesScript, testing::ValuesIn(kHostDeclarations));

// A continued statement takes the line number of its first line.
TEST(ParseScript, AContinuedLineIsNamedByItsFirst) {
  std::vector<StmtPtr> statements = parseScript("x = 1\ny = 2 + _\n  3\nz = 4");
  // Three statements from four lines: the continuation line does not yield one of its own, not
  // even an empty one.
  ASSERT_EQ(statements.size(), 3u);
  EXPECT_EQ(statements[1]->line, 2);
  EXPECT_EQ(statements[2]->line, 4);
}

// A script that must be refused, with the line to be blamed. The line is part of the parameter
// here because the blamed line varies from case to case.
struct BadScript {
  const char *source;
  // For a line that does not fit, this is that line; for a block or #if left open at the end of
  // the script, it is the line that opened it.
  int line;
  const char *message;  // a part of the message
};

// Has a parameter type of its own because the expected line varies, unlike RejectsLine, which
// hands in a fixed one.
class RejectsScript : public testing::TestWithParam<BadScript> {};

// Checks both the number and the text, as the same mistake could be reported at the opener or at
// the line that clashes with it.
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
    {"wend",                                     1, "wend without while"},
    {"loop",                                     1, "loop without do"},
    {"case 1",                                   1, "case without select"},
    {"catch e",                                  1, "catch without try"},
    {"end select",                               1, "end select without select"},
    {"while x\nnext",                            2, "next where the while of line 1 needs wend"},
    {"do\nwend",                                 2, "wend where the do of line 1 needs loop"},
    {"try\nend if",                              2, "end if where the try of line 1 needs end try"},
    {"if a then\ncase 1\nend if",                2, "case where the if of line 1 needs end if"},
    {"select case x\nprint 1\ncase 1\nend select", 2, "expected case in the select of line 1"},
    {"select case x\ncase else\ncase 1\nend select", 3, "case after case else in the select of line 1"},
    {"try\nfinally\ncatch\nend try",            3, "catch after finally in the try of line 1"},
    {"if a then\nelse\nelseif b then\nend if",  3, "elseif after else in the if of line 1"},
    {"do while a\nloop until b",                  2, "a test both at the do of line 1 and at its loop"},
    {"if a then\nsub S\nend sub\nend if",       2, "a sub cannot stand inside the if of line 1"},
    {"function F() as integer\nend sub",          2, "end sub where the function of line 1 needs end function"},
    {"x = 1 + _",                                1, "the line goes on with _ but the script ends"},
    {"sub S\n",                                   1, "the sub of line 1 has no end sub"},
    // inside a method, only declared names are assigned, and a Function's own name is not one
    {"Sub S()\n  Dim n As Integer\n  n = 1\n  typo = 2\nEnd Sub",  4, "typo is not declared: a sub's variables need Dim"},
    {"Function F() As Integer\n  F = 3\nEnd Function",  2, "F = … does not give the result of F: a function gives it with Return"},
    {"Sub S()\n  For i = 1 To 2\n  Next\nEnd Sub",        2, "i is not declared"},
    {"Sub S()\n  If True Then\n    Dim n As Integer\n  End If\n  n = 1\nEnd Sub", 5, "n is not declared"},
    {"Sub S()\n  Const k = 1\n  k = 2\nEnd Sub",         3, "cannot assign to k, a constant"},
    {"Sub S()\n  ReDim a(2)\nEnd Sub",                   2, "a is not declared"},
    {"Sub S()\n  a(0) = 1\nEnd Sub",                     2, "a is not declared"},
    {"Sub S()\n  Try\n  Catch e\n  End Try\n  e = Nil\nEnd Sub", 5, "e is not declared"},
    {"Sub S()\nEnd Sub\nException e",                   3, "exception without sub or function"},
    {"Sub S()\n  If True Then\nException e\nEnd Sub",  3, "exception where the if of line 2 needs end if"},
    // conditional compilation
    {"#If TargetMacOS Then\nx = 1",                      1, "the #if of line 1 has no #endif"},
    {"x = 1\n#EndIf",                                    2, "#endif without #if"},
    {"#Else",                                            1, "#Else without #if"},
    {"#If True\n#Else\n#ElseIf True\n#EndIf",            3, "#ElseIf after #else in the #if of line 1"},
    {"#If TargetAmiga Then\n#EndIf",                     1, "#if knows no constant TargetAmiga"},
    {"#If 1 + 1 Then\n#EndIf",                           1, "#if needs a condition of the Target constants"},
    {"#Tag Module",                                      1, "#Tag is not supported by kchost"},
    {"x = 1 + _\n#If True",                              2, "#If inside a line continued with _"},
};
// The conditional compilation cases above show that the words of a directive are reported as the
// script spelled them when they are misplaced, and that a directive cannot interrupt a statement
// continued with an underscore.
INSTANTIATE_TEST_SUITE_P(Faults, RejectsScript, testing::ValuesIn(kBadScripts));

// Top-level lines make variables by assigning them, before or after the method that uses
// them; parameters, loop variables with As, catches and Statics are declared too.
TEST(ParseScript, MethodsAssignWhatIsDeclaredOrTopLevel) {
  // The assignment to total inside S comes before the top-level line that makes it a variable, so
  // parseScript cannot judge a method until it has seen the whole script.
  EXPECT_NO_THROW(parseScript("Sub S()\n  total = total + 1\nEnd Sub\ntotal = 1\nFor i = 1 To 2\nNext"));
  // A top-level loop variable without As counts as a top-level variable, here for a method that
  // stands before the loop. Assigning to exception inside T passes with no declaration at all.
  EXPECT_NO_THROW(parseScript("Sub S()\n  i = 3\nEnd Sub\nFor i = 1 To 2\nNext\ntry x = 1\nSub T()\n  exception = Nil\nEnd Sub"));
  // Setting("k") = 5 looks like writing to an element of an undeclared array, yet it is accepted
  // because a Sub named Setting with an Assigns parameter follows later. The rest assigns to a
  // parameter, an element of the ParamArray, a loop variable with As, a Static and a Catch
  // variable, each within its own scope.
  EXPECT_NO_THROW(parseScript("Function F(a As Integer, ParamArray r As Integer) As Integer\n  a = 1\n  r(0) = 2\n"
                              "  For Each x As Integer In r\n    x = 1\n  Next\n  Static s As Integer\n  s = 1\n"
                              "  Try\n  Catch e\n    e = Nil\n  End Try\n  Setting(\"k\") = 5\n  Return a\nEnd Function\n"
                              "Sub Setting(key As String, Assigns value As Integer)\nEnd Sub"));
  // Scope reaches inwards: a name declared in the method can be assigned in a nested block. The
  // opposite direction is among the refused scripts.
  EXPECT_NO_THROW(parseScript("Sub S()\n  Dim n As Integer\n  If True Then\n    n = 2\n  End If\nEnd Sub"));
}

// A session checks each method as it ends, against the top-level variables known by then.
TEST(BlockBuilder, ChecksAMethodAsItEnds) {
  // The same builder is used throughout, since the names known from earlier lines are part of its
  // state.
  BlockBuilder builder;
  builder.addLine("known = 1", 1);
  builder.addLine("Sub S()", 2);
  builder.addLine("  known = 2", 3);
  EXPECT_NO_THROW(builder.addLine("End Sub", 4));
  builder.addLine("Sub T()", 5);
  // This line is accepted although later is unknown; the check waits for End Sub.
  builder.addLine("  later = 2", 6);
  // Here the timing differs from parseScript, which would still accept T if a top-level later = 1
  // followed. Line by line, the method has to be settled when it closes.
  EXPECT_THROW(builder.addLine("End Sub", 7), SyntaxError);
  // The two are known = 1 and S. The refused T is not handed out.
  EXPECT_EQ(builder.takeFinished().size(), 2u);
}

// Tests the boundary from both sides: exactly kMaxNesting open blocks are accepted and one more is
// refused. Blocks spread over lines need this test of their own, as no single line in them is
// deep.
TEST(ParseScript, BlocksNestAsDeepAsTheLimit) {
  std::string open, close;
  for (int i = 0; i < kMaxNesting; ++i) {
    open += "for i = 1 to 2\n";
    close += "next\n";
  }
  EXPECT_EQ(parseScript(open + close).size(), 2u);  // the outer loop and the empty last line
  try {
    // One further for is placed after the kMaxNesting openers. Its missing next does not matter,
    // because the error must come when the block is opened.
    parseScript(open + "for j = 1 to 2\n" + close);
    FAIL();
  } catch (const SyntaxError &error) {
    // With one opener per line, the extra for stands on line kMaxNesting + 1, and that line is
    // named rather than the outermost loop.
    EXPECT_EQ(error.line(), kMaxNesting + 1);
    EXPECT_NE(std::string(error.what()).find("blocks nested more than"), std::string::npos) << error.what();
  }
}

// The builder of the interactive session: a block is finished when its closing line comes,
// and a line that does not fit leaves the open block as it was.
TEST(BlockBuilder, FinishesABlockWithItsClosingLine) {
  // Follows one builder through a session; the steps depend on each other, so their order must be
  // kept.
  BlockBuilder builder;
  builder.addLine("x = 1", 1);
  builder.addLine("for i = 1 to 2", 2);
  EXPECT_TRUE(builder.insideBlock());
  // The statement before the loop can be taken while the loop is still open. Taking it also
  // empties the list, which the later checks rely on.
  EXPECT_EQ(builder.takeFinished().size(), 1u);
  builder.addLine("print i", 3);
  // end if cannot close a for. The builder must throw without dropping the loop or its print i.
  EXPECT_THROW(builder.addLine("end if", 4), SyntaxError);
  // finish objects to the open loop but does not discard it, since next still closes it below.
  EXPECT_THROW(builder.finish(), SyntaxError);
  // x = 1 was taken earlier and the loop is not complete, so there is nothing to hand out.
  EXPECT_TRUE(builder.takeFinished().empty());
  builder.addLine("next", 5);
  EXPECT_FALSE(builder.insideBlock());
  std::vector<StmtPtr> finished = builder.takeFinished();
  ASSERT_EQ(finished.size(), 1u);
  // Just the accepted line is in the body; the refused end if has left no trace.
  EXPECT_EQ(dump(*finished[0]), "(for i 1 2 (print i))");
  // With no block open, finish has nothing to complain about.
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
    // Parsing stops at the earliest fault, so 4 is reported and not 5.
    EXPECT_EQ(error.line(), 4);
  }
}

TEST(ParseScript, KeepsOneStatementPerLineWithItsNumber) {
  // Carriage return and line feed together end one line; treating them as two ends would double
  // the count.
  auto statements = parseScript("x = 1\r\n\r\nprint x\r\n");
  // Three line ends separate four lines: x = 1, a blank one, print x, and the empty text after the
  // last line end. The ASSERT protects the indexing below.
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[0]->kind, StmtKind::Assign);
  EXPECT_EQ(statements[1]->kind, StmtKind::Empty);
  EXPECT_EQ(statements[2]->kind, StmtKind::Print);
  EXPECT_EQ(statements[2]->line, 3);
  // Expressions carry a line number of their own besides the statement's, and the two must agree.
  EXPECT_EQ(statements[2]->exprs[0]->line, 3);
}

}  // namespace
}  // namespace kchost
