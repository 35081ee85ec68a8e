// Registration through the resolver: the announced version, records in arrival order, the
// instance data offset written into class records, the host version and withheld entries.

#include <gtest/gtest.h>

#include "host/Entries.h"
#include "host/Host.h"
#include "sample_fixture.h"

namespace {

using host::Registration;

TEST_F(SampleTest, KeepsRecordsInArrivalOrderAndWritesTheDataOffset) {
  EXPECT_EQ(hostInstance().announcedPluginVersion(), 9);
  const std::vector<Registration> &log = hostInstance().registrations();
  // ASSERT guards the loop below: it runs over log and indexes expected, so a longer log would
  // read past the end of the three rows.
  ASSERT_EQ(log.size(), 3u);
  const struct {
    Registration::Kind kind;
    // Compared by address: the host logs the plug-in's own static record, so that record has to
    // outlive its registration.
    const void *record;
    const char *name;
    std::uint32_t dataSize;
  } expected[] = {
      {Registration::Kind::Module, &sample::gModule,      "SampleModule", 0},
      {Registration::Kind::Class,  &sample::gWidgetClass, "SampleWidget", 16},
      {Registration::Kind::Class,  &sample::gGadgetClass, "SampleGadget", 0},
  };
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].kind, expected[i].kind) << i;
    EXPECT_EQ(log[i].record, expected[i].record) << i;
    EXPECT_EQ(log[i].name, expected[i].name) << i;
    EXPECT_EQ(log[i].version, 9u) << i;
    EXPECT_EQ(log[i].dataSize, expected[i].dataSize) << i;
  }
  // The host wrote 24 into both records, also for SampleGadget with a data size of 0, so the
  // offset does not depend on the size.
  EXPECT_EQ(sample::gWidgetClass.dataOffset, 24u);
  EXPECT_EQ(sample::gGadgetClass.dataOffset, 24u);
}

TEST_F(SampleTest, ListsModuleAndClassesWithTheirMembersInRecordOrder) {
  ASSERT_EQ(plugin().modules().size(), 1u);
  const host::Module &module = plugin().modules()[0];
  EXPECT_EQ(module.name(), "SampleModule");
  // The sizes must agree before the loop, which uses one index for the host's list and the
  // plug-in's table.
  ASSERT_EQ(module.methods().size(), std::size(sample::gModuleMethods));
  for (std::size_t i = 0; i < module.methods().size(); ++i) {
    EXPECT_EQ(module.methods()[i].declarationText, sample::gModuleMethods[i].declaration);
  }
  ASSERT_EQ(module.constants().size(), 3u);
  EXPECT_EQ(module.constants()[2].constant.value, "genp");
  ASSERT_EQ(module.properties().size(), 1u);
  EXPECT_EQ(module.properties()[0].name, "Counter");

  ASSERT_EQ(plugin().classes().size(), 2u);
  EXPECT_EQ(plugin().classes()[0]->name(), "SampleWidget");
  EXPECT_EQ(plugin().classes()[1]->name(), "SampleGadget");
  // The look-up ignores case and returns the same Class the list holds, so pointers can be
  // compared to tell classes apart.
  EXPECT_EQ(plugin().findClass("samplewidget"), plugin().classes()[0]);
  EXPECT_EQ(plugin().classes()[0]->record(), &sample::gWidgetClass);
  EXPECT_EQ(plugin().findModule("SAMPLEMODULE"), &module);
}

// The host version the plug-in sees for each configuration.
struct VersionCase {
  std::optional<double> configured;
  bool entryPresent;
  // What the plug-in recorded, with 0.0 standing for a host that offers no version entry.
  double seenByPlugin;
};

// GoogleTest finds PrintTo by argument type and shows its text for the parameter instead of raw
// bytes.
void PrintTo(const VersionCase &c, std::ostream *os) {
  if (c.configured) *os << *c.configured;
  else *os << "none";
}

