/*
** keychain_test.cpp: keychains: creation, opening, lock state, status, path, settings,
** deletion and the process-wide settings.
*/
#include "security_fixture.h"

#include <climits>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

using KeychainTest = SecurityTest;

// Both the written value and the status are checked for a real pointer. With NULL there is nowhere
// to write, so the status is all that can be tested.
TEST_F(KeychainTest, VersionIsWritten) {
    UInt32 version = 0;
    EXPECT_EQ(SecKeychainGetVersion(&version), errSecSuccess);
    EXPECT_EQ(version, 0x02028000u);
    EXPECT_EQ(SecKeychainGetVersion(nullptr), errSecSuccess) << "Security-57740: NULL gives 0";
}

// The status is compared as a whole, 1 | 2 | 4 = 7, rather than flag by flag, so a stray extra
// flag fails the test as well as a missing one.
TEST_F(KeychainTest, CreateMakesAnUnlockedWritableKeychainFile) {
    Keychain keychain(create("a.keychain"));
    ASSERT_TRUE(keychain);
    EXPECT_EQ(CFGetTypeID(keychain.get()), SecKeychainGetTypeID());
    // stat asks the file system directly, so the file's existence does not rest on the library's
    // own answer.
    struct stat info;
    EXPECT_EQ(stat(path("a.keychain").c_str(), &info), 0);
    SecKeychainStatus status = 0;
    EXPECT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    EXPECT_EQ(status, kSecUnlockStateStatus | kSecReadPermStatus | kSecWritePermStatus);
}

// b is created while a is the default, which shows that a later keychain does not take over.
// Deleting a leaves no default at all: b still exists but is not promoted, and so the next
// creation, c, takes the empty place.
TEST_F(KeychainTest, CreateMakesTheNewKeychainTheDefaultOnlyWhenThereIsNone) {
    Keychain a(create("a.keychain")), b(create("b.keychain"));
    Keychain current;
    ASSERT_EQ(SecKeychainCopyDefault(current.out()), errSecSuccess);
    EXPECT_TRUE(CFEqual(current.get(), a.get())) << "the first one created";
    ASSERT_EQ(SecKeychainDelete(a.get()), errSecSuccess);
    Keychain c(create("c.keychain"));
    ASSERT_EQ(SecKeychainCopyDefault(current.out()), errSecSuccess);
    EXPECT_TRUE(CFEqual(current.get(), c.get())) << "once the default is gone";
}

TEST_F(KeychainTest, CreateOverAnExistingFileFails) {
    Keychain first(create("a.keychain"));
    SecKeychainRef second = nullptr;
    EXPECT_EQ(SecKeychainCreate(path("a.keychain").c_str(), 1, "x", false, nullptr, &second), errSecDuplicateKeychain);
    EXPECT_EQ(second, nullptr);
    // The file need not be a keychain to block creation. Plain text at the path gives the same
    // duplicate status, so a create cannot overwrite a file of another kind.
    std::ofstream(path("plain.txt")) << "hello";
    EXPECT_EQ(SecKeychainCreate(path("plain.txt").c_str(), 1, "x", false, nullptr, &second), errSecDuplicateKeychain);
}

TEST_F(KeychainTest, CreateRejectsMissingArguments) {
    SecKeychainRef keychain = nullptr;
    EXPECT_EQ(SecKeychainCreate(nullptr, 1, "x", false, nullptr, &keychain), errSecParam);
    // No password and no permission to prompt is a plain argument error. The next call differs in
    // the prompt flag alone: there the password would have to be asked for, and this test installs
    // no answerer, so the failure becomes one of interaction.
    EXPECT_EQ(SecKeychainCreate(path("a").c_str(), 0, nullptr, false, nullptr, &keychain), errSecParam);
    EXPECT_EQ(SecKeychainCreate(path("a").c_str(), 0, nullptr, true, nullptr, &keychain),
              errSecInteractionNotAllowed);
}

// SecKeychainOpen just makes a reference and does not look for the file. The absence shows at the
// first call that needs the contents, so callers cannot use a successful open as an existence
// check.
TEST_F(KeychainTest, OpenSucceedsForAnyPathButCallsNeedTheFile) {
    Keychain missing;
    ASSERT_EQ(SecKeychainOpen(path("none.keychain").c_str(), missing.out()), errSecSuccess);
    SecKeychainStatus status = 0;
    EXPECT_EQ(SecKeychainGetStatus(missing.get(), &status), errSecNoSuchKeychain);
    EXPECT_EQ(SecKeychainUnlock(missing.get(), 1, "x", true), errSecNoSuchKeychain);
    EXPECT_EQ(SecKeychainLock(missing.get()), errSecNoSuchKeychain);
    // This test creates no keychain, so the default that the add falls back on is missing too.
    // That is why the status speaks of the default and not of the missing file.
    EXPECT_EQ(addGeneric(missing.get(), "s", "a", "p"), errSecNoDefaultKeychain) << "adds turn to the default";
    // findGeneric gives the password on success and the text "status N" on failure. Here -25300 is
    // errSecItemNotFound, so a missing file looks like an absent item.
    EXPECT_EQ(findGeneric(missing.get(), "s", "a"), "status -25300") << "finds pass over what cannot be opened";
    EXPECT_EQ(SecKeychainOpen("a.keychain", nullptr), errSecParam) << "a missing result is refused";
}

