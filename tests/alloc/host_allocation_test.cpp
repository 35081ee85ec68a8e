// The stand-in host and kchost when an allocation fails (the failing allocator:
// failing_alloc.h): releasing an object never throws or aborts, and a value that cannot be
// made whole raises before anything uses it, so an allocation sweep of a script judges the
// plug-in and the store, not the host.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <new>
#include <string>

#include "HostValues.h"
#include "Session.h"
#include "failing_alloc.h"
#include "host/Call.h"
#include "host/Dictionary.h"
#include "host/Host.h"
#include "host/Object.h"
#include "host/Plugin.h"
#include "host/Records.h"
#include "host/String.h"
#include "host/Variant.h"
#include "support/PluginFixture.h"

namespace {

// Releases the object made by make with the failAt-th allocation of the release failing:
// 0 when the release failed none, 1 when it failed one and went on, 2 when an object
// outlived it. An exception out of the release, or an abort, ends the process otherwise.
int ReleaseWithFailure(const std::function<host::ObjectRef()> &make, long failAt) {
  const long before = host::liveObjectCount();
  host::ObjectRef object = make();
  FailingAllocArm(failAt);
  object.reset();
  const bool failed = FailingAllocFailed() != 0;
  FailingAllocDisarm();
  if (host::liveObjectCount() != before) return 2;
  return failed ? 1 : 0;
}

bool ReleasedWhole(int wait) { return WIFEXITED(wait) && (WEXITSTATUS(wait) == 0 || WEXITSTATUS(wait) == 1); }

// The first release of a process reaches what every release needs (the list of objects
// waiting to be destroyed): that is there before, so releasing never throws out of a
// destructor, and an allocation that fails inside it only makes it destroy the object at
// once. Each run is a process of its own.
TEST(HostRelease, TheFirstReleasesOfAProcessNeverThrow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char *what;
    std::function<host::ObjectRef()> make;
  } cases[] = {
      {"a Variant", [] { return host::makeVariant(host::Value::integer(1)); }},
      {"a Dictionary holding a pair", [] {
         host::ObjectRef dictionary = host::newDictionary();
         host::dictionarySet(dictionary.get(), host::stringValue("key"), host::Value::integer(2));
         return dictionary;
       }},
  };
  for (const auto &c : cases) {
    for (long failAt = 1; failAt <= 3; ++failAt) {
      EXPECT_EXIT(_exit(ReleaseWithFailure(c.make, failAt)), ReleasedWhole, "")
          << c.what << ", allocation " << failAt;
    }
  }
}

class HostAllocation : public kc_test::HostTest {
 protected:
  // Runs step with its n-th allocation failing for n = 1, 2, ... until a run fails none;
  // check sees whether the run threw or raised. Gives the number of runs that failed one.
  int sweep(const std::function<void()> &step, const std::function<void(long n, bool stopped)> &check) {
    for (long n = 1;; ++n) {
      bool threw = false;
      FailingAllocArm(n);
      try {
        step();
      } catch (const std::bad_alloc &) {
        threw = true;
      } catch (const kchost::HostException &) {
        threw = true;
      }
      const bool failed = FailingAllocFailed() != 0;
      FailingAllocDisarm();
      const bool raised = !hostInstance().takePendingException().isNil();
      check(n, threw || raised);
      if (!failed) return static_cast<int>(n - 1);
    }
  }
};

// A plain key or value that cannot be boxed for a Variant parameter stops the call: the
// member never sees nil in its place.
TEST_F(HostAllocation, AValueThatCannotBeBoxedStopsTheCall) {
  const host::Value key = host::stringValue("key");
  auto fresh = [] { return host::Value::object(host::newDictionary().release(), host::Ownership::Adopt); };
  host::Value dictionary = fresh();
  const int runs = sweep([&] { host::setMember(dictionary, "Value", host::Value::integer(7), {key}); },
                         [&](long n, bool stopped) {
                           const auto pairs = host::dictionaryPairs(dictionary.objectHandle());
                           if (stopped) {
                             EXPECT_TRUE(pairs.empty()) << n;
                           } else {
                             ASSERT_EQ(pairs.size(), 1u) << n;
                             EXPECT_TRUE(host::sameKey(pairs[0].first, key)) << n;
                             EXPECT_EQ(host::variantInt32(pairs[0].second), 7) << n;
                           }
                           dictionary = fresh();
                         });
  EXPECT_GT(runs, 1);
}

