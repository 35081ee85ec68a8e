/*
** session_test.cpp: lock state shared by the user's processes through the kernel's user
** keyring. "Another process" is a child made by fork that starts over as a fresh process
** (SecTest::ResetAll) with the session shared. Each test revokes the keys of its own
** keychain files, which no other test's files share (their names hold device and inode).
** Skipped where the kernel refuses its keyring to this process.
*/
#include "security_fixture.h"

#include <algorithm>
#include <keyutils.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace {

/* The serials of the user keyring's keys for the keychain file at path (as it is now). */
std::vector<key_serial_t> KeysOfFile(const std::string &path) {
    std::vector<key_serial_t> found;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return found;
    // keyctl_describe gives "type;uid;gid;permissions;name", so the leading semicolon ties the
    // match to the start of the name. The closing colon keeps inode 12 from matching inode 123.
    // The file is known by device and inode, not by path, so a file put in its place has other
    // keys.
    const std::string prefix = ";kcstore keychain:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":";
    void *list = nullptr;
    // The size is in bytes: 12 bytes are three serials of 4. On failure it is -1, and the signed
    // division below makes that 0, so the loop is skipped and the null list is freed without
    // effect. Without the cast to long the division would be unsigned and -1 a huge count.
    long size = keyctl_read_alloc(KEY_SPEC_USER_KEYRING, &list);
    for (long i = 0; i < size / static_cast<long>(sizeof(key_serial_t)); i++) {
        key_serial_t serial = static_cast<key_serial_t *>(list)[i];
        char *description = nullptr;
        // A key may be revoked, expire or vanish after the list was read. One that can no longer
        // be described is left out, so the result counts only keys that still answer.
        if (keyctl_describe_alloc(serial, &description) < 0) continue;
        if (std::string(description).find(prefix) != std::string::npos) found.push_back(serial);
        std::free(description);
    }
    std::free(list);
    return found;
}

/* Runs body in a child that starts as a fresh process of this user; its result, or -1. */
int InOtherProcess(const std::function<int()> &body) {
    pid_t child = fork();
    if (child == 0) {
        SecTest::ResetAll();
        SecTest::ShareSession(true);
        // _exit ends the child without the parent's exit handlers or the rest of the test run.
        // Only the low 8 bits of the result reach the parent: -25308 would arrive as 36. So a test
        // that expects a particular failure compares it inside the body and returns 0 or 1.
        _exit(body());
    }
    int raw = 0;
    // A child ended by a signal has no exit status and also gives -1, which no real status (0 to
    // 255) can equal.
    if (child < 0 || waitpid(child, &raw, 0) != child || !WIFEXITED(raw)) return -1;
    return WEXITSTATUS(raw);
}

class SessionTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        // needsKeyring() is asked first, so a class that answers false never turns sharing on
        // here. A skip in SetUp leaves out the test body, but TearDown still runs and removes the
        // temporary folder.
        if (needsKeyring() && !SecTest::ShareSession(true)) GTEST_SKIP() << "the kernel refuses its keyring to this process";
    }
    virtual bool needsKeyring() const { return true; }

    void TearDown() override {
        // This must come before the base TearDown, which deletes the files: KeysOfFile needs stat
        // on a file to learn its device and inode, and would find nothing afterwards. Revoking
        // makes a key useless to any process that still holds its serial; unlinking takes it out
        // of the user's keyring.
        for (const std::string &made : made_)
            for (key_serial_t serial : KeysOfFile(made)) keyctl_revoke(serial), keyctl_unlink(serial, KEY_SPEC_USER_KEYRING);
        SecurityTest::TearDown();
    }

    /* A keychain with password pw and one item (mail, me: s3cret), locked, made by this process. */
    std::string makeLocked(const std::string &name) {
        // The order matters: a new keychain is unlocked, the item is added while it is, and the
        // lock comes last. The owner releases the reference on return, as the leak count in
        // TearDown requires. EXPECT is used because ASSERT cannot stand in a function that returns
        // a value.
        Keychain keychain(create(name, "pw"));
        EXPECT_EQ(addGeneric(keychain.get(), "mail", "me", "s3cret"), errSecSuccess);
        EXPECT_EQ(SecKeychainLock(keychain.get()), errSecSuccess);
        made_.push_back(path(name));
        return path(name);
    }

    // Paths of the keychains made by makeLocked, whose keys TearDown revokes. A keychain made in
    // another way must be added here or have its keys removed by the test.
    std::vector<std::string> made_;
};

