/*
** bench_store.cpp: the keychain store beside the physical limits it is built on, each pair
** timed side by side in one run (see side_by_side.h):
**
**  - Find: an indexed lookup of one row kept prepared on a raw SQLite connection plus one
**    XChaCha20-Poly1305 open, beside SecKeychainFindGenericPassword with the secret, among
**    1,000 and 100,000 items; FindScale: the find among 1,000 beside among 1,000,000;
**  - ListScale: listing per item (search and next; SecItemCopyMatching with limit all and
**    the attributes) of 1,000 items beside 100,000 (and beside 1,000,000);
**  - FindSearchList: the find with a null keychain (the search list) beside the keychain given;
**  - ManyKeychains: the find by a search list of 50 keychains beside a list of one;
**  - ListRow: the same listings per item of 100,000 (and search and next with a criterion)
**    beside one statement reading the same rows (each item's uid, in id order);
**  - WriterWait: the longest, 99th-percentile and median wait of a writer in a second
**    process (an add and a delete after another) while this one lists 100,000 items
**    (SecItemCopyMatching with limit all and the attributes; search and next), beside the
**    same writer alone;
**  - Memory: heap held per item while listing 100,000 items: per item reference held, and
**    per attribute dictionary beside the bytes of its keys and values; MemoryDistinct: the
**    dictionaries of 10,000 items that share no text;
**  - SyncedAdd: one synced raw SQLite transaction writing the rows of an item beside a
**    synced SecKeychainAddGenericPassword;
**  - FileSize: the keychain file's bytes per item beside a plain SQLite table's of the same
**    items and sealed secrets, and the file's bytes after most items are deleted beside
**    before (counters, not times).
**  - SessionFind: a find with the secret in a keychain the login session holds unlocked
**    (another process unlocked it) beside one in a keychain this process unlocked itself.
**
** Keychains live in a temporary HOME made for the run. The figures at 1,000,000 items run
** only with KC_BENCH_MILLION=1: that keychain holds 1,000 items added through the store and
** 999,000 rows copied from the first of them by SQL (their secrets are never read), and is
** kept in $KC_BENCH_CACHE (default /tmp/kc-bench-cache) for later runs.
*/
#include "bench_home.h"
#include "raw_listing.h"
#include "side_by_side.h"

#include <Security/Security.h>
#include <Security/SecurityTestControl.h>

#include <malloc.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using bench::Account;
using bench::AddOne;
using bench::BenchHome;
using bench::Password;

struct Filled {
    SecKeychainRef keychain = nullptr;
    std::string    path;
};

constexpr int kMillion = 1000000;
constexpr int kRealItems = 1000;   /* of the million: added through the store, the rest copied */

bool MillionAsked() {
    const char *asked = std::getenv("KC_BENCH_MILLION");
    return asked != nullptr && std::strcmp(asked, "1") == 0;
}

/* Runs sql on a raw connection to path (its pages' checks kept right); aborts on failure. */
void RawExec(const std::string &path, const char *sql) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, SecTest::KeychainFileVfs()) != SQLITE_OK ||
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_close(db);
}

/*
** Copies of the first item up to kMillion items, in one transaction: each its own uid,
** primary key and account ("clone-<id>"), the first item's other attributes and its sealed
** secret (which does not open for a copy; the benchmarks never read it).
*/
void CopyUpToAMillion(const std::string &path) {
    RawExec(path,
            "PRAGMA synchronous = OFF; BEGIN;"
            "WITH RECURSIVE n(i) AS (SELECT 1001 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
            "INSERT INTO items(uid, class, pkey, nonce, secret) "
            "SELECT randomblob(16), t.class, CAST('clone-' || n.i AS BLOB), t.nonce, t.secret FROM n, "
            "(SELECT class, nonce, secret FROM items ORDER BY id LIMIT 1) AS t;"
            "INSERT INTO attrs(item, tag, value) "
            "SELECT i.id, a.tag, CASE WHEN a.tag = 1633903476 THEN CAST('clone-' || i.id AS BLOB) ELSE a.value END "
            "FROM items AS i, (SELECT tag, value FROM attrs WHERE item = (SELECT min(id) FROM items)) AS a "
            "WHERE i.id > (SELECT id FROM items ORDER BY id LIMIT 1 OFFSET 999);"
            "COMMIT;");
}
static_assert(kSecAccountItemAttr == 1633903476, "the SQL above spells the account's tag");
static_assert(kRealItems == 1000 && kMillion == 1000000, "the SQL above spells the counts");

/* The million-item keychain's file: the cached one when it is there, else made and cached. */
std::string MillionFile() {
    const char *cache = std::getenv("KC_BENCH_CACHE");
    std::string folder = cache != nullptr ? cache : "/tmp/kc-bench-cache";
    std::string path = folder + "/million-" + std::to_string(kMillion) + "-checked.keychain";   /* of the layout with checks */
    if (access(path.c_str(), R_OK) == 0) return path;
    mkdir(folder.c_str(), 0700);
    std::string building = path + ".building";
    unlink(building.c_str());
    SecKeychainRef keychain = nullptr;
    if (SecKeychainCreate(building.c_str(), 2, "pw", false, nullptr, &keychain) != errSecSuccess) std::abort();
    for (int i = 0; i < kRealItems; i++)
        if (AddOne(keychain, "bench", i) != errSecSuccess) std::abort();
    CFRelease(keychain);
    SecTest::ResetAll();
    CopyUpToAMillion(building);
    if (rename(building.c_str(), path.c_str()) != 0) std::abort();
    return path;
}

