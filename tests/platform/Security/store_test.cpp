/*
** store_test.cpp: the keychain file itself: secrets sealed to their item, tampering and
** damage detected, newer layouts refused, changes atomic when a process dies, and two
** processes sharing one file.
*/
#include "security_fixture.h"

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <vector>

namespace {

// Edits a keychain file outside the library, or from a second process, and then checks what the
// library makes of it. Each test begins with s.keychain holding two generic passwords, a and b,
// under the service svc. Direct edits mostly go through rawSql, which resets the library first, so
// the tests unlock again before they expect a secret. Tests with a second process fork and learn
// the child's verdict from how it ended, because an expectation failing in the child would not be
// recorded in the parent. findGeneric gives either the secret or the text "status" and a number,
// so one string comparison covers both outcomes.
class StoreTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        file_ = path("s.keychain");
        *keychain_.out() = create("s.keychain");
        // The order of the two adds matters: tests that edit the items table address a as row 1
        // and b as row 2.
        ASSERT_EQ(addGeneric(keychain_.get(), "svc", "a", "secret of a"), errSecSuccess);
        ASSERT_EQ(addGeneric(keychain_.get(), "svc", "b", "secret of b"), errSecSuccess);
    }
    void TearDown() override {
        // Released by hand, since as a member it would otherwise live past the base TearDown,
        // until the test object itself is destroyed.
        keychain_.reset();
        SecurityTest::TearDown();
    }

    /* Runs sql on the keychain file behind the library's back (its pages' checks kept right). */
    void rawSql(const std::string &sql) {
        // The library must not carry anything it read before the edit into the calls that come
        // after it.
        SecTest::ResetAll();
        sqlite3 *db = nullptr;
        // This VFS writes page checks that match the edit. Without it a test would meet page
        // damage instead of the refusal it is after.
        ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, SecTest::KeychainFileVfs()), SQLITE_OK);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
    // The 6 is the byte count of the password. A failing ASSERT leaves only this helper; the
    // calling test goes on.
    void unlock() { ASSERT_EQ(SecKeychainUnlock(keychain_.get(), 6, "secret", true), errSecSuccess); }

    // Serves for any query that gives one integer, not only counts: a root page and the page size
    // are read through it too.
    int64_t rawCount(const std::string &sql) { return RawFileValue(file_, sql); }

    std::string file_;
    Keychain keychain_;
};

TEST_F(StoreTest, SecretsAreNotStoredInTheClear) {
    std::ifstream in(file_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("secret of a"), std::string::npos);
    // Finding the service name shows that the bytes read really are the keychain's content; on an
    // empty read the check above would pass for nothing.
    EXPECT_NE(bytes.find("svc"), std::string::npos) << "attributes are in the clear";
}

TEST_F(StoreTest, AlteredCiphertextFailsToOpen) {
    // The random bytes have the length of the old secret, so only the content can give the change
    // away. The CAST is needed because SQLite never finds a TEXT value equal to a BLOB.
    rawSql("UPDATE items SET secret = randomblob(length(secret)) "
           "WHERE id = (SELECT item FROM attrs WHERE tag = 1633903476 AND value = CAST('a' AS BLOB))");
    unlock();
    // This is not the -25300 an absent item gives: the item is found, but its secret does not
    // open. Item b must still open, so the damage stays with the one item.
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "a"), "status -26275");
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "b"), "secret of b");
}

TEST_F(StoreTest, ASecretMovedToAnotherItemFailsToOpen) {
    // Nonce and ciphertext move together, so the pair still fits and only the item it now belongs
    // to is wrong. Moving the ciphertext alone would prove less, as the nonce would no longer
    // match it.
    rawSql("UPDATE items SET (nonce, secret) = (SELECT nonce, secret FROM items WHERE id = 1) WHERE id = 2");
    unlock();
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "a"), "secret of a");
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "b"), "status -26275");
}

TEST_F(StoreTest, ASecretMovedFromAnotherKeychainFailsToOpen) {
    Keychain other(create("o.keychain"));   /* same password */
    ASSERT_EQ(addGeneric(other.get(), "svc", "a", "from other"), errSecSuccess);
    // The donor row has the same id, service and account as the row it overwrites, so the one
    // thing that differs is the keychain the secret was sealed in.
    rawSql("ATTACH '" + path("o.keychain") + "' AS o; "
           "UPDATE items SET (nonce, secret) = (SELECT nonce, secret FROM o.items WHERE id = 1) WHERE id = 1");
    unlock();
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "a"), "status -26275");
}

