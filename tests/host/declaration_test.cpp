// The declaration parser: member declarations, constants, errors, and declaration matching.

#include <gtest/gtest.h>

#include "host/Declaration.h"

namespace {

using host::parseConstant;
using host::parseDeclaration;

// Feeds declaration texts to the host's parser and checks the parsed fields, the text rebuilt from
// them, and the error message when a text is bad. Most checks are tables: a row type, a fixture
// parameterised on it, and one body that runs once per row. Matching comes last, through
// sameDeclaration on raw texts and signatureKey on parsed ones, and both must give the answer
// stated in the same row.
struct DeclarationCase {
  const char *text;
  const char *canonical;     // Declaration::text() of the parse
  bool hasParameterList;
  const char *parameterKinds;  // per parameter: 'v' by value, 'r' byref, 'a' array
  const char *result;        // TypeName::text() of the result
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it, a failing row would be printed as raw bytes.
void PrintTo(const DeclarationCase &c, std::ostream *os) { *os << c.text; }

// The rebuilt text drops spare spaces and byval, writes as and byref in lower case, and keeps
// names and types as typed. A member with no list is told apart from one with an empty list:
// LockAll has hasParameterList false, Lock() has it true, and both have no parameters.
const DeclarationCase kDeclarations[] = {
    {"Version as integer",                     "Version as integer",                      false, "",   "integer"},
    {"LockAll",                                "LockAll",                                 false, "",   ""},
    {"Lock()",                                 "Lock()",                                  true,  "",   ""},
    {"FindGenericItem(serviceName as string, accountName as string) as KeychainItemZEK",
     "FindGenericItem(serviceName as string, accountName as string) as KeychainItemZEK", true, "vv", "KeychainItemZEK"},
    {"FindGenericPassword(kc as KeychainZEK, service as string, account as string, byref password as memoryblock) as KeychainItemZEK",
     "FindGenericPassword(kc as KeychainZEK, service as string, account as string, byref password as memoryblock) as KeychainItemZEK",
     true, "vvvr", "KeychainItemZEK"},
    {"SearchCreateFromAttributes(list() as KeychainZEK, itemClass as integer, AttributeKeys() as string) as KeychainSearchZEK",
     "SearchCreateFromAttributes(list() as KeychainZEK, itemClass as integer, AttributeKeys() as string) as KeychainSearchZEK",
     true, "ava", "KeychainSearchZEK"},
    {"AllItems(kc as KeychainZEK) as KeychainItemZEK()", "AllItems(kc as KeychainZEK) as KeychainItemZEK()", true, "v", "KeychainItemZEK()"},
    {"  AddItem ( query As Dictionary ,ByRef result AS variant )  As Integer ",
     "AddItem(query as Dictionary, byref result as variant) as Integer", true, "vr", "Integer"},
    {"Open(byval f as folderitem) as KeychainZEK", "Open(f as folderitem) as KeychainZEK", true, "v", "KeychainZEK"},
    {"LenB( s as string ) as integer",         "LenB(s as string) as integer",            true,  "v",  "integer"},
};

class DeclarationParsing : public testing::TestWithParam<DeclarationCase> {};

TEST_P(DeclarationParsing, GivesTheSignature) {
  const DeclarationCase &c = GetParam();
  host::Declaration d = parseDeclaration(c.text);
  EXPECT_EQ(d.text(), c.canonical);
  EXPECT_EQ(d.hasParameterList, c.hasParameterList);
  std::string kinds;
  // byRef is tested first, so a by-reference array would count as 'r'. For list(), itemClass and
  // AttributeKeys() the loop builds "ava".
  for (const host::Parameter &p : d.parameters) kinds += p.byRef ? 'r' : p.type.array ? 'a' : 'v';
  EXPECT_EQ(kinds, c.parameterKinds);
  // A member without a result has an empty type text, not a missing one.
  EXPECT_EQ(d.result.text(), c.result);
}

INSTANTIATE_TEST_SUITE_P(Declarations, DeclarationParsing, testing::ValuesIn(kDeclarations));

// A plain TEST can share this suite name because the table's runs are registered under the prefix
// Declarations/.
TEST(DeclarationParsing, KeepsNamesAndTypesAsWritten) {
  host::Declaration d = parseDeclaration("AttributeData(attributeName as String) as MemoryBlock");
  EXPECT_EQ(d.name, "AttributeData");
  // Must stop the test here, since the next lines index the first parameter.
  ASSERT_EQ(d.parameters.size(), 1u);
  EXPECT_EQ(d.parameters[0].name, "attributeName");
  EXPECT_EQ(d.parameters[0].type.name, "String");
  EXPECT_EQ(d.result.name, "MemoryBlock");
}

struct BadCase {
  const char *text;
  const char *messagePart;
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

// Each row stops the parser at a different point, and the expected part names what it wanted
// there. A token that is in the way is quoted in the message, while running out of text reads as
// "the end". A trailing comma is an error: it promises another parameter.
const BadCase kBadDeclarations[] = {
    {"",                              "expected a member name but found the end"},
    {"Open(f folderitem)",            "expected 'as' and a type after parameter f"},
    {"Open(f as folderitem",          "expected ')'"},
    {"Open(f as) as integer",         "expected a type name but found \")\""},
    {"Open(f as integer,) as integer", "expected a parameter name"},
    {"Version as integer extra",      "expected the end of the declaration but found \"extra\""},
    {"Version as",                    "expected a type name but found the end"},
    {"Size as integer; x",            "unexpected character ';'"},
};

class BadDeclaration : public testing::TestWithParam<BadCase> {};

TEST_P(BadDeclaration, IsRejectedWithWhereItStops) {
  // Caught by hand because EXPECT_THROW would show only that some DeclarationError came, not where
  // the parser stopped.
  try {
    parseDeclaration(GetParam().text);
    FAIL() << "parsed: " << GetParam().text;
  } catch (const host::DeclarationError &error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().messagePart), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, BadDeclaration, testing::ValuesIn(kBadDeclarations));

struct ConstantCase {
  const char *text;
  const char *name;
  const char *value;
  bool isText;
};

void PrintTo(const ConstantCase &c, std::ostream *os) { *os << c.text; }

// Values stay text: -25300 keeps its sign and &h7F is not converted. For a quoted value the outer
// quotes go, a doubled quote becomes one, and inner spaces stay, as in "ftp ". isText is then the
// only sign of whether the value was quoted. A type after the name is accepted but does not appear
// in the result.
const ConstantCase kConstants[] = {
    {"ErrorNone = 0",                    "ErrorNone",           "0",       false},
    {"ErrorNotFound = -25300",           "ErrorNotFound",       "-25300",  false},
    {"ClassGenericPassword = \"genp\"",  "ClassGenericPassword", "genp",    true},
    {"Spaced = \"ftp \"",                "Spaced",              "ftp ",    true},
    {"Quoted = \"a\"\"b\"",              "Quoted",              "a\"b",    true},
    {"Typed as Integer = 7",             "Typed",               "7",       false},
    {"Hex = &h7F",                       "Hex",                 "&h7F",    false},
};

class ConstantParsing : public testing::TestWithParam<ConstantCase> {};

TEST_P(ConstantParsing, GivesNameAndValue) {
  host::ConstantDeclaration c = parseConstant(GetParam().text);
  EXPECT_EQ(c.name, GetParam().name);
  EXPECT_EQ(c.value, GetParam().value);
  EXPECT_EQ(c.isText, GetParam().isText);
}

INSTANTIATE_TEST_SUITE_P(Constants, ConstantParsing, testing::ValuesIn(kConstants));

// In turn: no equals sign, nothing after it, a quote left open, a minus before a text, and no
// name.
TEST(ConstantParsing, RejectsMissingOrBadValues) {
  for (const char *bad : {"NoValue", "Name =", "Name = \"open", "Name = -\"x\"", "= 5"}) {
    EXPECT_THROW(parseConstant(bad), host::DeclarationError) << bad;
  }
}

struct SameCase {
  const char *a;
  const char *b;
  bool same;
};

void PrintTo(const SameCase &c, std::ostream *os) { *os << c.a << " vs " << c.b; }

// Case, spacing and parameter names do not count; parameter types, the result, byref and array
// marks do. An empty list equals no list, so Count matches Count(). A text that does not parse
// matches nothing and raises no error.
const SameCase kSame[] = {
    {"TrueItem(Index as integer) as Folderitem", "trueitem( i AS Integer ) as FOLDERITEM", true},
    {"Constructor(bytes as Integer)",            "Constructor(size as integer)",           true},
    {"Constructor(bytes as Integer)",            "Constructor(bytes as Int64)",            false},
    {"Value(key as variant) as variant",         "Value(key as variant)",                  false},
    {"Fill(byref m as memoryblock)",             "Fill(m as memoryblock)",                 false},
    {"Items(list() as string)",                  "Items(list as string)",                  false},
    {"Count as integer",                         "Count() as integer",                     true},
    {"Count as integer",                         "not a ( declaration",                    false},
};

class SameDeclaration : public testing::TestWithParam<SameCase> {};

TEST_P(SameDeclaration, ComparesSignaturesNotSpelling) {
  EXPECT_EQ(host::sameDeclaration(GetParam().a, GetParam().b), GetParam().same);
  // Asked the other way round as well, since the answer must not depend on the order of the two
  // texts.
  EXPECT_EQ(host::sameDeclaration(GetParam().b, GetParam().a), GetParam().same);
}

// Declarations that both parse have equal signature keys exactly when they are the same.
TEST_P(SameDeclaration, SignatureKeysAgree) {
  // Parsed outside the try block: the first text of each row is valid, so an error here is a real
  // failure.
  host::Declaration a = parseDeclaration(GetParam().a);
  try {
    host::Declaration b = parseDeclaration(GetParam().b);
    EXPECT_EQ(host::signatureKey(a) == host::signatureKey(b), GetParam().same);
  } catch (const host::DeclarationError &) {
    // A text that does not parse has no key to compare, so such a row must be one that expects no
    // match.
    EXPECT_FALSE(GetParam().same);
  }
}

INSTANTIATE_TEST_SUITE_P(Matching, SameDeclaration, testing::ValuesIn(kSame));

}  // namespace