/*
** A keychain of count generic passwords of one service, kept unlocked for the run. It is
** filled without flushes to disk (KC_SECURITY_SYNC=off) so a large one is quick to build;
** what is timed runs with the flushes on. The million is made as MillionFile says.
*/
const Filled &FilledKeychain(int count) {
    static std::map<int, Filled> made;
    auto found = made.find(count);
    if (found != made.end()) return found->second;
    Filled filled;
    filled.path = BenchHome() + "/filled-" + std::to_string(count) + ".keychain";
    setenv("KC_SECURITY_SYNC", "off", 1);
    SecTest::ResetAll();
    if (count == kMillion) {
        filled.path = MillionFile();
        if (SecKeychainOpen(filled.path.c_str(), &filled.keychain) != errSecSuccess) std::abort();
    } else {
        if (SecKeychainCreate(filled.path.c_str(), 2, "pw", false, nullptr, &filled.keychain) != errSecSuccess)
            std::abort();
        for (int i = 0; i < count; i++)
            if (AddOne(filled.keychain, "bench", i) != errSecSuccess) std::abort();
    }
    unsetenv("KC_SECURITY_SYNC");
    SecTest::ResetAll();
    made[count] = filled;
    for (auto &entry : made)
        if (SecKeychainUnlock(entry.second.keychain, 2, "pw", true) != errSecSuccess) std::abort();
    return made[count];
}

/* A statement kept prepared on a raw connection. */
class RawStatement {
public:
    RawStatement(sqlite3 *db, const char *sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) std::abort();
    }
    ~RawStatement() { sqlite3_finalize(stmt_); }
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;
    sqlite3_stmt *get() const { return stmt_; }
    void done() const { sqlite3_reset(stmt_); }

private:
    sqlite3_stmt *stmt_ = nullptr;
};

/* A raw connection to a filled keychain: its uids in age order, for lookups by index. */
class RawKeychain {
public:
    explicit RawKeychain(const std::string &path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
        sqlite3_busy_timeout(db_, 5000);
        RawStatement all(db_, "SELECT uid FROM items ORDER BY id");
        while (sqlite3_step(all.get()) == SQLITE_ROW)
            uids_.emplace_back(static_cast<const char *>(sqlite3_column_blob(all.get(), 0)),
                               static_cast<size_t>(sqlite3_column_bytes(all.get(), 0)));
        lookup_ = std::make_unique<RawStatement>(db_, "SELECT id, class, nonce, secret FROM items WHERE uid = ?1");
        all_ = std::make_unique<RawStatement>(db_, bench::kEveryGenericUid);
    }
    ~RawKeychain() {
        lookup_.reset();
        all_.reset();
        sqlite3_close(db_);
    }

    /* One statement reading every generic password's uid in id order; how many. */
    int readAll() const { return bench::ReadEveryGenericUid(all_->get()); }

    size_t count() const { return uids_.size(); }

    /* Reads the row of item i by its unique index; its nonce and sealed secret. */
    void readRow(size_t i, std::string &nonce, std::string &sealed) const {
        sqlite3_stmt *stmt = lookup_->get();
        sqlite3_bind_blob(stmt, 1, uids_[i].data(), static_cast<int>(uids_[i].size()), SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_ROW) std::abort();
        nonce.assign(static_cast<const char *>(sqlite3_column_blob(stmt, 2)),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, 2)));
        sealed.assign(static_cast<const char *>(sqlite3_column_blob(stmt, 3)),
                      static_cast<size_t>(sqlite3_column_bytes(stmt, 3)));
        lookup_->done();
    }

private:
    sqlite3 *db_ = nullptr;
    std::vector<std::string> uids_;
    std::unique_ptr<RawStatement> lookup_, all_;
};

/*
** The secrets of a keychain sealed again under a key of the benchmark's own, with
** associated data of the store's size, so the raw side opens a ciphertext of the same size
** with the same cipher.
*/
struct Resealed {
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    std::string   ad = std::string(4 + 16 + 16 + 4, 'a');
    std::vector<std::string> nonces, sealed;