TEST_F(StoreTest, DamagedFilesGiveAStatusNotACrash) {
    SecTest::ResetAll();
    std::ifstream in(file_, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The last range below subtracts 4096 from the size. For a smaller file that would wrap round
    // in size_t, and the overwriting loop would run past the end of the string.
    ASSERT_GT(original.size(), 4096u);
    // A length of 0 does not mean an empty range: it selects truncation to a third of the file.
    // The other three cases together cover each byte once: 0 to 99, 100 to 4095, and 4096 to the
    // end.
    struct Case { const char *what; size_t offset, length; };
    const Case cases[] = {
        {"header",      0,    100},
        {"first page",  100,  3996},
        {"later pages", 4096, original.size() - 4096},
        {"truncated",   0,    0},
    };
    for (const Case &c : cases) {
        std::string damaged = original;
        // The overwriting pattern is fixed, so that a failure can be repeated: at i = 100 the sum
        // is 713, and its low byte, 201, is stored.
        if (c.length == 0) damaged.resize(original.size() / 3);
        else for (size_t i = c.offset; i < c.offset + c.length; i++) damaged[i] = static_cast<char>(i * 7 + 13);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the library opens the file again.
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << damaged;
        SecTest::ResetAll();
        // Kept as a value, not asserted through the fixture's unlock(), because damage may show at
        // the unlock or only at the lookup after it.
        OSStatus unlock = SecKeychainUnlock(keychain_.get(), 6, "secret", true);
        std::string found = findGeneric(keychain_.get(), "svc", "a");
        if (unlock == errSecSuccess && found == "secret of a") continue;   /* damage missed what was read */
        EXPECT_TRUE(unlock == errSecInvalidKeychain || unlock == errSecSuccess) << c.what << " " << unlock;
        // The first 7 characters are compared, so any status will do; what must not happen is a
        // success that carries other bytes.
        EXPECT_EQ(found.compare(0, 7, "status "), 0) << c.what << " " << found;
    }
}

TEST_F(StoreTest, AnotherLayoutIsRefused) {
    /* 1: the layout whose secrets were not bound to their item's key; 4: a newer one. */
    for (const char *version : {"1", "4"}) {
        // Only the number changes and the tables stay as they were, so a refusal can come from
        // nothing but the version.
        rawSql(std::string("PRAGMA user_version = ") + version);
        SecTest::ResetAll();
        SecKeychainStatus status = 0;
        // No unlock comes first: the version has to be checked even by a call that is given no
        // password.
        EXPECT_EQ(SecKeychainGetStatus(keychain_.get(), &status), errSecWrongSecVersion) << version;
    }
}

TEST_F(StoreTest, KeyDerivationCostsBeyondThoseWrittenAreRefusedBeforeAnyDerivation) {
    struct Case { const char *what, *name, *value; };
    // The numeric values are eight-byte blobs with the high byte first, as their labels show:
    // X'0000000004000001' is 67108865, one more than the 67108864 bytes of 64 MiB.
    const Case cases[] = {
        {"three passes",      "kdf_ops", "X'0000000000000003'"},
        {"64 passes",         "kdf_ops", "X'0000000000000040'"},
        {"no pass",           "kdf_ops", "X'0000000000000000'"},
        {"64 MiB and a byte", "kdf_mem", "X'0000000004000001'"},
        {"2 GiB",             "kdf_mem", "X'0000000080000000'"},
        {"below the minimum", "kdf_mem", "X'0000000000001000'"},
        {"a short salt",      "kdf_salt", "X'00'"},
    };
    for (const Case &c : cases) {
        rawSql(std::string("UPDATE meta SET value = ") + c.value + " WHERE name = '" + c.name + "'");
        SecTest::ResetAll();
        // The password is the right one, so the refusal has to come from the parameters in the
        // file.
        EXPECT_EQ(SecKeychainUnlock(keychain_.get(), 6, "secret", true), errSecInvalidKeychain) << c.what;
        SecKeychainStatus status = 0;
        // This call has no password to derive a key from, so its refusal cannot depend on a
        // derivation.
        EXPECT_EQ(SecKeychainGetStatus(keychain_.get(), &status), errSecInvalidKeychain) << c.what;
    }
}

TEST_F(StoreTest, TheHighestCostsWrittenStillOpen) {
    // The variable is absent only while this file is created, so this keychain alone gets the
    // costs used without it. They are kept in the file, and the later unlock must accept them
    // although the variable says "fast" again.
    unsetenv("KC_SECURITY_KDF");
    Keychain costly(create("costly.keychain"));
    setenv("KC_SECURITY_KDF", "fast", 1);
    ASSERT_EQ(addGeneric(costly.get(), "svc", "a", "costly secret"), errSecSuccess);
    // The add above needed no unlock, so the keychain has been open since its creation. After the
    // reset the unlock has to work from the costs read from the file.
    SecTest::ResetAll();
    ASSERT_EQ(SecKeychainUnlock(costly.get(), 6, "secret", true), errSecSuccess);
    EXPECT_EQ(findGeneric(costly.get(), "svc", "a"), "costly secret");
}

TEST_F(StoreTest, AFileWithSchemaObjectsOfItsOwnIsRefused) {
    // Four statements add an object and the last removes one, so a check that looked only for
    // extra objects would not pass.
    const char *additions[] = {
        "CREATE TRIGGER t AFTER INSERT ON items BEGIN UPDATE items SET pkey = x'00'; END",
        "CREATE VIEW v AS SELECT * FROM items",
        "CREATE TABLE extra(x)",
        "CREATE INDEX extra_index ON items(nonce)",
        "DROP INDEX attrs_by_value",
    };
    std::ifstream in(file_, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    for (const char *sql : additions) {
        // Each case starts from the untouched bytes; otherwise the objects of earlier cases would
        // pile up and hide whether this one is refused by itself.
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << original;
        rawSql(sql);
        SecTest::ResetAll();
        EXPECT_EQ(SecKeychainUnlock(keychain_.get(), 6, "secret", true), errSecInvalidKeychain) << sql;
        // A write must be refused as well as the unlock. With the trigger in place, an insert that
        // got through would also run its UPDATE, which has no WHERE clause and so covers all rows
        // of items.
        EXPECT_EQ(addGeneric(keychain_.get(), "svc", "c", "x"), errSecInvalidKeychain) << sql;
    }
}

TEST_F(StoreTest, AnItemWhoseKeyChangesKeepsItsSecretAndNeedsTheKeychainUnlocked) {
    Item item;
    // Only the reference is asked for, with null for the length and the data, since the test
    // changes the item through it later.
    ASSERT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", 1, "a", nullptr, nullptr, item.out()),
              errSecSuccess);
    SecKeychainAttribute renamed = {kSecAccountItemAttr, 7, const_cast<char *>("renamed")};
    SecKeychainAttributeList list = {1, &renamed};
    SecKeychainAttribute label = {kSecLabelItemAttr, 5, const_cast<char *>("label")};
    SecKeychainAttributeList labelList = {1, &label};
    ASSERT_EQ(SecKeychainLock(keychain_.get()), errSecSuccess);
    // With interaction off, a call that needs the locked keychain returns a status at once instead
    // of asking for a password.
    ASSERT_EQ(SecKeychainSetUserInteractionAllowed(false), errSecSuccess);
    // The account is part of the key the secret is sealed to, so a new account means sealing the
    // secret again, which needs the keychain unlocked. The label is not part of that key, so it
    // can change while locked.
    EXPECT_EQ(SecKeychainItemModifyAttributesAndData(item.get(), &list, 0, nullptr), errSecInteractionNotAllowed);
    EXPECT_EQ(SecKeychainItemModifyAttributesAndData(item.get(), &labelList, 0, nullptr), errSecSuccess)
        << "other attributes change while locked";
    unlock();
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "a"), "secret of a") << "nothing changed by the refused call";
    ASSERT_EQ(SecKeychainItemModifyAttributesAndData(item.get(), &list, 0, nullptr), errSecSuccess);
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "renamed"), "secret of a");
    // The rename has to move the item: if the old account were still found, there would be two
    // copies of the secret.
    EXPECT_EQ(findGeneric(keychain_.get(), "svc", "a"), "status -25300");
}