/* The same frame where keys stay in each process: it runs whether the kernel answers or not. */
class NoSessionTest : public SessionTest {
protected:
    // SetUp runs on the finished object, so this override is the one it calls.
    bool needsKeyring() const override { return false; }
};

/* OSStatus of a call on the keychain at path, in a fresh reference. */
OSStatus Unlock(const std::string &path, const char *password) {
    Keychain keychain;
    OSStatus status = SecKeychainOpen(path.c_str(), keychain.out());
    return status != errSecSuccess ? status : SecKeychainUnlock(keychain.get(), static_cast<UInt32>(std::strlen(password)), password, true);
}

OSStatus Lock(const std::string &path) {
    Keychain keychain;
    OSStatus status = SecKeychainOpen(path.c_str(), keychain.out());
    return status != errSecSuccess ? status : SecKeychainLock(keychain.get());
}

bool Unlocked(const std::string &path) {
    Keychain keychain;
    SecKeychainStatus status = 0;
    // A failed open or status call also gives false. Where the reason matters, the tests ask
    // FindSecret too, which returns the exact status.
    return SecKeychainOpen(path.c_str(), keychain.out()) == errSecSuccess &&
           SecKeychainGetStatus(keychain.get(), &status) == errSecSuccess && (status & kSecUnlockStateStatus) != 0;
}

/* The find's status with the secret of (service "mail", account), the secret checked. */
OSStatus FindSecret(const std::string &path, const std::string &account = "me", const char *expected = "s3cret") {
    Keychain keychain;
    OSStatus status = SecKeychainOpen(path.c_str(), keychain.out());
    UInt32 length = 0;
    void *data = nullptr;
    if (status == errSecSuccess)
        status = SecKeychainFindGenericPassword(keychain.get(), 4, "mail", static_cast<UInt32>(account.size()),
                                                account.data(), &length, &data, nullptr);
    if (status != errSecSuccess) return status;
    // A null expected accepts any secret. A wrong secret becomes errSecDecode, which differs from
    // both success and the status of a locked keychain, so a caller can tell the three apart.
    bool same = expected == nullptr || std::string(static_cast<char *>(data), length) == expected;
    SecKeychainItemFreeContent(nullptr, data);
    return same ? errSecSuccess : errSecDecode;
}

TEST_F(SessionTest, AKeychainUnlockedInOneProcessIsUnlockedInEveryOtherUntilOneLocksIt) {
    const std::string k = makeLocked("k.keychain");
    EXPECT_FALSE(Unlocked(k));
    ASSERT_EQ(InOtherProcess([&] { return Unlock(k, "pw"); }), 0);
    EXPECT_TRUE(Unlocked(k)) << "this process takes the key from the session";
    EXPECT_EQ(FindSecret(k), errSecSuccess);
    EXPECT_EQ(InOtherProcess([&] { return FindSecret(k) == errSecSuccess && Unlocked(k) ? 0 : 1; }), 0);

    ASSERT_EQ(InOtherProcess([&] { return Lock(k); }), 0);
    EXPECT_FALSE(Unlocked(k)) << "the lock is seen by the next call";
    EXPECT_EQ(FindSecret(k), errSecInteractionNotAllowed);
    EXPECT_TRUE(KeysOfFile(k).empty());

    // The second round gives this process one key, has another process replace it and then lock.
    // The lock revokes only what is in the keyring by then, so the last find shows whether the
    // earlier key is still honoured here.
    ASSERT_EQ(InOtherProcess([&] { return Unlock(k, "pw"); }), 0);
    ASSERT_EQ(FindSecret(k), errSecSuccess);
    ASSERT_EQ(InOtherProcess([&] { return Unlock(k, "pw"); }), 0) << "a second unlock puts a new key in its place";
    ASSERT_EQ(InOtherProcess([&] { return Lock(k); }), 0);
    EXPECT_EQ(FindSecret(k), errSecInteractionNotAllowed) << "the key this process took first does not outlive the lock";
}