TEST_F(KeychainTest, KeychainsThatNeverOpenLeaveNoStateBehind) {
    // Each round uses a new path, so state kept per path would grow to 500 entries. Status and
    // unlock are both tried, since either one could record a lock state before it finds that the
    // file is missing.
    for (int i = 0; i < 500; i++) {
        Keychain missing;
        ASSERT_EQ(SecKeychainOpen(path("none-" + std::to_string(i)).c_str(), missing.out()), errSecSuccess);
        SecKeychainStatus status = 0;
        EXPECT_EQ(SecKeychainGetStatus(missing.get(), &status), errSecNoSuchKeychain);
        EXPECT_EQ(SecKeychainUnlock(missing.get(), 1, "x", true), errSecNoSuchKeychain);
    }
    EXPECT_EQ(SecTest::KeptKeychainCount(), 0u);
    // This is the control for the zero above: one real keychain raises the count to 1, so the
    // counter does count and the zero is not an idle value.
    Keychain real(create("real.keychain"));
    EXPECT_EQ(SecTest::KeptKeychainCount(), 1u) << "an open keychain keeps its lock state";
}

TEST_F(KeychainTest, OpenTakesAPathWithoutASlashInTheUsersKeychainFolder) {
    Keychain created;
    ASSERT_EQ(SecKeychainCreate("named.keychain", 1, "x", false, nullptr, created.out()), errSecSuccess);
    const std::string folder = home_ + "/Library/Keychains/";
    struct Case { const char *path; std::string expected; };
    // What decides is whether the path starts with a slash, not whether it holds one:
    // sub/other.keychain still lands under the folder. The name is appended as it stands, so "./"
    // is not tidied away and an empty name gives the folder with its trailing slash.
    const Case cases[] = {
        {"named.keychain",      folder + "named.keychain"},
        {"sub/other.keychain",  folder + "sub/other.keychain"},
        {"./x.keychain",        folder + "./x.keychain"},
        {"",                    folder},
    };
    for (const Case &c : cases) {
        Keychain opened;
        ASSERT_EQ(SecKeychainOpen(c.path, opened.out()), errSecSuccess) << c.path;
        char buffer[1024];
        // The length goes in as the buffer's capacity and comes back as the path's length, so it
        // has to be set afresh for each call. Declaring it inside the loop does that.
        UInt32 length = sizeof buffer;
        ASSERT_EQ(SecKeychainGetPath(opened.get(), &length, buffer), errSecSuccess) << c.path;
        EXPECT_EQ(std::string(buffer), c.expected) << c.path;
    }
    Keychain relative;
    ASSERT_EQ(SecKeychainOpen("named.keychain", relative.out()), errSecSuccess);
    EXPECT_TRUE(CFEqual(relative.get(), created.get())) << "the relative name reaches the same keychain";
    Keychain folderRef;
    ASSERT_EQ(SecKeychainOpen("", folderRef.out()), errSecSuccess);
    SecKeychainStatus status = 0;
    // The folder does exist by now, because named.keychain was created in it. This line asks for
    // any failure; the test of unreadable files further down pins the exact status for a folder.
    EXPECT_NE(SecKeychainGetStatus(folderRef.get(), &status), errSecSuccess) << "a folder is no keychain";
}

TEST_F(KeychainTest, RelativeNamesLiveInTheUsersKeychainFolder) {
    Keychain created;
    ASSERT_EQ(SecKeychainCreate("named.keychain", 1, "x", false, nullptr, created.out()), errSecSuccess);
    char buffer[1024];
    UInt32 length = sizeof buffer;
    // The created reference itself reports the full path, not the bare name that was passed in, so
    // no second open is needed to learn where the file went.
    ASSERT_EQ(SecKeychainGetPath(created.get(), &length, buffer), errSecSuccess);
    EXPECT_EQ(std::string(buffer), home_ + "/Library/Keychains/named.keychain");
}

