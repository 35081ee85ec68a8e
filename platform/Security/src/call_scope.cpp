/*
** call_scope.cpp: the library lock, the call recorder and the forced statuses.
*/
#include "call_scope.h"

#include "keychain_state.h"
#include "store_crypto.h"
#include "terminal_prompt.h"

#include <deque>
#include <map>

namespace kcstore {
namespace {

constexpr size_t kRecordLimit = 4096;

std::recursive_mutex &LibraryLock() {
    static auto *lock = new std::recursive_mutex();
    return *lock;
}

std::deque<SecTest::Call> &Records() {
    static auto *records = new std::deque<SecTest::Call>();
    return *records;
}

std::map<std::string, OSStatus> &Forced() {
    static auto *forced = new std::map<std::string, OSStatus>();
    return *forced;
}

/* Recorded arguments may hold passwords: their bytes are zeroed before they are dropped. */
void WipeCall(SecTest::Call &call) {
    for (SecTest::Argument &arg : call.arguments) Wipe(arg.bytes);
}

void WipeRecords() {
    for (SecTest::Call &call : Records()) WipeCall(call);
    Records().clear();
}

std::string TagText(UInt32 tag) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((tag >> shift) & 0xFF));
    return out;
}

}  // namespace

static int gDepth = 0;   /* public calls in progress, guarded by the library lock */

CallScope::CallScope(const char *function) : lock_(LibraryLock()), outermost_(gDepth++ == 0) {
    call_.function = function;
    if (outermost_) BeginCall();
}

CallScope::~CallScope() {
    gDepth--;
    if (!outermost_) return;
    Database::EndCallReads();
    Records().push_back(std::move(call_));
    if (Records().size() <= kRecordLimit) return;
    WipeCall(Records().front());
    Records().pop_front();
}

CallScope &CallScope::text(const char *name, UInt32 length, const void *data) {
    SecTest::Argument arg;
    arg.name = name;
    arg.present = data != nullptr;
    arg.number = length;
    if (data != nullptr) arg.bytes.assign(static_cast<const char *>(data), length);
    call_.arguments.push_back(std::move(arg));
    return *this;
}

CallScope &CallScope::number(const char *name, int64_t value) {
    SecTest::Argument arg;
    arg.name = name;
    arg.present = true;
    arg.number = value;
    call_.arguments.push_back(std::move(arg));
    return *this;
}

CallScope &CallScope::output(const char *name, const void *pointer) {
    SecTest::Argument arg;
    arg.name = name;
    arg.present = pointer != nullptr;
    call_.arguments.push_back(std::move(arg));
    return *this;
}

CallScope &CallScope::keychain(const char *name, CFTypeRef keychainOrArray) {
    SecTest::Argument arg;
    arg.name = name;
    arg.present = keychainOrArray != nullptr;
    if (keychainOrArray != nullptr) arg.bytes = DescribeKeychains(keychainOrArray, arg.number);
    call_.arguments.push_back(std::move(arg));
    return *this;
}

CallScope &CallScope::attributes(const SecKeychainAttributeList *list, bool withValues) {
    SecTest::Argument arg;
    arg.name = "attrList";
    arg.present = list != nullptr;
    arg.number = list != nullptr ? list->count : 0;
    call_.arguments.push_back(arg);
    if (list == nullptr || list->attr == nullptr) return *this;
    for (UInt32 i = 0; i < list->count; i++) {
        const SecKeychainAttribute &a = list->attr[i];
        if (withValues) text(("attr." + TagText(a.tag)).c_str(), a.length, a.data);
        else output(("attr." + TagText(a.tag)).c_str(), nullptr);
    }
    return *this;
}

bool CallScope::takeForced(OSStatus &status) {
    if (!outermost_) return false;
    auto found = Forced().find(call_.function);
    if (found == Forced().end()) return false;
    status = found->second;
    Forced().erase(found);
    return true;
}

}  // namespace kcstore

namespace SecTest {

const Argument *Call::argument(const std::string &name) const {
    for (const Argument &arg : arguments)
        if (arg.name == name) return &arg;
    return nullptr;
}

std::vector<Call> RecordedCalls() {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    return std::vector<Call>(kcstore::Records().begin(), kcstore::Records().end());
}

std::vector<Call> RecordedCalls(const std::string &function) {
    std::vector<Call> out;
    for (Call &call : RecordedCalls())
        if (call.function == function) out.push_back(std::move(call));
    return out;
}

void ClearRecordedCalls() {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    kcstore::WipeRecords();
}

void ForceNextStatus(const std::string &function, OSStatus status) {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    kcstore::Forced()[function] = status;
}

void SetPasswordAnswerer(PasswordAnswerer answerer) {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    kcstore::SetPasswordAsker(std::move(answerer));
}

void AdvanceClock(int64_t seconds) {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    kcstore::AdvanceClock(seconds);
}

void SimulateSleep() {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    kcstore::ForEachState([](kcstore::KeychainState &state) { state.sleep(); });
    kcstore::Database::EndCallReads();
}

void ResetAll() {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    kcstore::WipeRecords();
    kcstore::Forced().clear();
    kcstore::SetPasswordAsker(nullptr);
    kcstore::ResetClock();
    kcstore::ForEachState([](kcstore::KeychainState &state) { state.forget(); });
    kcstore::ResetSessionState();
}

}  // namespace SecTest

#include "sec_objects.h"

namespace kcstore {

std::string DescribeKeychains(CFTypeRef keychainOrArray, int64_t &count) {
    if (IsKeychain(keychainOrArray)) {
        count = 1;
        return KeychainPath(static_cast<SecKeychainRef>(const_cast<void *>(keychainOrArray)));
    }
    count = 0;
    if (CFGetTypeID(keychainOrArray) != CFArrayGetTypeID()) return std::string();
    CFArrayRef array = static_cast<CFArrayRef>(keychainOrArray);
    std::string paths;
    count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; i++) {
        const void *value = CFArrayGetValueAtIndex(array, i);
        if (i > 0) paths += "\n";
        if (value != nullptr && IsKeychain(value)) paths += KeychainPath(static_cast<SecKeychainRef>(const_cast<void *>(value)));
    }
    return paths;
}

}  // namespace kcstore
