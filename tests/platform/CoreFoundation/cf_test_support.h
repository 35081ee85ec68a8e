/*
** cf_test_support.h: what the Core Foundation tests share: an owner for references and a
** fixture that proves every test gives back every object it made.
*/
#ifndef CF_TEST_SUPPORT_H
#define CF_TEST_SUPPORT_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CFTestControl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

/* Owns one reference (or none); releases it when destroyed. */
template <class T> class CFOwned {
public:
    CFOwned() = default;
    explicit CFOwned(T ref) : ref_(ref) {}   /* takes over a reference the caller owned */
    CFOwned(const CFOwned &) = delete;
    CFOwned &operator=(const CFOwned &) = delete;
    CFOwned(CFOwned &&other) noexcept : ref_(other.release()) {}
    ~CFOwned() { reset(); }
    void reset(T ref = nullptr) {
        if (ref_ != nullptr) CFRelease(ref_);
        ref_ = ref;
    }
    T release() {
        T r = ref_;
        ref_ = nullptr;
        return r;
    }
    T get() const { return ref_; }
    operator T() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    T ref_ = nullptr;
};

/* Every test starts and ends with the same number of live objects and no injected failures. */
class CFTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFTestResetFailures();
        baseline_ = CFTestLiveObjectCount();
    }
    void TearDown() override {
        CFTestResetFailures();
        char report[512];
        CFTestDescribeLiveObjects(report, sizeof report);
        EXPECT_EQ(CFTestLiveObjectCount(), baseline_) << "live objects: " << report;
    }
    CFIndex baseline_ = 0;
};

/* The UTF-8 text of a string (empty for NULL). */
inline std::string Utf8(CFStringRef s) {
    if (s == nullptr) return std::string();
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<size_t>(size));
    if (!CFStringGetCString(s, buffer.data(), size, kCFStringEncodingUTF8)) return "<unconvertible>";
    return buffer.data();
}

inline CFStringRef NewString(const char *utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

/* The formatting description of an object (what %@ shows) as UTF-8 text. */
inline std::string Describe(CFTypeRef cf) {
    CFOwned<CFStringRef> d(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@"), cf));
    return Utf8(d);
}

/* CFCopyDescription's text (the debug form) as UTF-8 text. */
inline std::string DebugDescription(CFTypeRef cf) {
    CFOwned<CFStringRef> d(CFCopyDescription(cf));
    return Utf8(d);
}

#endif /* CF_TEST_SUPPORT_H */