TEST_F(StoreTest, AProcessKilledMidBatchLeavesEveryItemWholeOrAbsent) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(progress[0]);
        // A SQLite connection must not be carried across a fork, so the child resets the library
        // and opens the file afresh by its path.
        SecTest::ResetAll();
        SecKeychainRef keychain = nullptr;
        SecKeychainOpen(file_.c_str(), &keychain);
        SecKeychainUnlock(keychain, 6, "secret", true);
        for (int i = 0; i < 100000; i++) {
            std::string account = "batch-" + std::to_string(i), secret = "secret-" + std::to_string(i);
            // _exit skips the exit handlers and the test framework state inherited from the
            // parent. The codes 2 and 3 tell a failed add from a failed write when the parent
            // prints how the child ended.
            if (addGeneric(keychain, "batch", account, secret) != errSecSuccess) _exit(2);
            // The mark goes out only after the add has returned success, so each mark the parent
            // reads stands for an item that must survive the kill.
            if (write(progress[1], "+", 1) != 1) _exit(3);
        }
        _exit(0);
    }
    // While the parent held a write end of its own, read would never report the end of the pipe,
    // and a child that died early would leave the parent blocked.
    close(progress[1]);
    char mark;
    for (int seen = 0; seen < 25 && read(progress[0], &mark, 1) == 1; seen++) {}
    // The child has not paused after the 25th mark, so the signal can land at any point of a later
    // add, and SIGKILL leaves it no chance to clean up.
    kill(child, SIGKILL);
    int how = 0;
    waitpid(child, &how, 0);
    close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(how)) << "the child ended by itself: " << how;

    // SQLite's check gives the single row "ok" for a sound file, so any other row is a problem
    // found.
    EXPECT_EQ(rawCount("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);
    // A row in items with no row in attrs would be an item written by half.
    EXPECT_EQ(rawCount("SELECT count(*) FROM items WHERE id NOT IN (SELECT item FROM attrs)"), 0);
    SecTest::ResetAll();
    ASSERT_EQ(SecKeychainUnlock(keychain_.get(), 6, "secret", true), errSecSuccess);
    int present = 0;
    for (int i = 0; i < 1000; i++) {
        std::string got = findGeneric(keychain_.get(), "batch", "batch-" + std::to_string(i));
        if (got == "status -25300") break;
        EXPECT_EQ(got, "secret-" + std::to_string(i));
        present++;
    }
    EXPECT_GE(present, 25);
    // The 2 are a and b from SetUp. If batch-0 to batch-30 are found, present is 31 and the table
    // must hold 33 rows; more would mean an item stored beyond the first one missing.
    EXPECT_EQ(rawCount("SELECT count(*) FROM items"), present + 2) << "items after the first gap";
    EXPECT_EQ(addGeneric(keychain_.get(), "after", "kill", "x"), errSecSuccess) << "the file is still usable";
}

TEST_F(StoreTest, TwoProcessesShareOneKeychain) {
    // The fork comes before any adding, so that both processes run addMany at the same time on the
    // one file.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    const int perProcess = 40;
    auto addMany = [&](const char *who) {
        SecTest::ResetAll();
        SecKeychainRef keychain = nullptr;
        SecKeychainOpen(file_.c_str(), &keychain);
        SecKeychainUnlock(keychain, 6, "secret", true);
        int failures = 0;
        // Each process uses its own name as the service, so the two never add the same item and a
        // failure cannot be a duplicate.
        for (int i = 0; i < perProcess; i++)
            failures += addGeneric(keychain, who, std::to_string(i), who) != errSecSuccess;
        CFRelease(keychain);
        return failures;
    };
    // An exit status carries only 8 bits, so the count of failures is reduced to 0 or 1.
    if (child == 0) _exit(addMany("child") == 0 ? 0 : 1);
    EXPECT_EQ(addMany("parent"), 0);
    int how = 0;
    waitpid(child, &how, 0);
    ASSERT_TRUE(WIFEXITED(how));
    EXPECT_EQ(WEXITSTATUS(how), 0);
    // addMany reset the library in this process too, so the fixture's keychain is unlocked again
    // before both sets are read.
    ASSERT_EQ(SecKeychainUnlock(keychain_.get(), 6, "secret", true), errSecSuccess);
    for (const char *who : {"child", "parent"})
        for (int i = 0; i < perProcess; i++) EXPECT_EQ(findGeneric(keychain_.get(), who, std::to_string(i)), who);
}

/*
** Every call's reads end with the call: right after each of these calls another process can
** change the file at once (a read left open would hold it locked past the busy wait).
*/
TEST_F(StoreTest, NoCallLeavesTheFileLockedForAnotherProcess) {
    struct Case {
        const char *what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"find with the secret", [&] { EXPECT_EQ(findGeneric(keychain_.get(), "svc", "a"), "secret of a"); }},
        {"search and next", [&] {
             SecKeychainSearchRef search = nullptr;
             ASSERT_EQ(SecKeychainSearchCreateFromAttributes(keychain_.get(), kSecGenericPasswordItemClass, nullptr,
                                                             &search), errSecSuccess);
             SecKeychainItemRef item = nullptr;
             EXPECT_EQ(SecKeychainSearchCopyNext(search, &item), errSecSuccess);
             if (item != nullptr) CFRelease(item);
             CFRelease(search);
         }},
        {"settings read", [&] {
             SecKeychainSettings settings = {SEC_KEYCHAIN_SETTINGS_VERS1, false, false, 0};
             EXPECT_EQ(SecKeychainCopySettings(keychain_.get(), &settings), errSecSuccess);
         }},
        {"sleep", [&] { SecTest::SimulateSleep(); }},
    };
    // Gives each child an account of its own; with the same one, the second child's add would fail
    // as a duplicate and look like a lock.
    int n = 0;
    for (const Case &c : cases) {
        unlock();
        c.call();
        // The parent does nothing but wait while the child writes, so a lock left by the call
        // would stay held for the child's whole attempt.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SecTest::ResetAll();
            SecKeychainRef keychain = nullptr;
            SecKeychainOpen(file_.c_str(), &keychain);
            bool wrote = SecKeychainUnlock(keychain, 6, "secret", true) == errSecSuccess &&
                         addGeneric(keychain, "child", std::to_string(n), "x") == errSecSuccess;
            _exit(wrote ? 0 : 1);
        }
        int how = 0;
        waitpid(child, &how, 0);
        ASSERT_TRUE(WIFEXITED(how)) << c.what;
        EXPECT_EQ(WEXITSTATUS(how), 0) << c.what;
        n++;
    }
}

