/*
** damage_test.cpp: a damaged keychain file never reads as "not found" for an item it
** holds, nor as another item's secret: every page is checked as it is read, and a page
** that fails gives errSecInvalidKeychain to the call that met it. A file of the older
** layout (no checks) still opens, and is brought to the checked layout at its first
** change, without loss wherever the process dies; and the file gives back the room of
** deleted items.
*/
#include "security_fixture.h"

#include <csignal>
#include <fstream>
#include <iostream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

struct Stored {
    const char *service;
    const char *account;
    const char *secret;
};

const Stored kItems[] = {
    {"mail", "alice", "alice's mail"},
    {"mail", "bob",   "bob's mail"},
    {"web",  "alice", "alice's web"},
    {"web",  "carol", "carol's web"},
    {"ftp",  "dave",  "dave's ftp"},
};
constexpr size_t kItemCount = sizeof kItems / sizeof kItems[0];

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class DamageTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        file_ = path("d.keychain");
        Keychain keychain(create("d.keychain"));
        for (const Stored &item : kItems) ASSERT_EQ(addGeneric(keychain.get(), item.service, item.account, item.secret), errSecSuccess);
        keychain.reset();
        SecTest::ResetAll();
        original_ = ReadFile(file_);
    }

    /* One value of the file's pragma or query, read through the checking VFS (-1: none). */
    int64_t rawValue(const std::string &sql, const char *vfs = SecTest::KeychainFileVfs()) {
        return RawFileValue(file_, sql, vfs);
    }

    /*
    ** Rewrites the file in the older layout, as the library wrote it before pages carried
    ** checks: no bytes reserved, no auto-vacuum, layout 2 (the tables are the same). A new
    ** file gets the same schema texts and rows (a VACUUM keeps the reserved bytes).
    */
    void makeOldLayout() {
        const std::string old = file_ + ".old";
        unlink(old.c_str());
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(old.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, ("ATTACH '" + file_ + "' AS s; BEGIN").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_stmt *schema = nullptr;
        sqlite3_prepare_v2(db, "SELECT type, name, sql FROM s.sqlite_schema WHERE sql IS NOT NULL ORDER BY rowid", -1,
                           &schema, nullptr);
        std::vector<std::string> copies;
        while (sqlite3_step(schema) == SQLITE_ROW) {
            std::string type = reinterpret_cast<const char *>(sqlite3_column_text(schema, 0)),
                        name = reinterpret_cast<const char *>(sqlite3_column_text(schema, 1));
            copies.push_back(reinterpret_cast<const char *>(sqlite3_column_text(schema, 2)));
            if (type == "table") copies.push_back("INSERT INTO main." + name + " SELECT * FROM s." + name);
        }
        sqlite3_finalize(schema);
        copies.push_back("PRAGMA main.application_id = 1262703444");
        copies.push_back("PRAGMA main.user_version = 2");
        copies.push_back("COMMIT");
        for (const std::string &sql : copies) EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
        ASSERT_EQ(rename(old.c_str(), file_.c_str()), 0);
        ASSERT_EQ(static_cast<unsigned char>(ReadFile(file_)[20]), 0u) << "no bytes reserved";
    }

    /*
    ** A fresh process's view of the file as it now is: each item found by its key with its
    ** secret, and all of them listed. Each answer is the right one or a failure other than
    ** "not found" (counted in refused_); false for any other answer.
    */
    bool everyItemRightOrRefused(std::string &wrong) {
        SecTest::ResetAll();
        SecKeychainSetUserInteractionAllowed(false);
        Keychain keychain;
        if (SecKeychainOpen(file_.c_str(), keychain.out()) != errSecSuccess) return wrong = "open", false;
        OSStatus unlocked = SecKeychainUnlock(keychain.get(), 6, "secret", true);
        if (unlocked == errSecItemNotFound) return wrong = "unlock", false;
        for (const Stored &item : kItems) {
            std::string found = findGeneric(keychain.get(), item.service, item.account);
            if (found == item.secret) continue;
            if (found == "status -25300" || found.compare(0, 7, "status ") != 0) return wrong = item.account + (": " + found), false;
            refused_++;
        }
        CFOwner<CFDictionaryRef> every(NewEveryGenericQuery(keychain.get()));
        CFOwner<CFMutableDictionaryRef> query(CFDictionaryCreateMutableCopy(nullptr, 0, every.get()));
        CFDictionarySetValue(query.get(), kSecReturnAttributes, kCFBooleanTrue);
        CFTypeRef result = nullptr;
        OSStatus status = SecItemCopyMatching(query.get(), &result);
        CFIndex count = result != nullptr ? CFArrayGetCount(static_cast<CFArrayRef>(result)) : 0;
        if (result != nullptr) CFRelease(result);
        if (status == errSecItemNotFound || (status == errSecSuccess && count < CFIndex(kItemCount)))
            return wrong = "listing: " + std::to_string(status) + ", " + std::to_string(count), false;
        refused_ += status != errSecSuccess;
        return true;
    }

    std::string file_, original_;
    size_t refused_ = 0;
};