// The lock goes through one reference and is seen through the other, then the unlock goes the
// opposite way. Lock state therefore belongs to the file within the process and not to a
// reference.
TEST_F(KeychainTest, LockStateIsSharedByEveryReferenceToTheFile) {
    Keychain created(create("a.keychain", "pw"));
    Keychain opened;
    ASSERT_EQ(SecKeychainOpen(path("a.keychain").c_str(), opened.out()), errSecSuccess);
    EXPECT_TRUE(CFEqual(created.get(), opened.get()));
    SecKeychainStatus status = 0;
    ASSERT_EQ(SecKeychainLock(opened.get()), errSecSuccess);
    ASSERT_EQ(SecKeychainGetStatus(created.get(), &status), errSecSuccess);
    // Locking takes away the write flag together with the unlock flag: the status drops from 7 to
    // 2.
    EXPECT_EQ(status, kSecReadPermStatus);
    ASSERT_EQ(SecKeychainUnlock(created.get(), 2, "pw", true), errSecSuccess);
    ASSERT_EQ(SecKeychainGetStatus(opened.get(), &status), errSecSuccess);
    EXPECT_EQ(status & kSecUnlockStateStatus, kSecUnlockStateStatus);
}

TEST_F(KeychainTest, UnlockChecksThePassword) {
    Keychain keychain(create("a.keychain", "right"));
    SecKeychainLock(keychain.get());
    struct Case { const char *password; UInt32 length; OSStatus expected; };
    // The right password has to stay last, since it unlocks the keychain and the rows before it
    // are meant to meet a locked one. "righ" shows that a prefix is not enough. NULL with length 0
    // counts as an empty password here, because the last argument of the unlock says that a
    // password is given.
    const Case cases[] = {
        {"wrong",  5, errSecAuthFailed},
        {"righ",   4, errSecAuthFailed},
        {"",       0, errSecAuthFailed},
        {nullptr,  0, errSecAuthFailed},
        {"right",  5, errSecSuccess},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SecKeychainUnlock(keychain.get(), c.length, c.password, true), c.expected)
            << (c.password ? c.password : "(null)");
    }
}

// An empty password protects the keychain like any other: a wrong one is refused first, while the
// keychain is still locked, and the zero-length one then opens it.
TEST_F(KeychainTest, AnEmptyPasswordIsAPassword) {
    Keychain keychain(create("a.keychain", ""));
    SecKeychainLock(keychain.get());
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), 1, "x", true), errSecAuthFailed);
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), 0, "", true), errSecSuccess);
}

TEST_F(KeychainTest, UnlockWithoutPasswordAsksOnlyWhenAllowed) {
    Keychain keychain(create("a.keychain", "pw"));
    SecKeychainLock(keychain.get());
    // With false as the last argument no password is supplied, so the library has to ask. No
    // answerer has been set in this test yet, which gives the same status as interaction being
    // switched off.
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), 0, nullptr, false), errSecInteractionNotAllowed);

    std::string asked;
    // The answerer stands in for the password dialog. It records the question in a local variable
    // by reference, so it must not outlive this test; the answerers set further down capture
    // nothing.
    SecTest::SetPasswordAnswerer([&](const std::string &question, std::string &answer) {
        asked = question;
        answer = "pw";
        return OSStatus(errSecSuccess);
    });
    ASSERT_EQ(SecKeychainSetUserInteractionAllowed(false), errSecSuccess);
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), 0, nullptr, false), errSecInteractionNotAllowed);
    // An empty record proves that the switch is looked at before the answerer is called, so a
    // forbidden prompt is not even started.
    EXPECT_EQ(asked, "");
    ASSERT_EQ(SecKeychainSetUserInteractionAllowed(true), errSecSuccess);
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), 0, nullptr, false), errSecSuccess);
    // The question has to name the file, or a user with several keychains could not tell which
    // password is wanted.
    EXPECT_NE(asked.find(path("a.keychain")), std::string::npos);
    // The record is cleared so that a second question would show. The keychain is unlocked by now,
    // and the next call must succeed without asking.
    asked.clear();
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), 0, nullptr, false), errSecSuccess);
    EXPECT_EQ(asked, "") << "an unlocked keychain is not asked for again";

    SecKeychainLock(keychain.get());
    SecTest::SetPasswordAnswerer([](const std::string &, std::string &answer) {
        answer = "nope";
        return OSStatus(errSecSuccess);
    });
    // An answer is checked like a password passed by the caller, and a wrong one ends the call
    // with the same status. The keychain stays locked, which the cancel case below relies on.
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), 0, nullptr, false), errSecAuthFailed);
    // The answerer's own failure status becomes the result of the unlock, so a cancel can be told
    // apart from a wrong password.
    SecTest::SetPasswordAnswerer([](const std::string &, std::string &) { return OSStatus(errSecUserCanceled); });
    EXPECT_EQ(SecKeychainUnlock(keychain.get(), 0, nullptr, false), errSecUserCanceled);
}

