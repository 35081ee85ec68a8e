/*
** bench_bridge.cpp: the plug-in's cost over the platform call it makes, timed side by side
** in one run (see side_by_side.h). A keychain of 1,000 generic passwords; every call finds
** one of them with its secret, in a host of version 2013.0.
**
**  - Bridge: SecKeychainFindGenericPassword made directly (the item and the secret taken
**    and released) beside the plug-in's FindGenericPassword called as a host program calls
**    it: by name (overloads resolved), and by its declaration text;
**  - Declaration: a call through the member resolved beforehand plus one hash look-up of
**    the declaration text, beside the call by declaration text;
**  - AllItems: the 1,000 items listed by search and next made directly (each reference
**    released), and by one statement reading the same rows (uid of each, in id order), beside
**    the plug-in's AllItems, per item;
**  - CopyMatchingDictionaries: SecItemCopyMatching called directly with the Core Foundation
**    dictionary the plug-in makes of the query, beside the plug-in's CopyMatchingDictionaries
**    with the host Dictionary: one match, and all 1,000 per item.
*/
#include "bench_home.h"
#include "raw_listing.h"
#include "side_by_side.h"

#include <Security/Security.h>
#include <Security/SecurityTestControl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <unistd.h>

#include "host/Array.h"
#include "host/Dictionary.h"
#include "host/Host.h"
#include "host/Plugin.h"
#include "host/String.h"

#include <sqlite3.h>

namespace {

constexpr int kItems = 1000;
constexpr const char *kModule = "KeychainManagerZEK";
constexpr const char *kDeclaration =
    "FindGenericPassword(keychain as KeychainZEK, serviceName as string, accountName as string, "
    "byref password as memoryblock) as KeychainItemZEK";

std::string Account(int i) { return "account-" + std::to_string(i); }

/* The host, the loaded plug-in and a KeychainZEK bound to a filled keychain, for the run. */
struct Bench {
    std::string home, path;
    SecKeychainRef keychain = nullptr;
    std::unique_ptr<host::Host> host;
    std::unique_ptr<host::Plugin> plugin;
    host::Value keychainObject;
    std::vector<host::Value> accounts;
    host::Value service;

    Bench() {
        char pattern[] = "/tmp/kc-bridge-bench-XXXXXX";
        home = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        setenv("HOME", home.c_str(), 1);
        setenv("KC_SECURITY_PREFERENCES_DIR", (home + "/domains").c_str(), 1);
        setenv("KC_SECURITY_PROMPT", "off", 1);
        setenv("KC_SECURITY_KDF", "fast", 1);
        path = home + "/bridge.keychain";
        if (SecKeychainCreate(path.c_str(), 2, "pw", false, nullptr, &keychain) != errSecSuccess) std::abort();
        for (int i = 0; i < kItems; i++) {
            std::string account = Account(i), password = "password-" + std::to_string(i);
            if (SecKeychainAddGenericPassword(keychain, 5, "bench", static_cast<UInt32>(account.size()), account.data(),
                                              static_cast<UInt32>(password.size()), password.data(),
                                              nullptr) != errSecSuccess)
                std::abort();
        }
        host::HostConfig config;
        config.version = 2013.0;   /* a current host: strings are read through its string-data service */
        host = std::make_unique<host::Host>(config);
        plugin = host::Plugin::load(KC_PLUGIN_PATH, false);
        keychainObject = plugin->newInstance("KeychainZEK");
        CFRetain(keychain);   /* the object's own reference, released by its destructor */
        plugin->setProperty(keychainObject, "Handle",
                            host::Value::integer(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(keychain))));
        service = host::stringValue("bench");
        for (int i = 0; i < kItems; i++) accounts.push_back(host::stringValue(Account(i)));
    }
};

Bench &TheBench() {
    static Bench *bench = new Bench();   /* lives for the process: the host must outlast its values */
    return *bench;
}

