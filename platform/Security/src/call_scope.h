/*
** call_scope.h: the frame of every public call. A CallScope holds the library's one lock
** for the length of the call (the store is not thread-safe on its own), notes the
** arguments as received (only while a test has the recorder on), applies a status forced
** by a test, and records the result. Nothing a CallScope does throws: run() turns an
** exception of the body into a status (std::bad_alloc into errSecAllocate), a recorder
** that cannot make room drops the argument, and the destructor never allocates.
**
**     OSStatus SecKeychainLock(SecKeychainRef keychain) {
**         CallScope call("SecKeychainLock");
**         call.keychain("keychain", keychain);
**         return call.run([&] { ...the work...; return status; });
**     }
*/
#ifndef SECURITY_CALL_SCOPE_H
#define SECURITY_CALL_SCOPE_H

#include <Security/SecurityTestControl.h>

#include <mutex>

namespace kcstore {

class CallScope {
public:
    explicit CallScope(const char *function);
    ~CallScope();
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

    CallScope &text(const char *name, UInt32 length, const void *data);
    CallScope &number(const char *name, int64_t value);
    CallScope &output(const char *name, const void *pointer);
    CallScope &keychain(const char *name, CFTypeRef keychainOrArray);
    /* withValues false: the list only names tags to fill, its lengths and data are not read. */
    CallScope &attributes(const SecKeychainAttributeList *list, bool withValues = true);

    /*
    ** The forced status if a test set one for this function, else body's status; an
    ** exception out of body becomes its status (AfterException) and goes no further.
    */
    template <typename Body> OSStatus run(Body body) noexcept {
        OSStatus status;
        try {
            if (!takeForced(status)) status = body();
        } catch (...) {
            status = AfterException();
        }
        call_.status = status;
        return status;
    }

    /*
    ** For the exception being handled: undoes the file transactions the cut-short body
    ** left open and gives the status, errSecAllocate for want of memory.
    */
    static OSStatus AfterException() noexcept;

private:
    bool takeForced(OSStatus &status);
    bool recording() const;
    /* Records the argument made by make(), unless the recorder is off or out of memory. */
    template <typename Make> void keep(Make make) noexcept;

    std::unique_lock<std::recursive_mutex> lock_;
    const char *function_;
    bool outermost_;
    SecTest::Call call_;
};

/* Text naming a keychain argument for the recorder (its path, or paths of an array). */
std::string DescribeKeychains(CFTypeRef keychainOrArray, int64_t &count);

/* Restores the process state that ResetAll puts back and that lives elsewhere. */
void ResetSessionState();

}  // namespace kcstore

#endif
