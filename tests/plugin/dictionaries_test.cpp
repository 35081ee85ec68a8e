// Host Dictionaries through their methods and the method cache, and Variants read through
// the host's entries or, when the host withholds them, through the Variants' properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "bridge/dictionaries.h"
#include "frame/host_objects.h"
#include "fresh_process.h"
#include "handles.h"
#include "host/Dictionary.h"
#include "host/MemoryBlock.h"
#include "host/Properties.h"
#include "host/String.h"
#include "host/Variant.h"
#include "support/StaticPluginFixture.h"

namespace {

using host::Value;
using plugin_test::Host;
using plugin_test::Real;

// Borrows the reference and does not check that the object is a Dictionary, so it may be used only
// while the ObjectRef lives.
REALdictionary AsDictionary(const host::ObjectRef &d) { return static_cast<REALdictionary>(Real(d.get())); }

// Takes over an object the plug-in handed out.
Value Adopt(REALobject object) { return Value::object(Host(object), host::Ownership::Adopt); }

class DictionariesTest : public kc_test::StaticPluginTest {};

TEST_F(DictionariesTest, PairsAreStoredReadAndCounted) {
  REALdictionary made = NewDictionary();
  ASSERT_NE(made, nullptr);
  // Takes over the reference from NewDictionary. The plain handle stays usable beside it for as
  // long as d lives.
  host::ObjectRef d(Host(made), host::Ownership::Adopt);
  EXPECT_TRUE(IsDictionary(made));
  // Keys and values go in as Variants, so even a plain string or integer is wrapped first.
  host::ObjectRef key = host::makeVariant(host::stringValue("service"));
  host::ObjectRef value = host::makeVariant(Value::integer(7));
  SetDictionaryValue(made, Real(key.get()), Real(value.get()));
  EXPECT_EQ(GetDictionaryCount(made), 1);
  // The value comes back with a reference of its own, which Adopt releases once it has been
  // compared.
  EXPECT_EQ(host::variantInt32(Adopt(GetDictionaryValue(made, Real(key.get())))), 7);
  EXPECT_EQ(host::utf8Text(host::variantString(Adopt(GetDictionaryKey(made, 0)))), "service");
  // With one pair stored, index 1 is just past the end and gives nil.
  EXPECT_TRUE(Adopt(GetDictionaryKey(made, 1)).isNil());

  host::ObjectRef block = host::makeMemoryBlock("x");
  // A live object of another class, so the answer has to come from its class and not from a null
  // check.
  EXPECT_FALSE(IsDictionary(Real(block.get())));
  EXPECT_FALSE(IsDictionary(nullptr));
  EXPECT_EQ(GetDictionaryCount(nullptr), 0);
}

TEST_F(DictionariesTest, MethodsAreLookedUpAgainOnlyWhenAnotherDictionaryComesIn) {
  host::ObjectRef first = host::newDictionary(), second = host::newDictionary(), third = host::newDictionary();
  host::ObjectRef key = host::makeVariant(Value::integer(1));
  Adopt(GetDictionaryValue(AsDictionary(third), Real(key.get())));  // the cache now holds none of the first two
  struct Step {
    const host::ObjectRef *dictionary;
    long lookups;  // REALLoadObjectMethod calls this step makes
  };
  // Each step uses three methods, so 3 means that they were looked up and 0 that they came from
  // the cache. Going from second back to first costs 3 again: the cache keeps the methods of one
  // dictionary at a time, not of those seen before.
  const Step steps[] = {{&first, 3}, {&first, 0}, {&first, 0}, {&second, 3}, {&first, 3}, {&second, 3}, {&second, 0}};
  for (const Step &step : steps) {
    // The counter runs on through the process, so a step is measured by the difference.
    long before = host::objectMethodLookups();
    Adopt(GetDictionaryValue(AsDictionary(*step.dictionary), Real(key.get())));
    // The key doubles as the value, since the test counts lookups and not contents. Storing it
    // also gives the read of key 0 below a pair to find.
    SetDictionaryValue(AsDictionary(*step.dictionary), Real(key.get()), Real(key.get()));
    Adopt(GetDictionaryKey(AsDictionary(*step.dictionary), 0));
    EXPECT_EQ(host::objectMethodLookups() - before, step.lookups) << (step.dictionary == &first ? "first" : "second");
  }
}

// A conversion makes many Dictionaries one after another: the class's methods are read from
// the first made, and read again only once the host loads the plug-in anew.
TEST_F(DictionariesTest, DictionariesMadeHereUseTheClassMethodsReadOncePerLoad) {
  host::ObjectRef key = host::makeVariant(Value::integer(1));
  const struct {
    bool reloaded;
    // A new Dictionary is made in each step, yet lookups are expected only in the first step and
    // after the reload. Tying them to the single object, as for dictionaries from outside, would
    // cost 3 every time.
    long lookups;
  } steps[] = {{false, 3}, {false, 0}, {false, 0}, {true, 3}, {false, 0}};
  for (const auto &step : steps) {
    // Drops what was remembered of the host's classes, as a new load does, so the methods must be
    // read again.
    if (step.reloaded) ForgetHostClasses();
    long before = host::objectMethodLookups();
    host::ObjectRef made(Host(NewDictionary()), host::Ownership::Adopt);
    SetDictionaryValue(AsDictionary(made), Real(key.get()), Real(key.get()));
    EXPECT_EQ(host::variantInt32(Adopt(GetDictionaryValue(AsDictionary(made), Real(key.get())))), 1);
    EXPECT_EQ(host::objectMethodLookups() - before, step.lookups);
  }
}

// ---- Variants

struct VariantCase {
  // One value with what each reader must give for it. The expectations are the same whichever way
  // the plug-in reads the Variant.
  const char *name;
  Value value;
  std::int32_t type;
  const char *text;  // nullptr: nil
  std::int32_t integer;
  std::int64_t wide;
  float single;
  double real;
};

// Narrowing keeps the low bits: 2^40 has none set in its low 32, so its integer is 0. The double
// 2.5 loses its fraction and gives 2. The colour's text leaves out the top byte, but its numbers
// keep it: 0x01FF8000 is 33521664. The larger numbers are exact as floats, so they can be compared
// for equality.
const VariantCase kVariants[] = {
    {"integer", Value::integer(-7), 2, "-7", -7, -7, -7.0f, -7.0},
    {"int64", Value::int64(1LL << 40), 3, "1099511627776", 0, 1LL << 40, 1099511627776.0f, 1099511627776.0},
    {"double", Value::real(2.5), 5, "2.5", 2, 2, 2.5f, 2.5},
    {"boolean", Value::boolean(true), 11, "True", 1, 1, 1.0f, 1.0},
    {"color", Value::color(0x01FF8000), 16, "&h00FF8000", 0x01FF8000, 0x01FF8000, 33521664.0f, 33521664.0},
};

struct VariantHost {
  const char *name;
  std::set<std::string> withheld;
};

class VariantReaders : public kc_test::StaticPluginTest, public ::testing::WithParamInterface<VariantHost> {
 protected:
  // The version is left unset; the hosts differ only in the entries they withhold.
  host::HostConfig hostConfig() const override { return {std::nullopt, GetParam().withheld}; }
};

TEST_P(VariantReaders, EachReaderGivesTheValueAsTheHostConvertsIt) {
  // Applies only to a host that withholds entries. When RanAloneInChild gives true, the checks
  // below are not run in this process.
  if (!GetParam().withheld.empty() && plugin_test::RanAloneInChild()) return;
  for (const VariantCase &c : kVariants) {
    SCOPED_TRACE(c.name);
    host::ObjectRef v = host::makeVariant(c.value);
    REALobject variant = Real(v.get());
    EXPECT_EQ(GetVariantType(variant), c.type);
    // The reader hands over a reference to the string, and adopting it releases the string at the
    // end of the round.
    Value text = Value::string(Host(GetVariantString(variant)), host::Ownership::Adopt);
    // Nil is turned into "<nil>" on both sides, so a null text in the table can be compared like
    // any other.
    EXPECT_EQ(text.isNil() ? std::string("<nil>") : host::utf8Text(text), c.text ? c.text : "<nil>");
    EXPECT_EQ(GetVariantInteger(variant), c.integer);
    EXPECT_EQ(GetVariantLong(variant), c.wide);
    EXPECT_EQ(GetVariantSingle(variant), c.single);
    EXPECT_EQ(GetVariantDouble(variant), c.real);
  }
  // A nil Variant is a valid argument: the string comes back null, the type and the integer 0.
  EXPECT_EQ(GetVariantString(nullptr), nullptr);
  EXPECT_EQ(GetVariantType(nullptr), 0);
  EXPECT_EQ(GetVariantInteger(nullptr), 0);
}

// The second host lacks the conversion entries and REALLoadGlobalMethod as well, so the readers
// are left with the Variant's own properties.
const VariantHost kVariantHosts[] = {
    {"Entries", {}},
    {"Properties", {"VariantToString", "VariantToInt32", "VariantToInt64", "VariantToSingle", "VariantToDouble", "REALLoadGlobalMethod"}},
};

INSTANTIATE_TEST_SUITE_P(Host, VariantReaders, ::testing::ValuesIn(kVariantHosts),
                         [](const ::testing::TestParamInfo<VariantHost> &info) { return std::string(info.param.name); });

}  // namespace