// Both keychains start unlocked because they were just created, so the read-only status afterwards
// can come from the lock call alone.
TEST_F(KeychainTest, LockAllLocksEveryKeychain) {
    Keychain a(create("a.keychain")), b(create("b.keychain"));
    ASSERT_EQ(SecKeychainLockAll(), errSecSuccess);
    for (SecKeychainRef k : {a.get(), b.get()}) {
        SecKeychainStatus status = 0;
        ASSERT_EQ(SecKeychainGetStatus(k, &status), errSecSuccess);
        EXPECT_EQ(status, kSecReadPermStatus) << "locked: readable only";
    }
}

TEST_F(KeychainTest, AKeychainFirstUsedAfterAResetStartsLocked) {
    Keychain keychain(create("a.keychain"));
    // The reference survives the reset, but the unlocked state does not: it lives in the process
    // and is not kept in the file. The status call reads the file again and finds it locked.
    SecTest::ResetAll();   /* as a fresh process */
    SecKeychainStatus status = 0;
    ASSERT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    EXPECT_EQ(status, kSecReadPermStatus);
}

// The reported length leaves out the terminating zero, while the capacity must have room for it. A
// path of 20 characters needs a capacity of 21, and 20 is too small. The length comes back as 20
// either way, so a caller can retry with one more than it was told.
TEST_F(KeychainTest, GetPathFollowsTheBufferRule) {
    Keychain keychain(create("abc"));
    const std::string full = path("abc");
    const UInt32 n = static_cast<UInt32>(full.size());
    struct Case { UInt32 capacity; OSStatus expected; };
    const Case cases[] = {{n + 1, errSecSuccess}, {n, errSecBufferTooSmall}, {0, errSecBufferTooSmall},
                          {1024, errSecSuccess}};
    for (const Case &c : cases) {
        char buffer[1024];
        // The fill serves both outcomes: on success the string can end in the right place only if
        // a zero was written, and on failure the first byte must still be x.
        std::memset(buffer, 'x', sizeof buffer);
        UInt32 length = c.capacity;
        EXPECT_EQ(SecKeychainGetPath(keychain.get(), &length, buffer), c.expected) << c.capacity;
        EXPECT_EQ(length, n);
        if (c.expected == errSecSuccess) EXPECT_EQ(std::string(buffer), full);
        else EXPECT_EQ(buffer[0], 'x');
    }
}

/* Security-57740 (SSDatabase's defaults): a new keychain locks on sleep and after 300 s. The
** settings calls pass lockOnSleep and lockInterval only: useLockInterval is neither stored nor
** written back, so a caller's record keeps what it held there. */
TEST_F(KeychainTest, SettingsAreKeptInTheFile) {
    Keychain keychain(create("a.keychain"));
    for (Boolean held : {false, true}) {
        // The record starts with values that differ from the expected defaults, so a call that
        // wrote nothing would fail. The loop runs useLockInterval through both values, because
        // with one alone an overwrite with that same value would go unseen.
        SecKeychainSettings settings = {SEC_KEYCHAIN_SETTINGS_VERS1, false, held, 0};
        ASSERT_EQ(SecKeychainCopySettings(keychain.get(), &settings), errSecSuccess);
        EXPECT_TRUE(settings.lockOnSleep) << "new keychains lock on sleep";
        EXPECT_EQ(settings.useLockInterval, held) << "not written back";
        EXPECT_EQ(settings.lockInterval, 300u);
    }

    const SecKeychainSettings wanted = {SEC_KEYCHAIN_SETTINGS_VERS1, false, true, 1234};
    ASSERT_EQ(SecKeychainSetSettings(keychain.get(), &wanted), errSecSuccess);
    // Dropping the process state forces the next read to come from the file. It also leaves the
    // keychain locked, so the read shows that settings can be had without unlocking.
    SecTest::ResetAll();
    // lockOnSleep and lockInterval start out unlike the stored ones, so they must be written by
    // the call. useLockInterval starts false although true was passed when storing, and it has to
    // stay false.
    SecKeychainSettings read = {SEC_KEYCHAIN_SETTINGS_VERS1, true, false, 0};
    ASSERT_EQ(SecKeychainCopySettings(keychain.get(), &read), errSecSuccess);
    EXPECT_FALSE(read.lockOnSleep);
    EXPECT_FALSE(read.useLockInterval);
    EXPECT_EQ(read.lockInterval, 1234u);
}