/*
** SecItemCopyMatching lets go of the file once it has read what it returns, before it
** releases the items it found (which, for a long listing, takes a while another process
** would wait for): when the first of them is released, another connection can lock the
** file for writing at once.
*/
TEST_F(StoreTest, CopyMatchingLetsGoOfTheFileBeforeReleasingWhatItFound) {
    unlock();
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);   /* no busy wait: a held lock shows at once */
    // The query is built once and used for both passes, and matches the two items of SetUp.
    CFOwner<CFDictionaryRef> every(NewEveryGenericQuery(keychain_.get()));
    CFOwner<CFMutableDictionaryRef> query(CFDictionaryCreateMutableCopy(nullptr, 0, every.get()));
    CFDictionarySetValue(query.get(), kSecReturnAttributes, kCFBooleanTrue);
    for (bool wantResult : {true, false}) {
        // The -1 means that no release was seen, so the check for 0 below also fails if the
        // observer never ran.
        int releases = 0, lockedAtFirst = -1;
        SecTest::SetItemReleaseObserver([&] {
            if (releases++ > 0) return;
            // An exclusive transaction cannot begin while another connection is still reading, so
            // even a shared lock left by the call shows here.
            int rc = sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
            lockedAtFirst = rc == SQLITE_BUSY;
            // The lock is given back at once, or the library's next use of the file would wait for
            // it.
            if (rc == SQLITE_OK) sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        });
        CFTypeRef result = nullptr;
        EXPECT_EQ(SecItemCopyMatching(query.get(), wantResult ? &result : nullptr), errSecSuccess);
        // The observer refers to locals of this pass, so it has to be removed before they go out
        // of scope.
        SecTest::SetItemReleaseObserver(nullptr);
        if (result != nullptr) {
            EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(result)), 2);
            CFRelease(result);
        }
        EXPECT_EQ(releases, 2) << "each match released once, in the call";
        EXPECT_EQ(lockedAtFirst, 0) << (wantResult ? "with a result" : "without");
    }
    sqlite3_close(other);
}

