// Registration as the host sees it: the loaded plug-in announces interface version 9 and
// registers its module and then its four classes, each class with 32 bytes of instance data,
// whether or not the host tells its own version.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/Records.h"
#include "support/PluginFixture.h"

namespace {

using host::Registration;

// Reads the records that the plug-in handed over while loading and compares them with fixed
// tables. The parameterised fixtures override hostConfig, so the host's version or its withheld
// entry is settled before the plug-in registers. Records are looked up by position, which makes
// the order of registration matter to the layout checks as well. A change to the plug-in's
// properties, offsets or flags therefore has to be repeated here.
struct ExpectedRegistration {
  Registration::Kind kind;
  const char *name;
};

// Position counts as much as content: the module is at index 0, and the layouts in ClassRecords
// rely on the classes following at 1 to 4 in this same order.
const ExpectedRegistration kRegistrationOrder[] = {
  {Registration::Kind::Module, "KeychainManagerZEK"},
  {Registration::Kind::Class,  "KeychainSearchZEK"},
  {Registration::Kind::Class,  "KeychainItemZEK"},
  {Registration::Kind::Class,  "KeychainSettingsZEK"},
  {Registration::Kind::Class,  "KeychainZEK"},
};

class RegistrationByHostVersion : public kc_test::PluginTest,
                                  public ::testing::WithParamInterface<std::optional<double>> {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    // An empty optional makes a host that does not tell its version.
    config.version = GetParam();
    return config;
  }
};