TEST_F(SessionTest, LockAllRevokesTheKeysOfKeychainsThisProcessNeverOpened) {
    // The new namespace lasts for the rest of this process and is inherited by its children. The
    // session joined in SetUp belonged to the former keyring, hence the reset and the second
    // ShareSession, both before any keychain is made.
    if (!OwnUserKeyring()) GTEST_SKIP() << "no keyring of its own to lock every keychain in";
    SecTest::ResetAll();
    ASSERT_TRUE(SecTest::ShareSession(true));
    const std::string a = makeLocked("a.keychain"), b = makeLocked("b.keychain");
    ASSERT_EQ(InOtherProcess([&] { return Unlock(a, "pw") == errSecSuccess && Unlock(b, "pw") == errSecSuccess ? 0 : 1; }), 0);
    // The child that unlocked has already exited; its key stays because the user keyring holds it,
    // not the process.
    ASSERT_EQ(KeysOfFile(a).size(), 1u);
    // This child starts fresh and opens neither file, so it can learn of the two keychains only
    // from the keyring.
    ASSERT_EQ(InOtherProcess([] { return SecKeychainLockAll(); }), 0);
    EXPECT_TRUE(KeysOfFile(a).empty());
    EXPECT_TRUE(KeysOfFile(b).empty());
    EXPECT_FALSE(Unlocked(a));
    EXPECT_FALSE(Unlocked(b));
}

TEST_F(SessionTest, AWrongPasswordNeitherUnlocksNorLocks) {
    const std::string k = makeLocked("k.keychain");
    EXPECT_EQ(InOtherProcess([&] { return Unlock(k, "wrong") == errSecAuthFailed ? 0 : 1; }), 0);
    EXPECT_FALSE(Unlocked(k));
    EXPECT_TRUE(KeysOfFile(k).empty());
    // Second half: the same wrong password against a keychain that is now unlocked must leave the
    // shared key where it is.
    ASSERT_EQ(Unlock(k, "pw"), errSecSuccess);
    EXPECT_EQ(InOtherProcess([&] { return Unlock(k, "wrong") == errSecAuthFailed ? 0 : 1; }), 0);
    EXPECT_TRUE(Unlocked(k));
}