void DirectFind(int i) {
    const std::string account = Account(i);
    UInt32 length = 0;
    void *data = nullptr;
    SecKeychainItemRef item = nullptr;
    if (SecKeychainFindGenericPassword(TheBench().keychain, 5, "bench", static_cast<UInt32>(account.size()),
                                       account.data(), &length, &data, &item) != errSecSuccess)
        std::abort();
    CFRelease(item);
    SecKeychainItemFreeContent(nullptr, data);
}

using HostCall = host::Value (*)(Bench &, std::vector<host::Value> &);

host::Value ByName(Bench &b, std::vector<host::Value> &args) { return b.plugin->call(kModule, "FindGenericPassword", args); }
host::Value ByDeclaration(Bench &b, std::vector<host::Value> &args) {
    return b.plugin->callDeclaration(kModule, kDeclaration, args);
}

const HostCall kHostCalls[] = {ByName, ByDeclaration};
const char *const kHostCallNames[] = {"by name", "by declaration text"};

/* One bridged find of item i as a host program makes it; the item and the secret released. */
void BridgedFind(HostCall call, int i) {
    Bench &b = TheBench();
    host::Value password;
    std::vector<host::Value> args{b.keychainObject, b.service, b.accounts[static_cast<size_t>(i)],
                                  host::Value::reference(password)};
    host::Value item = call(b, args);
    if (item.isNil() || password.isNil()) std::abort();
}

/* Goal: the bridged call within 1.10x of the direct call. */
void BM_Bridge(benchmark::State &state) {
    HostCall call = kHostCalls[state.range(0)];
    state.SetLabel(kHostCallNames[state.range(0)]);
    TheBench();   /* made before anything is timed */
    int directNext = 0, bridgedNext = 0;
    bench::SideBySide(state, {"direct", [&] { DirectFind((directNext++ * 7919) % kItems); }},
                      {"bridged", [&] { BridgedFind(call, (bridgedNext++ * 7919) % kItems); }});
}
BENCHMARK(BM_Bridge)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/* Goal: a call by declaration text no dearer than a pre-resolved call plus a hash look-up. */
void BM_Declaration(benchmark::State &state) {
    Bench &b = TheBench();
    const host::Module *module = b.plugin->findModule(kModule);
    std::unordered_map<std::string, const host::MethodInfo *> byText;
    for (const host::MethodInfo &method : module->methods()) byText.emplace(method.declarationText, &method);
    const std::string text = kDeclaration;
    int resolvedNext = 0, textNext = 0;
    bench::Side resolved{"resolved_plus_hash", [&] {
        const host::MethodInfo *method = byText.at(text);
        host::Value password;
        int i = (resolvedNext++ * 7919) % kItems;
        std::vector<host::Value> args{b.keychainObject, b.service, b.accounts[static_cast<size_t>(i)],
                                      host::Value::reference(password)};
        host::Value item = host::callDeclared(method->function, method->declaration, nullptr, args);
        if (item.isNil()) std::abort();
    }};
    bench::Side byDeclaration{"by_text", [&] { BridgedFind(ByDeclaration, (textNext++ * 7919) % kItems); }};
    bench::SideBySide(state, resolved, byDeclaration);
}
BENCHMARK(BM_Declaration)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

/* Every generic password by search and next, each reference released; how many. */
int DirectListing() { return bench::ListBySearch(TheBench().keychain); }

/* One statement kept prepared on a raw connection, reading each item's uid in id order. */
class RawListing {
public:
    explicit RawListing(const std::string &path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_, bench::kEveryGenericUid, -1, &stmt_, nullptr) !=
                SQLITE_OK)
            std::abort();
        sqlite3_busy_timeout(db_, 5000);
    }
    ~RawListing() {
        sqlite3_finalize(stmt_);
        sqlite3_close(db_);
    }
    int run() { return bench::ReadEveryGenericUid(stmt_); }

private:
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *stmt_ = nullptr;
};

