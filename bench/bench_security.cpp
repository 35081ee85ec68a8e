/*
** bench_security.cpp: the keychain store's costs. Finding one generic password among
** 1,000 and among 100,000 items (close figures show the lookup is indexed), adding
** 10,000 items one call each, and listing every item of a 10,000-item keychain with a
** search. Keychains live in a temporary HOME made for the run.
*/
#include "bench_home.h"

#include <Security/Security.h>
#include <Security/SecurityTestControl.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using bench::Account;
using bench::AddOne;
using bench::BenchHome;

/*
** A new keychain of count generic passwords, all of one service; kept (unlocked) for the
** run. It is filled without flushes to disk (KC_SECURITY_SYNC=off, see store_db.h) so a
** large one is quick to build; the timed benchmarks run with the flushes on.
*/
SecKeychainRef Filled(int count) {
    static std::map<int, SecKeychainRef> made;
    auto found = made.find(count);
    if (found != made.end()) return found->second;
    std::string file = BenchHome() + "/filled-" + std::to_string(count) + ".keychain";
    SecKeychainRef keychain = nullptr;
    setenv("KC_SECURITY_SYNC", "off", 1);
    SecTest::ResetAll();
    if (SecKeychainCreate(file.c_str(), 2, "pw", false, nullptr, &keychain) != errSecSuccess) std::abort();
    for (int i = 0; i < count; i++)
        if (AddOne(keychain, "bench", i) != errSecSuccess) std::abort();
    unsetenv("KC_SECURITY_SYNC");
    SecTest::ResetAll();
    made[count] = keychain;
    for (auto &entry : made)
        if (SecKeychainUnlock(entry.second, 2, "pw", true) != errSecSuccess) std::abort();
    return keychain;
}

void BM_FindGenericPassword(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    SecKeychainRef keychain = Filled(count);
    int i = 0;
    for (auto _ : state) {
        const std::string account = Account((i++ * 7919) % count);
        UInt32 length = 0;
        void *data = nullptr;
        OSStatus status = SecKeychainFindGenericPassword(keychain, 5, "bench", static_cast<UInt32>(account.size()),
                                                         account.data(), &length, &data, nullptr);
        if (status != errSecSuccess) state.SkipWithError("find failed");
        SecKeychainItemFreeContent(nullptr, data);
    }
}
BENCHMARK(BM_FindGenericPassword)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_Add10000(benchmark::State &state) {
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = BenchHome() + "/add-" + std::to_string(round++) + ".keychain";
        SecKeychainRef keychain = nullptr;
        if (SecKeychainCreate(file.c_str(), 2, "pw", false, nullptr, &keychain) != errSecSuccess) std::abort();
        state.ResumeTiming();
        for (int i = 0; i < 10000; i++)
            if (AddOne(keychain, "bench", i) != errSecSuccess) state.SkipWithError("add failed");
        state.PauseTiming();
        SecKeychainDelete(keychain);
        CFRelease(keychain);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Add10000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ListAll10000(benchmark::State &state) {
    SecKeychainRef keychain = Filled(10000);
    for (auto _ : state)
        if (bench::ListBySearch(keychain) != 10000) state.SkipWithError("not every item listed");
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ListAll10000)->Unit(benchmark::kMillisecond);

}  // namespace
