// One add and one find of a generic password through the loaded plug-in, run again with each
// of its allocations failed in turn (the failing allocator: failing_alloc.h). Each run goes
// in a child process, so that a crash is seen and counted: no run may end in a segfault or
// an abort, store an item the run did not mean to store, report a found password other than
// the one stored, or leave a host object, host string or Core Foundation object alive.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "failing_alloc.h"
#include "keychain_fixture.h"
#include "stored_items.h"

namespace kc_test {
namespace {

// How a run ended.
enum Outcome : int { kClean = 0, kWrongItem = 1, kWrongFind = 2, kLeaked = 3, kHarnessFailed = 4, kUnreadable = 5 };

class AllocationSweep : public KeychainTest {
 protected:
  // One add and find with the failAt-th allocation failed (0: none, only counted); gives how
  // the run ended, and the number of allocations it counted in *counted.
  Outcome runOnce(long failAt, long *counted) {
    const std::string path = createKeychain("Library/Keychains/sweep-" + std::to_string(failAt) + ".keychain");
    host::Value keychain = keychainObject(path);
    const LiveSnapshot before = LiveSnapshot::take();
    std::int32_t findStatus = 0;
    std::optional<std::string> found;
    bool harnessFailed = false;
    FailingAllocArm(failAt);
    try {
      host::Value item = call("AddGenericPassword", {keychain, text("mail"), text("alice"), text("s3cret")});
      host::Value password;
      call("FindGenericPassword", {keychain, text("mail"), text("alice"), host::Value::reference(password)});
      findStatus = lastError();
      found = bytesOf(password);
    } catch (...) {
      harnessFailed = true;   // the stand-in host itself ran out of memory
    }
    FailingAllocDisarm();
    *counted = FailingAllocCount();
    takeException();   // an out-of-memory exception the plug-in raised is an expected result

    SecKeychainRef ref = nullptr;
    SecKeychainOpen(path.c_str(), &ref);
    const int wrong = alloc_sweep::WrongItems(ref, {{kSecGenericPasswordItemClass,
                                                     {{kSecServiceItemAttr, "mail"}, {kSecAccountItemAttr, "alice"}},
                                                     {"s3cret"}}});
    CFRelease(ref);
    keychain = {};
    if (wrong < 0) return kUnreadable;
    if (wrong > 0) return kWrongItem;
    if (harnessFailed) return kHarnessFailed;
    // Under a failed allocation the item or the MemoryBlock may be missing (nil), never wrong.
    if (findStatus == 0 && found.has_value() && *found != "s3cret") return kWrongFind;
    if (!describeLeaks(before, LiveSnapshot::take()).empty()) return kLeaked;
    return kClean;
  }

  // Runs runOnce in a child process; gives the child's wait status, and its count through a pipe.
  int runInChild(long failAt, long *counted) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      long count = 0;
      const int outcome = runOnce(failAt, &count);
      if (write(channel[1], &count, sizeof count) != sizeof count) _exit(100);
      _exit(outcome);
    }
    close(channel[1]);
    *counted = 0;
    if (read(channel[0], counted, sizeof *counted) != sizeof *counted) *counted = -1;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
};

TEST_F(AllocationSweep, EveryAllocationOfAnAddAndAFindFailedInTurn) {
  if (const char *point = std::getenv("KC_SWEEP_POINT")) {   // one point in this process, for a debugger
    long counted = 0;
    EXPECT_EQ(runOnce(std::strtol(point, nullptr, 10), &counted), kClean);
    return;
  }
  long total = 0;
  const int clean = runInChild(0, &total);
  ASSERT_TRUE(WIFEXITED(clean) && WEXITSTATUS(clean) == kClean) << "the run without a failure";
  ASSERT_GT(total, 0);

  std::map<std::string, long> ends;
  std::map<std::string, std::string> firstPoints;   // the first few points of each end but clean
  for (long failAt = 1; failAt <= total; ++failAt) {
    long counted = 0;
    const int status = runInChild(failAt, &counted);
    std::string end;
    if (WIFSIGNALED(status)) end = WTERMSIG(status) == SIGSEGV ? "segfault" : WTERMSIG(status) == SIGABRT ? "abort" : "signal";
    else if (WEXITSTATUS(status) == kClean) end = "clean";
    else if (WEXITSTATUS(status) == kWrongItem) end = "wrong stored item";
    else if (WEXITSTATUS(status) == kWrongFind) end = "wrong find";
    else if (WEXITSTATUS(status) == kLeaked) end = "leak";
    else if (WEXITSTATUS(status) == kHarnessFailed) end = "host stand-in failed";
    else end = "other exit";
    if (end != "clean" && ends[end] < 12) firstPoints[end] += " " + std::to_string(failAt);
    ++ends[end];
    // A failure inside the test's own use of the stand-in host (making arguments) only ends
    // the run early; it is counted with the figures.
    if (end != "clean" && end != "host stand-in failed") ADD_FAILURE() << "allocation " << failAt << ": " << end;
  }
  std::string summary = std::to_string(total) + " allocation points failed in turn:";
  for (const auto &[end, count] : ends) summary += " " + end + " " + std::to_string(count) + ";";
  std::printf("%s\n", summary.c_str());
  for (const auto &[end, points] : firstPoints) std::printf("  %s at:%s\n", end.c_str(), points.c_str());
  RecordProperty("summary", summary);
}

}  // namespace
}  // namespace kc_test