TEST_F(KeychainTest, SettingsAcceptOnlyVersionOne) {
    Keychain keychain(create("a.keychain"));
    // An unknown version is not reported: both calls return success and do nothing. Callers must
    // set the version themselves, since the status will not tell them that their record was
    // ignored.
    for (UInt32 version : {0u, 2u, 0xFFFFFFFFu}) {
        SecKeychainSettings settings = {version, true, true, 5};
        EXPECT_EQ(SecKeychainCopySettings(keychain.get(), &settings), errSecSuccess) << version;
        EXPECT_TRUE(settings.lockOnSleep && settings.useLockInterval && settings.lockInterval == 5u)
            << version << ": another version is not filled in";
        settings.lockOnSleep = false;
        EXPECT_EQ(SecKeychainSetSettings(keychain.get(), &settings), errSecSuccess) << version;
    }
    // This read uses the accepted version and starts from false and 0. Getting true and 300 back
    // shows that the defaults survived the three attempts to store false and 5.
    SecKeychainSettings stored = {SEC_KEYCHAIN_SETTINGS_VERS1, false, true, 0};
    ASSERT_EQ(SecKeychainCopySettings(keychain.get(), &stored), errSecSuccess);
    EXPECT_TRUE(stored.lockOnSleep) << "nor written";
    EXPECT_EQ(stored.lockInterval, 300u);
    EXPECT_EQ(SecKeychainCopySettings(keychain.get(), nullptr), errSecParam);
    EXPECT_EQ(SecKeychainSetSettings(keychain.get(), nullptr), errSecParam);
}

TEST_F(KeychainTest, AnIdleKeychainLocksAfterItsInterval) {
    Keychain keychain(create("a.keychain"));
    const SecKeychainSettings settings = {SEC_KEYCHAIN_SETTINGS_VERS1, false, true, 1000};
    ASSERT_EQ(SecKeychainSetSettings(keychain.get(), &settings), errSecSuccess);
    SecKeychainStatus status = 0;
    // The checks follow the time since the last use, with an interval of 1000. After 900 the
    // keychain is open, and the status call itself counts as a use. Another 900 makes 1800 in
    // total but just 900 since that use, so it is still open. The last step of 1000 reaches the
    // interval exactly, and that is enough to lock.
    SecTest::AdvanceClock(900);
    ASSERT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    EXPECT_TRUE(status & kSecUnlockStateStatus) << "still within the interval";
    SecTest::AdvanceClock(900);
    ASSERT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    EXPECT_TRUE(status & kSecUnlockStateStatus) << "each use restarts the interval";
    SecTest::AdvanceClock(1000);
    ASSERT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    EXPECT_FALSE(status & kSecUnlockStateStatus);
}

/* Security-57740: "no time-out" is lockInterval INT_MAX, whatever useLockInterval says. */
TEST_F(KeychainTest, AnIntervalOfIntMaxMeansNoTimeOut) {
    Keychain keychain(create("a.keychain"));
    const SecKeychainSettings settings = {SEC_KEYCHAIN_SETTINGS_VERS1, false, true, INT_MAX};
    ASSERT_EQ(SecKeychainSetSettings(keychain.get(), &settings), errSecSuccess);
    // The step goes far past the 300 seconds a new keychain starts with, so the keychain would be
    // locked had the new setting not taken effect.
    SecTest::AdvanceClock(100000);
    SecKeychainStatus status = 0;
    ASSERT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    EXPECT_TRUE(status & kSecUnlockStateStatus);
}

TEST_F(KeychainTest, SleepLocksOnlyKeychainsSetToLockOnSleep) {
    Keychain sleeper(create("a.keychain")), waker(create("b.keychain"));
    // The interval repeats the default of 300, so lockOnSleep is the one setting in which the two
    // keychains differ and the outcome can be put down to it.
    const SecKeychainSettings settings = {SEC_KEYCHAIN_SETTINGS_VERS1, false, false, 300};
    ASSERT_EQ(SecKeychainSetSettings(waker.get(), &settings), errSecSuccess) << "new ones lock on sleep";
    SecTest::SimulateSleep();
    SecKeychainStatus status = 0;
    ASSERT_EQ(SecKeychainGetStatus(sleeper.get(), &status), errSecSuccess);
    EXPECT_FALSE(status & kSecUnlockStateStatus);
    ASSERT_EQ(SecKeychainGetStatus(waker.get(), &status), errSecSuccess);
    EXPECT_TRUE(status & kSecUnlockStateStatus);
}

