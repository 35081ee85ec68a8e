/*
** bench_plugin.cpp: the plug-in's value bridge, built in (its static library) and driven by
** the stand-in host, timed side by side in one run (see side_by_side.h):
**
**  - DictionaryConversion: a host Dictionary of N text keys (text values) converted to a
**    Core Foundation dictionary and back to a host Dictionary, per key: 1 key beside 64.
*/
#include "side_by_side.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bridge/cf_to_variant.h"
#include "bridge/variant_to_cf.h"
#include "host/Dictionary.h"
#include "host/Host.h"
#include "host/Plugin.h"
#include "host/String.h"

extern "C" void REALPluginMain(void *(*resolver)(const char *));

namespace {

/* The host and the plug-in registered in it, for the run. */
struct Bench {
    std::unique_ptr<host::Host> host;
    std::unique_ptr<host::Plugin> plugin;

    Bench() {
        host::HostConfig config;
        config.version = 2013.0;
        host = std::make_unique<host::Host>(config);
        plugin = host::Plugin::fromMain(&REALPluginMain);
    }
};

Bench &TheBench() {
    static Bench *bench = new Bench();   /* lives for the process: the host must outlast its values */
    return *bench;
}

host::Value DictionaryOfKeys(int keys) {
    std::vector<std::pair<host::Value, host::Value>> pairs;
    for (int i = 0; i < keys; i++)
        pairs.push_back({host::stringValue("key-" + std::to_string(i)), host::stringValue("value " + std::to_string(i))});
    return host::makeDictionary(pairs);
}

/* One conversion there and back; both results released. */
void RoundTrip(const host::Value &dictionary, int keys) {
    CFMutableDictionaryRef converted = NewCFDictionary(static_cast<REALdictionary>(static_cast<void *>(dictionary.objectHandle())));
    if (converted == nullptr || CFDictionaryGetCount(converted) != keys) std::abort();
    host::Value back = host::Value::object(static_cast<HostObject *>(static_cast<void *>(CFDictionaryRB(converted))),
                                           host::Ownership::Adopt);
    CFRelease(converted);
    if (host::dictionaryCount(back.objectHandle()) != keys) std::abort();
}

/* Goal: converting per key at 64 keys within 1.3x of converting 1 key. */
void BM_DictionaryConversion(benchmark::State &state) {
    TheBench();
    const int large = static_cast<int>(state.range(0));
    host::Value one = DictionaryOfKeys(1), many = DictionaryOfKeys(large);
    bench::SideBySide(state, {"1_key", [&] { RoundTrip(one, 1); }, 1},
                      {std::to_string(large) + "_keys", [&] { RoundTrip(many, large); }, static_cast<double>(large)});
}
BENCHMARK(BM_DictionaryConversion)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
