// The entry and registration steps of the static build: data-size rounding as the host
// receives it, the host version as REALPluginMain records it, and the assembled tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "frame/host_calls.h"
#include "frame/plugin_entry.h"
#include "frame/plugin_tables.h"
#include "host/Entries.h"
#include "host/Host.h"
#include "support/StaticPluginFixture.h"

namespace {

class DataSizeRounding : public kc_test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    gResolver = host_resolve;
  }
};

TEST_F(DataSizeRounding, RoundsUpToSixteenBeforeTheHostSeesTheRecord) {
  struct Case {
    std::uint32_t stored;
    std::uint32_t registered;
  };
  // Sizes go up to the next multiple of 16: 20 becomes 32 and 33 becomes 48, while 0, 16 and 32
  // are multiples already and stay as they are.
  const Case cases[] = {{20, 32}, {16, 16}, {32, 32}, {0, 0}, {33, 48}, {1, 16}};
  // Indexed together with cases, so a new case needs a name here too.
  const char *names[] = {"RoundA", "RoundB", "RoundC", "RoundD", "RoundE", "RoundF"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].stored);
    REALclassDefinition record{};
    record.version = kPluginVersion;
    record.name = names[i];
    record.dataSize = cases[i].stored;
    record.mFlags = kClassFlags;
    MyREALRegisterClass(&record);
    // The rounded size is written back into the caller's record as well as passed on to the host.
    EXPECT_EQ(record.dataSize, cases[i].registered);
    // The host keeps the earlier registrations, so the count grows by one per case. It has to stop
    // the test on failure because back() needs a list that is not empty.
    ASSERT_EQ(hostInstance().registrations().size(), i + 1);
    EXPECT_EQ(hostInstance().registrations().back().dataSize, cases[i].registered);
  }
}

class RecordedHostVersion : public kc_test::StaticPluginTest,
                    public ::testing::WithParamInterface<std::optional<double>> {
 protected:
  // The parameter has to reach the host before the plug-in starts, so it goes in through the
  // configuration; nullopt stands for a host that does not tell its version.
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    config.version = GetParam();
    return config;
  }
};

TEST_P(RecordedHostVersion, IsRecordedWhenTheHostTellsItAndZeroOtherwise) {
  EXPECT_EQ(rbversion_rbversion, GetParam().value_or(0.0));
  EXPECT_EQ(hostInstance().announcedPluginVersion(), 9);
  EXPECT_EQ(hostInstance().registrations().size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Versions, RecordedHostVersion,
                         ::testing::Values(std::nullopt, std::optional<double>(2012.0),
                                           std::optional<double>(2013.0)));

class AssembledTables : public kc_test::StaticPluginTest {};

TEST_F(AssembledTables, StayTheSameWhenAssembledAgain) {
  const std::uint32_t methods = KeychainModule.methodCount;
  // A copy, not a reference: a second assembly that overwrote the row would otherwise change both
  // sides of the comparison.
  const REALmethodDefinition first = KeychainModule.methods[0];
  EXPECT_TRUE(AssembleDefinitionTables());
  EXPECT_EQ(KeychainModule.methodCount, methods);
  EXPECT_EQ(KeychainModule.methods[0].function, first.function);
  EXPECT_EQ(KeychainModule.constantCount, 16u);
  EXPECT_EQ(KeychainModule.propertyCount, 1u);
  EXPECT_STREQ(KeychainModule.name, "KeychainManagerZEK");
  for (const REALclassDefinition *record :
       {&KeychainSearchClass, &KeychainItemClass, &KeychainSettingsClass, &KeychainClass}) {
    EXPECT_EQ(record->version, kPluginVersion);
    EXPECT_EQ(record->mFlags, kClassFlags);
    EXPECT_EQ(record->dataSize, 32u) << record->name;  // rounded from 20 at registration
  }
}

// Rows that do not fit their table fail the collection as a whole: nothing is copied and the
// count is 0, so a short table never reaches the host with rows left out.
TEST(CollectedRows, FitOrFailAsAWhole) {
  static const REALmethodDefinition first[] = {
    {nullptr, nullptr, "A", kMethodFlags}, {nullptr, nullptr, "B", kMethodFlags}};
  static const REALmethodDefinition second[] = {{nullptr, nullptr, "C", kMethodFlags}};
  const MethodTable firstGroup = RowsOf(first), secondGroup = RowsOf(second);
  const MethodTable *const groups[] = {&firstGroup, &secondGroup, nullptr};
  struct Case {
    unsigned capacity;
    bool fits;
    std::uint32_t count;
  };
  for (const Case &c : {Case{3, true, 3}, Case{4, true, 3}, Case{2, false, 0}, Case{0, false, 0}}) {
    SCOPED_TRACE(c.capacity);
    REALmethodDefinition table[4] = {};
    // A value that no case expects, so a failed collection must itself write the 0.
    std::uint32_t count = 99;
    EXPECT_EQ(CollectRows(table, c.capacity, groups, &count), c.fits);
    EXPECT_EQ(count, c.count);
    // With capacity 2 the first group alone would fit, yet its row "A" must not appear. Where all
    // three rows fit, "C" of the second group lands at index 2, right behind "A" and "B".
    EXPECT_EQ(table[0].declaration, c.fits ? first[0].declaration : nullptr);
    EXPECT_STREQ(table[2].declaration, c.fits ? "C" : nullptr);
  }
}

}  // namespace