TEST_F(KeychainTest, AReadOnlyFileIsReadableButNotWritable) {
    // File permissions do not hold root back, so the add at the end would succeed and the test
    // would fail for a reason outside the library.
    if (geteuid() == 0) GTEST_SKIP() << "root writes any file";
    Keychain keychain(create("a.keychain"));
    // The item has to go in while the file can still be written, because the find further down
    // needs something to read.
    ASSERT_EQ(addGeneric(keychain.get(), "s", "a", "p"), errSecSuccess);
    // The reset comes before the change of mode so that the library meets the file anew, as a
    // fresh process would. It also locks the keychain, which is why an unlock is needed below.
    SecTest::ResetAll();
    chmod(path("a.keychain").c_str(), 0400);
    SecKeychainStatus status = 0;
    ASSERT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    EXPECT_EQ(status, kSecReadPermStatus);
    ASSERT_EQ(SecKeychainUnlock(keychain.get(), 6, "secret", true), errSecSuccess);
    ASSERT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    // The write flag follows the lock state and not the file's mode, so callers cannot learn from
    // the status whether a write will work. The failing add below is what reveals it.
    EXPECT_EQ(status, kSecUnlockStateStatus | kSecReadPermStatus | kSecWritePermStatus)
        << "Security-57740: an unlocked keychain is 7 even when its file cannot be written";
    EXPECT_EQ(findGeneric(keychain.get(), "s", "a"), "p");
    EXPECT_EQ(addGeneric(keychain.get(), "s", "b", "p"), errSecReadOnly);
}

// Deletion works on the file, so a second reference to it goes stale as well. That reference can
// still be passed to calls, which then answer as for a file that was never there, a second delete
// included.
TEST_F(KeychainTest, DeleteRemovesTheFileForEveryReference) {
    Keychain keychain(create("a.keychain"));
    Keychain other;
    ASSERT_EQ(SecKeychainOpen(path("a.keychain").c_str(), other.out()), errSecSuccess);
    ASSERT_EQ(SecKeychainDelete(keychain.get()), errSecSuccess);
    struct stat info;
    EXPECT_NE(stat(path("a.keychain").c_str(), &info), 0);
    SecKeychainStatus status = 0;
    EXPECT_EQ(SecKeychainGetStatus(other.get(), &status), errSecNoSuchKeychain);
    EXPECT_EQ(SecKeychainDelete(other.get()), errSecNoSuchKeychain);
}

TEST_F(KeychainTest, NullMeansTheDefaultKeychain) {
    SecKeychainStatus status = 0;
    // Nothing has been created yet, so NULL has no default to stand for. The same two calls are
    // made again below once there is one.
    EXPECT_EQ(SecKeychainGetStatus(nullptr, &status), errSecNoDefaultKeychain);
    EXPECT_EQ(SecKeychainLock(nullptr), errSecNoDefaultKeychain);
    Keychain keychain(create("a.keychain"));
    ASSERT_EQ(SecKeychainSetDefault(keychain.get()), errSecSuccess);
    // The lock goes through NULL and is checked through the real reference, which proves that the
    // default was the keychain acted on. The unlock below takes the same route back.
    ASSERT_EQ(SecKeychainLock(nullptr), errSecSuccess);
    ASSERT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecSuccess);
    EXPECT_FALSE(status & kSecUnlockStateStatus);
    EXPECT_EQ(SecKeychainUnlock(nullptr, 6, "secret", true), errSecSuccess);
}

TEST_F(KeychainTest, UserInteractionAndPreferenceDomainAreProcessSettings) {
    // The variable starts out opposite to the expected default, so a call that leaves it alone
    // cannot pass.
    Boolean allowed = false;
    ASSERT_EQ(SecKeychainGetUserInteractionAllowed(&allowed), errSecSuccess);
    EXPECT_TRUE(allowed);
    ASSERT_EQ(SecKeychainSetUserInteractionAllowed(false), errSecSuccess);
    ASSERT_EQ(SecKeychainGetUserInteractionAllowed(&allowed), errSecSuccess);
    EXPECT_FALSE(allowed);

    struct Case { SecPreferencesDomain domain; OSStatus expected; };
    // The order matters. System is accepted first, so the three refused domains in the middle must
    // leave System in place, and User at the end shows that the setting can still be changed after
    // refusals.
    const Case cases[] = {{kSecPreferencesDomainSystem, errSecSuccess}, {kSecPreferencesDomainDynamic, errSecInvalidPrefsDomain},
                          {DomainNumber(4), errSecInvalidPrefsDomain}, {DomainNumber(-1), errSecInvalidPrefsDomain},
                          {kSecPreferencesDomainUser, errSecSuccess}};
    SecPreferencesDomain current = DomainNumber(-1);
    for (const Case &c : cases) {
        // The value from before the call is what a refused domain must leave behind. The start
        // value of -1 is itself a refused domain, so it cannot be mistaken for a real setting.
        SecPreferencesDomain before = DomainNumber(-1);
        SecKeychainGetPreferenceDomain(&before);
        EXPECT_EQ(SecKeychainSetPreferenceDomain(c.domain), c.expected) << c.domain;
        ASSERT_EQ(SecKeychainGetPreferenceDomain(&current), errSecSuccess);
        EXPECT_EQ(current, c.expected == errSecSuccess ? c.domain : before);
    }
}