/* Settings a process keeps from its last read are read again once another process changed them. */
TEST_F(StoreTest, SettingsChangedByAnotherProcessAreHonoured) {
    SecKeychainSetUserInteractionAllowed(false);
    SecKeychainSettings read = {SEC_KEYCHAIN_SETTINGS_VERS1, false, false, 0};
    ASSERT_EQ(SecKeychainCopySettings(keychain_.get(), &read), errSecSuccess);
    // The starting values must differ from those the child will write, or the second read could
    // not show that anything was read again.
    ASSERT_TRUE(read.lockOnSleep);
    ASSERT_EQ(read.lockInterval, 300u);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SecTest::ResetAll();
        const SecKeychainSettings wanted = {SEC_KEYCHAIN_SETTINGS_VERS1, false, true, 60};
        // The child uses the reference it inherited, after its reset, and reports success or
        // failure through the exit status.
        _exit(SecKeychainSetSettings(keychain_.get(), &wanted) == errSecSuccess ? 0 : 1);
    }
    int how = 0;
    waitpid(child, &how, 0);
    ASSERT_TRUE(WIFEXITED(how));
    ASSERT_EQ(WEXITSTATUS(how), 0);
    ASSERT_EQ(SecKeychainCopySettings(keychain_.get(), &read), errSecSuccess);
    EXPECT_FALSE(read.lockOnSleep);
    EXPECT_EQ(read.lockInterval, 60u);
    // 120 seconds is more than the new interval of 60 but less than the old 300, so the keychain
    // can be locked only if the new value is in force.
    SecTest::AdvanceClock(120);
    UInt32 length = 0;
    void *data = nullptr;
    EXPECT_EQ(SecKeychainFindGenericPassword(keychain_.get(), 3, "svc", 1, "a", &length, &data, nullptr),
              errSecInteractionNotAllowed) << "the interval set by the other process locked the keychain";
    EXPECT_EQ(data, nullptr);
}