TEST_P(RegistrationByHostVersion, AnnouncesNineThenRegistersModuleAndFourClassesInOrder) {
  EXPECT_EQ(hostInstance().announcedPluginVersion(), 9);
  const std::vector<Registration> &registrations = hostInstance().registrations();
  // Must be an ASSERT: the loop runs to the number of registrations and would read past the end of
  // kRegistrationOrder if there were more than five.
  ASSERT_EQ(registrations.size(), std::size(kRegistrationOrder));
  for (std::size_t i = 0; i < registrations.size(); ++i) {
    SCOPED_TRACE(kRegistrationOrder[i].name);
    EXPECT_EQ(registrations[i].kind, kRegistrationOrder[i].kind);
    EXPECT_EQ(registrations[i].name, kRegistrationOrder[i].name);
    EXPECT_EQ(registrations[i].version, 9u);
    if (registrations[i].kind == Registration::Kind::Class) {
      EXPECT_EQ(registrations[i].dataSize, 32u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, RegistrationByHostVersion,
                         ::testing::Values(std::nullopt, std::optional<double>(2012.0),
                                           std::optional<double>(2013.0)));

// The class records as they stay registered: flags 4, the class data offset the host wrote,
// and every class property stored by the host at its fixed offset.
class ClassRecords : public kc_test::PluginTest {};

struct PropertyLayout {
  const char *className;
  std::vector<std::pair<std::string, std::uint32_t>> properties;  // name, offset; record order
};

TEST_F(ClassRecords, PropertiesAreHostStoredAtTheirFixedOffsets) {
  // Properties stand in record order, not by offset: in KeychainSettingsZEK, lockInterval at 8
  // comes before lockOnSleep at 4. The highest offset, 12, lies well within the 32 bytes of
  // instance data.
  const PropertyLayout layouts[] = {
    {"KeychainSearchZEK",   {{"Handle", 0}, {"Lasterror", 4}}},
    {"KeychainItemZEK",     {{"Handle", 0}, {"Lasterror", 4}}},
    {"KeychainSettingsZEK", {{"version", 0}, {"lockInterval", 8}, {"lockOnSleep", 4}, {"useLockInterval", 12}}},
    {"KeychainZEK",         {{"Handle", 0}, {"Lasterror", 4}}},
  };
  const std::vector<Registration> &registrations = hostInstance().registrations();
  ASSERT_EQ(registrations.size(), 5u);
  for (std::size_t c = 0; c < std::size(layouts); ++c) {
    SCOPED_TRACE(layouts[c].className);
    // The + 1 steps over the module at index 0. static_cast does not check what the record really
    // is, so this depends on the registrations after the first being classes.
    const auto *record = static_cast<const host::ClassRecord *>(registrations[c + 1].record);
    EXPECT_EQ(record->flags, 4u);
    EXPECT_EQ(record->dataOffset, 24u);
    EXPECT_EQ(record->dataSize, 32u);
    // Ends the test on a mismatch, because the loop indexes the expected list up to the record's
    // own count.
    ASSERT_EQ(record->propertyCount, layouts[c].properties.size());
    for (std::uint32_t p = 0; p < record->propertyCount; ++p) {
      const host::PropertyRecord &property = record->properties[p];
      EXPECT_EQ(property.name, layouts[c].properties[p].first);
      // With the standard accessor on both sides, a property has no function of the plug-in behind
      // it, and parameter holds the offset of its value.
      EXPECT_EQ(property.getter, host::kStandardAccessor);
      EXPECT_EQ(property.setter, host::kStandardAccessor);
      EXPECT_EQ(property.parameter, layouts[c].properties[p].second);
      EXPECT_EQ(property.flags, 6u);
    }
    for (std::uint32_t m = 0; m < record->methodCount; ++m) EXPECT_EQ(record->methods[m].flags, 4u);
  }
}

TEST_F(ClassRecords, ModuleRecordCarriesLastErrorPropertyAndFlaggedRows) {
  const auto *module = static_cast<const host::ModuleRecord *>(hostInstance().registrations().at(0).record);
  ASSERT_EQ(module->propertyCount, 1u);
  const host::PropertyRecord &lastError = module->properties[0];
  EXPECT_STREQ(lastError.name, "LastError");
  EXPECT_STREQ(lastError.type, "Integer");
  EXPECT_EQ(lastError.flags, 6u);
  // A getter of the plug-in's own and a null setter make LastError readable but not assignable. As
  // the value is not stored by the host, parameter is 0 here and not an offset.
  EXPECT_NE(lastError.getter, nullptr);
  EXPECT_NE(lastError.getter, host::kStandardAccessor);
  EXPECT_EQ(lastError.setter, nullptr);
  EXPECT_EQ(lastError.parameter, 0u);
  // Goes with the list in module_test.cpp, which spells out the same 16 constants; both change
  // together.
  EXPECT_EQ(module->constantCount, 16u);
  for (std::uint32_t m = 0; m < module->methodCount; ++m) {
    EXPECT_EQ(module->methods[m].flags, 4u);
    EXPECT_NE(module->methods[m].function, nullptr) << module->methods[m].declaration;
  }
}

// A host without one of the registration entries: that step is skipped silently and the
// others still happen.
struct WithheldCase {
  // Serves both as the host entry to withhold and as the test's name, so it may hold only letters,
  // digits and underscores.
  const char *entry;
  std::size_t modules;
  std::size_t classes;
  std::int32_t announced;   // -1: the host never heard of a version
};
// GoogleTest finds this overload through the argument's namespace and prints the entry's name
// where it would otherwise dump the struct's bytes.
void PrintTo(const WithheldCase &c, std::ostream *out) { *out << c.entry; }

class RegistrationWithheld : public kc_test::PluginTest,
                             public ::testing::WithParamInterface<WithheldCase> {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    config.withheld.insert(GetParam().entry);
    return config;
  }
};

TEST_P(RegistrationWithheld, OtherStepsStillHappen) {
  std::size_t modules = 0, classes = 0;
  // The conditional yields one of the two counters itself, not a copy, so the increment lands in
  // the right one.
  for (const Registration &registration : hostInstance().registrations())
    (registration.kind == Registration::Kind::Module ? modules : classes)++;
  EXPECT_EQ(modules, GetParam().modules);
  EXPECT_EQ(classes, GetParam().classes);
  EXPECT_EQ(hostInstance().announcedPluginVersion(), GetParam().announced);
}

// Each row lacks one entry and differs from the full result of 1 module, 4 classes and version 9
// in that one value: no module entry gives 0, 4 and 9, and no class entry gives 1, 0 and 9.
INSTANTIATE_TEST_SUITE_P(Entries, RegistrationWithheld,
                         ::testing::Values(WithheldCase{"PluginRegisterModule",  0, 4, 9},
                                           WithheldCase{"PluginRegisterClass",   1, 0, 9},
                                           WithheldCase{"RegisterPluginVersion", 1, 4, -1}),
                         [](const ::testing::TestParamInfo<WithheldCase> &info) {
                           return std::string(info.param.entry);
                         });

}  // namespace
