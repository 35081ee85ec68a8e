// The evaluator of host scripts over a small plug-in defined here: calls by declaration,
// overloads, byref, values with setters, properties, constants, expect, and what a script
// gets for its faults. Every test ends with the fixture's leak check.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "Interpreter.h"
#include "host/Call.h"
#include "Parser.h"
#include "TestPlugin.h"

namespace kchost {
namespace {

// ---- the fixture

class Evaluator : public ScriptTest {
 protected:

  // The message of the ScriptError the lines end with, or the class and message of the host
  // exception they raise and do not catch; empty when they run through.
  std::string fault(const std::string &script) {
    // run() parses and executes inside this try, so an exception from either step reaches the
    // handlers below. Another exception type leaves fault() and makes gtest fail the test. The
    // order is plain: a ScriptError gives its own text, a HostException gives a text built from
    // the exception object it carries.
    try {
      // What the script printed is dropped here, since callers want only the way it ended.
      // Variables set before the stop stay in interpreter_, because run() clears just the output;
      // FailedCallChangesNoVariable depends on that when it reads n after a failed call.
      run(script);
    } catch (const ScriptError &error) {
      return error.what();
    } catch (const HostException &raised) {
      // The class name comes first, so that a row can pin it together with the message. The Dim x
      // row of kFaults looks for "TypeMismatchException: cannot assign String to x, declared as
      // Integer" in exactly this form.
      return className(raised.exception()) + ": " + exceptionMessage(raised.exception());
    }
    // Empty means the script ran to its end. EvaluatorRejects relies on this: a non-empty text is
    // not found in an empty one, so a script that unexpectedly succeeds fails its row.
    return {};
  }

};

// One row of a table: a script, its lines separated by newlines, and the entire text it must
// print. The pointers refer to string literals, which live for the whole program, so the copies of
// a row that gtest makes stay valid. A print statement puts one space between its items and a
// newline at the end, and the expected text has to hold both.
struct Printed {
  const char *script;
  const char *output;
};

// The base is already a gtest Test, so access to the row comes from WithParamInterface;
// TestWithParam would bring in a second Test base. gtest constructs a new fixture object for each
// row, and the interpreter is a member of it, so a variable set by one row is not there in the
// next.
class EvaluatorPrints : public Evaluator, public testing::WithParamInterface<Printed> {};

// This single body serves the tables of Printed rows that follow. An INSTANTIATE_TEST_SUITE_P line
// binds a table under its own prefix, and gtest numbers the rows, as in
// Expressions/EvaluatorPrints.WhatTheScriptComputes/0. A row inserted in the middle shifts the
// numbers of the rows after it, which matters to a test filter that names them.
TEST_P(EvaluatorPrints, WhatTheScriptComputes) {
  // The comparison is exact, trailing newline included. The script is added to the failure text
  // because the test's name holds only a row number. A script that raises never reaches the
  // comparison: its exception leaves run() and gtest reports that instead.
  EXPECT_EQ(run(GetParam().script), GetParam().output) << GetParam().script;
}

// Integer arithmetic wraps at 32 bits: 2147483647 * 2 is 4294967294, whose low 32 bits read as -2,
// and -2147483647 - 2 comes round to 2147483647. A literal too large for 32 bits is 64 bits wide
// and takes the sum with it, so 2147483648 + 1 is 2147483649. Hex literals follow the same widths:
// &hFFFFFFFF is -1, while &h100000000 keeps its value.
static const Printed kExpressions[] = {
    {"print 1 + 2 - 4",                         "-1\n"},
    {"print &h7F, &hFFFFFFFF, &h100000000",     "127 -1 4294967296\n"},
    {"print 2147483647 + 1, 2147483647 * 2, -2147483647 - 2, 2147483648 + 1", "-2147483648 -2 2147483647 2147483649\n"},
    {"print 2.5 + 1",                           "3.5\n"},
    {"print -(-4), 1 - -1",                     "4 2\n"},
    {"print 5 as Int64, 2.5 as Single, 7 as Double", "5 2.5 7\n"},
    {"print &hFF8000 as Color",                 "&hFF8000\n"},
    {"print 2.9 as Integer, -2.9 as Int64, &hFFFFFFFF as Integer, &h100000001 as Integer", "2 -2 -1 1\n"},
    {"a = &h7FFFFFFFFFFFFFFF\nprint a + 1, (0 - a - 1) - 1", "-9223372036854775808 9223372036854775807\n"},
    {"print 1 < 2 and not (2 < 1), 1 > 2 or false", "true false\n"},
    {"print 3 == 3.0, 1 <> 2, nil == nil, nil <> false", "true true true true\n"},
    {"print",                                   "\n"},
    {"print nil",                               "nil\n"},
    {"x = 4\nX = x + 1\nprint x",               "5\n"},
};
// The casts cut toward zero, 2.9 to 2 and -2.9 to -2, and a whole number cast to Integer keeps its
// low 32 bits, so &h100000001 becomes 1. At 64 bits, 0 - a - 1 is the smallest value and taking 1
// more wraps to the largest. The last row shows that x and X are one variable: 4 + 1 is stored
// back under the same name.
INSTANTIATE_TEST_SUITE_P(Expressions, EvaluatorPrints, testing::ValuesIn(kExpressions));

// Len counts characters, so the accented letter counts once and the text has 5; LenB in kStrings
// counts its two bytes. Hex works on the value of a number at its width, giving FFFFFFFF for -1,
// but on the bytes of a string, giving 4142 for "AB". Two MemoryBlocks are equal under == when
// their bytes are, though they are separate objects. For strings == tells "a" from "A"; the single
// = of kHostLanguage does not.
static const Printed kValues[] = {
    {"print \"a\" + \"b\", \"say \"\"hi\"\"\"",         "ab say \"hi\"\n"},
    {"print Len(\"h\" + Chr(&hE9) + \"llo\"), Chr(65)",    "5 A\n"},
    {"print Hex(255), Hex(-1), Hex(\"AB\"), Hex(&h100000000)", "FF FFFFFFFF 4142 100000000\n"},
    {"print MemoryBlock(2), MemoryBlock(\"hi\")",          "MemoryBlock(2 bytes: 0000) MemoryBlock(2 bytes: 6869)\n"},
    {"print MemoryBlock(\"ab\") == MemoryBlock(\"ab\"), MemoryBlock(\"ab\") == MemoryBlock(\"ac\")", "true false\n"},
    {"print MemoryBlock(\"hi\").StringValue, MemoryBlock(3).Size", "hi 3\n"},
    {"print [1, 2, 3], [\"a\", \"b\"], [1, 2.5], []",     "[1, 2, 3] [a, b] [1, 2.5] []\n"},
    {"a = [10, 20]\nprint a(1), UBound(a), UBound([])",   "20 1 -1\n"},
    {"print VarType(1), VarType(nil), VarType(\"x\"), VarType([1]), VarType(true)", "2 0 8 4098 11\n"},
    {"print \"b\" > \"a\", \"a\" < \"b\", \"a\" == \"A\"", "true true false\n"},
    {"print FolderItem(\"/tmp\"), FolderItem(\"/tmp\").ClassName", "FolderItem(/tmp) FolderItem\n"},
};
// VarType of an array is 4096 plus the number of its element type: 2 for an Integer gives 4098 for
// [1], and the kHostValues rows give 4104 and 4107 for strings and booleans, from 8 and 11. UBound
// is the last index, not the count, so two elements give 1 and an empty array gives -1.
INSTANTIATE_TEST_SUITE_P(Values, EvaluatorPrints, testing::ValuesIn(kValues));

// In the Scaled row the assigned value arrives as the setter's last argument, after the index:
// factor 2 and value 8 store 8 / 2 = 4 over the earlier 10, and Scaled(3) then reads 4 * 3 = 12.
// The Add row ties two routes to one field: counterAdd writes 24 bytes into the object, and Value
// reads through the host's standard accessor. Printing 7 for both shows that they meet at the same
// place, so a changed layout would break this row.
static const Printed kMembers[] = {
    {"print TestZEK.Twice(21)",                 "42\n"},
    {"print testzek.TWICE(2)",                  "4\n"},
    {"print TestZEK.Kind(1), TestZEK.Kind(2.5), TestZEK.Kind(true)", "1 2 3\n"},
    {"print TestZEK.Answer, TestZEK.Negative",  "42 -25300\n"},
    {"print TestZEK.Count",                     "7\n"},
    {"TestZEK.Level = 5\nprint TestZEK.Level",  "5\n"},
    {"n = 1\nTestZEK.Bump(n)\nTestZEK.Bump(n)\nprint n", "3\n"},
    {"c = TestZEK.NewCounter\nprint c.Add(3), c.Add(4), c.Value", "3 7 7\n"},
    {"c = TestZEK.NewCounter()\nc.Value = 10\nc.Scaled(2) = 8\nprint c.Value, c.Scaled(3)", "4 12\n"},
    {"print CounterZEK.Limit",                  "10\n"},
    {"c = TestZEK.NewCounter\nd = TestZEK.NewCounter\nprint c == c, c == d, c <> d", "true false true\n"},
    {"c = TestZEK.NewCounter\nprint c",         "<CounterZEK>\n"},
};
// Member names ignore case, and a method without parameters can be called with or without
// parentheses. Counters compare by identity, so c == d is false although both hold 0. The Level
// row changes gLevel, a global of the plug-in that outlives the interpreter; testPluginMain sets
// it back to 0 when it runs.
INSTANTIATE_TEST_SUITE_P(Members, EvaluatorPrints, testing::ValuesIn(kMembers));

// Arrays literals take the element type of the parameter they are passed to.
static const Printed kArguments[] = {
    {"print TestZEK.Greet(\"you\")",                      "hello you\n"},
    {"print TestZEK.Nothing == \"\", VarType(TestZEK.Nothing)", "true 8\n"},
    {"print TestZEK.Join([\"a\", \"b\"]), TestZEK.Join([])", "a;b; \n"},
    {"print TestZEK.Sum([1, 2, 3]), TestZEK.Sum([])",      "6 0\n"},
    {"print TestZEK.Count([\"x\"]), TestZEK.Count([7, 8])", "-1 -2\n"},
    {"c = TestZEK.NewCounter\nprint TestZEK.Count([c, nil, c])", "3\n"},
    {"print TestZEK.Count([nil as CounterZEK])",           "1\n"},
    {"b = nil\nTestZEK.Fill(\"xyz\", b)\nprint b",        "MemoryBlock(3 bytes: 78797A)\n"},
    {"b = MemoryBlock(1)\nTestZEK.Fill(\"q\", b)\nprint b.StringValue", "q\n"},
    {"TestZEK.Fill(\"new\", fresh)\nprint fresh.StringValue", "new\n"},
};
// Nothing returns a null string, which the script sees as an empty String of VarType 8, not as
// nil. Join puts ";" after each part, and its empty second result leaves the space before the
// newline. In Count([c, nil, c]) the nil counts as an element, because countCounters takes UBound
// + 1. The Fill rows cover a nil variable, where no old block is unlocked, a variable holding a
// block, which is unlocked and replaced, and a name that did not exist before the call.
INSTANTIATE_TEST_SUITE_P(Arguments, EvaluatorPrints, testing::ValuesIn(kArguments));

// try: the host exception a statement raised, or nil.
static const Printed kTries[] = {
    {"try x = TestZEK.Fail(\"bad input\")\nprint exception.ClassName, exception.Message", "NilObjectException bad input\n"},
    {"x = 5\ntry x = TestZEK.Fail(\"no\")\nprint x",         "5\n"},
    {"e = nil\ntry n = e.Size\nprint exception.ClassName",      "NilObjectException\n"},
    {"try x = 1\nprint exception",                              "nil\n"},
    {"try TestZEK.Fail(\"first\")\ntry TestZEK.Twice(1)\nprint exception", "nil\n"},
    {"x = Date(2001, 1, 1)\ntry x.TotalSeconds = 99999999999999999999.5\nprint exception.ClassName, x", "OutOfBoundsException 2001-01-01 00:00:00\n"},
};
// A statement that raises under try stores no result: x stays 5 although fail() itself returns 0.
// A statement that succeeds sets exception to nil, so the second try of the fifth row wipes out
// what the first one left; a script has to read exception before its next try. The Date row shows
// a refused assignment leaving the object at its old value.
INSTANTIATE_TEST_SUITE_P(Try, EvaluatorPrints, testing::ValuesIn(kTries));

// The host's Dictionaries, Dates and Variants: literals, members, printing, VarType, and
// Variant results read back as the plain values they hold.
static const Printed kHostValues[] = {
    {"d = {\"a\": 1, 2: \"two\", \"n\": {true: 2.5}}\nprint d, d.Count", "{a: 1, 2: two, n: {true: 2.5}} 3\n"},
    {"print {}, {}.Count",                                   "{} 0\n"},
    {"d = {\"Key\": 1}\nprint d.Value(\"KEY\"), d.Value(\"key\") == 1, d.Key(0)", "1 true Key\n"},
    {"d = {1: \"a\"}\nd.Value(1.0) = \"b\"\nd.Value(\"x\") = nil\nprint d", "{1: b, x: nil}\n"},
    {"d = {}\nd.Value(\"c\") = TestZEK.NewCounter\nprint d.Value(\"c\").Add(2)", "2\n"},
    {"d = {\"a\": 1}\nprint d.HasKey(\"A\"), d.HasKey(\"b\"), d.Lookup(\"b\", -1)", "true false -1\n"},
    {"d = {\"a\": 1}\ntry x = d.Value(\"b\")\nprint exception.ClassName", "KeyNotFoundException\n"},
    {"d = {\"a\": 1}\ntry d.Remove(\"b\")\nprint exception.ClassName, d.Count", "KeyNotFoundException 1\n"},
    {"x = Date(2024, 2, 29, 23, 59, 58)\nprint x, x.Year, x.Month, x.Day, x.Hour, x.Minute, x.Second", "2024-02-29 23:59:58 2024 2 29 23 59 58\n"},
    {"x = Date(2001, 1, 1)\nx.Day = 31\nprint x, x.TotalSeconds",  "2001-01-31 00:00:00 3063744000\n"},
    {"print VarType({}), VarType(Date(2001, 1, 1)), VarType([\"a\"]), VarType([true]), VarType(&h1 as Color)", "9 7 4104 4107 16\n"},
    {"print TestZEK.Echo(5), TestZEK.Echo(\"s\"), TestZEK.Echo(2.5), TestZEK.Echo(true), TestZEK.Echo(5 as Int64)", "5 s 2.5 true 5\n"},
    {"print VarType(TestZEK.Echo(5 as Int64)), TestZEK.Echo(7) == 7, TestZEK.Echo(nil)", "3 true nil\n"},
    {"b = TestZEK.Boxed()\nprint b, b(0) + 1, b(1) == \"s\", b(2), UBound(b)", "[5, s, nil, true] 6 true nil 3\n"},
    {"print {\"l\": [TestZEK.Boxed()]}", "{l: [[5, s, nil, true]]}\n"},
    // A Dictionary that holds itself prints the inner one as "..."; the same one twice side
    // by side prints both. (Removing the key breaks the cycle, which would leak.)
    {"d = {}\nd.Value(1) = d\nd.Value(2) = [d]\nprint d\nd.Remove(1)\nd.Remove(2)", "{1: ..., 2: [...]}\n"},
    {"a = [1]\nprint [a, a], {1: a, 2: a}",                   "[[1], [1]] {1: [1], 2: [1]}\n"},
};
// String keys match without regard to case but keep their first spelling, so Value("KEY") finds
// the entry that Key(0) names "Key". The key 1.0 finds the entry for 1 and replaces its value
// instead of adding a second entry. TotalSeconds counts from the start of 1904: to 2001-01-31 that
// is 35460 days of 86400 seconds, 3063744000. A Variant keeps the width it was given, so the
// echoed Int64 reports VarType 3, not 2.
INSTANTIATE_TEST_SUITE_P(HostValues, EvaluatorPrints, testing::ValuesIn(kHostValues));

// Loops and conditions. The bounds of a for are read once; the variable keeps its last value.
static const Printed kBlocks[] = {
    {"for i = 1 to 3\nprint i\nnext",                                    "1\n2\n3\n"},
    {"for i = 3 to 1\nprint i\nnext\nprint \"none\"",                   "none\n"},
    {"n = 2\nfor i = 1 to n\nn = 5\nprint i\nnext\nprint i, VarType(i)", "1\n2\n3 2\n"},
    {"for i = 3 to 1\nnext\nfor j = 10 downto 1 step 4\nnext\nfor k = 1 to 5\nif k = 2 then exit\nnext\nfor x = 0 to 1 step 0.5\nnext\nprint i, j, k, x", "3 -2 2 1.5\n"},
    {"for i = 2147483646 to 2147483647\nprint i\nnext",                  "2147483646\n2147483647\n"},
    {"for i = &h7FFFFFFFFFFFFFFE to &h7FFFFFFFFFFFFFFF\nnext\nprint i, VarType(i)", "9223372036854775807 3\n"},
    {"for each s in [\"a\", \"b\"]\nprint s\nnext s",                   "a\nb\n"},
    {"for each s in []\nprint s\nnext\nprint \"none\"",                 "none\n"},
    {"a = [1, 2]\nfor each v in a\na = [9]\nprint v\nnext",              "1\n2\n"},
    {"c = TestZEK.NewCounter\nfor each x in [c, c]\nprint x.Add(2)\nnext", "2\n4\n"},
    {"if 1 < 2 then\nprint \"yes\"\nelse\nprint \"no\"\nend if",         "yes\n"},
    {"if 1 > 2 then\nprint \"yes\"\nelse\nprint \"no\"\nend if",         "no\n"},
    {"if 1 > 2 then print \"yes\" else print \"no\"",                    "no\n"},
    {"if false then print 1\nprint 2",                                    "2\n"},
    {"for i = 1 to 4\nif i == 2 or i == 4 then\nprint i\nend if\nnext",  "2\n4\n"},
    {"for i = 1 to 2\ntry TestZEK.Fail(\"x\")\nprint exception.ClassName\nnext", "NilObjectException\nNilObjectException\n"},
    {"n = 1\nfor i = 1 to 3\nTestZEK.Bump(n)\nnext\nprint n",           "4\n"},
};
// A loop that runs out leaves its variable one step past the bound: j goes 10, 6, 2 and stops at
// -2, while k, left by exit, stays 2. The rows at the largest Integer and Int64 guard the step
// itself: a wrapped variable would be below the bound again and the loop would not end. The Int64
// row therefore stops at the bound. A for each goes on over the array it started with, even after
// the body assigns a new one to a.
INSTANTIATE_TEST_SUITE_P(Blocks, EvaluatorPrints, testing::ValuesIn(kBlocks));

// The host language as a host program writes it: declared types, its operators, blocks,
// methods, exceptions and built-ins.
static const Printed kHostLanguage[] = {
    {"Dim i As Integer\nDim s As String\nDim b As Boolean\nDim d As Double\nDim c As CounterZEK\nprint i, s == \"\", b, d, c", "0 true false 0 nil\n"},
    {"Dim i As Integer = 2.9\nDim x As Int64 = 5\nDim a, b As Single\nprint i, VarType(x), VarType(a), VarType(b)", "2 3 4 4\n"},
    {"Dim m As MemoryBlock = \"hi\"\nprint m\nm = \"x\"\nprint m.Size",  "MemoryBlock(2 bytes: 6869)\n1\n"},
    {"print \"abc\" = \"ABC\", \"abc\" == \"ABC\", \"a\" <> \"A\", 1 = 1.0, nil = nil", "true false false true true\n"},
    {"x = 1 = 1\nprint x, 2 = 3",                                        "true false\n"},
    {"print 7 \\ 2, -7 \\ 2, 7 Mod 3, -7 Mod 3, 7 / 2, 2 * 3, 2.5 * 2, \"a\" & 1 & True", "3 -3 1 -1 3.5 6 5 a1True\n"},
    {"print 12 And 10, 12 Or 3, 5 Xor 1, Not 0, True Xor False, True Xor True", "8 15 4 -1 true false\n"},
    {"c = TestZEK.NewCounter\nd = c\nprint c Is d, c Is TestZEK.NewCounter, c IsA CounterZEK, nil IsA CounterZEK, c Is Nil", "true false true false false\n"},
    {"for i = 1 to 3\nif i = 1 then\nprint \"one\"\nelseif i = 2 then\nprint \"two\"\nelse\nprint \"many\"\nend if\nnext", "one\ntwo\nmany\n"},
    {"for each v in [1, 4, 12, 7]\nselect case v\ncase 1\nprint \"one\"\ncase 2 to 5\nprint \"few\"\ncase is >= 10\nprint \"many\"\ncase else\nprint \"other\"\nend select\nnext", "one\nfew\nmany\nother\n"},
    {"select case \"Yes\"\ncase \"no\", \"yes\"\nprint \"matched\"\nend select", "matched\n"},
    {"for i = 10 to 1 step -4\nprint i\nnext\nfor j = 3 downto 2\nprint j\nnext\nfor x = 0 to 1 step 0.5\nprint x\nnext", "10\n6\n2\n3\n2\n0\n0.5\n1\n"},
    {"i = 0\nwhile i < 3\ni = i + 1\nwend\nprint i",                     "3\n"},
    {"i = 0\ndo\ni = i + 1\nloop until i >= 2\nprint i\ni = 5\ndo while i < 3\ni = i + 1\nloop\nprint i\ndo\ni = i + 1\nloop while i < 3\nprint i", "2\n5\n6\n"},
    {"for i = 1 to 5\nif i = 2 then continue\nif i = 4 then exit\nprint i\nnext", "1\n3\n"},
    {"for i = 1 to 3\ndo\nexit for\nloop\nnext\nprint i",                "1\n"},
    {"for i = 1 to 2\nselect case i\ncase 1\nexit select\nprint \"no\"\nend select\nprint i\nnext", "1\n2\n"},
    {"i = 0\ndo\ni = i + 1\nif i < 3 then continue do\nexit do\nloop\nprint i", "3\n"},
    {"function F(n as integer) as integer\nif n <= 1 then return 1\nreturn n * F(n - 1)\nend function\nprint F(5)", "120\n"},
    {"sub B(byref n as integer, optional by as integer = 1)\nn = n + by\nend sub\nx = 1\nB(x)\nB x, 5\nprint x", "7\n"},
    {"function G() as string\nend function\nfunction H() as integer\nexit function\nend function\nprint G() = \"\", Len(G), H", "true 0 0\n"},
    {"total = 10\nsub Add(n as integer)\ntotal = total + n\nend sub\nAdd 5\nprint total", "15\n"},
    {"sub S(optional c as CounterZEK, optional t as string)\nprint c, t = \"\"\nend sub\nS", "nil true\n"},
    {"try\nTestZEK.Fail(\"boom\")\nprint \"not here\"\ncatch e as RuntimeException\nprint e.ClassName, e.Message\nfinally\nprint \"finally\"\nend try", "NilObjectException boom\nfinally\n"},
    {"try\nraise new RuntimeException(\"x\")\ncatch e as NilObjectException\nprint \"nil\"\ncatch\nprint \"any\"\nend try", "any\n"},
    {"try\nx = 1\ncatch\nprint \"no\"\nfinally\nprint \"always\"\nend try", "always\n"},
    {"try\ntry\nraise new RuntimeException(\"one\")\ncatch e\nraise new NilObjectException(\"two\")\ncatch n as NilObjectException\nprint \"not here\"\nfinally\nprint \"inner finally\"\nend try\ncatch o\nprint o.Message\nend try", "inner finally\ntwo\n"},
    {"function F() as integer\ntry\nreturn 1\nfinally\nprint \"cleanup\"\nend try\nreturn 2\nend function\nprint F()", "cleanup\n1\n"},
    {"e = new RuntimeException\ne.Message = \"why\"\ntry\nraise e\ncatch r\nprint r.Message, r Is e\nend try", "why true\n"},
    {"Dim a() As String\na.Append \"x\"\na.Add(\"y\")\na.Insert(0, \"w\")\na(1) = \"X\"\nprint a, a.IndexOf(\"Y\"), a.Count, UBound(a), a.Ubound", "[w, X, y] 2 3 2 2\n"},
    {"Dim n(2) As Integer\nn(2) = 5\nprint n\nDim k() As Integer = Array(3, 4)\nprint k(1)", "[0, 0, 5]\n4\n"},
    {"Dim a(1) As Integer\ntry a(5) = 1\nprint exception.ClassName\ntry x = a(-1)\nprint exception.ClassName", "OutOfBoundsException\nOutOfBoundsException\n"},
    {"d = {\"a\": 1, \"b\": 2}\nfor each k in d.Keys\nprint k, d.Value(k)\nnext\nprint d.Values", "a 1\nb 2\n[1, 2]\n"},
    {"Dim d As New Dictionary\nd.Value(\"k\") = \"v\"\nprint d.Count, d.HasKey(\"K\")", "1 true\n"},
    {"print Str(2.5), Str(-3), Str(true), CStr(7), Val(\"12abc\"), Val(\"&hFF\"), Val(\"x\"), Val(\" 2.5\")", "2.5 -3 True 7 12 255 0 2.5\n"},
    {"print Left(\"h\" + Chr(233) + \"llo\", 2) = \"h\" + Chr(233), Right(\"hello\", 3), Mid(\"hello\", 2), Mid(\"hello\", 2, 2), Left(\"ab\", 9), Right(\"ab\", 0) = \"\"", "true llo ello el ab true\n"},
    {"print InStr(\"Hello\", \"LL\"), InStr(3, \"abcabc\", \"a\"), InStr(\"abc\", \"z\"), Asc(Chr(233)), Asc(\"\"), Asc(\"A\")", "3 4 0 233 0 65\n"},
    {"MsgBox \"hi\"\nSystem.DebugLog(\"log\")\nMsgBox(\"a\" + \"b\")",     "hi\nlog\nab\n"},
    {"c = New CounterZEK\nprint c.Value, c IsA CounterZEK",           "0 true\n"},
    {"m = New MemoryBlock(4)\nprint m.Size",                           "4\n"},
    {"m = MemoryBlock(Chr(1) + Chr(2) + Chr(0) + Chr(127))\nprint m.UInt32Value(0), m.UInt16Value(1), m.Byte(0), m.LittleEndian", "2130706945 2 1 true\n"},
    {"m = MemoryBlock(Chr(233) + Chr(233))\nprint Hex(m), m.UInt32Value(0), m.Int32Value(0), m.Byte(1)", "C3A9C3A9 2848172483 -1446794813 169\n"},
    {"m = MemoryBlock(2)\ntry x = m.UInt32Value(0)\nprint exception.ClassName", "OutOfBoundsException\n"},
    {"f = SpecialFolder.Temporary.Child(\"a\").Child(\"b.txt\")\nprint f.Name, f.Parent.Name, f.NativePath = TempFolder + \"/a/b.txt\"", "b.txt a true\n"},
    {"x = 1 + _\n  2 ' continued\nprint x Rem done",                     "3\n"},
    {"Dim cs() As CounterZEK\nDim c As CounterZEK\nprint TestZEK.Count(cs), TestZEK.Count([c])", "0 1\n"},
    {"Dim b As MemoryBlock\nTestZEK.Fill(\"xy\", b)\nprint b.StringValue(0, b.Size)", "xy\n"},
};
// Integer division cuts toward zero and Mod takes the sign of its left side, so -7 gives -3 and
// -1. The byref row adds 1 and then 5 to x, ending at 7. The MemoryBlock rows read the lowest byte
// first: 01 02 00 7F is &h7F000201, 2130706945. Chr(233) is stored as the two bytes C3 A9, so two
// of them read as 2848172483 unsigned, or that less 4294967296 signed. A finally block runs before
// an outer catch and before a return takes effect, which the order of the printed lines proves.
INSTANTIATE_TEST_SUITE_P(HostLanguage, EvaluatorPrints, testing::ValuesIn(kHostLanguage));

// Declarations as a host program writes them: constructor arguments after As New, constants,
// statics, ReDim (which the array's other holders see), methods with ParamArray, Assigns, an
// array result and Exception clauses, conditional compilation and the & literals.
static const Printed kDeclarations[] = {
    {"Dim mb As New MemoryBlock(16)\nDim e As New RuntimeException(\"x\")\nDim d As New Dictionary()\nprint mb.Size, e.Message, d.Count", "16 x 0\n"},
    {"Dim a, b As New Dictionary\na.Value(1) = 2\nprint a.Count, b.Count, a Is b", "1 0 false\n"},
    {"Const k As Integer = 3\nConst name = \"n\"\nprint k * 2, name, VarType(k)",           "6 n 2\n"},
    {"Sub S()\n  Const inner As Double = 1.5\n  print inner\nEnd Sub\nS",                   "1.5\n"},
    {"Function Counter() As Integer\n  Static n As Integer\n  Static tag As String = \"t\"\n  n = n + 1\n  tag = tag + \"!\"\n  Return n\nEnd Function\nprint Counter, Counter, Counter", "1 2 3\n"},
    {"Sub A()\n  Static n As Integer = 10\n  n = n + 1\n  print n\nEnd Sub\nSub B()\n  Static n As Integer\n  print n\nEnd Sub\nA\nA\nB", "11\n12\n0\n"},
    {"Dim a() As Integer = Array(1, 2, 3)\nDim b() As Integer = a\nReDim a(4)\nprint a, b\nReDim a(0)\nprint b, UBound(a)", "[1, 2, 3, 0, 0] [1, 2, 3, 0, 0]\n[1] 0\n"},
    {"Dim s() As String\nReDim s(1)\ns(1) = \"x\"\nprint s(0) = \"\", s(1)\nReDim s(-1)\nprint s.Count",  "true x\n0\n"},
    {"Function Names() As String()\n  Dim n() As String = Array(\"x\", \"y\")\n  Return n\nEnd Function\nDim got() As String = Names\nprint Names(), got(1)", "[x, y] y\n"},
    {"Function Total(ParamArray v As Integer) As Integer\n  Dim s As Integer\n  For Each x As Integer In v\n    s = s + x\n  Next\n  Return s\nEnd Function\nprint Total(1, 2, 3), Total()", "6 0\n"},
    {"Sub Show(label As String, ParamArray items As String)\n  print label, items\nEnd Sub\nShow \"l\", \"a\", \"b\"", "l [a, b]\n"},
    {"Dim store As New Dictionary\nSub Setting(key As String, Assigns value As Integer)\n  store.Value(key) = value\nEnd Sub\nSetting(\"a\") = 7\nprint store.Value(\"a\")", "7\n"},
    {"Dim last As String\nSub Level(Assigns v As String)\n  last = v\nEnd Sub\nLevel = \"high\"\nprint last", "high\n"},
    {"Sub Fails()\n  Raise New NilObjectException(\"boom\")\n  print \"not here\"\nException err As OutOfBoundsException\n  print \"bounds\"\nException err As NilObjectException\n  print \"caught\", err.Message\nEnd Sub\nFails\nprint \"after\"", "caught boom\nafter\n"},
    {"Function F() As Integer\n  Dim a() As Integer\n  Return a(3)\nException\n  Return -1\nEnd Function\nprint F", "-1\n"},
    {"#If TargetMacOS Then\nprint \"mac\"\n#ElseIf TargetWin32\nprint \"win\"\n#Else\nprint \"other\"\n#EndIf\n#If TargetLinux Or Target64Bit Or Not DebugBuild Then\nprint \"no\"\n#Else\nprint \"32-bit debug\"\n#EndIf", "mac\n32-bit debug\n"},
    {"#Pragma DisableBackgroundTasks\nprint 2 ^ 10, -2 ^ 2, 2 ^ -1, &b101, &o17, &cFF8000, VarType(&c000000)", "1024 -4 0.5 5 15 &hFF8000 16\n"},
};
// As New with two names makes two objects, so filling a leaves b empty. A Static is initialized
// once and belongs to its method: A prints 11 and 12, and the n of B still starts at 0. Assigning
// an array shares it, which is why ReDim a(4) shows five elements through b as well; a bound of -1
// empties it. The power operator binds tighter than the sign, so -2 ^ 2 is -4. The #If row needs
// TargetMacOS and DebugBuild true, and TargetLinux and Target64Bit false, whatever machine runs
// the tests.
INSTANTIATE_TEST_SUITE_P(Declarations, EvaluatorPrints, testing::ValuesIn(kDeclarations));

// The host's string built-ins and the newer members of a String.
static const Printed kStrings[] = {
    {"print Trim(\"  a b \" + Chr(9)) + \"|\", LTrim(\"  x \") + \"|\", RTrim(\" x  \") + \"|\"",  "a b| x |  x|\n"},
    {"print Replace(\"Hello hello\", \"HELLO\", \"bye\"), ReplaceAll(\"Hello hello\", \"hello\", \"bye\"), Replace(\"ab\", \"\", \"x\")", "bye hello bye bye ab\n"},
    {"p = Split(\"a,b,,c\", \",\")\nprint p, UBound(p), Split(\"\"), Split(\"x y\"), Split(\"h\" + Chr(233), \"\").Count", "[a, b, , c] 3 [] [x, y] 2\n"},
    {"print Join(Split(\"a b c\"), \"-\"), Join(Array(\"x\")), NthField(\"a,b,c\", \",\", 2), NthField(\"a,b\", \",\", 5) = \"\", CountFields(\"a,b,c\", \",\"), CountFields(\"\", \",\")", "a-b-c x b true 3 0\n"},
    {"print Uppercase(\"abc\"), Lowercase(\"ABC\"), Titlecase(\"hello wORLD it's\")", "ABC abc Hello World It's\n"},
    {"print StrComp(\"a\", \"B\"), StrComp(\"a\", \"B\", 0), StrComp(\"x\", \"X\"), StrComp(\"b\", \"a\", 1)", "-1 1 0 1\n"},
    {"print LenB(\"h\" + Chr(233)), LeftB(\"abc\", 2), MidB(\"abcdef\", 2, 3), MidB(\"ab\", 5) = \"\", RightB(\"abc\", 1), InStrB(\"aBc\", \"B\"), InStrB(\"abc\", \"B\"), InStrB(2, \"abab\", \"a\")", "3 ab bcd true c 2 0 3\n"},
    {"print AscB(ChrB(200)), AscB(Chr(233)), EndOfLine = Chr(10), EndOfLine.Windows = Chr(13) + Chr(10), EndOfLine.Macintosh = Chr(13)", "200 195 true true true\n"},
    {"print Format(1234.5, \"#,###.00\"), Format(0.256, \"0.0%\"), Format(-3, \"#\"), Format(5, \"000\"), Format(3.14159, \"#.##\"), Format(-2, \"#;(#)\"), Format(7, \"+0\")", "1,234.50 25.6% -3 005 3.14 (2) +7\n"},
    {"s = ConvertEncoding(\"caf\" + Chr(233), Encodings.MacRoman)\nprint LenB(s), AscB(MidB(s, 4, 1)), ConvertEncoding(s, Encodings.UTF8) = \"caf\" + Chr(233)", "4 142 true\n"},
    {"s = DefineEncoding(ChrB(65) + ChrB(66), Encodings.ASCII)\nprint s, LenB(ConvertEncoding(\"ab\", Encodings.UTF16))", "AB 4\n"},
    {"try s = ConvertEncoding(Chr(233), Encodings.ASCII)\nprint exception.ClassName", "UnsupportedOperationException\n"},
    {"Dim s As String = \"Hello World\"\nprint s.Length, s.Left(3), s.Right(3), s.Middle(6), s.Middle(0, 2), s.IndexOf(\"WORLD\"), s.IndexOf(7, \"o\"), s.IndexOf(\"z\")", "11 Hel rld World He 6 7 -1\n"},
    {"s = \" Hi there \"\nprint s.Trim + \"|\", s.TrimLeft + \"|\", s.Uppercase, s.Lowercase, s.ToText = s, s.Trim.Split(\" \"), \"a,b\".CountFields(\",\"), \"abc\".Replace(\"B\", \"x\")", "Hi there| Hi there |  HI THERE   hi there  true [Hi, there] 2 axc\n"},
};
// The built-in functions count positions from 1 and return 0 when nothing is found, while the
// String members count from 0 and return -1: IndexOf("WORLD") is 6 in "Hello World", and a search
// from 7 finds the "o" at 7 itself. InStrB compares bytes, so "B" is not found in "abc", whereas
// InStr ignores case. The MacRoman row shows one accented letter as the single byte 142, making 4
// bytes in all, and the conversion back gives an equal string. A percent sign in a format
// multiplies by 100, turning 0.256 into 25.6%.
INSTANTIATE_TEST_SUITE_P(Strings, EvaluatorPrints, testing::ValuesIn(kStrings));

// Numbers as the host computes them: its built-ins, the whole-number types wrapping at their
// width, Integer at 32 bits, division by zero, and the order of strings.
static const Printed kNumbers[] = {
    {"print Abs(-3), Abs(-2.5), Abs(-2147483647 - 1), Round(2.5), Round(-2.5), Floor(2.7), Ceil(2.1), Sqrt(16)", "3 2.5 -2147483648 3 -3 2 3 4\n"},
    {"print Max(1, 5, 3), Min(2.5, 1), VarType(Max(1, 2)), VarType(Max(1, 2.5)), 2 ^ 0.5, CDbl(\"2.5\") + 1, CDbl(3)", "5 1 2 5 1.4142135623731 3.5 3\n"},
    {"print CType(3.7, Integer), CType(5, Double) / 2, CType(nil, Dictionary) Is Nil, Ticks >= 0, Microseconds >= 0", "3 2.5 true true true\n"},
    {"try x = CType(5, Dictionary)\nprint exception.ClassName\nd = CType(New Dictionary, Dictionary)\nprint d.Count", "IllegalCastException\n0\n"},
    {"Dim u As UInt32 = -1\nDim b As Int8 = 200\nDim w As UInt16 = 65537\nDim s As Int16 = 32768\nDim y As UInt8 = 256 + 7\nprint u, b, w, s, y", "4294967295 -56 1 -32768 7\n"},
    {"Dim i As Integer = 2147483647\ni = i + 1\nDim big As Int64 = 2147483647\nbig = big + 1\nprint i, big, 65536 * 65536, -(-2147483647 - 1)", "-2147483648 2147483648 0 -2147483648\n"},
    {"try x = 1 \\ 0\nprint exception.ClassName\ntry x = 5 Mod 0\nprint exception IsA DivisionByZeroException\nprint 1 / 0, -1 / 0, (0 / 0) = (0 / 0)", "DivisionByZeroException\ntrue\ninf -inf false\n"},
    {"print \"a\" < \"B\", \"B\" > \"a\", \"abc\" <= \"ABC\", \"a\" == \"A\"\nselect case \"m\"\ncase \"A\" to \"Z\"\nprint \"letter\"\nend select", "true true true false\nletter\n"},
    {"try\nDim n As Integer = \"x\"\ncatch e As TypeMismatchException\nprint e.ClassName, e.Message\nend try", "TypeMismatchException cannot assign String to n, declared as Integer\n"},
};
// A value assigned to a narrower whole-number type keeps only the bits that fit: 200 in Int8 is
// 200 - 256 = -56, 65537 in UInt16 is 1 and 263 in UInt8 is 7. In the same way 65536 * 65536
// leaves 0 in 32 bits, and the smallest Integer is its own negative and its own Abs. Round moves
// halves away from zero. Whole-number division by zero raises an exception, but / yields inf or a
// value that is not equal to itself.
INSTANTIATE_TEST_SUITE_P(Numbers, EvaluatorPrints, testing::ValuesIn(kNumbers));

// MemoryBlock writes, Strings and MemoryBlocks converted both ways, Variants and their members,
// casts, exceptions' members, arrays' Sort, Remove, Pop and IndexOf.
static const Printed kHostObjects[] = {
    {"Dim mb As New MemoryBlock(8)\nmb.Byte(0) = 65\nmb.UInt16Value(1) = &h4342\nmb.UInt32Value(4) = -1\nprint Hex(mb), mb.UInt32Value(4), mb.Int32Value(4)", "41424300FFFFFFFF 4294967295 -1\n"},
    {"Dim mb As New MemoryBlock(4)\nmb.StringValue(0, 3) = \"xyz!\"\nmb.Size = 6\nprint mb.Size, mb.StringValue(0, 3), Hex(mb)\nmb.Size = 2\nprint Hex(mb)", "6 xyz 78797A000000\n7879\n"},
    {"Dim mb As New MemoryBlock(8)\nmb.CString(0) = \"hi\"\nmb.PString(3) = \"ab\"\nprint Hex(mb)\nmb.Int64Value(0) = 1\nmb.LittleEndian = True\nprint Hex(mb)", "6869000261620000\n0100000000000000\n"},
    {"Dim mb As New MemoryBlock(8)\nmb.DoubleValue(0) = 1.5\nprint Hex(mb), mb.DoubleValue(0)\nmb.Int64Value(0) = -2\nprint mb.Int64Value(0), mb.Int16Value(0), mb.Int8Value(7)", "000000000000F83F 1.5\n-2 -2 -1\n"},
    {"Dim mb As New MemoryBlock(8)\nmb.CString(1) = \"hi\"\nmb.PString(4) = \"abc\"\nprint mb.CString(1), mb.PString(4), mb.CString(3) = \"\", mb.CString(7)\ntry x = mb.PString(7)\nprint exception.ClassName", "hi abc true c\nOutOfBoundsException\n"},
    {"Dim mb As New MemoryBlock(2)\ntry mb.Byte(2) = 1\nprint exception.ClassName\ntry mb.LittleEndian = False\nprint exception.ClassName", "OutOfBoundsException\nUnsupportedOperationException\n"},
    {"Dim mb As MemoryBlock = \"bytes\"\nDim s As String = mb\nprint s, LenB(s)\nmb = s + \"!\"\nprint mb.Size", "bytes 5\n6\n"},
    {"Dim v As Variant = 5\nDim s As String = v\nDim d As Double = v\nDim b As Boolean = v\nprint s, d, b", "5 5 true\n"},
    {"Dim v As Variant = \"12\"\nDim n As Integer\nn = v\nprint n + 1, v.IntegerValue, v.DoubleValue, v.BooleanValue, v.StringValue", "13 12 12 false 12\n"},
    {"Dim v As Variant = 2.5\nDim e As Variant\nprint v.Type, v.IsArray, v.IsNull, e.IsNull, VarType(e), Array(1).IsArray", "5 false false true 0 true\n"},
    {"Dim v As Variant = New Dictionary\nDim d As Dictionary = Dictionary(v)\nprint d.Count, d Is v, Dictionary(Nil) Is Nil", "0 true true\n"},
    {"Dim v As Variant = New RuntimeException\ntry d = Dictionary(v)\nprint exception.ClassName, exception.Message", "IllegalCastException RuntimeException object is not a Dictionary\n"},
    {"try\nraise new NilObjectException(\"gone\")\ncatch e As RuntimeException\nprint e.ErrorNumber, e.Reason, e.Message, UBound(e.Stack), e IsA NilObjectException\nend try", "0 gone gone -1 true\n"},
    {"for each c in Array(\"TypeMismatchException\", \"UnsupportedOperationException\", \"IllegalCastException\", \"KeyNotFoundException\", \"OutOfBoundsException\", \"NilObjectException\")\nnext\ne = new IllegalCastException(\"x\")\nprint e IsA RuntimeException, new KeyNotFoundException IsA RuntimeException", "true true\n"},
    {"Dim a() As String = Array(\"b\", \"C\", \"a\")\na.Sort\nprint a, a.IndexOf(\"c\"), a.IndexOf(\"a\", 1)\na.Remove(0)\nprint a, a.Pop, a", "[a, b, C] 2 -1\n[b, C] C [b]\n"},
    {"Dim n() As Double = Array(3.5, -1.0, 2.0)\nn.Sort\nprint n\nDim e() As Integer\ntry x = e.Pop\nprint exception.ClassName\ntry e.Remove(0)\nprint exception.ClassName", "[-1, 2, 3.5]\nOutOfBoundsException\nOutOfBoundsException\n"},
};
// CString writes a zero byte after its text and PString a length byte before it, hence 686900
// followed by 026162. In the row that reads them back, the byte at 7 is the letter c: CString
// stops at the end of the block, but PString takes it as a length of 99 and raises
// OutOfBoundsException. Sort orders strings without regard to case. In "print a, a.Pop, a" an item
// becomes text before the next one is evaluated, so the first a still shows the element that Pop
// removes.
INSTANTIATE_TEST_SUITE_P(HostObjects, EvaluatorPrints, testing::ValuesIn(kHostObjects));

// A script that has to be stopped, paired with a text to look for. InstanceMembersNeedAnObject
// uses the same pair for errors of another type. Only a part is compared, so wording around it can
// change without touching the row; it should still be specific enough not to match a different
// error.
struct Fault {
  const char *script;
  const char *message;  // a part of the message
};

// A second suite is needed because the rows have another type and another test body: gtest runs
// the bodies of a suite over its instantiated tables, so adding these rows to EvaluatorPrints
// would not work.
class EvaluatorRejects : public Evaluator, public testing::WithParamInterface<Fault> {};

TEST_P(EvaluatorRejects, WithAClearMessage) {
  // The texts of a ScriptError and of an uncaught host exception both arrive here as one string,
  // so a row can describe either kind.
  std::string message = fault(GetParam().script);
  // The message received is printed next to the script, since a failed search alone would not show
  // whether the script ran through, leaving an empty message, or stopped for a different reason.
  EXPECT_NE(message.find(GetParam().message), std::string::npos) << GetParam().script << "\n" << message;
}

// Some scripts appear several times because a row checks just one part of a message. The three
// Same rows together require that the error says "ambiguous" and lists both declarations, so that
// the reader sees which ones compete. Count([]) is repeated for the same reason: an empty literal
// has no element type to choose an overload by, while Sum([]) works because it has a single
// declaration.
static const Fault kFaults[] = {
    {"print TestZEK.Same(1)",        "Same(a as integer) as integer"},
    {"print TestZEK.Same(1)",        "Same(b as int32) as integer"},
    {"print TestZEK.Same(1)",        "ambiguous"},
    {"print TestZEK.Twice(1, 2)",    "no declaration of TestZEK.Twice"},
    {"print TestZEK.Twice(nil)",     "Twice(x as integer) as integer"},
    {"TestZEK.Bump(5)",              "no declaration of TestZEK.Bump"},
    {"print TestZEK.Nope",           "TestZEK has no member Nope"},
    {"print nothing",                "unknown name nothing"},
    {"print Nowhere.Member",         "unknown name Nowhere"},
    {"print 1 + true",               "cannot apply +"},
    {"print 1 < true",               "cannot compare"},
    {"print not \"x\"",             "not needs a boolean"},
    {"TestZEK.Count = 3",            "read-only"},
    {"TestZEK.Twice = 3",            "cannot be assigned"},
    {"print Date(2001, 1)",          "date takes 3 to 6 arguments"},
    {"print Date(2001, 1, \"x\")",   "Date needs Integer as argument 3"},
    {"print NoSuchFunction(1)",      "unknown function NoSuchFunction"},
    {"print UBound(1)",              "UBound needs an array"},
    {"x = 1\nprint x(0)",            "is not an array"},
    {"print 1 as CounterZEK",        "cannot use"},
    {"print TestZEK.Count([])",      "Count(items() as string) as integer"},
    {"print TestZEK.Count([])",      "ambiguous"},
    {"print TestZEK.Sum([\"a\"])",   "Sum(values() as integer) as integer"},
    {"print TestZEK.Count([1, \"a\"])", "no declaration of TestZEK.Count"},
    {"print TestZEK.Count([TestZEK.NewCounter, 1])", "no declaration of TestZEK.Count"},
    {"print TestZEK.Greet(nobody)",  "unknown name nobody"},
    {"print [1, \"a\"]",             "of one kind"},
    {"print 1 + \"a\"",              "cannot apply +"},
    {"print 3000000000.5 as Integer", "out of range"},
    {"x = 0.0 - 20000000000000000000.0\nprint x as Int64", "out of range"},
    {"print \"12\" as Integer",      "cannot use"},
    {"print 99999999999999999999.5 as Color", "out of range"},
    {"print 99999999999999999999.5 as Integer", "out of range"},
    {"print 1000000000000000000000000000000000000000.0 as Single", "out of range"},
    {"for i = 1 to 2 step 0\nnext",  "for needs a step other than 0"},
    {"for i = 1 to \"x\"\nnext",     "for needs numbers, not String"},
    {"for each x in 5\nnext",        "for each needs an array, not Integer"},
    {"for each x in {}\nnext",       "for each needs an array"},
    {"if 1 then print 1",            "if needs a boolean"},
    {"for Hex = 1 to 2\nnext",       "cannot assign to Hex"},
    {"Dim x As Integer = \"a\"",       "TypeMismatchException: cannot assign String to x, declared as Integer"},
    {"Dim x As Nowhere",               "unknown type Nowhere"},
    {"Dim c As CounterZEK = 5",        "cannot assign Integer 5 to c, declared as CounterZEK"},
    {"Dim s As String\ns = 1",         "cannot assign Integer 1 to s, declared as String"},
    {"Dim b As Boolean = 1",           "declared as Boolean"},
    {"Dim Len As Integer",             "cannot declare Len"},
    {"sub S()\nDim hidden As Integer = 1\nend sub\nS\nprint hidden", "unknown name hidden"},
    {"if true then\nDim inner As Integer\nend if\nprint inner", "unknown name inner"},
    {"for i as integer = 1 to 2\nnext\nprint i", "unknown name i"},
    {"function F(n as integer) as integer\nreturn F(n)\nend function\nprint F(1)", "nested more than 400 levels deep"},
    {"exit for",                       "outside the block or method it leaves"},
    {"return 1",                       "outside the block or method it leaves"},
    {"sub S()\nexit for\nend sub\nS",   "exit for outside its block"},
    {"raise 5",                        "raise needs an exception, not Integer 5"},
    {"sub S(a as integer)\nend sub\nS", "S needs its parameter a"},
    {"sub S()\nend sub\nS(1)",          "S takes 0 arguments, not 1"},
    {"sub S(byref a as integer)\nend sub\nS(1)", "the byref parameter a of S needs a variable"},
    {"function F() as integer\nreturn \"x\"\nend function\nprint F", "the result of F"},
    {"print \"a\" + 1",                "join a number to a string with Str(n) or &"},
    {"MsgBox 5",                       "MsgBox needs a String, not Integer 5"},
    {"x = Left(\"a\")",                "left takes 2 arguments, not 1"},
    {"print Mid(\"abc\", 0)",          "Mid needs a start of 1 or more"},
    {"print Str(nil)",                 "Str needs a number"},
    {"Dim a(1) As Integer\na(0) = \"x\"", "cannot store String in the array a"},
    {"y = 5\ny(0) = 1",                "y is not an array"},
    {"nothing(0) = 1",                 "nothing is no array variable"},
    {"print 1 is 2",                   "is compares objects"},
    {"print nil isa Nowhere",          "unknown class Nowhere"},
    {"x = new Nowhere",                "unknown class Nowhere"},
    {"x = new CounterZEK(1)",          "CounterZEK takes no constructor arguments"},
    {"try\nraise new RuntimeException(\"x\")\ncatch e as Nowhere\nend try", "unknown exception class Nowhere"},
    {"while 1\nwend",                  "while needs a boolean"},
    {"do until 1\nloop",               "until needs a boolean"},
    {"if false then\nelseif 2 then\nend if", "elseif needs a boolean"},
    {"Dim n(\"x\") As Integer",        "an array bound needs an integer"},
    {"print 1 and true",               "cannot apply and to Integer 1 and Boolean"},
    {"Const k = 1\nk = 2",                          "cannot assign to k, a constant"},
    {"print Trim(5)",                                  "Trim needs a String as argument 1, not Integer 5"},
    {"print NthField(\"a\", \",\", \"x\")",            "NthField needs a number as argument 3"},
    {"print Join(5)",                                  "Join needs an array of strings"},
    {"print ChrB(300)",                                "ChrB needs a byte from 0 to 255"},
    {"print ConvertEncoding(\"a\", 12345)",            "ConvertEncoding needs one of the Encodings"},
    {"print Abs(\"x\")",                               "Abs needs a number as argument 1"},
    {"print 2 ^ \"x\"",                                "cannot apply ^"},
    {"print 5.Length",                                 "has no member Length"},
    {"a = [TestZEK.NewCounter]\na.Sort",               "Sort needs an array of numbers or strings"},
    {"m = MemoryBlock(2)\nm.PString(0) = 5",           "PString needs a String"},
    {"m = MemoryBlock(2)\nm.Size = -1",                "Size needs an Integer of 0 or more"},
    {"Const k = 1\nn = 0\nfor k = 1 to 2\nnext",     "cannot assign to k, a constant"},
    {"Dim n As Integer\nReDim n(2)",                   "cannot redim n: it holds Integer 0, not an array"},
    {"ReDim nothing(2)",                               "cannot redim nothing: it is not declared"},
    {"Dim a() As Integer\nReDim a(-2)",                "an array bound of -2 is out of range"},
    {"Function F() As Integer()\n  Return 5\nEnd Function\nx = F", "the result of F"},
    {"Sub Setting(Assigns v As Integer)\nEnd Sub\nSetting",  "Setting takes its parameter v from an assignment"},
    {"Function F(ParamArray v As Integer) As Integer\nEnd Function\nx = F(1, \"a\")", "cannot be an array of Integer"},
};
// Floating-point casts are refused outside the target's range, 3000000000.5 being above the
// Integer maximum of 2147483647, although whole numbers wrap in the same cast. The two read-only
// rows differ on purpose: Count is a property registered without a setter, Twice a method without
// one, and they get different messages. Several rows protect scope: a variable declared in a
// method, a block or a typed for is unknown after it. The method that calls itself forever has to
// end in a message at 400 levels.
INSTANTIATE_TEST_SUITE_P(Faults, EvaluatorRejects, testing::ValuesIn(kFaults));

// A class name where an object belongs: its members are refused before their functions run,
// which would take the first argument for the object. The class's constants stay readable.
TEST_F(Evaluator, InstanceMembersNeedAnObject) {
  // The Fault rows serve here as plain pairs, outside the parameterized suite, because these
  // refusals come as host::CallError and not through fault(). They cover a method, a property
  // read, a property write and an assignable method, on the plug-in's class and on the host's own
  // Dictionary. If Add(1) did run, counterValue would take the 1 for an address and touch memory
  // 24 bytes beyond it.
  const Fault uses[] = {
      {"print CounterZEK.Add(1)",      "\"Add(n as integer) as integer\" is an instance member"},
      {"print CounterZEK.Value",       "property Value is an instance member"},
      {"CounterZEK.Value = 3",         "property Value is an instance member"},
      {"CounterZEK.Scaled(2) = 8",     "\"Scaled(f as integer) as integer\" is an instance member"},
      {"print Dictionary.Count",       "is an instance member"},
      {"Dictionary.Value(\"k\") = 1",  "is an instance member"},
  };
  // The uses share one interpreter, so a refused statement must also leave it fit to run the next
  // one.
  for (const Fault &use : uses) {
    try {
      run(use.script);
      // Reached only when the script was not refused. ADD_FAILURE does not leave the test, so the
      // remaining uses are still tried and one run shows which of them slipped through.
      ADD_FAILURE() << "ran: " << use.script;
    } catch (const host::CallError &error) {
      EXPECT_NE(std::string(error.what()).find(use.message), std::string::npos) << use.script << "\n" << error.what();
    }
  }
  // The constant is read after the refusals, in the same interpreter. It needs no instance because
  // its value comes from the declaration "Limit = 10" in the class record.
  EXPECT_EQ(run("print CounterZEK.Limit"), "10\n");
}

// A value nested deeper than literals can be written (arrays of arrays made in a loop)
// prints its outer levels and "..." for the rest, and is freed without deep recursion.
TEST_F(Evaluator, DeeplyNestedValuesPrintTheirOuterLevels) {
  // Each pass wraps the previous array in a new one, so the value ends up 100001 arrays deep while
  // the script text itself has hardly any nesting. The value stays in a until the fixture clears
  // the variables, so trouble with freeing it would show up only after the comparison below.
  std::string printed = run("a = []\nfor i = 1 to 100000\n  a = [a]\nnext\nprint a");
  // The closing brackets must match the opening ones in number although the middle is left out;
  // with a limit of 3 the line would be "[[[...]]]". Building the text from kMaxNesting keeps the
  // test right when the limit changes.
  EXPECT_EQ(printed, std::string(kMaxNesting, '[') + "..." + std::string(kMaxNesting, ']') + "\n");
}

// The interpreter tells which line it ran last, inside blocks too, and stops after the
// number of statements and loop passes it was allowed.
TEST_F(Evaluator, KnowsItsLineAndItsLimit) {
  EXPECT_NE(fault("for i = 1 to 2\n  x = i\n  print nothing\nnext"), "");
  // The line number outlives the exception, which lets a caller say where a script stopped. Had
  // the interpreter reported the enclosing block, this would be 1.
  EXPECT_EQ(interpreter_->line(), 3);
  // The loop below has an empty body, so only counting the passes themselves can reach a limit of
  // 10; with statements alone counted it would go round a billion times.
  interpreter_->setStatementLimit(10);
  EXPECT_NE(fault("for i = 1 to 1000000000\nnext").find("the script ran more than 10 statements"), std::string::npos);
  // A limit of 0 means no limit. The 20 passes that follow exceed the earlier 10, so they would
  // stop if the old limit or its count were still in force, and i ends one past the bound at 21.
  interpreter_->setStatementLimit(0);
  EXPECT_EQ(run("for i = 1 to 20\nnext\nprint i"), "21\n");
}

TEST_F(Evaluator, ExpectPassesOnTruthAndEquality) {
  // One script covers a bare truth value, == and <>. An expect that does not hold throws and ends
  // the script there, so an empty result means that the four lines were reached and held.
  EXPECT_EQ(fault("expect true\nexpect 1 + 1 == 2\nexpect 1 <> 2\nexpect TestZEK.Twice(2) == 4"), "");
}

TEST_F(Evaluator, FailedExpectShowsBothSides) {
  // The message has to be inspected, which EXPECT_THROW does not offer, hence the explicit try.
  // FAIL() is reached only if the expect passes, and it leaves the test at once.
  try {
    run("x = 3\nexpect x + 1 == TestZEK.Twice(1)");
    FAIL();
  } catch (const ExpectFailure &failure) {
    std::string message = failure.what();
    // The message shows the computed sides, not their source text: x + 1 is 3 + 1 = 4, and
    // Twice(1) is 2. The two spaces after "left:" line the value up with the one after "right:"
    // and are part of the text searched for.
    EXPECT_NE(message.find("left:  4"), std::string::npos) << message;
    EXPECT_NE(message.find("right: 2"), std::string::npos) << message;
  }
  // The comparisons > and <> have to fail in the same way as ==. Only the exception type is
  // checked here, not how the sides are shown.
  EXPECT_THROW(run("expect 1 > 2"), ExpectFailure);
  EXPECT_THROW(run("expect 1 <> 1"), ExpectFailure);
}

TEST_F(Evaluator, ExpectNeedsABoolean) {
  // A number is not taken as a truth value, so "expect 1" is an error in the script and not a
  // passing check. This keeps a forgotten comparison from going unnoticed.
  EXPECT_NE(fault("expect 1").find("expect needs a boolean"), std::string::npos);
}

// An ambiguous or failed call leaves the byref variable as it was.
TEST_F(Evaluator, FailedCallChangesNoVariable) {
  // The variable is set by a run of its own, so that it exists before the failing call and can be
  // read after it; the three steps share the fixture's interpreter.
  run("n = 2");
  // Bump declares one parameter, so two arguments match no declaration and the function must not
  // run. A call that went through would add 1 to n, and the print below would give 3 or more
  // instead of 2.
  EXPECT_NE(fault("TestZEK.Bump(n, n)"), "");
  EXPECT_EQ(run("print n"), "2\n");
}

TEST_F(Evaluator, ByrefCreatesAMissingVariable) {
  // The name fresh has no value yet. A plain argument with an unknown name is an error, as the
  // Greet(nobody) row shows, but a byref argument is a place to store into, so the call creates
  // the variable.
  run("TestZEK.Bump(fresh)");
  // The lookup in capitals checks that variable() ignores case as scripts do. It returns null for
  // a missing name, so this must be an ASSERT: the next line dereferences the pointer.
  ASSERT_NE(interpreter_->variable("FRESH"), nullptr);
  // The new variable takes its type from the byref parameter, declared as integer.
  EXPECT_EQ(interpreter_->variable("fresh")->kind(), host::Kind::Integer);
}

TEST_F(Evaluator, ExceptionOutsideTryEndsTheStatement) {
  try {
    // With no try in the script, the raised exception has to travel out of the interpreter as a
    // C++ HostException that still carries the host's object.
    run("x = TestZEK.Fail(\"not caught\")");
    FAIL();
  } catch (const HostException &raised) {
    EXPECT_EQ(className(raised.exception()), "NilObjectException");
    EXPECT_EQ(exceptionMessage(raised.exception()), "not caught");
  }
  // fail() raises and then returns 0 like any other function. That 0 must not be stored, so x must
  // not exist at all; a null pointer here means no variable, which differs from a variable holding
  // nil.
  EXPECT_EQ(interpreter_->variable("x"), nullptr);
  // The same route holds for an exception that does not come from plug-in code: reading a member
  // of nil raises one too.
  EXPECT_THROW(run("n = nil\nprint n.Size"), HostException);
}

TEST_F(Evaluator, TryWithoutAnExceptionSetsNil) {
  // Here exception starts as an ordinary variable holding 5. Starting from a value other than nil
  // proves that a successful try writes nil over it, and does not merely leave it alone.
  run("exception = 5\ntry x = TestZEK.Twice(1)");
  // The variable must still exist and hold nil, so the pointer is checked before it is followed; a
  // try that removed the variable would stop the test here.
  ASSERT_NE(interpreter_->variable("exception"), nullptr);
  EXPECT_TRUE(interpreter_->variable("exception")->isNil());
  // The statement under try takes effect as usual when nothing is raised: Twice(1) returns 2 and x
  // keeps it for the next run.
  EXPECT_EQ(run("print x"), "2\n");
}

}  // namespace
}  // namespace kchost