/*
** A file whose index of item identities cannot be read: a search still finds the items (it
** reads the items in order), but whether each still exists cannot be told. That is damage,
** never "deleted since": no call passes over the items, and no change is made to some.
*/
TEST_F(StoreTest, AnItemThatCannotBeToldToExistEndsTheCallAndChangesNothing) {
    ASSERT_EQ(addGeneric(keychain_.get(), "svc", "c", "secret of c"), errSecSuccess);
    SecTest::ResetAll();
    // SQLite itself gives this name to the index behind a UNIQUE or PRIMARY KEY constraint, and
    // rootpage is the number of the index's first page.
    int64_t page = rawCount("SELECT rootpage FROM sqlite_schema WHERE name = 'sqlite_autoindex_items_1'");
    int64_t pageSize = rawCount("PRAGMA page_size");
    // Page 1 holds the file header and the schema; overwriting it would damage the whole file, not
    // this one index.
    ASSERT_GT(page, 1);
    {
        std::fstream file(file_, std::ios::in | std::ios::out | std::ios::binary);
        // Pages are numbered from 1, so with pages of 4096 bytes page 5 starts at byte 16384.
        file.seekp((page - 1) * pageSize);
        file << std::string(static_cast<size_t>(pageSize), '\x5a');
    }
    // Still succeeds, as unlocking does not need the damaged index.
    unlock();
    /* the attributes asked for, so that the copy reads each item */
    CFOwner<CFDictionaryRef> every(NewEveryGenericQuery(keychain_.get()));
    CFOwner<CFMutableDictionaryRef> query(CFDictionaryCreateMutableCopy(nullptr, 0, every.get()));
    CFDictionarySetValue(query.get(), kSecReturnAttributes, kCFBooleanTrue);
    CFOwner<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("changed"), 7));
    CFOwner<CFDictionaryRef> change(NewPair(kSecValueData, data.get()));
    CFOwner<SecKeychainSearchRef> search;
    ASSERT_EQ(SecKeychainSearchCreateFromAttributes(keychain_.get(), kSecGenericPasswordItemClass, nullptr,
                                                    search.out()),
              errSecSuccess);
    /* the listing reads the items themselves, not the damaged index; reading an item by its reference fails */
    Item item;
    ASSERT_EQ(SecKeychainSearchCopyNext(search.get(), item.out()), errSecSuccess);
    EXPECT_EQ(SecKeychainItemCopyContent(item.get(), nullptr, nullptr, nullptr, nullptr), errSecInvalidKeychain);
    CFTypeRef result = nullptr;
    EXPECT_EQ(SecItemCopyMatching(query.get(), &result), errSecInvalidKeychain);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(SecItemUpdate(query.get(), change.get()), errSecInvalidKeychain);
    EXPECT_EQ(SecItemDelete(query.get()), errSecInvalidKeychain);
    // Had the update or the delete reached some of the items, one of these secrets would read
    // "changed" or be missing.
    for (const char *account : {"a", "b", "c"})   /* found by their key, which has an index of its own */
        EXPECT_EQ(findGeneric(keychain_.get(), "svc", account), std::string("secret of ") + account) << account;
}

}  // namespace
