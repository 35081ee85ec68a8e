/*
** tamper_test.cpp: a keychain file altered behind the library's back never gives, with
** status 0, other bytes than the secret stored for what was asked. Every table and column
** is altered in turn: values exchanged between two rows (one column alone, and all columns
** but one), a bit flipped at each end of every value, and bytes flipped across the raw
** file. After each alteration every item is looked up by its whole primary key.
*/
#include "security_fixture.h"

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace {

/* One row of a table as SQLite values (duplicates owned here). */
using Row = std::vector<std::shared_ptr<sqlite3_value>>;

std::shared_ptr<sqlite3_value> Own(sqlite3_value *value) { return {value, sqlite3_value_free}; }

/* A value of the same type with one bit changed at byte index at (or in the integer). */
std::shared_ptr<sqlite3_value> Flipped(sqlite3_value *value, size_t at) {
    sqlite3 *db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT ?1", -1, &stmt, nullptr);
    if (sqlite3_value_type(value) == SQLITE_INTEGER) {
        sqlite3_bind_int64(stmt, 1, sqlite3_value_int64(value) ^ (int64_t(1) << (at % 63)));
    } else {
        const char *bytes = static_cast<const char *>(sqlite3_value_blob(value));
        std::string changed(bytes != nullptr ? bytes : "", static_cast<size_t>(sqlite3_value_bytes(value)));
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        if (sqlite3_value_type(value) == SQLITE_TEXT)
            sqlite3_bind_text(stmt, 1, changed.data(), static_cast<int>(changed.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_blob(stmt, 1, changed.data(), static_cast<int>(changed.size()), SQLITE_TRANSIENT);
    }
    sqlite3_step(stmt);
    auto out = Own(sqlite3_value_dup(sqlite3_column_value(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

/* The item a lookup asks for: its class, its primary key and the secret stored for it. */
struct Stored {
    bool        internet;
    const char *service;   /* generic: the service; internet: the server */
    const char *account;
    const char *secret;
};

const Stored kItems[] = {
    {false, "mail",        "alice", "alice's mail"},
    {false, "mail",        "bob",   "bob's mail"},
    {false, "web",         "alice", "alice's web"},
    {true,  "example.com", "alice", "alice at example"},
    {true,  "example.com", "bob",   "bob at example"},
};

class TamperTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        file_ = path("t.keychain");
        Keychain keychain(create("t.keychain"));
        for (const Stored &item : kItems) ASSERT_EQ(add(keychain.get(), item), errSecSuccess);
        keychain.reset();
        SecTest::ResetAll();
        std::ifstream in(file_, std::ios::binary);
        original_.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static OSStatus add(SecKeychainRef keychain, const Stored &item) {
        if (!item.internet)
            return SecKeychainAddGenericPassword(keychain, Len(item.service), item.service, Len(item.account),
                                                 item.account, Len(item.secret), item.secret, nullptr);
        return SecKeychainAddInternetPassword(keychain, Len(item.service), item.service, 0, "", Len(item.account),
                                              item.account, 1, "/", 443, kSecProtocolTypeHTTPS,
                                              kSecAuthenticationTypeDefault, Len(item.secret), item.secret, nullptr);
    }
    static UInt32 Len(const char *text) { return static_cast<UInt32>(std::strlen(text)); }

    /* Looks up item by its whole primary key: true unless status 0 came with other bytes. */
    bool lookUp(SecKeychainRef keychain, const Stored &item) {
        UInt32 length = 0;
        void *data = nullptr;
        OSStatus status =
            item.internet
                ? SecKeychainFindInternetPassword(keychain, Len(item.service), item.service, 0, "", Len(item.account),
                                                  item.account, 1, "/", 443, kSecProtocolTypeHTTPS,
                                                  kSecAuthenticationTypeDefault, &length, &data, nullptr)
                : SecKeychainFindGenericPassword(keychain, Len(item.service), item.service, Len(item.account),
                                                 item.account, &length, &data, nullptr);
        lookups_++;
        if (status != errSecSuccess) return refused_++, true;
        std::string got(static_cast<const char *>(data), length);
        SecKeychainItemFreeContent(nullptr, data);
        if (got == item.secret) return right_++, true;
        return false;
    }

    /* A fresh process's view of the file as it now is: every item looked up. */
    void lookUpEverything(const std::string &what) {
        cases_++;
        SecTest::ResetAll();
        SecKeychainSetUserInteractionAllowed(false);
        Keychain keychain;
        ASSERT_EQ(SecKeychainOpen(file_.c_str(), keychain.out()), errSecSuccess);
        SecKeychainUnlock(keychain.get(), 6, "secret", true);
        for (const Stored &item : kItems)
            EXPECT_TRUE(lookUp(keychain.get(), item)) << what << ": another secret for " << item.account;
    }

    void restore() { std::ofstream(file_, std::ios::binary | std::ios::trunc) << original_; }

    /*
    ** Runs sql on the restored file; false when SQLite refuses (the alteration cannot be
    ** stored). The pages' checks are written to match, as a forger would: what is tested is
    ** what the sealing catches.
    */
    bool alter(const std::function<bool(sqlite3 *)> &change) {
        restore();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, SecTest::KeychainFileVfs());
        sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
        bool done = change(db) && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!done) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return done;
    }

    std::vector<Row> rows(const std::string &table, std::vector<std::string> &columns) {
        restore();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, SecTest::KeychainFileVfs());
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM " + table).c_str(), -1, &stmt, nullptr);
        columns.clear();
        for (int c = 0; c < sqlite3_column_count(stmt); c++) columns.push_back(sqlite3_column_name(stmt, c));
        std::vector<Row> out;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            Row row;
            for (int c = 0; c < sqlite3_column_count(stmt); c++) row.push_back(Own(sqlite3_value_dup(sqlite3_column_value(stmt, c))));
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }

    /* Replaces the table's rows by rows; false when a constraint refuses them. */
    static bool Rewrite(sqlite3 *db, const std::string &table, const std::vector<Row> &rows) {
        if (sqlite3_exec(db, ("DELETE FROM " + table).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        std::string sql = "INSERT INTO " + table + " VALUES(?";
        for (size_t c = 1; c < rows[0].size(); c++) sql += ", ?";
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, (sql + ")").c_str(), -1, &stmt, nullptr);
        bool ok = true;
        for (const Row &row : rows) {
            for (size_t c = 0; c < row.size(); c++) sqlite3_bind_value(stmt, static_cast<int>(c + 1), row[c].get());
            ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        return ok;
    }

    /* Every exchange and value flip of one table, each followed by every lookup. */
    void tamperWith(const std::string &table) {
        std::vector<std::string> columns;
        const std::vector<Row> original = rows(table, columns);
        ASSERT_GE(original.size(), 2u) << table;
        const size_t n = columns.size();
        auto run = [&](const std::vector<Row> &altered, const std::string &what) {
            if (alter([&](sqlite3 *db) { return Rewrite(db, table, altered); })) lookUpEverything(what);
            else unstorable_++;
        };
        for (size_t i = 0; i < original.size(); i++)
            for (size_t j = i + 1; j < original.size(); j++)
                for (size_t c = 0; c < n; c++) {
                    for (bool allButOne : {false, true}) {
                        if (allButOne && n <= 2) continue;   /* the same as the other column alone */
                        std::vector<Row> altered = original;
                        for (size_t k = 0; k < n; k++)
                            if ((k == c) != allButOne) std::swap(altered[i][k], altered[j][k]);
                        run(altered, table + " rows " + std::to_string(i) + "/" + std::to_string(j) +
                                         (allButOne ? " all but " : " column ") + columns[c]);
                    }
                }
        for (size_t i = 0; i < original.size(); i++)
            for (size_t c = 0; c < n; c++) {
                sqlite3_value *value = original[i][c].get();
                size_t size = static_cast<size_t>(sqlite3_value_bytes(value));
                if (sqlite3_value_type(value) == SQLITE_INTEGER) size = 63;
                for (size_t at : {size_t(0), size - 1}) {
                    if (size == 0) continue;
                    std::vector<Row> altered = original;
                    altered[i][c] = Flipped(value, at);
                    run(altered, table + " row " + std::to_string(i) + " " + columns[c] + " bit at " + std::to_string(at));
                }
            }
    }

    std::string file_, original_;
    size_t cases_ = 0, unstorable_ = 0, lookups_ = 0, refused_ = 0, right_ = 0;
};

TEST_F(TamperTest, NoAlteredFileGivesAnotherSecret) {
    for (const char *table : {"items", "attrs", "meta"}) tamperWith(table);
    const size_t structured = cases_;
    for (size_t at = 0; at < original_.size(); at += 31) {   /* the raw file, pages and indexes included */
        std::string damaged = original_;
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << damaged;
        lookUpEverything("raw byte " + std::to_string(at));
    }
    std::cout << "tampered files: " << cases_ << " (" << structured << " by value, " << cases_ - structured
              << " raw bytes; " << unstorable_ << " alterations SQLite would not store); lookups: " << lookups_
              << ", refused: " << refused_ << ", right secret: " << right_
              << ", wrong secret: " << lookups_ - refused_ - right_ << "\n";
    EXPECT_EQ(lookups_, refused_ + right_);
    EXPECT_GT(refused_, 0u);
}

}  // namespace
