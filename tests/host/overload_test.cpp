// Overload resolution: by argument count and kinds; exact kinds beat conversions; a nil may
// be typed to choose; a call two declarations fit equally well is an error naming both.

#include <gtest/gtest.h>

#include "host/Call.h"
#include "sample_fixture.h"

namespace {

using host::Value;


// Makes one object of each class that Pick has a declaration for, so calls with a single object
// argument can be told apart by class alone.
class Overloads : public SampleTest {
 public:
  Value makeWidget() { return widget(1); }
  Value makeGadget() { return plugin().newInstance("SampleGadget"); }
};

TEST_F(Overloads, AreChosenByCountAndKinds) {
  // Each Pick overload returns a number of its own, and chosen is that number. A Single lands on
  // 2, the overload a Double takes, and a nil typed "samplewidget" finds the class in spite of its
  // case.
  const struct {
    const char *description;
    std::vector<Value> args;
    int chosen;
  } cases[] = {
      {"integer",             {Value::integer(1)},                        1},
      {"double",              {Value::real(1.0)},                         2},
      {"single converts",     {Value::single(1.0f)},                      2},
      {"two integers",        {Value::integer(1), Value::integer(2)},     5},
      {"widget",              {makeWidget()},                             3},
      {"gadget",              {makeGadget()},                             4},
      {"nil as gadget",       {Value::nil("SampleGadget")},               4},
      {"nil as widget",       {Value::nil("samplewidget")},               3},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(callSample("Pick", c.args).asInteger(), c.chosen) << c.description;
  }
}

// A name is found in any case, and alike when asked again (names asked for are remembered).
TEST_F(Overloads, NamesAreFoundInAnyCaseAlikeWhenAskedAgain) {
  // The second round asks for names already looked up, so a remembered answer must equal the first
  // one.
  for (int round = 0; round < 2; ++round) {
    for (const char *name : {"Pick", "pick", "PICK"}) {
      EXPECT_EQ(callSample(name, {Value::real(1.5)}).asInteger(), 2) << name << " " << round;
    }
    // "Pic" is a prefix of "Pick" and must stay unknown in both rounds, even after "Pick" has been
    // found.
    EXPECT_THROW(callSample("Pic", {Value::real(1.5)}), host::CallError) << round;
  }
}

TEST_F(Overloads, AnEqualFitIsAnErrorNamingBothDeclarations) {
  try {
    // Without a type the nil fits the widget and the gadget parameter equally well, so neither
    // declaration wins.
    callSample("Pick", {Value::nil()});
    FAIL() << "an untyped nil fits two declarations";
  } catch (const host::CallError &error) {
    std::string message = error.what();
    EXPECT_NE(message.find("ambiguous"), std::string::npos) << message;
    EXPECT_NE(message.find("\"Pick(w as SampleWidget) as integer\""), std::string::npos) << message;
    EXPECT_NE(message.find("\"Pick(g as SampleGadget) as integer\""), std::string::npos) << message;
  }
}

TEST_F(Overloads, NoFitListsTheCandidates) {
  try {
    // A Boolean is not converted to Integer or Double, so the one-argument overloads refuse it
    // too.
    callSample("Pick", {Value::boolean(true)});
    FAIL() << "a Boolean fits no Pick";
  } catch (const host::CallError &error) {
    std::string message = error.what();
    EXPECT_NE(message.find("SampleModule.Pick(Boolean true) fits none of"), std::string::npos) << message;
    // The two-integer declaration is listed although the call had one argument: candidates are not
    // narrowed by count.
    EXPECT_NE(message.find("\"Pick(a as integer, b as integer) as integer\""), std::string::npos) << message;
  }
  // A nil typed with a class that no Pick takes is refused; it does not fall back to acting as an
  // untyped nil.
  EXPECT_THROW(callSample("Pick", {Value::nil("KeychainZEK")}), host::CallError);
  EXPECT_THROW(callSample("Pick", {}), host::CallError);
}

// Arrays fit array parameters by element type; an array of objects fits any class's array.
TEST_F(Overloads, ArraysAreChosenByElementType) {
  // Defines TestIntegerArray, TestObjectArray and TestStringArray on the host; they differ in
  // elementType, which is what the choice depends on.
  for (const char *element : {"Integer", "Object", "String"}) {
    host::ClassSpec spec;
    spec.name = std::string("Test") + element + "Array";
    spec.isArray = true;
    spec.elementType = element;
    hostInstance().defineClass(spec);
  }
  EXPECT_EQ(callSample("Count", {plugin().newInstance("TestObjectArray")}).asInteger(), 10);
  EXPECT_EQ(callSample("Count", {plugin().newInstance("TestIntegerArray")}).asInteger(), 20);
  // A plain object must not pass for an array: it gets the third overload, 30, not the object
  // array's 10.
  EXPECT_EQ(callSample("Count", {makeWidget()}).asInteger(), 30);
  EXPECT_THROW(callSample("Count", {plugin().newInstance("TestStringArray")}), host::CallError);
  // The type "integer()" on a nil names an array of integers, so the nil chooses as a real integer
  // array would.
  EXPECT_EQ(callSample("Count", {Value::nil("integer()")}).asInteger(), 20);
}

// A negative score means no fit; from 0 up the declaration fits, and a higher score fits better.
// Integers therefore fit doubles, but below the exact kinds.
TEST(MatchScore, PrefersExactKindsToConversions) {
  host::Declaration integers = host::parseDeclaration("F(a as integer, b as integer)");
  host::Declaration doubles = host::parseDeclaration("F(a as double, b as double)");
  std::vector<Value> args{Value::integer(1), Value::integer(2)};
  EXPECT_GT(host::matchScore(integers, args), host::matchScore(doubles, args));
  EXPECT_GE(host::matchScore(doubles, args), 0);
  // Conversion goes one way: a Double is not narrowed to an integer parameter, even when its value
  // is whole, as 1.0 is.
  EXPECT_LT(host::matchScore(integers, {Value::real(1.0), Value::integer(2)}), 0);
  EXPECT_LT(host::matchScore(integers, {Value::integer(1)}), 0);
}

}  // namespace