// kchost's Dictionary literal: whole, or an exception before the Dictionary is used.
TEST_F(HostAllocation, ADictionaryLiteralIsWholeOrRaises) {
  const std::vector<std::pair<host::Value, host::Value>> pairs = {
      {kchost::makeString("class"), kchost::makeString("genp")},
      {kchost::makeString("svce"), kchost::makeString("svcA")},
      {kchost::makeString("v_Data"), kchost::makeString("a2")},
  };
  host::Value made;
  const int runs = sweep([&] { made = kchost::makeDictionary(pairs); },
                         [&](long n, bool stopped) {
                           if (!stopped) {
                             EXPECT_EQ(kchost::dictionaryPairs(made).size(), pairs.size()) << n;
                           }
                           made = host::Value();
                         });
  EXPECT_GT(runs, 3);
}

// A plug-in's main that registers one class with its failAt-th allocation failing.
long gRegisterFailAt = 0;
host::ClassRecord gRecord;
void RegisteringMain(void *(*resolver)(const char *)) {
  gRecord = host::ClassRecord();
  gRecord.name = "Registered";
  auto registerClass = reinterpret_cast<void (*)(host::ClassRecord *)>(resolver("PluginRegisterClass"));
  FailingAllocArm(gRegisterFailAt);
  registerClass(&gRecord);
  FailingAllocDisarm();
}

// A class record that finds no room stops the plug-in from loading: a program never runs
// with part of a plug-in's classes (a record that does not parse is only skipped).
TEST_F(HostAllocation, APlugInWhoseRecordsFindNoRoomDoesNotLoad) {
  for (gRegisterFailAt = 1;; ++gRegisterFailAt) {
    bool loaded = false;
    try {
      std::unique_ptr<host::Plugin> plugin = host::Plugin::fromMain(RegisteringMain);
      loaded = true;
    } catch (const host::LoadError &) {
    }
    if (!FailingAllocFailed()) {
      EXPECT_TRUE(loaded);
      break;
    }
    EXPECT_FALSE(loaded) << "allocation " << gRegisterFailAt;
  }
  EXPECT_GT(gRegisterFailAt, 1);
}

// kchost's temporary folder goes whatever allocation fails in a session, the removal at its
// end included: the session ends with a status (here the plug-in named is not there), never an
// abort out of a destructor, and leaves no kchost-* folder behind. All in this process: an
// abort ends the test.
TEST(KchostSession, RemovesItsTemporaryFolderWhateverAllocationFails) {
  const std::filesystem::path temp = std::filesystem::temp_directory_path() / ("kc-session-" + std::to_string(getpid()));
  std::filesystem::create_directories(temp);
  const std::string script = (temp / "s.kcs").string();
  std::ofstream(script) << "print 1\n";
  const std::filesystem::path runs = temp / "runs";
  std::filesystem::create_directories(runs);
  const char *oldTemp = std::getenv("TMPDIR");
  const std::string saved = oldTemp != nullptr ? oldTemp : "";
  setenv("TMPDIR", runs.c_str(), 1);
  kchost::Options options;
  options.script = script;
  options.plugin = (temp / "missing.so").string();
  long failAt = 1;
  for (;; ++failAt) {
    std::istringstream in;
    std::ostringstream out, err;
    FailingAllocArm(failAt);
    const int status = kchost::runSession(options, in, out, err);
    const bool failed = FailingAllocFailed() != 0;
    FailingAllocDisarm();
    EXPECT_NE(status, kchost::kExitOk) << "allocation " << failAt;
    EXPECT_TRUE(std::filesystem::is_empty(runs)) << "allocation " << failAt << " left a folder";
    for (const auto &left : std::filesystem::directory_iterator(runs)) std::filesystem::remove_all(left.path());
    if (!failed) break;
  }
  if (oldTemp != nullptr) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  std::filesystem::remove_all(temp);
  EXPECT_GT(failAt, 10) << "the session made a few allocations at least";
}

}  // namespace