/* The statuses of a find by attributes and of the dictionary calls over one keychain. */
struct FindStatuses {
    OSStatus search, copyMatching, update, remove;
};

// The calls run from harmless to destructive. The delete comes last because on a readable keychain
// it would take away the items that the copy and the update look for.
FindStatuses FindsIn(SecKeychainRef keychain) {
    FindStatuses out;
    CFOwner<SecKeychainSearchRef> search;
    out.search = SecKeychainSearchCreateFromAttributes(keychain, kSecGenericPasswordItemClass, nullptr, search.out());
    CFOwner<CFDictionaryRef> query(NewEveryGenericQuery(keychain));
    CFOwner<CFDictionaryRef> change(NewPair(kSecAttrLabel, CFSTR("changed")));
    CFTypeRef result = nullptr;
    out.copyMatching = SecItemCopyMatching(query.get(), &result);
    if (result != nullptr) CFRelease(result);
    out.update = SecItemUpdate(query.get(), change.get());
    // The statuses are handed back unchecked, so the same helper serves both the damaged files and
    // the missing one, where the expected values differ.
    out.remove = SecItemDelete(query.get());
    return out;
}

/*
** A file that cannot be read as a keychain is refused by every call, finds included: a
** program must not take damage for "not found" and add its items again. Only a missing file
** is "not found" to a find.
*/
TEST_F(KeychainTest, AFileThatCannotBeReadAsAKeychainIsRefusedByEveryCall) {
    struct Case { const char *name; std::string content; };
    const Case cases[] = {
        {"empty",   ""},
        {"text",    "this is not a keychain\n"},
        {"garbage", std::string(4096, '\x5a')},
        {"sqlite",  ""},   /* filled below: a database of another program */
        {"short",   ""},   /* filled below: a keychain one byte short */
    };
    for (const Case &c : cases) {
        std::ofstream(path(c.name), std::ios::binary) << c.content;
    }
    {
        std::string other = path("sqlite");
        // The loop above left an empty placeholder under this name. It is removed so that SQLite
        // makes the file itself.
        std::remove(other.c_str());
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
        // SQLite does not write its header until something is stored. Without a statement here
        // this case would be no different from the empty file.
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    {
        Keychain whole(create("whole.keychain"));
        ASSERT_EQ(addGeneric(whole.get(), "s", "a", "secret of a"), errSecSuccess);
        std::ifstream in(path("whole.keychain"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // One byte less leaves the start of the file intact, so a check of the opening bytes alone
        // would let this file through. The damage has to be noticed at the end.
        bytes.pop_back();
        std::ofstream(path("short"), std::ios::binary | std::ios::trunc) << bytes;
    }
    mkdir(path("folder").c_str(), 0700);
    // Opening a fifo for reading normally waits for a writer, and there is none here. The library
    // must find out what kind of file it has without getting stuck, or the test would hang.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", path("device").c_str()), 0);
    // The last three names are not regular files and so are missing from the table above. The
    // device is reached through a symbolic link, so the kind of the link's target is what counts.
    for (const char *name : {"empty", "text", "garbage", "sqlite", "short", "folder", "fifo", "device"}) {
        Keychain keychain;
        ASSERT_EQ(SecKeychainOpen(path(name).c_str(), keychain.out()), errSecSuccess);
        SecKeychainStatus status = 0;
        EXPECT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecInvalidKeychain) << name;
        // "secret" is the password that create gives by default, so for the shortened copy it
        // would be the right one. The refusal is about the file and not about the password.
        EXPECT_EQ(SecKeychainUnlock(keychain.get(), 6, "secret", true), errSecInvalidKeychain) << name;
        // -25295 is errSecInvalidKeychain, the same status that the calls around it give, here in
        // the text form findGeneric returns.
        EXPECT_EQ(findGeneric(keychain.get(), "s", "a"), "status -25295") << name;
        FindStatuses finds = FindsIn(keychain.get());
        EXPECT_EQ(finds.search, errSecInvalidKeychain) << name;
        EXPECT_EQ(finds.copyMatching, errSecInvalidKeychain) << name;
        EXPECT_EQ(finds.update, errSecInvalidKeychain) << name;
        EXPECT_EQ(finds.remove, errSecInvalidKeychain) << name;
        EXPECT_EQ(SecKeychainDelete(keychain.get()), errSecInvalidKeychain) << name;
        EXPECT_EQ(access(path(name).c_str(), F_OK), 0) << name << ": only keychains are deleted";
    }
}

TEST_F(KeychainTest, AMissingFileIsNotFoundToFinds) {
    Keychain keychain;
    ASSERT_EQ(SecKeychainOpen(path("missing.keychain").c_str(), keychain.out()), errSecSuccess);
    SecKeychainStatus status = 0;
    EXPECT_EQ(SecKeychainGetStatus(keychain.get(), &status), errSecNoSuchKeychain);
    EXPECT_EQ(findGeneric(keychain.get(), "s", "a"), "status -25300");
    FindStatuses finds = FindsIn(keychain.get());
    // Creating a search succeeds although there is nothing to walk through, while the dictionary
    // calls report the absence at once. Code that uses both must not expect them to fail at the
    // same point.
    EXPECT_EQ(finds.search, errSecSuccess) << "a search of nothing";
    EXPECT_EQ(finds.copyMatching, errSecItemNotFound);
    EXPECT_EQ(finds.update, errSecItemNotFound);
    EXPECT_EQ(finds.remove, errSecItemNotFound);
}

/* Security-57740 (SecKeychain.cpp): NULL and references of the wrong type. */
TEST_F(KeychainTest, NullAndWrongReferencesGiveTheMacsStatuses) {
    Keychain keychain(create("a.keychain"));
    ASSERT_EQ(addGeneric(keychain.get(), "s", "a", "p"), errSecSuccess);
    Item item;
    ASSERT_EQ(SecKeychainFindGenericPassword(keychain.get(), 1, "s", 1, "a", nullptr, nullptr, item.out()), errSecSuccess);
    // The casts put a live object of the wrong type behind each reference. The statuses below
    // therefore come from a check of the object's type and not from a NULL check.
    SecKeychainRef notAKeychain = reinterpret_cast<SecKeychainRef>(item.get());
    SecKeychainItemRef notAnItem = reinterpret_cast<SecKeychainItemRef>(keychain.get());

    char buffer[512];
    UInt32 length = sizeof buffer;
    // No default was set by hand: a.keychain became the default when it was created, as there was
    // none before.
    ASSERT_EQ(SecKeychainGetPath(nullptr, &length, buffer), errSecSuccess) << "NULL: the default keychain";
    EXPECT_EQ(std::string(buffer, length), path("a.keychain"));
    SecKeychainStatus status = 0;
    Keychain copied;
    struct Case { const char *call; OSStatus got, expected; };
    // The calls run in order while the array is being filled, before the first comparison.
    // Delete(NULL) matters most: for lock, status and path NULL means the default keychain, but
    // for a delete it is refused, so a stray NULL cannot remove the default.
    const Case cases[] = {
        {"Delete(NULL)",             SecKeychainDelete(nullptr),                          errSecInvalidKeychain},
        {"Delete(item)",             SecKeychainDelete(notAKeychain),                     errSecInvalidKeychain},
        {"GetStatus(item)",          SecKeychainGetStatus(notAKeychain, &status),         errSecInvalidKeychain},
        {"Lock(item)",               SecKeychainLock(notAKeychain),                       errSecInvalidKeychain},
        {"GetPath(item)",            SecKeychainGetPath(notAKeychain, &length, buffer),   errSecInvalidKeychain},
        {"SetDefault(item)",         SecKeychainSetDefault(notAKeychain),                 errSecInvalidKeychain},
        {"ItemDelete(NULL)",         SecKeychainItemDelete(nullptr),                      errSecInvalidItemRef},
        {"ItemDelete(keychain)",     SecKeychainItemDelete(notAnItem),                    errSecInvalidItemRef},
        {"CopyContent(keychain)",    SecKeychainItemCopyContent(notAnItem, nullptr, nullptr, nullptr, nullptr),
                                                                                          errSecInvalidItemRef},
        {"ModifyContent(NULL)",      SecKeychainItemModifyContent(nullptr, nullptr, 1, "x"), errSecInvalidItemRef},
        {"CopyKeychain(NULL, k)",    SecKeychainItemCopyKeychain(nullptr, copied.out()),  errSecInvalidItemRef},
        {"CopyKeychain(item, NULL)", SecKeychainItemCopyKeychain(item.get(), nullptr),    4},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.expected) << c.call;
    // The item is read back after the refused deletes and the refused change, to show that they
    // had no effect on the keychain or on its item.
    EXPECT_EQ(findGeneric(keychain.get(), "s", "a"), "p") << "nothing was lost";

    struct stat info;
    // The error status does not mean that nothing happened: the file is on disk afterwards. A
    // caller who tries the same path again would meet the duplicate status.
    EXPECT_EQ(SecKeychainCreate(path("b.keychain").c_str(), 1, "x", false, nullptr, nullptr), errSecParam);
    EXPECT_EQ(stat(path("b.keychain").c_str(), &info), 0) << "the keychain is made before the NULL result shows";
}

}  // namespace
