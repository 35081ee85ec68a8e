// Calls by declaration through libffi: every parameter and result kind, by-reference
// arguments, class members with the object first, setters, module properties and constants.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "host/Array.h"
#include "host/Call.h"
#include "host/Host.h"
#include "host/Object.h"
#include "host/String.h"
#include "sample_fixture.h"

namespace {

using host::Kind;
using host::Value;

// Runs a sample module and its SampleWidget class through the host's call layer and checks the
// values, kinds, reference counts and exceptions that come out. Most tests go through callSample
// for module members or plugin() for methods, properties and setters; one calls host::callMember
// and its siblings directly with a MethodInfo. Effects are often checked from both sides: by a
// further call, and in the sample's own memory, such as gLevel, gSlots or the WidgetData behind an
// object handle. Tests about ownership read the counter sample::gDestroyed, so the moment at which
// a Value lets go of its handle matters there.
struct ScalarCase {
  const char *member;
  std::vector<Value> args;
  Kind resultKind;
  // A predicate instead of a stored Value, so each row reads the result with the accessor of its
  // own kind.
  std::function<bool(const Value &)> expected;
  const char *description;
};

// The Wide rows give three times the argument; 1<<40 has only zeros in its low 32 bits, so a cut
// to 32 bits anywhere on the way would show as 0. The Tint row changes the low byte from 00 to FF,
// so an argument merely handed back would fail. The second Scale row passes an Integer and a
// Double where the first passes a Double and a Single: 3 * 0.5 = 1.5 needs both converted.
std::vector<ScalarCase> scalarCases() {
  return {
      {"Add",    {Value::integer(-7), Value::integer(50)}, Kind::Integer, [](const Value &v) { return v.asInteger() == 43; }, "43"},
      {"Add",    {Value::integer(INT32_MAX), Value::integer(0)}, Kind::Integer, [](const Value &v) { return v.asInteger() == INT32_MAX; }, "max"},
      {"Scale",  {Value::real(1.5), Value::single(4.0f)}, Kind::Double, [](const Value &v) { return v.asDouble() == 6.0; }, "6.0"},
      {"Scale",  {Value::integer(3), Value::real(0.5)}, Kind::Double, [](const Value &v) { return v.asDouble() == 1.5; }, "converted"},
      {"Negate", {Value::boolean(true)}, Kind::Boolean, [](const Value &v) { return !v.asBoolean(); }, "false"},
      {"Negate", {Value::boolean(false)}, Kind::Boolean, [](const Value &v) { return v.asBoolean(); }, "true"},
      {"Wide",   {Value::int64(int64_t{1} << 40)}, Kind::Int64, [](const Value &v) { return v.asInt64() == (int64_t{3} << 40); }, "3<<40"},
      {"Wide",   {Value::integer(-5)}, Kind::Int64, [](const Value &v) { return v.asInt64() == -15; }, "-15"},
      {"Tint",   {Value::color(0xFF800000)}, Kind::Color, [](const Value &v) { return v.asColor() == 0xFF8000FF; }, "color"},
  };
}

TEST_F(SampleTest, ScalarParametersAndResultsKeepTheirKindAndValue) {
  for (const ScalarCase &c : scalarCases()) {
    Value result = callSample(c.member, c.args);
    // Checked apart from the value because accessors convert between number kinds: asInteger also
    // accepts a real, so the predicate alone could pass on a result of the wrong kind.
    EXPECT_EQ(result.kind(), c.resultKind) << c.member << " " << c.description;
    EXPECT_TRUE(c.expected(result)) << c.member << " " << c.description << ": " << result.describe();
  }
}

TEST_F(SampleTest, ObjectResultsCarryOneReferenceForTheCaller) {
  Value made = widget(12);
  ASSERT_EQ(made.kind(), Kind::Object);
  EXPECT_EQ(host::classOf(made.objectHandle()).name(), "SampleWidget");
  // The Value takes over the reference that the call returned. A count of 2 here would mean it had
  // locked the object once more, and the widget would never be destroyed.
  EXPECT_EQ(host::referenceCount(made.objectHandle()), 1);
  EXPECT_EQ(callSample("HandleOf", {made}).asInteger(), 12);
  // Nil is a valid object argument: the member still runs and answers -1 for it.
  EXPECT_EQ(callSample("HandleOf", {host::Value::nil()}).asInteger(), -1);
  EXPECT_EQ(host::referenceCount(made.objectHandle()), 1);  // arguments are borrowed
}

TEST_F(SampleTest, ByRefObjectIsReplacedAndTheOldOneReleased) {
  Value variable = widget(1);
  // Kept only to compare addresses. The call drops the last reference to this widget, so the
  // pointer must not be followed afterwards.
  HostObject *old = variable.objectHandle();
  EXPECT_TRUE(callSample("Fill", {Value::reference(variable), Value::integer(2)}).asBoolean());
  ASSERT_EQ(variable.kind(), Kind::Object);
  EXPECT_NE(variable.objectHandle(), old);
  EXPECT_EQ(sample::gDestroyed, 1);  // the old widget, unlocked by the member
  EXPECT_EQ(callSample("HandleOf", {variable}).asInteger(), 2);
  // The variable is the sole owner of the new widget, just as it was of the old one.
  EXPECT_EQ(host::referenceCount(variable.objectHandle()), 1);

  // A by-reference variable may start out empty; then there is no earlier object to release.
  Value empty;
  callSample("Fill", {Value::reference(empty), Value::integer(3)});
  EXPECT_EQ(callSample("HandleOf", {empty}).asInteger(), 3);
}

// The member writes into storage for the variable, and the new number must land back in the
// caller's Value with its kind unchanged: 21 becomes 42.
TEST_F(SampleTest, ByRefScalarComesBackChanged) {
  Value number = Value::integer(21);
  callSample("Twice", {Value::reference(number)});
  EXPECT_EQ(number.kind(), Kind::Integer);
  EXPECT_EQ(number.asInteger(), 42);
}

// The mismatch is refused both ways: a plain value where the parameter is by reference, whose
// change would be lost, and a reference where the parameter is by value.
TEST_F(SampleTest, ByRefParameterTakesOnlyAReference) {
  Value number = Value::integer(21);
  EXPECT_THROW(callSample("Twice", {number}), host::CallError);
  Value made = widget(1);
  EXPECT_THROW(callSample("HandleOf", {Value::reference(made)}), host::CallError);
}

TEST_F(SampleTest, StringsTravelAsHandlesWithTheirReferences) {
  Value text = host::stringValue("hello");
  Value echoed = callSample("Echo", {text});
  // The same handle comes back, so the text was not copied on its way in or out.
  EXPECT_EQ(echoed.stringHandle(), text.stringHandle());
  EXPECT_EQ(host::stringReferenceCount(text.stringHandle()), 2);  // ours and the result's
  EXPECT_EQ(host::utf8Text(callSample("Shout")), "HEY");
  EXPECT_TRUE(callSample("Echo", {Value::nil()}).isNil());

  // Copying the Value adds a third reference to "hello". Rename puts another string in the
  // variable and gives up that reference, which brings the count back to 2.
  Value variable = text;
  callSample("Rename", {Value::reference(variable)});
  EXPECT_EQ(host::utf8Text(variable), "HEY");
  EXPECT_EQ(host::stringReferenceCount(text.stringHandle()), 2);  // text and echoed; the variable let go
  // A number is not turned into text for a string parameter.
  EXPECT_THROW(callSample("Echo", {Value::integer(1)}), host::CallError);
}

TEST_F(SampleTest, ModuleValueWithSetterReadsAndAssigns) {
  plugin().set(kSample, "Level", Value::integer(8));
  EXPECT_EQ(sample::gLevel, 8);
  // Member names match without regard to case.
  EXPECT_EQ(plugin().get(kSample, "level").asInteger(), 8);

  plugin().set(kSample, "Slot", Value::integer(99), {Value::integer(2)});  // Slot(2) = 99
  EXPECT_EQ(sample::gSlots[2], 99);
  EXPECT_EQ(plugin().get(kSample, "Slot", {Value::integer(2)}).asInteger(), 99);
  // Add takes two integers, so one index plus the value would fit its parameter count; it is
  // refused all the same.
  EXPECT_THROW(plugin().set(kSample, "Add", Value::integer(1), {Value::integer(1)}), host::CallError);
}

TEST_F(SampleTest, ModulePropertyGetterGetsItsParameter) {
  EXPECT_EQ(plugin().get(kSample, "Counter").asInteger(), 1005);
  EXPECT_THROW(plugin().set(kSample, "Counter", Value::integer(1)), host::CallError);  // no setter
}

TEST_F(SampleTest, ConstantsReadAsNumbers) {
  EXPECT_EQ(plugin().get(kSample, "Answer").asInteger(), 42);
  EXPECT_EQ(plugin().get(kSample, "lowest").asInteger(), -25300);
  // A text constant arrives as a string value, so its encoding is checked as well as its bytes.
  Value kind = plugin().get(kSample, "Kind");
  EXPECT_EQ(host::utf8Text(kind), "genp");
  EXPECT_EQ(host::stringEncoding(kind.stringHandle()), host::kEncodingUTF8);
}

// An array result is an array handle with one reference for the caller; its elements hold the
// only references left to the widgets, so releasing the array destroys them.
TEST_F(SampleTest, ArrayResultsCarryOneReferenceAndOwnTheirElements) {
  Value list = callSample("Widgets", {Value::integer(3)});
  ASSERT_EQ(list.kind(), host::Kind::Object);
  EXPECT_EQ(host::referenceCount(list.objectHandle()), 1);
  // The upper bound is the last index, so three elements give 2. The assertion stops the test
  // before the loop would read past a shorter array.
  ASSERT_EQ(host::arrayUBound(list.objectHandle()), 2);
  for (std::int32_t i = 0; i <= 2; ++i) {
    Value element = host::arrayElement(list.objectHandle(), i);
    EXPECT_EQ(callSample("HandleOf", {element}).asInteger(), 100 + i);
    EXPECT_EQ(host::referenceCount(element.objectHandle()), 2);  // the array's and this one
  }
  // Only the difference counts, so the check does not depend on widgets destroyed earlier.
  const int destroyedBefore = sample::gDestroyed;
  // Assigning an empty Value releases the array. Each loop pass has already dropped its own
  // element reference, so the array held the last ones and all three widgets go with it.
  list = Value();
  EXPECT_EQ(sample::gDestroyed, destroyedBefore + 3);
  // An empty array is still an array, with upper bound -1.
  EXPECT_EQ(host::arrayUBound(callSample("Widgets", {Value::integer(0)}).objectHandle()), -1);
}

TEST_F(SampleTest, ClassMembersGetTheObjectFirst) {
  Value made = widget(6);
  EXPECT_EQ(plugin().callMethod(made, "Area", {Value::integer(7)}).asInteger(), 42);
  EXPECT_EQ(plugin().getProperty(made, "Made").asInteger(), 7);
  plugin().setProperty(made, "Made", Value::integer(70));
  EXPECT_EQ(sample::widget(made.objectHandle())->made, 70);
  // Cell(i) = v: the setter gets the object, the getter's argument, then the value.
  plugin().setProperty(made, "Cell", Value::integer(10), {Value::integer(3)});
  // The numbers fit handle = value - index: 10 - 3 = 7, and reading Cell(3) gives 7 + 3 = 10. With
  // the index and the value swapped, the handle would be -7.
  EXPECT_EQ(sample::widget(made.objectHandle())->handle, 7);
  EXPECT_EQ(plugin().getProperty(made, "Cell", {Value::integer(3)}).asInteger(), 10);
}

TEST_F(SampleTest, CallsOnNilOrUnknownMembersFailClearly) {
  EXPECT_THROW(plugin().callMethod(Value(), "Area", {Value::integer(1)}), host::CallError);
  Value made = widget(1);
  EXPECT_THROW(plugin().callMethod(made, "NoSuchMember"), host::CallError);
  EXPECT_THROW(callSample("NoSuchMember"), host::CallError);
  EXPECT_THROW(plugin().call("NoSuchModule", "Add"), host::CallError);
  // One argument for two parameters is an error; the missing one is not filled in.
  EXPECT_THROW(callSample("Add", {Value::integer(1)}), host::CallError);
  // A Boolean is not converted to an Integer parameter, although an Integer is accepted for a
  // Double.
  EXPECT_THROW(callSample("Add", {Value::boolean(true), Value::integer(1)}), host::CallError);
}

TEST_F(SampleTest, CallByDeclarationFindsTheExactMember) {
  // The declaration picks the member, not the argument: an Integer is passed, yet the Double form
  // is called and the argument converted to suit it.
  EXPECT_EQ(plugin().callDeclaration(kSample, "pick(x as DOUBLE) as integer", {Value::integer(1)}).asInteger(), 2);
  EXPECT_THROW(plugin().callDeclaration(kSample, "Pick(x as string) as integer", {}), host::CallError);
  Value made = widget(3);
  EXPECT_EQ(plugin().callMethodDeclaration(made, "area(h as Integer) as integer", {Value::integer(2)}).asInteger(), 6);
  // Here the types must match exactly. Area takes an Integer, so asking for a Double form finds
  // nothing, even though the argument itself would fit.
  EXPECT_THROW(plugin().callMethodDeclaration(made, "Area(h as double) as integer", {Value::integer(2)}), host::CallError);
}

// A class's members reached without an object: refused before the function is called, which
// would take its first argument (or garbage) for the object. A module's members need none.
TEST_F(SampleTest, InstanceMembersWithoutAnObjectAreRefused) {
  const host::Class &widgetClass = *host::Host::get().findClass("SampleWidget");
  // findMethods gives a list because a name can have several signatures; at(0) throws if it is
  // empty, where [0] would be undefined.
  const host::MethodInfo &area = *widgetClass.findMethods("Area").at(0);
  const host::MethodInfo &cell = *widgetClass.findMethods("Cell").at(0);
  // Covers calling, assigning, and reading and writing a property. Doubled goes through accessor
  // functions, while Handle is plain instance data, so the check has to stand before both routes.
  const std::function<void()> uses[] = {
      [&] { host::callMember(area, nullptr, {Value::integer(3)}); },
      [&] { host::assignMember(cell, nullptr, {Value::integer(1)}, Value::integer(2)); },
      [&] { host::readProperty(*widgetClass.findProperty("Doubled"), nullptr); },
      [&] { host::writeProperty(*widgetClass.findProperty("Doubled"), nullptr, Value::integer(4)); },
      [&] { host::readProperty(*widgetClass.findProperty("Handle"), nullptr); },
  };
  for (const auto &use : uses) {
    try {
      use();
      ADD_FAILURE() << "called without an object";
    } catch (const host::CallError &error) {
      // Many failures raise CallError, so the type alone would not show that the missing object
      // was the reason; the message does.
      EXPECT_NE(std::string(error.what()).find("is an instance member and needs an object"), std::string::npos)
          << error.what();
    }
  }
  // The counterpart: the same MethodInfo works once it has an object, and a module's member
  // accepts a null one.
  Value made = widget(6);
  EXPECT_EQ(host::callMember(area, made.objectHandle(), {Value::integer(7)}).asInteger(), 42);
  const host::MethodInfo &add = *plugin().findModule(kSample)->findMethods("Add").at(0);
  EXPECT_EQ(host::callMember(add, nullptr, {Value::integer(2), Value::integer(3)}).asInteger(), 5);
}

// A real has no whole number beyond the target's range: converting it is refused, where C++
// would leave the result undefined. Within the range it is cut toward zero.
TEST(ValueConversions, RealsOutsideTheTargetRangeAreRefused) {
  const struct {
    Value value;
    // All targets share one double column. That loses nothing here: every 32-bit integer and every
    // Single fits a double exactly, and the Int64 row that succeeds starts from a double. The
    // limits apply after the fraction is cut, so 2147483647.9 gives 2147483647 while 2147483648.0
    // is refused. For a Single, a finite 1e39 is refused, but infinity passes because the type can
    // hold it.
    std::function<double(const Value &)> convert;
    double expected;  // NAN: refused
    const char *description;
  } cases[] = {
      {Value::real(2147483647.9),  [](const Value &v) { return v.asInteger(); }, 2147483647,  "Integer, top"},
      {Value::real(-2147483648.9), [](const Value &v) { return v.asInteger(); }, -2147483648.0, "Integer, bottom"},
      {Value::real(2147483648.0),  [](const Value &v) { return v.asInteger(); }, NAN,         "Integer, past the top"},
      {Value::real(1e20),          [](const Value &v) { return v.asInteger(); }, NAN,         "Integer, 1e20"},
      {Value::real(NAN),           [](const Value &v) { return v.asInteger(); }, NAN,         "Integer, NaN"},
      {Value::single(-3e38f),      [](const Value &v) { return v.asInteger(); }, NAN,         "Integer from a Single"},
      {Value::real(-9.2e18),       [](const Value &v) { return static_cast<double>(v.asInt64()); }, -9.2e18, "Int64"},
      {Value::real(9223372036854775808.0), [](const Value &v) { return static_cast<double>(v.asInt64()); }, NAN, "Int64, 2^63"},
      {Value::real(-INFINITY),     [](const Value &v) { return static_cast<double>(v.asInt64()); }, NAN, "Int64, infinity"},
      {Value::real(99999999999999999999.5), [](const Value &v) { return v.asColor(); }, NAN,   "Color"},
      {Value::real(3e38),          [](const Value &v) { return v.asSingle(); }, 3e38f,        "Single, in range"},
      {Value::real(1e39),          [](const Value &v) { return v.asSingle(); }, NAN,          "Single, 1e39"},
      {Value::real(-1e300),        [](const Value &v) { return v.asSingle(); }, NAN,          "Single, -1e300"},
      {Value::real(INFINITY),      [](const Value &v) { return v.asSingle(); }, INFINITY,     "Single, infinity"},
  };
  for (const auto &c : cases) {
    // NaN never equals itself, so the refused rows cannot be picked out with ==.
    if (std::isnan(c.expected)) {
      EXPECT_THROW(c.convert(c.value), std::range_error) << c.description;
    } else {
      EXPECT_EQ(c.convert(c.value), c.expected) << c.description;
    }
  }
}

// A call whose argument cannot take the parameter's type fails before the function runs.
TEST_F(SampleTest, ArgumentOutsideItsParameterRangeFailsTheCall) {
  // 1e300 fits a Double but not the Single that is Scale's second parameter. The conversion's
  // range_error reaches the caller as it is, not as a CallError.
  EXPECT_THROW(callSample("Scale", {Value::real(1.0), Value::real(1e300)}), std::range_error);
  EXPECT_DOUBLE_EQ(callSample("Scale", {Value::real(1.5), Value::real(2.0)}).asDouble(), 3.0);
}

// Texts are remembered with their answers; asking again, in any spelling, gives the same.
TEST_F(SampleTest, CallByDeclarationAnswersAlikeWhenAskedAgain) {
  // The second round asks for texts already seen, so it tests the remembered answers, failures
  // included. The two good spellings differ in case, spacing and parameter name, none of which may
  // matter.
  for (int round = 0; round < 2; ++round) {
    for (const char *text : {"pick(x as DOUBLE) as integer", "Pick( y AS double ) AS Integer"}) {
      EXPECT_EQ(plugin().callDeclaration(kSample, text, {Value::integer(1)}).asInteger(), 2) << text << " " << round;
    }
    EXPECT_THROW(plugin().callDeclaration(kSample, "Pick(x as string) as integer", {}), host::CallError) << round;
    EXPECT_THROW(plugin().callDeclaration(kSample, "not ( a declaration", {}), host::CallError) << round;
  }
}

// Standard properties: the instance data at the record's parameter offset.
TEST_F(SampleTest, StandardPropertiesReadAndWriteTheInstanceData) {
  Value made = widget(0);
  const struct {
    const char *property;
    Value value;
  } writes[] = {
      {"Handle",    Value::integer(-123456)},
      {"Lasterror", Value::integer(-25300)},
      {"Enabled",   Value::boolean(true)},
  };
  // All writes come before the first check, so a write that is too wide or misplaced shows up in a
  // neighbouring field.
  for (const auto &w : writes) plugin().setProperty(made, w.property, w.value);
  const sample::WidgetData *data = sample::widget(made.objectHandle());
  EXPECT_EQ(data->handle, -123456);
  EXPECT_EQ(data->lasterror, -25300);
  EXPECT_EQ(data->enabled, 1);
  EXPECT_EQ(data->pad[0], 0);  // a Boolean is one byte
  EXPECT_EQ(data->made, 7);
  for (const auto &w : writes) {
    Value read = plugin().getProperty(made, w.property);
    EXPECT_EQ(read.kind(), w.value.kind()) << w.property;
    // Comparing the described text lets one loop serve both Integer and Boolean rows.
    EXPECT_EQ(read.describe(), w.value.describe()) << w.property;
  }
  // The other direction: the byte is changed behind the property's back, and the next read must
  // see it.
  sample::widget(made.objectHandle())->enabled = 0;
  EXPECT_FALSE(plugin().getProperty(made, "enabled").asBoolean());
}

TEST_F(SampleTest, PropertyAccessorsGetTheObjectAndTheParameter) {
  Value made = widget(10);
  // 21 is 2 * 10 + 1, and writing 41 leaves (41 - 1) / 2 = 20, so getter and setter undo each
  // other.
  EXPECT_EQ(plugin().getProperty(made, "Doubled").asInteger(), 21);
  plugin().setProperty(made, "doubled", Value::integer(41));
  EXPECT_EQ(sample::widget(made.objectHandle())->handle, 20);
}

TEST_F(SampleTest, StandardPropertyOutsideTheDataOrOfTheWrongKindIsRefused) {
  Value made = widget(5);
  // A four-byte value at offset 14 would end at 18, two bytes past the 16 of instance data.
  EXPECT_THROW(plugin().getProperty(made, "Outside"), host::CallError);  // 14 + 4 > 16
  EXPECT_THROW(plugin().setProperty(made, "Handle", Value::boolean(true)), host::CallError);
  // The refused write must leave the data untouched.
  EXPECT_EQ(sample::widget(made.objectHandle())->handle, 5);
}

}  // namespace