    explicit Resealed(int count) {
        if (sodium_init() < 0) std::abort();
        crypto_aead_xchacha20poly1305_ietf_keygen(key);
        for (int i = 0; i < count; i++) {
            std::string plain = Password(i), nonce(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, '\0');
            randombytes_buf(&nonce[0], nonce.size());
            std::string out(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
            crypto_aead_xchacha20poly1305_ietf_encrypt(
                reinterpret_cast<unsigned char *>(&out[0]), nullptr, reinterpret_cast<const unsigned char *>(plain.data()),
                plain.size(), reinterpret_cast<const unsigned char *>(ad.data()), ad.size(), nullptr,
                reinterpret_cast<const unsigned char *>(nonce.data()), key);
            nonces.push_back(nonce);
            sealed.push_back(out);
        }
    }

    bool open(size_t i, std::string &plain) const {
        plain.assign(sealed[i].size() - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
        return crypto_aead_xchacha20poly1305_ietf_decrypt(
                   reinterpret_cast<unsigned char *>(&plain[0]), nullptr, nullptr,
                   reinterpret_cast<const unsigned char *>(sealed[i].data()), sealed[i].size(),
                   reinterpret_cast<const unsigned char *>(ad.data()), ad.size(),
                   reinterpret_cast<const unsigned char *>(nonces[i].data()), key) == 0;
    }
};

/* Goal: the store's find with its secret within 2x of the raw lookup and open. */
void BM_Find(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    const Filled &filled = FilledKeychain(count);
    RawKeychain raw(filled.path);
    Resealed resealed(count);
    int rawNext = 0, storeNext = 0;
    std::string nonce, sealed, plain;
    bench::Side rawSide{"raw", [&] {
        size_t i = static_cast<size_t>((rawNext++ * 7919) % count);
        raw.readRow(i, nonce, sealed);
        if (!resealed.open(i, plain)) std::abort();
        benchmark::DoNotOptimize(plain.data());
    }};
    bench::Side storeSide{"store", [&] {
        const std::string account = Account((storeNext++ * 7919) % count);
        UInt32 length = 0;
        void *data = nullptr;
        if (SecKeychainFindGenericPassword(filled.keychain, 5, "bench", static_cast<UInt32>(account.size()),
                                           account.data(), &length, &data, nullptr) != errSecSuccess)
            std::abort();
        SecKeychainItemFreeContent(nullptr, data);
    }};
    bench::SideBySide(state, rawSide, storeSide);
}
BENCHMARK(BM_Find)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

/* One find with the secret of one of the first 1,000 accounts of a filled keychain. */
void FindIn(const Filled &filled, int next) {
    const std::string account = Account((next * 7919) % kRealItems);
    UInt32 length = 0;
    void *data = nullptr;
    if (SecKeychainFindGenericPassword(filled.keychain, 5, "bench", static_cast<UInt32>(account.size()), account.data(),
                                       &length, &data, nullptr) != errSecSuccess)
        std::abort();
    SecKeychainItemFreeContent(nullptr, data);
}

/* Goal (KC_BENCH_MILLION=1): the find among 1,000,000 items within 1.3x of among 1,000. */
void BM_FindScale(benchmark::State &state) {
    if (!MillionAsked()) {
        state.SkipWithError("set KC_BENCH_MILLION=1");
        return;
    }
    const Filled &small = FilledKeychain(1000), &large = FilledKeychain(kMillion);
    int smallNext = 0, largeNext = 0;
    bench::SideBySide(state, {"1000", [&] { FindIn(small, smallNext++); }},
                      {"1000000", [&] { FindIn(large, largeNext++); }});
}
BENCHMARK(BM_FindScale)->Unit(benchmark::kMicrosecond);

/* One find with the secret of account i in keychainOrArray (null: the current domain's search list). */
void FindAccount(CFTypeRef keychainOrArray, int i) {
    const std::string account = Account(i);
    UInt32 length = 0;
    void *data = nullptr;
    if (SecKeychainFindGenericPassword(keychainOrArray, 5, "bench", static_cast<UInt32>(account.size()),
                                       account.data(), &length, &data, nullptr) != errSecSuccess)
        std::abort();
    SecKeychainItemFreeContent(nullptr, data);
}

/* A new CFArray of keychains (owned by the caller). */
CFArrayRef KeychainArray(const std::vector<SecKeychainRef> &keychains) {
    std::vector<const void *> values(keychains.begin(), keychains.end());
    return CFArrayCreate(nullptr, values.data(), static_cast<CFIndex>(values.size()), &kCFTypeArrayCallBacks);
}

void SetDomainList(SecPreferencesDomain domain, const std::vector<SecKeychainRef> &keychains) {
    CFArrayRef list = KeychainArray(keychains);
    if (SecKeychainSetDomainSearchList(domain, list) != errSecSuccess) std::abort();
    CFRelease(list);
}

/* Goal: a find with a null keychain (the search list, of that one keychain) within 1.1x of the keychain given. */
void BM_FindSearchList(benchmark::State &state) {
    const Filled &filled = FilledKeychain(1000);
    SetDomainList(kSecPreferencesDomainUser, {filled.keychain});
    if (SecKeychainSetPreferenceDomain(kSecPreferencesDomainUser) != errSecSuccess) std::abort();
    int givenNext = 0, listNext = 0;
    bench::SideBySide(state, {"given", [&] { FindAccount(filled.keychain, (givenNext++ * 7919) % 1000); }},
                      {"search_list", [&] { FindAccount(nullptr, (listNext++ * 7919) % 1000); }});
}
BENCHMARK(BM_FindSearchList)->Unit(benchmark::kMicrosecond);

/*
** Goal: a find by the search list where the item is in the first of 50 keychains (argument 0)
** within 1.15x of the same find by a search list of that keychain alone. With argument 1 the
** item is in the last of the 50: passed_over_us is the cost of each keychain passed over. The
** lists are two domains' (user: the one keychain; common: the 50), each side choosing its own.
*/
void BM_ManyKeychains(benchmark::State &state) {
    const Filled &filled = FilledKeychain(1000);
    static std::vector<SecKeychainRef> others = [] {
        std::vector<SecKeychainRef> made;
        for (int i = 0; i < 49; i++) {
            SecKeychainRef keychain = nullptr;
            std::string path = BenchHome() + "/other-" + std::to_string(i) + ".keychain";
            if (SecKeychainCreate(path.c_str(), 2, "pw", false, nullptr, &keychain) != errSecSuccess ||
                AddOne(keychain, "other", i) != errSecSuccess)
                std::abort();
            made.push_back(keychain);
        }
        return made;
    }();
    std::vector<SecKeychainRef> fifty = others;
    if (state.range(0) == 0) fifty.insert(fifty.begin(), filled.keychain);
    else fifty.push_back(filled.keychain);
    SetDomainList(kSecPreferencesDomainUser, {filled.keychain});
    SetDomainList(kSecPreferencesDomainCommon, fifty);
    int oneNext = 0, fiftyNext = 0;
    bench::SideBySide(state, {"list_of_one", [&] {
                                  SecKeychainSetPreferenceDomain(kSecPreferencesDomainUser);
                                  FindAccount(nullptr, (oneNext++ * 7919) % 1000);
                              }},
                      {"list_of_50", [&] {
                           SecKeychainSetPreferenceDomain(kSecPreferencesDomainCommon);
                           FindAccount(nullptr, (fiftyNext++ * 7919) % 1000);
                       }});
    SecKeychainSetPreferenceDomain(kSecPreferencesDomainUser);
    state.counters["passed_over_us"] = (state.counters["list_of_50_us"] - state.counters["list_of_one_us"]) / 49;
}
BENCHMARK(BM_ManyKeychains)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/* Every item by search and next, each released as it comes. */
void ListBySearch(SecKeychainRef keychain, int count) {
    if (bench::ListBySearch(keychain) != count) std::abort();
}

/* The query of every generic password of one keychain, with their attributes. */
CFDictionaryRef AllAttributesQuery(SecKeychainRef keychain) {
    const void *keychains[] = {keychain};
    CFArrayRef list = CFArrayCreate(nullptr, keychains, 1, &kCFTypeArrayCallBacks);
    const void *keys[] = {kSecClass, kSecMatchLimit, kSecReturnAttributes, kSecMatchSearchList};
    const void *values[] = {kSecClassGenericPassword, kSecMatchLimitAll, kCFBooleanTrue, list};
    CFDictionaryRef query = CFDictionaryCreate(nullptr, keys, values, 4, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    CFRelease(list);
    return query;
}

/* Every item's attributes by one SecItemCopyMatching. */
void ListByCopyMatching(SecKeychainRef keychain, int count) {
    CFDictionaryRef query = AllAttributesQuery(keychain);
    CFTypeRef result = nullptr;
    if (SecItemCopyMatching(query, &result) != errSecSuccess) std::abort();
    if (CFArrayGetCount(static_cast<CFArrayRef>(result)) != count) std::abort();
    CFRelease(result);
    CFRelease(query);
}

/* Every item by search and next with a criterion all of them meet (their service), each released as it comes. */
void ListByCriterion(SecKeychainRef keychain, int count) {
    SecKeychainAttribute service = {kSecServiceItemAttr, 5, const_cast<char *>("bench")};
    SecKeychainAttributeList criteria = {1, &service};
    SecKeychainSearchRef search = nullptr;
    if (SecKeychainSearchCreateFromAttributes(keychain, kSecGenericPasswordItemClass, &criteria, &search) !=
        errSecSuccess)
        std::abort();
    int listed = 0;
    SecKeychainItemRef item = nullptr;
    while (SecKeychainSearchCopyNext(search, &item) == errSecSuccess) {
        listed++;
        CFRelease(item);
    }
    CFRelease(search);
    if (listed != count) std::abort();
}

using Lister = void (*)(SecKeychainRef, int);
const Lister kListers[] = {ListBySearch, ListByCopyMatching, ListByCriterion};
const char *const kListerNames[] = {"search+next", "SecItemCopyMatching all", "search+next with a criterion"};

/*
** Goal: per-item cost of a listing of 100,000 within 1.3x of one of 1,000; of 1,000,000
** (second argument 1, with KC_BENCH_MILLION=1) within 1.2x.
*/
void BM_ListScale(benchmark::State &state) {
    Lister list = kListers[state.range(0)];
    const int largeCount = state.range(1) == 1 ? kMillion : 100000;
    if (largeCount == kMillion && !MillionAsked()) {
        state.SkipWithError("set KC_BENCH_MILLION=1");
        return;
    }
    state.SetLabel(kListerNames[state.range(0)]);
    const Filled &small = FilledKeychain(1000), &large = FilledKeychain(largeCount);
    bench::SideBySide(state, {"1000", [&] { for (int i = 0; i < 10; i++) list(small.keychain, 1000); }, 10000},
                      {std::to_string(largeCount), [&] { list(large.keychain, largeCount); },
                       static_cast<double>(largeCount)});
}
BENCHMARK(BM_ListScale)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Iterations(2)->Unit(benchmark::kMillisecond);

/*
** Goal: search and next, per item of 100,000, within 4x of one statement reading the same rows;
** with a criterion (argument 2), within 3x.
*/
void BM_ListRow(benchmark::State &state) {
    Lister list = kListers[state.range(0)];
    state.SetLabel(kListerNames[state.range(0)]);
    const Filled &large = FilledKeychain(100000);
    RawKeychain raw(large.path);
    bench::SideBySide(state, {"statement", [&] { if (raw.readAll() != 100000) std::abort(); }, 100000},
                      {"listing", [&] { list(large.keychain, 100000); }, 100000});
}
BENCHMARK(BM_ListRow)->Arg(0)->Arg(1)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond);

size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/* The bytes of an attribute dictionary's keys and values (texts, data, numbers, dates). */
void AddEntryBytes(const void *key, const void *value, void *context) {
    size_t &total = *static_cast<size_t *>(context);
    for (CFTypeRef part : {static_cast<CFTypeRef>(key), static_cast<CFTypeRef>(value)}) {
        CFTypeID type = CFGetTypeID(part);
        if (type == CFStringGetTypeID()) total += static_cast<size_t>(CFStringGetLength(static_cast<CFStringRef>(part)));
        else if (type == CFDataGetTypeID()) total += static_cast<size_t>(CFDataGetLength(static_cast<CFDataRef>(part)));
        else if (type == CFNumberGetTypeID()) total += static_cast<size_t>(CFNumberGetByteSize(static_cast<CFNumberRef>(part)));
        else total += 8;   /* a date's absolute time */
    }
}

/*
** Heap held by the attribute dictionaries of every generic password of keychain (count of
** them, SecItemCopyMatching, the result held), per item and beside their key and value bytes.
*/
void DictionaryCounters(benchmark::State &state, SecKeychainRef keychain, int count) {
    CFDictionaryRef query = AllAttributesQuery(keychain);
    size_t before = HeapInUse();
    CFTypeRef result = nullptr;
    if (SecItemCopyMatching(query, &result) != errSecSuccess) std::abort();
    size_t dictionaries = HeapInUse() - before, entryBytes = 0;
    CFArrayRef array = static_cast<CFArrayRef>(result);
    if (CFArrayGetCount(array) != count) std::abort();
    for (CFIndex i = 0; i < CFArrayGetCount(array); i++)
        CFDictionaryApplyFunction(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(array, i)), AddEntryBytes,
                                  &entryBytes);
    CFRelease(result);
    CFRelease(query);
    state.counters["dict_bytes_per_item"] = static_cast<double>(dictionaries) / count;
    state.counters["key_value_bytes_per_item"] = static_cast<double>(entryBytes) / count;
    state.counters["dict_ratio"] = static_cast<double>(dictionaries) / static_cast<double>(entryBytes);
}

/*
** Goals: at most 64 bytes of heap per item reference held while listing 100,000 items
** (search and next, the search still open), and at most 3x the bytes of keys and values per
** attribute dictionary (SecItemCopyMatching, the result held).
*/
void BM_Memory(benchmark::State &state) {
    const Filled &large = FilledKeychain(100000);
    ListBySearch(large.keychain, 100000);   /* the file's page cache filled first: it is no reference's */
    for (auto _ : state) {
        size_t before = HeapInUse(), peak = before;
        std::vector<SecKeychainItemRef> held;
        held.reserve(100000);
        size_t reserved = HeapInUse() - before;
        SecKeychainSearchRef search = nullptr;
        if (SecKeychainSearchCreateFromAttributes(large.keychain, kSecGenericPasswordItemClass, nullptr, &search) !=
            errSecSuccess)
            std::abort();
        SecKeychainItemRef item = nullptr;
        while (SecKeychainSearchCopyNext(search, &item) == errSecSuccess) {
            held.push_back(item);
            if (held.size() % 1000 == 0) peak = std::max(peak, HeapInUse());
        }
        peak = std::max(peak, HeapInUse());
        CFRelease(search);
        for (SecKeychainItemRef each : held) CFRelease(each);
        state.counters["ref_bytes_per_item"] = static_cast<double>(peak - before - reserved) / 100000.0;
        DictionaryCounters(state, large.keychain, 100000);
    }
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

/* Goal: the attribute dictionaries within 3x of their key and value bytes when no two items share a text. */
void BM_MemoryDistinct(benchmark::State &state) {
    constexpr int kItems = 10000;
    static SecKeychainRef keychain = [] {
        SecKeychainRef made = nullptr;
        setenv("KC_SECURITY_SYNC", "off", 1);
        if (SecKeychainCreate((BenchHome() + "/distinct.keychain").c_str(), 2, "pw", false, nullptr, &made) !=
            errSecSuccess)
            std::abort();
        for (int i = 0; i < kItems; i++)   /* each its own service, so its own label too */
            if (AddOne(made, "service-" + std::to_string(i), i) != errSecSuccess) std::abort();
        unsetenv("KC_SECURITY_SYNC");
        return made;
    }();
    for (auto _ : state) DictionaryCounters(state, keychain, kItems);
}
BENCHMARK(BM_MemoryDistinct)->Iterations(1)->Unit(benchmark::kMillisecond);

/*
** The rows of one added generic password written by hand in one synced transaction, into a
** file of the keychain layout: an items row and the attribute rows the store writes for it.
*/
class RawAdder {
public:
    explicit RawAdder(const std::string &path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
        sqlite3_busy_timeout(db_, 5000);
        sqlite3_exec(db_, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
        RawStatement tags(db_, "SELECT tag, value FROM attrs WHERE item = (SELECT min(id) FROM items)");
        while (sqlite3_step(tags.get()) == SQLITE_ROW)
            attributes_.emplace_back(sqlite3_column_int64(tags.get(), 0),
                                     std::string(static_cast<const char *>(sqlite3_column_blob(tags.get(), 1)),
                                                 static_cast<size_t>(sqlite3_column_bytes(tags.get(), 1))));
        begin_ = std::make_unique<RawStatement>(db_, "BEGIN IMMEDIATE");
        commit_ = std::make_unique<RawStatement>(db_, "COMMIT");
        item_ = std::make_unique<RawStatement>(db_, "INSERT INTO items(uid, class, pkey, nonce, secret) "
                                                    "VALUES(?1, ?2, ?3, ?4, ?5)");
        attr_ = std::make_unique<RawStatement>(db_, "INSERT INTO attrs(item, tag, value) VALUES(?1, ?2, ?3)");
    }
    ~RawAdder() {
        begin_.reset();
        commit_.reset();
        item_.reset();
        attr_.reset();
        sqlite3_close(db_);
    }

    void add(int i) {
        std::string uid(16, '\0'), nonce(24, '\0'), secret = Password(i) + std::string(16, 's');
        randombytes_buf(&uid[0], uid.size());
        randombytes_buf(&nonce[0], nonce.size());
        std::string key = "bench" + Account(i);
        step(*begin_);
        sqlite3_stmt *item = item_->get();
        sqlite3_bind_blob(item, 1, uid.data(), 16, SQLITE_STATIC);
        sqlite3_bind_int64(item, 2, kSecGenericPasswordItemClass);
        sqlite3_bind_blob(item, 3, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        sqlite3_bind_blob(item, 4, nonce.data(), 24, SQLITE_STATIC);
        sqlite3_bind_blob(item, 5, secret.data(), static_cast<int>(secret.size()), SQLITE_STATIC);
        step(*item_);
        sqlite3_int64 row = sqlite3_last_insert_rowid(db_);
        for (const auto &attribute : attributes_) {
            std::string value = attribute.first == kSecAccountItemAttr ? Account(i) : attribute.second;
            sqlite3_stmt *attr = attr_->get();
            sqlite3_bind_int64(attr, 1, row);
            sqlite3_bind_int64(attr, 2, attribute.first);
            sqlite3_bind_blob(attr, 3, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            step(*attr_);
        }
        step(*commit_);
    }

private:
    static void step(const RawStatement &stmt) {
        if (sqlite3_step(stmt.get()) != SQLITE_DONE) std::abort();
        stmt.done();
    }

    sqlite3 *db_ = nullptr;
    std::vector<std::pair<int64_t, std::string>> attributes_;
    std::unique_ptr<RawStatement> begin_, commit_, item_, attr_;
};

/*
** The writer process of WriterWait (this program run again with KC_BENCH_WRITER naming the
** keychain): adds an internet password and deletes it again, over and over, each call timed,
** until its standard input closes; then writes the longest, the 99th-percentile and the
** median wait in milliseconds, the number of calls and of failed calls, and the longest and
** the 99th-percentile of the part of a call spent waiting for the file's lock to its
** standard output.
*/
int RunWriter(const char *path) {
    SecKeychainRef keychain = nullptr;
    if (SecKeychainOpen(path, &keychain) != errSecSuccess || SecKeychainUnlock(keychain, 2, "pw", true) != errSecSuccess)
        return 1;
    if (write(1, "r", 1) != 1) return 1;
    std::vector<double> waits, lockWaits;
    int failures = 0;
    const std::string server = "writer-" + std::to_string(getpid());
    for (int n = 0;; n++) {
        pollfd input{0, POLLIN, 0};
        if (poll(&input, 1, 0) != 0) break;   /* closed: the run is over */
        const std::string account = Account(n);
        SecKeychainItemRef item = nullptr;
        OSStatus status = errSecSuccess;
        for (int step = 0; step < 2; step++) {
            double seconds = bench::SecondsOf([&] {
                status = step == 0 ? SecKeychainAddInternetPassword(
                                         keychain, static_cast<UInt32>(server.size()), server.data(), 0, nullptr,
                                         static_cast<UInt32>(account.size()), account.data(), 0, nullptr, 443,
                                         kSecProtocolTypeHTTPS, kSecAuthenticationTypeDefault, 2, "pw", &item)
                                   : SecKeychainItemDelete(item);
            });
            waits.push_back(seconds * 1000);
            lockWaits.push_back(SecTest::LastCallLockWaitMs());
            if (status != errSecSuccess) failures++;
            if (status != errSecSuccess) break;
        }
        if (item != nullptr) CFRelease(item);
    }
    std::sort(waits.begin(), waits.end());
    std::sort(lockWaits.begin(), lockWaits.end());
    auto at = [](const std::vector<double> &sorted, double share) {
        return sorted.empty() ? 0 : sorted[static_cast<size_t>(share * static_cast<double>(sorted.size() - 1))];
    };
    std::string report = std::to_string(at(waits, 1)) + " " + std::to_string(at(waits, 0.99)) + " " +
                         std::to_string(at(waits, 0.5)) + " " + std::to_string(waits.size()) + " " +
                         std::to_string(failures) + " " + std::to_string(at(lockWaits, 1)) + " " +
                         std::to_string(at(lockWaits, 0.99)) + "\n";
    return write(1, report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1;
}

const bool kIsWriter = [] {
    const char *path = std::getenv("KC_BENCH_WRITER");
    if (path != nullptr) _exit(RunWriter(path));
    return false;
}();

/*
** What a writer process reports: its waits in ms (longest, 99th percentile, median), calls and
** failed calls, and the longest and 99th percentile of its waits for the lock.
*/
struct WriterReport {
    double longest = 0, p99 = 0, median = 0, calls = 0, failures = 0, lockLongest = 0, lockP99 = 0;
};

/* A writer process for the keychain at path: its pid, the pipe to its input and from its output. */
struct Writer {
    pid_t pid = -1;
    int   input = -1, output = -1;

    explicit Writer(const std::string &path) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        setenv("KC_BENCH_WRITER", path.c_str(), 1);
        char program[] = "/proc/self/exe";
        char *argv[] = {program, nullptr};
        if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) std::abort();
        unsetenv("KC_BENCH_WRITER");
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
        char ready = 0;
        if (read(output, &ready, 1) != 1 || ready != 'r') std::abort();
    }

    /* Stops the writer and gives its report. */
    WriterReport stop() {
        close(input);
        char report[160] = {};
        ssize_t got = 0, n;
        while ((n = read(output, report + got, sizeof report - 1 - static_cast<size_t>(got))) > 0) got += n;
        close(output);
        int exitStatus = 0;
        waitpid(pid, &exitStatus, 0);
        WriterReport r;
        if (std::sscanf(report, "%lf %lf %lf %lf %lf %lf %lf", &r.longest, &r.p99, &r.median, &r.calls, &r.failures,
                        &r.lockLongest, &r.lockP99) != 7)
            std::abort();
        return r;
    }
};

void SetWriterCounters(benchmark::State &state, const std::string &prefix, const WriterReport &r) {
    state.counters[prefix + "longest_ms"] = r.longest;
    state.counters[prefix + "p99_ms"] = r.p99;
    state.counters[prefix + "median_ms"] = r.median;
    state.counters[prefix + "calls"] = r.calls;
    state.counters[prefix + "failures"] = r.failures;
    state.counters[prefix + "lock_longest_ms"] = r.lockLongest;
    state.counters[prefix + "lock_p99_ms"] = r.lockP99;
}

/*
** Goal: a writer in a second process waits at most 50 ms while this one lists 100,000
** items. The counters: the writer's longest, 99th-percentile and median wait (ms) over all
** its calls during the listing (writer_*), the longest and 99th percentile of the part spent
** waiting for the file's lock (writer_lock_*), and the same for the writer alone for 500 ms
** just before it (alone_*: its own flushes to disk and the machine, no reader). The max
** statistic is the longest over the repetitions.
*/
void BM_WriterWait(benchmark::State &state) {
    Lister list = kListers[state.range(0)];
    state.SetLabel(kListerNames[state.range(0)]);
    const Filled &large = FilledKeychain(100000);
    WriterReport alone, during;
    for (auto _ : state) {
        Writer solo(large.path);
        usleep(500000);
        alone = solo.stop();
        Writer writer(large.path);
        usleep(20000);   /* the writer under way before the listing begins */
        list(large.keychain, 100000);
        during = writer.stop();
    }
    SetWriterCounters(state, "writer_", during);
    SetWriterCounters(state, "alone_", alone);
}
BENCHMARK(BM_WriterWait)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); });

/* The size of the file at path in bytes. */
double FileBytes(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) std::abort();
    return static_cast<double>(info.st_size);
}