class HostVersion : public SampleTest, public testing::WithParamInterface<VersionCase> {
 protected:
  // The version has to be in the configuration before the plug-in registers, because the plug-in
  // reads it then; setting it in the test body would be too late for gHostVersion.
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    config.version = GetParam().configured;
    return config;
  }
};

TEST_P(HostVersion, IsAnsweredOnlyWhenConfigured) {
  // With no version configured the resolver gives null for the entry itself, rather than an entry
  // that returns 0.
  EXPECT_EQ(host_resolve("REALGetRBVersion") != nullptr, GetParam().entryPresent);
  EXPECT_EQ(sample::gHostVersion, GetParam().seenByPlugin);
  EXPECT_EQ(hostInstance().registrations().size(), 3u);  // everything else registers as usual
}

INSTANTIATE_TEST_SUITE_P(Versions, HostVersion,
                         testing::Values(VersionCase{std::nullopt, false, 0.0}, VersionCase{2012.0, true, 2012.0},
                                         VersionCase{2013.0, true, 2013.0}));

// Withheld registration entries: the plug-in skips that registration.
struct WithheldCase {
  const char *entry;
  // Counts what is left of the usual three registrations, one module and two classes, when the
  // entry is missing.
  std::size_t registrations;
  std::size_t classes;
};

void PrintTo(const WithheldCase &c, std::ostream *os) { *os << c.entry; }

class WithheldEntry : public SampleTest, public testing::WithParamInterface<WithheldCase> {
 protected:
  host::HostConfig hostConfig() const override {
    host::HostConfig config;
    config.withheld = {GetParam().entry};
    return config;
  }
};

TEST_P(WithheldEntry, IsAnsweredWithNullAndOthersStillResolve) {
  EXPECT_EQ(host_resolve(GetParam().entry), nullptr);
  // Withholding is a filter in host_resolve: the entry remains registered and can still be reached
  // through registeredEntry.
  EXPECT_NE(host::registeredEntry(GetParam().entry), nullptr);
  EXPECT_NE(host_resolve("REALLockObject"), nullptr);
  EXPECT_EQ(hostInstance().registrations().size(), GetParam().registrations);
  EXPECT_EQ(plugin().classes().size(), GetParam().classes);
}

// Without the module entry the two classes remain, 3 - 1 = 2; without the class entry just the
// module does, 3 - 2 = 1. RuntimeObjectIsa takes no part in registration, so its row keeps 3 and
// 2.
INSTANTIATE_TEST_SUITE_P(Entries, WithheldEntry,
                         testing::Values(WithheldCase{"PluginRegisterModule", 2, 2},
                                         WithheldCase{"PluginRegisterClass", 1, 0},
                                         WithheldCase{"RuntimeObjectIsa", 3, 2}));

TEST_F(SampleTest, ConfigurationChangesApplyToTheNextResolve) {
  // The plug-in is already loaded at this point; the resolver consults the configuration on each
  // call, so the change needs no reload.
  hostInstance().config().withheld.insert("REALLockObject");
  EXPECT_EQ(host_resolve("REALLockObject"), nullptr);
  hostInstance().config().withheld.clear();
  hostInstance().config().version = 2013.0;
  EXPECT_NE(host_resolve("REALLockObject"), nullptr);
  // The entry has no answer until a version is configured, so it must be resolved after the
  // assignment above.
  auto version = reinterpret_cast<double (*)()>(host_resolve("REALGetRBVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 2013.0);
}

TEST(Resolver, AnswersNullForUnknownNamesAndWithoutAHost) {
  // Holds whether or not a host exists at this point: names resolve exactly when there is a
  // current host.
  EXPECT_EQ(host_resolve("REALLockObject") != nullptr, host::Host::current() != nullptr);
  EXPECT_EQ(host_resolve(nullptr), nullptr);
  host::Host instance;
  EXPECT_NE(host_resolve("REALLockObject"), nullptr);
  EXPECT_EQ(host_resolve("NoSuchEntry"), nullptr);
  // One host can exist at a time; while instance lives, constructing another throws instead of
  // replacing the current one.
  EXPECT_THROW(host::Host second, std::logic_error);
}

}  // namespace