TEST_F(SessionTest, TheIdleTimeOutLocksForEveryProcessAndAUseMovesItOn) {
    const std::string k = makeLocked("k.keychain");
    {
        Keychain keychain;
        ASSERT_EQ(SecKeychainOpen(k.c_str(), keychain.out()), errSecSuccess);
        // The fields are version, lock on sleep, use the interval, and the interval in seconds:
        // here no lock on sleep and 2 seconds idle. It is set before the unlock whose key it
        // governs.
        SecKeychainSettings settings = {SEC_KEYCHAIN_SETTINGS_VERS1, false, true, 2};
        ASSERT_EQ(SecKeychainSetSettings(keychain.get(), &settings), errSecSuccess);
    }
    ASSERT_EQ(InOtherProcess([&] { return Unlock(k, "pw"); }), 0);
    // Each pause of 1.2 s is below the limit, but by the second round 2.4 s have passed since the
    // unlock. The finds there succeed only if the earlier use moved the expiry on.
    for (int use = 0; use < 3; use++) {   /* 3.6 s in all, never 2 s idle */
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        ASSERT_EQ(InOtherProcess([&] { return FindSecret(k); }), 0) << "use " << use;
        ASSERT_EQ(FindSecret(k), errSecSuccess) << "use " << use;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    EXPECT_EQ(InOtherProcess([&] { return FindSecret(k) == errSecInteractionNotAllowed ? 0 : 1; }), 0);
    EXPECT_EQ(FindSecret(k), errSecInteractionNotAllowed) << "the key this process held expired too";
}

TEST_F(SessionTest, AFileReplacedAtItsPathIsNotUnlockedByTheOldFilesKey) {
    const std::string k = makeLocked("k.keychain");
    ASSERT_EQ(Unlock(k, "pw"), errSecSuccess);
    const std::string copy = path("copy.keychain");
    {
        std::ifstream in(k, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    // The old serials must be read before the rename. Afterwards the path leads to another inode,
    // and neither KeysOfFile nor TearDown can find the old file's keys, which is why the test
    // revokes them itself at the end.
    std::vector<key_serial_t> oldKeys = KeysOfFile(k);
    // Both files exist until this call, so their inodes surely differ. Deleting the file and
    // writing it anew could hand out the same inode again.
    ASSERT_EQ(rename(copy.c_str(), k.c_str()), 0);   /* the same bytes, another file */
    EXPECT_EQ(InOtherProcess([&] { return !Unlocked(k) && FindSecret(k) == errSecInteractionNotAllowed ? 0 : 1; }), 0);
    EXPECT_FALSE(Unlocked(k)) << "this process reopens the new file and finds it locked";
    for (key_serial_t serial : oldKeys) keyctl_revoke(serial), keyctl_unlink(serial, KEY_SPEC_USER_KEYRING);
}

TEST_F(SessionTest, WhatTheKeyringHoldsIsTheDerivedKeyReadableByThisUserOnlyAndNeverInAFile) {
    const std::string k = makeLocked("k.keychain");
    ASSERT_EQ(Unlock(k, "pw"), errSecSuccess);
    std::vector<key_serial_t> keys = KeysOfFile(k);
    ASSERT_EQ(keys.size(), 1u);
    // The buffer is larger than the 32 bytes expected, so a longer payload would show in the
    // returned size.
    char key[64];
    ASSERT_EQ(keyctl_read(keys[0], key, sizeof key), 32L) << "the 32-byte key, not the password";
    char *described = nullptr;   /* "type;uid;gid;permissions;name" */
    ASSERT_GE(keyctl_describe_alloc(keys[0], &described), 0);
    const std::string description = described;
    std::free(described);
    EXPECT_EQ(description.substr(0, 25), "user;" + std::to_string(getuid()) + ";" + std::to_string(getgid()) + ";3f3f0000;kcstore")
        << "possessor and user only";
    const std::string name = description.substr(description.find(";kcstore") + 1);

    std::ifstream file(k, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // The length is given because the key is raw bytes and may hold zeros, at which a plain C
    // string would end.
    EXPECT_EQ(bytes.str().find(std::string(key, 32)), std::string::npos);

    if (getuid() != 0) GTEST_SKIP() << "not root: no second user to try the key with";
    pid_t child = fork();
    if (child == 0) {
        char stolen[64];
        // The group is changed first: once the user is no longer root, setgid would be refused.
        // Status 2 marks a failed change, 1 a key that could be read or found.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // EACCES shows that the key is there and its permissions refuse the read; a missing key
        // would give another error.
        bool refused = keyctl_read(keys[0], stolen, sizeof stolen) < 0 && errno == EACCES;
        // After setuid this names the keyring of the new user, so the search shows that the key
        // cannot be found by name from there.
        long found = keyctl_search(KEY_SPEC_USER_KEYRING, "user", name.c_str(), 0);
        _exit(refused && found < 0 ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "another user reads the key";
}

/*
** Whether every key of the file at path that the user keyring holds (what any process of the
** user can find) has an expiry in /proc/keys: none lives for ever. A key that only a killed
** process's own keyring held is reachable by nobody, and may still be listed there until the
** kernel collects it.
*/
bool EveryKeyExpires(const std::string &path) {
    const std::vector<key_serial_t> linked = KeysOfFile(path);
    std::ifstream keys("/proc/keys");
    for (std::string line; std::getline(keys, line);) {
        std::istringstream fields(line);
        std::string serial, flags, usage, expiry;
        fields >> serial >> flags >> usage >> expiry;
        // /proc/keys prints serials in hexadecimal, while KeysOfFile returns numbers: "0000002a"
        // is serial 42. The fourth column is the time left, or "perm" for a key without expiry.
        // With no linked keys the answer is true.
        const key_serial_t id = static_cast<key_serial_t>(std::strtol(serial.c_str(), nullptr, 16));
        if (std::find(linked.begin(), linked.end(), id) != linked.end() && expiry == "perm") return false;
    }
    return true;
}

/*
** One of the user's processes doing random work on the keychain at path until killed:
** unlocks, locks, adds (an item whose secret is its account, the account noted in log once
** the add returned) and finds with the secret. A status no such call may give, or a wrong
** secret, is noted in anomalies.
*/
[[noreturn]] void Worker(const std::string &path, const std::string &log, const std::string &anomalies, unsigned seed) {
    SecTest::ResetAll();
    SecTest::ShareSession(true);
    std::mt19937 random(seed);
    auto note = [](const std::string &file, const std::string &line) {
        // The file is opened anew for each note and written with one appending write, so lines
        // from several workers do not overwrite each other.
        int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        std::string text = line + "\n";
        if (fd >= 0 && write(fd, text.data(), text.size()) < 0) _exit(3);
        if (fd >= 0) close(fd);
    };
    for (int n = 0;; n++) {
        OSStatus status = errSecSuccess;
        switch (random() % 4) {
        case 0: status = Unlock(path, "pw"); break;
        case 1: status = Lock(path); break;
        case 2: {
            // Process id and loop number, such as 4321-7, keep the accounts of workers running
            // side by side apart, so no add meets a duplicate of another's.
            const std::string account = std::to_string(getpid()) + "-" + std::to_string(n);
            Keychain keychain;
            status = SecKeychainOpen(path.c_str(), keychain.out());
            if (status == errSecSuccess)
                status = SecKeychainAddGenericPassword(keychain.get(), 4, "mail", static_cast<UInt32>(account.size()),
                                                       account.data(), static_cast<UInt32>(account.size()),
                                                       account.data(), nullptr);
            // Noted only after the add succeeded. A kill between the two leaves an item that is
            // not in the log, which the test tolerates; the other order would list items that were
            // never added.
            if (status == errSecSuccess) note(log, account);
            break;
        }
        default: status = FindSecret(path); break;
        }
        // Another worker may lock the keychain between any two calls, so
        // errSecInteractionNotAllowed is an ordinary outcome. Anything else counts, including the
        // errSecDecode by which FindSecret reports a wrong secret.
        if (status != errSecSuccess && status != errSecInteractionNotAllowed)
            note(anomalies, "status " + std::to_string(status));
    }
}

TEST_F(SessionTest, ProcessesKilledAtAnyMomentLoseNothingAndLeaveTheLockStateWhole) {
    const std::string k = makeLocked("k.keychain");
    {
        Keychain keychain;
        ASSERT_EQ(SecKeychainOpen(k.c_str(), keychain.out()), errSecSuccess);
        // 600 seconds is far longer than the test runs, so no key expires during it, yet each key
        // must carry an expiry for EveryKeyExpires to check.
        SecKeychainSettings settings = {SEC_KEYCHAIN_SETTINGS_VERS1, false, true, 600};
        ASSERT_EQ(SecKeychainSetSettings(keychain.get(), &settings), errSecSuccess);
    }
    SecTest::ResetAll();
    ASSERT_TRUE(SecTest::ShareSession(true));
    const std::string log = path("added"), anomalies = path("anomalies");
    std::mt19937 random(20270104);
    std::vector<pid_t> workers;
    auto start = [&] {
        pid_t child = fork();
        // Worker never returns, so the child cannot go on to the parent's list or loops.
        if (child == 0) Worker(k, log, anomalies, static_cast<unsigned>(random()));
        workers.push_back(child);
    };
    for (int i = 0; i < 4; i++) start();
    for (int round = 0; round < 60; round++) {
        // A pause of 5 to 44 ms lets the kill fall at varying points of a worker's calls. Each
        // round kills one and starts one, so four are running during every pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
        size_t victim = random() % workers.size();
        kill(workers[victim], SIGKILL);
        waitpid(workers[victim], nullptr, 0);
        workers.erase(workers.begin() + static_cast<long>(victim));
        start();
    }
    // All workers must be gone before the checks, or they would go on changing the lock state and
    // the log.
    for (pid_t worker : workers) kill(worker, SIGKILL), waitpid(worker, nullptr, 0);

    std::ifstream noted(anomalies);
    std::string anomaly;
    EXPECT_FALSE(std::getline(noted, anomaly)) << anomaly;
    // None if the last completed change was a lock, one if it was an unlock; two would mean that a
    // replaced key was left behind.
    EXPECT_LE(KeysOfFile(k).size(), 1u);
    EXPECT_TRUE(EveryKeyExpires(k)) << "a key was left without the keychain's time-out";

    ASSERT_EQ(Lock(k), errSecSuccess);
    EXPECT_TRUE(KeysOfFile(k).empty());
    EXPECT_EQ(InOtherProcess([&] { return !Unlocked(k) && FindSecret(k) == errSecInteractionNotAllowed ? 0 : 1; }), 0);
    ASSERT_EQ(InOtherProcess([&] { return Unlock(k, "pw"); }), 0);
    EXPECT_TRUE(Unlocked(k));
    std::ifstream added(log);
    int count = 0;
    for (std::string account; std::getline(added, account); count++)
        EXPECT_EQ(FindSecret(k, account, account.c_str()), errSecSuccess) << account;
    EXPECT_EQ(FindSecret(k), errSecSuccess);
    // Without a single logged add the loop above would have checked nothing.
    EXPECT_GT(count, 0);
}

TEST_F(NoSessionTest, AnUnlockLastsForItsOwnProcess) {
    const std::string k = makeLocked("k.keychain");
    ASSERT_FALSE(SecTest::ShareSession(false));
    // Forked by hand because InOtherProcess would turn session sharing on in the child.
    pid_t child = fork();
    if (child == 0) {
        SecTest::ResetAll();
        SecTest::ShareSession(false);
        _exit(Unlock(k, "pw") == errSecSuccess && FindSecret(k) == errSecSuccess ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    // Holds also where the kernel refuses the keyring: the read then fails and KeysOfFile returns
    // an empty list.
    EXPECT_TRUE(KeysOfFile(k).empty());
    EXPECT_FALSE(Unlocked(k));
}

}  // namespace