/*
** A plain SQLite table of the same items (stem-plain.sqlite): one row per item holding its
** service, account, nonce and sealed secret as the keychain at keychainPath holds them, no
** index. Its size in bytes.
*/
double PlainTableBytes(const std::string &stem, const std::string &keychainPath) {
    const std::string path = stem + "-plain.sqlite", sql =
        "ATTACH '" + keychainPath + "' AS k; PRAGMA synchronous = OFF;"
        "CREATE TABLE plain(service BLOB, account BLOB, nonce BLOB, secret BLOB);"
        "INSERT INTO plain SELECT s.value, a.value, i.nonce, i.secret FROM k.items AS i "
        "JOIN k.attrs AS s ON s.item = i.id AND s.tag = " + std::to_string(kSecServiceItemAttr) +
        " JOIN k.attrs AS a ON a.item = i.id AND a.tag = " + std::to_string(kSecAccountItemAttr) + " ORDER BY i.id;";
    unlink(path.c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_close(db);
    return FileBytes(path);
}

/*
** Goals: a keychain file of 1,000 generic passwords at most twice the bytes of a plain
** SQLite table of the same items (service, account and sealed secret; file_ratio), and a
** file that gives back room after deletes: its bytes after 900 of them are deleted, beside
** its bytes full (shrunk_ratio).
*/
void BM_FileSize(benchmark::State &state) {
    const int count = 1000, deleted = 900;
    static int round = 0;
    for (auto _ : state) {
        const std::string stem = BenchHome() + "/size-" + std::to_string(round++), path = stem + ".keychain";
        setenv("KC_SECURITY_SYNC", "off", 1);
        SecKeychainRef keychain = nullptr;
        if (SecKeychainCreate(path.c_str(), 2, "pw", false, nullptr, &keychain) != errSecSuccess) std::abort();
        for (int i = 0; i < count; i++)
            if (AddOne(keychain, "bench", i) != errSecSuccess) std::abort();
        SecTest::ResetAll();
        const double full = FileBytes(path), plain = PlainTableBytes(stem, path);
        for (int i = 0; i < deleted; i++) {
            const std::string account = Account(i);
            SecKeychainItemRef item = nullptr;
            if (SecKeychainFindGenericPassword(keychain, 5, "bench", static_cast<UInt32>(account.size()),
                                               account.data(), nullptr, nullptr, &item) != errSecSuccess ||
                SecKeychainItemDelete(item) != errSecSuccess)
                std::abort();
            CFRelease(item);
        }
        unsetenv("KC_SECURITY_SYNC");
        SecTest::ResetAll();
        state.counters["keychain_bytes_per_item"] = full / count;
        state.counters["plain_bytes_per_item"] = plain / count;
        state.counters["file_ratio"] = full / plain;
        state.counters["shrunk_ratio"] = FileBytes(path) / full;
        SecKeychainDelete(keychain);
        CFRelease(keychain);
    }
}
BENCHMARK(BM_FileSize)->Iterations(1)->Unit(benchmark::kMillisecond);

/* Goal: a synced add within 1.5x of one synced raw transaction of the same rows. */
void BM_SyncedAdd(benchmark::State &state) {
    static int round = 0;
    std::string stem = BenchHome() + "/add-" + std::to_string(round++);
    SecKeychainRef store = nullptr, rawFile = nullptr;
    if (SecKeychainCreate((stem + ".keychain").c_str(), 2, "pw", false, nullptr, &store) != errSecSuccess ||
        SecKeychainCreate((stem + "-raw.keychain").c_str(), 2, "pw", false, nullptr, &rawFile) != errSecSuccess ||
        AddOne(rawFile, "bench", -1) != errSecSuccess)
        std::abort();
    int storeNext = 0, rawNext = 0;
    {
        RawAdder raw(stem + "-raw.keychain");
        bench::SideBySide(state, {"raw_transaction", [&] { raw.add(rawNext++); }},
                          {"store_add", [&] {
                               if (AddOne(store, "bench", storeNext++) != errSecSuccess) std::abort();
                           }});
    }
    SecKeychainDelete(store);
    SecKeychainDelete(rawFile);
    CFRelease(store);
    CFRelease(rawFile);
}
BENCHMARK(BM_SyncedAdd)->Iterations(400)->Unit(benchmark::kMicrosecond);

/* A keychain of 1,000 generic passwords at name in the run's HOME, made once; its path. */
std::string ThousandFile(const std::string &name) {
    std::string path = BenchHome() + "/" + name;
    if (access(path.c_str(), R_OK) == 0) return path;
    SecKeychainRef keychain = nullptr;
    setenv("KC_SECURITY_SYNC", "off", 1);
    if (SecKeychainCreate(path.c_str(), 2, "pw", false, nullptr, &keychain) != errSecSuccess) std::abort();
    for (int i = 0; i < kRealItems; i++)
        if (AddOne(keychain, "bench", i) != errSecSuccess) std::abort();
    unsetenv("KC_SECURITY_SYNC");
    CFRelease(keychain);
    return path;
}

/* Unlocks the keychain at path in a child process of this user, with the session shared. */
void UnlockInAnotherProcess(const std::string &path) {
    pid_t child = fork();
    if (child == 0) {
        SecTest::ResetAll();
        SecTest::ShareSession(true);
        SecKeychainRef keychain = nullptr;
        _exit(SecKeychainOpen(path.c_str(), &keychain) == errSecSuccess &&
                      SecKeychainUnlock(keychain, 2, "pw", true) == errSecSuccess
                  ? 0
                  : 1);
    }
    int raw = 0;
    if (waitpid(child, &raw, 0) != child || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0) std::abort();
}

/*
** Goal: a find in a keychain the session holds unlocked (another process unlocked it; each
** call checks the user keyring for its key) within 1.10x of a find in a keychain this process
** unlocked itself with the session off (no keyring call). Each side chooses its mode first.
*/
void BM_SessionFind(benchmark::State &state) {
    SecTest::ResetAll();
    if (!SecTest::ShareSession(true)) {
        state.SkipWithError("the kernel refuses its keyring to this process");
        return;
    }
    Filled own{nullptr, ThousandFile("own.keychain")}, session{nullptr, ThousandFile("session.keychain")};
    SecTest::ResetAll();
    SecTest::ShareSession(false);
    if (SecKeychainOpen(own.path.c_str(), &own.keychain) != errSecSuccess ||
        SecKeychainUnlock(own.keychain, 2, "pw", true) != errSecSuccess ||
        SecKeychainOpen(session.path.c_str(), &session.keychain) != errSecSuccess)
        std::abort();
    UnlockInAnotherProcess(session.path);
    int ownNext = 0, sessionNext = 0;
    bench::SideBySide(state, {"own", [&] { SecTest::ShareSession(false); FindIn(own, ownNext++); }},
                      {"session", [&] { SecTest::ShareSession(true); FindIn(session, sessionNext++); }});
    SecTest::ShareSession(true);
    SecKeychainLock(session.keychain);
    CFRelease(own.keychain);
    CFRelease(session.keychain);
}
BENCHMARK(BM_SessionFind)->Unit(benchmark::kMicrosecond);

}  // namespace