/*
** Random damage, seeded so each run sees the same files: a few bytes changed anywhere, or
** the file cut short (at a page boundary or inside a page).
*/
TEST_F(DamageTest, NoDamageGivesNotFoundOrAnotherSecret) {
    std::mt19937 random(20270104);
    const size_t size = original_.size(), pageSize = static_cast<size_t>(rawValue("PRAGMA page_size"));
    ASSERT_GE(size / pageSize, 5u) << "a file of several pages";
    size_t changed = 0, cut = 0;
    for (int variant = 0; variant < 2000; variant++) {
        std::string damaged = original_, what;
        if (variant % 10 != 9) {
            int bytes = 1 + static_cast<int>(random() % 3);
            for (int b = 0; b < bytes; b++) {
                size_t at = random() % size;
                damaged[at] = static_cast<char>(damaged[at] ^ (1 + random() % 255));
                what += " " + std::to_string(at);
            }
            changed++;
        } else {
            size_t length = random() % 2 ? (random() % (size / pageSize)) * pageSize : random() % size;
            damaged.resize(length);
            what = " cut to " + std::to_string(length);
            cut++;
        }
        WriteFile(file_, damaged);
        std::string wrong;
        EXPECT_TRUE(everyItemRightOrRefused(wrong)) << "variant " << variant << what << ": " << wrong;
    }
    std::cout << "damaged files: " << changed << " with bytes changed, " << cut << " cut short; refused answers: "
              << refused_ << "\n";
    EXPECT_GT(refused_, 0u);
}

/*
** An index page whose key bytes changed: unchecked, SQLite reads it as a valid page without
** the item's key, and the item looks absent. The page's check fails instead.
*/
TEST_F(DamageTest, ADamagedIndexPageIsDamageNotAbsence) {
    const int64_t pageSize = rawValue("PRAGMA page_size");
    const int64_t keyIndex = rawValue("SELECT rootpage FROM sqlite_schema WHERE name = 'sqlite_autoindex_items_2'");
    const int64_t valueIndex = rawValue("SELECT rootpage FROM sqlite_schema WHERE name = 'attrs_by_value'");
    ASSERT_GT(keyIndex, 1);
    ASSERT_GT(valueIndex, 1);
    for (int64_t page : {keyIndex, valueIndex}) {
        std::string damaged = original_;
        size_t start = static_cast<size_t>((page - 1) * pageSize);
        size_t at = damaged.find("carol", start);
        ASSERT_LT(at, start + static_cast<size_t>(pageSize)) << "the page holds carol's key";
        damaged[at] = 'k';   /* "karol": a well-formed page without carol */
        WriteFile(file_, damaged);
        SecTest::ResetAll();
        Keychain keychain;
        ASSERT_EQ(SecKeychainOpen(file_.c_str(), keychain.out()), errSecSuccess);
        ASSERT_EQ(SecKeychainUnlock(keychain.get(), 6, "secret", true), errSecSuccess);
        if (page == keyIndex) {
            EXPECT_EQ(findGeneric(keychain.get(), "web", "carol"), "status -25295");
        } else {
            const void *keys[] = {kSecClass, kSecAttrAccount};
            const void *values[] = {kSecClassGenericPassword, CFSTR("carol")};
            CFOwner<CFDictionaryRef> query(CFDictionaryCreate(nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks));
            CFTypeRef result = nullptr;
            EXPECT_EQ(SecItemCopyMatching(query.get(), &result), errSecInvalidKeychain);
            EXPECT_EQ(result, nullptr);
        }
    }
}

