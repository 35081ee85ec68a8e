/*
** call_scope.cpp: the library lock, the call recorder and the forced statuses.
*/
#include "call_scope.h"

#include "immortal.h"
#include "keychain_state.h"
#include "sec_objects.h"
#include "session_keyring.h"
#include "store_crypto.h"
#include "terminal_prompt.h"

#include <algorithm>
#include <ios>
#include <map>
#include <new>
#include <stdexcept>

namespace kcstore {
namespace {

constexpr size_t kRingCalls     = 1024;   /* the recorder keeps the latest this many calls */
constexpr size_t kArgumentBytes = 4096;   /* and of each argument at most this many bytes */

/* Taking the lock never allocates or throws bad_alloc. */
std::recursive_mutex &LibraryLock() { return Immortal<std::recursive_mutex>(); }

/*
** The recorder: a ring of slots made when a test turns it on and freed when it goes off.
** A finished call moves into the oldest slot, so recording a call never allocates.
*/
struct Recorder {
    bool                       on = false;
    std::vector<SecTest::Call> slots;
    size_t                     next = 0;    /* the slot the next call goes to */
    size_t                     count = 0;   /* slots in use */
};

/* Reached by every destructor of a CallScope, so it never allocates. */
Recorder &TheRecorder() { return Immortal<Recorder>(); }

std::map<std::string, OSStatus> &Forced() {
    static auto *forced = new std::map<std::string, OSStatus>();
    return *forced;
}

/* Recorded arguments may hold passwords: their bytes are zeroed before they are dropped. */
void WipeCall(SecTest::Call &call) {
    for (SecTest::Argument &arg : call.arguments) Wipe(arg.bytes);
}

void WipeRecords() {
    Recorder &r = TheRecorder();
    for (SecTest::Call &call : r.slots) {
        WipeCall(call);
        call = SecTest::Call();
    }
    r.next = r.count = 0;
}

void SetRecording(bool on) {
    Recorder &r = TheRecorder();
    WipeRecords();
    if (on && r.slots.empty()) r.slots.resize(kRingCalls);
    if (!on) std::vector<SecTest::Call>().swap(r.slots);
    r.on = on;
}

/* The recorded calls, oldest first. */
std::vector<SecTest::Call> RecordedInOrder() {
    const Recorder &r = TheRecorder();
    std::vector<SecTest::Call> out;
    size_t first = r.count < r.slots.size() ? 0 : r.next;
    for (size_t i = 0; i < r.count; i++) out.push_back(r.slots[(first + i) % r.slots.size()]);
    return out;
}

}  // namespace

static int gDepth = 0;   /* public calls in progress, guarded by the library lock */

CallScope::CallScope(const char *function)
    : lock_(LibraryLock()), function_(function), outermost_(gDepth++ == 0) {
    if (outermost_) BeginCall();
    if (!recording()) return;
    try {
        call_.function = function;
        call_.arguments.reserve(16);   /* so recorded bytes are not left behind by a move */
    } catch (...) {
    }
}

/* Moves the call into the ring: a move assignment frees, never allocates. */
CallScope::~CallScope() {
    gDepth--;
    if (outermost_) Database::EndCallReads();
    if (!recording()) return;
    Recorder &r = TheRecorder();
    WipeCall(r.slots[r.next]);
    r.slots[r.next] = std::move(call_);
    r.next = (r.next + 1) % r.slots.size();
    if (r.count < r.slots.size()) r.count++;
}

bool CallScope::recording() const { return outermost_ && TheRecorder().on; }

template <typename Make> void CallScope::keep(Make make) noexcept {
    if (!recording()) return;
    try {
        call_.arguments.push_back(make());
    } catch (...) {
        /* out of room: the argument goes unrecorded, the call goes on */
    }
}

OSStatus CallScope::AfterException() noexcept {
    ForEachState([](KeychainState &state) {
        if (state.openDatabase() != nullptr) state.openDatabase()->undoUnfinished();
    });
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return errSecAllocate;
    } catch (const std::length_error &) {
        return errSecAllocate;   /* a size beyond what a string or vector can hold */
    } catch (const std::ios_base::failure &) {
        return errSecIO;
    } catch (...) {
        return errSecParam;
    }
}

CallScope &CallScope::text(const char *name, UInt32 length, const void *data) {
    keep([&] {
        SecTest::Argument arg;
        arg.name = name;
        arg.present = data != nullptr;
        arg.number = length;
        if (data != nullptr) arg.bytes.assign(static_cast<const char *>(data), std::min<size_t>(length, kArgumentBytes));
        return arg;
    });
    return *this;
}

CallScope &CallScope::number(const char *name, int64_t value) {
    keep([&] {
        SecTest::Argument arg;
        arg.name = name;
        arg.present = true;
        arg.number = value;
        return arg;
    });
    return *this;
}

CallScope &CallScope::output(const char *name, const void *pointer) {
    keep([&] {
        SecTest::Argument arg;
        arg.name = name;
        arg.present = pointer != nullptr;
        return arg;
    });
    return *this;
}

CallScope &CallScope::keychain(const char *name, CFTypeRef keychainOrArray) {
    keep([&] {
        SecTest::Argument arg;
        arg.name = name;
        arg.present = keychainOrArray != nullptr;
        if (keychainOrArray != nullptr) arg.bytes = DescribeKeychains(keychainOrArray, arg.number);
        if (arg.bytes.size() > kArgumentBytes) arg.bytes.resize(kArgumentBytes);
        return arg;
    });
    return *this;
}

CallScope &CallScope::attributes(const SecKeychainAttributeList *list, bool withValues) {
    keep([&] {
        SecTest::Argument arg;
        arg.name = "attrList";
        arg.present = list != nullptr;
        arg.number = list != nullptr ? list->count : 0;
        return arg;
    });
    if (list == nullptr || list->attr == nullptr || !recording()) return *this;
    try {
        call_.arguments.reserve(call_.arguments.size() + list->count);   /* as in the constructor */
    } catch (...) {
    }
    for (UInt32 i = 0; i < list->count; i++) {
        const SecKeychainAttribute &a = list->attr[i];
        char name[] = "attr.tttt";   /* the tag's four characters, first in the top byte */
        for (int k = 0; k < 4; k++) name[5 + k] = static_cast<char>((a.tag >> (24 - 8 * k)) & 0xFF);
        if (withValues) text(name, a.length, a.data);
        else output(name, nullptr);
    }
    return *this;
}

bool CallScope::takeForced(OSStatus &status) {
    if (!outermost_ || Forced().empty()) return false;
    auto found = Forced().find(function_);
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

void SetCallRecording(bool on) {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    kcstore::SetRecording(on);
}

std::vector<Call> RecordedCalls() {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    return kcstore::RecordedInOrder();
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

size_t KeptKeychainCount() {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    return kcstore::StateCount();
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

bool ShareSession(bool shared) {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    kcstore::ChooseSession(shared);
    return kcstore::SessionShared();
}

void SetItemReleaseObserver(std::function<void()> observer) {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    kcstore::SetItemReleaseObserver(std::move(observer));
}

double LastCallLockWaitMs() {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    return static_cast<double>(kcstore::Database::CallWaitedUs()) / 1000.0;
}

void ResetAll() {
    std::lock_guard<std::recursive_mutex> hold(kcstore::LibraryLock());
    kcstore::SetItemReleaseObserver(nullptr);
    kcstore::SetRecording(false);
    kcstore::Forced().clear();
    kcstore::SetPasswordAsker(nullptr);
    kcstore::ResetClock();
    kcstore::DropAllStates();
    kcstore::ResetSessionState();
}

}  // namespace SecTest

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