/* The plug-in's AllItems of the keychain object; the array released. */
void PluginAllItems() {
    Bench &b = TheBench();
    host::Value items = b.plugin->call(kModule, "AllItems", {b.keychainObject, host::stringValue("genp")});
    if (host::arrayUBound(items.objectHandle()) != kItems - 1) std::abort();
}

/*
** Goals: AllItems through the plug-in within 1.3x of the direct search and next; both, per
** item, within 4x of one statement reading the same rows.
*/
void BM_AllItems(benchmark::State &state) {
    TheBench();
    RawListing raw(TheBench().path);
    const bool againstStatement = state.range(0) == 1;
    state.SetLabel(againstStatement ? "statement -> AllItems" : "search+next -> AllItems");
    bench::Side base = againstStatement
                           ? bench::Side{"statement", [&] { if (raw.run() != kItems) std::abort(); }, kItems}
                           : bench::Side{"direct", [] { if (DirectListing() != kItems) std::abort(); }, kItems};
    bench::SideBySide(state, base, {"plugin", PluginAllItems, kItems});
}
BENCHMARK(BM_AllItems)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/* Goal: search and next directly, per item, within 4x of one statement reading the same rows. */
void BM_SearchNext(benchmark::State &state) {
    TheBench();
    RawListing raw(TheBench().path);
    bench::SideBySide(state, {"statement", [&] { if (raw.run() != kItems) std::abort(); }, kItems},
                      {"search_next", [] { if (DirectListing() != kItems) std::abort(); }, kItems});
}
BENCHMARK(BM_SearchNext)->Unit(benchmark::kMillisecond);

/*
** A host Dictionary query of every generic password of the bench service (limit all), or
** (all false) of the one with one account.
*/
host::Value HostQuery(bool all) {
    std::vector<std::pair<host::Value, host::Value>> pairs = {
        {host::stringValue("class"), host::stringValue("genp")},
        {host::stringValue("svce"), host::stringValue("bench")},
        {host::stringValue("m_Limit"), host::stringValue("m_LimitAll")},
    };
    if (!all) pairs.push_back({host::stringValue("acct"), host::stringValue(Account(5))});
    return host::makeDictionary(pairs);
}

/* The same query as the Core Foundation dictionary the plug-in passes on (attributes asked for). */
CFDictionaryRef DirectQuery(bool all) {
    CFStringRef account = CFStringCreateWithCString(nullptr, Account(5).c_str(), kCFStringEncodingUTF8);
    CFStringRef service = CFStringCreateWithCString(nullptr, "bench", kCFStringEncodingUTF8);
    const void *keys[] = {kSecClass, kSecAttrService, kSecMatchLimit, kSecReturnAttributes, kSecAttrAccount};
    const void *values[] = {kSecClassGenericPassword, service, kSecMatchLimitAll, kCFBooleanTrue, account};
    CFDictionaryRef query = CFDictionaryCreate(nullptr, keys, values, all ? 4 : 5, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    CFRelease(account);
    CFRelease(service);
    return query;
}

/* Goal: CopyMatchingDictionaries within 1.3x of the direct call, for one match and for 1,000. */
void BM_CopyMatchingDictionaries(benchmark::State &state) {
    Bench &b = TheBench();
    const bool all = state.range(0) == 1000;
    const int matches = all ? kItems : 1;
    host::Value hostQuery = HostQuery(all);
    CFDictionaryRef directQuery = DirectQuery(all);
    bench::Side direct{"direct", [&] {
        CFTypeRef result = nullptr;
        if (SecItemCopyMatching(directQuery, &result) != errSecSuccess) std::abort();
        CFRelease(result);
    }, static_cast<double>(matches)};
    bench::Side plugin{"plugin", [&] {
        host::Value found = b.plugin->call(kModule, "CopyMatchingDictionaries", {hostQuery});
        if (host::arrayUBound(found.objectHandle()) != matches - 1) std::abort();
    }, static_cast<double>(matches)};
    bench::SideBySide(state, direct, plugin);
    CFRelease(directQuery);
}
BENCHMARK(BM_CopyMatchingDictionaries)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