TEST_F(DamageTest, AFileOfTheOlderLayoutOpensAndIsCheckedAfterItsFirstChange) {
    makeOldLayout();
    std::string wrong;
    EXPECT_TRUE(everyItemRightOrRefused(wrong)) << wrong;
    EXPECT_EQ(refused_, 0u);
    EXPECT_EQ(rawValue("PRAGMA user_version"), 2) << "reading changes nothing";
    Keychain keychain;
    ASSERT_EQ(SecKeychainOpen(file_.c_str(), keychain.out()), errSecSuccess);
    ASSERT_EQ(SecKeychainUnlock(keychain.get(), 6, "secret", true), errSecSuccess);
    ASSERT_EQ(addGeneric(keychain.get(), "new", "erin", "erin's"), errSecSuccess);
    EXPECT_EQ(rawValue("PRAGMA user_version"), 3);
    EXPECT_EQ(rawValue("PRAGMA auto_vacuum"), 2) << "incremental";
    EXPECT_EQ(static_cast<unsigned char>(ReadFile(file_)[20]), 8u) << "the checks' bytes reserved";
    EXPECT_EQ(rawValue("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);
    EXPECT_TRUE(everyItemRightOrRefused(wrong)) << wrong;
    EXPECT_EQ(refused_, 0u);
    EXPECT_EQ(findGeneric(keychain.get(), "new", "erin"), "erin's");
}

/*
** The process that migrates the file is killed before each change it makes to a file, in
** turn: afterwards the file opens with every item and secret, the change is whole or
** absent, and the next change completes the migration.
*/
TEST_F(DamageTest, AMigrationKilledAtAnyStepLosesNothing) {
    makeOldLayout();
    const std::string old = ReadFile(file_);
    int steps = 0;
    for (long n = 0;; n++) {
        WriteFile(file_, old);
        unlink((file_ + "-journal").c_str());
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SecTest::ResetAll();
            SecKeychainRef keychain = nullptr;
            SecKeychainOpen(file_.c_str(), &keychain);
            SecKeychainUnlock(keychain, 6, "secret", true);
            SecTest::KillAtFileChange(n);
            _exit(addGeneric(keychain, "new", "erin", "erin's") == errSecSuccess ? 0 : 1);
        }
        int how = 0;
        waitpid(child, &how, 0);
        ASSERT_TRUE(WIFEXITED(how) || (WIFSIGNALED(how) && WTERMSIG(how) == SIGKILL)) << n;
        std::string wrong;
        EXPECT_TRUE(everyItemRightOrRefused(wrong)) << "killed at step " << n << ": " << wrong;
        EXPECT_EQ(refused_, 0u) << "killed at step " << n;
        Keychain keychain;
        ASSERT_EQ(SecKeychainOpen(file_.c_str(), keychain.out()), errSecSuccess);
        ASSERT_EQ(SecKeychainUnlock(keychain.get(), 6, "secret", true), errSecSuccess);
        std::string added = findGeneric(keychain.get(), "new", "erin");
        EXPECT_TRUE(added == "erin's" || added == "status -25300") << n << ": " << added;
        EXPECT_EQ(addGeneric(keychain.get(), "after", "kill", "x"), errSecSuccess) << n;
        EXPECT_EQ(rawValue("PRAGMA user_version"), 3) << n;
        if (WIFEXITED(how)) {
            EXPECT_EQ(WEXITSTATUS(how), 0);
            EXPECT_EQ(added, "erin's");
            break;
        }
        steps++;
    }
    std::cout << "the migration and the change killed at each of " << steps << " steps\n";
    EXPECT_GT(steps, 10) << "the migration and the change write in several steps";
}

TEST_F(DamageTest, TheFileShrinksAfterDeletes) {
    Keychain keychain;
    ASSERT_EQ(SecKeychainOpen(file_.c_str(), keychain.out()), errSecSuccess);
    ASSERT_EQ(SecKeychainUnlock(keychain.get(), 6, "secret", true), errSecSuccess);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(addGeneric(keychain.get(), "many", "account " + std::to_string(i), "secret"), errSecSuccess);
    struct stat full, emptied;
    ASSERT_EQ(stat(file_.c_str(), &full), 0);
    for (int i = 0; i < 300; i++) {
        Item item;
        std::string account = "account " + std::to_string(i);
        ASSERT_EQ(SecKeychainFindGenericPassword(keychain.get(), 4, "many", static_cast<UInt32>(account.size()),
                                                 account.data(), nullptr, nullptr, item.out()),
                  errSecSuccess);
        ASSERT_EQ(SecKeychainItemDelete(item.get()), errSecSuccess);
    }
    ASSERT_EQ(stat(file_.c_str(), &emptied), 0);
    EXPECT_LT(emptied.st_size * 3, full.st_size) << full.st_size << " bytes, then " << emptied.st_size;
    EXPECT_LE(static_cast<size_t>(emptied.st_size), original_.size() + 4096);
}

}  // namespace
