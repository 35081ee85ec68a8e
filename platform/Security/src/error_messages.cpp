/*
** error_messages.cpp: a sentence for every status code of SecBase.h and for the Mac OS file
** codes that Security passes on (-43 file not found and its kin); a code of the errno range
** (100000 + errno) gives the errno's strerror text in a "UNIX[...]" frame, as on the Mac; any
** other code is named by its number.
*/
#include "call_scope.h"

#include <cstring>
#include <string>

namespace {

// One row of the table that SecCopyErrorMessageString searches. Rows are matched by equality
// alone, so their order carries no meaning and a new status can go in at any place.
struct StatusMessage {
    OSStatus    status;
    // A string literal, so it lasts as long as the process. The lookup copies it into a new
    // CFString, and callers do not hold this pointer.
    const char *message;
};

// The first row with the wanted status wins, so a second row for the same value would be dead. The
// named constants and the bare negative numbers share one number space: before adding a bare
// number, check that no named constant already has that value, or the new sentence cannot be
// reached.
const StatusMessage kMessages[] = {
    {errSecSuccess,               "The operation completed without error."},
    {errSecUnimplemented,         "This function or operation is not implemented."},
    {errSecDskFull,               "There is no room left on the disk."},
    {errSecIO,                    "An input or output error occurred."},
    {errSecOpWr,                  "The file is already open for writing."},
    {errSecParam,                 "One or more parameters passed to the function are not valid."},
    {errSecWrPerm,                "There is no permission to write the file."},
    {errSecAllocate,              "Memory could not be allocated."},
    {errSecUserCanceled,          "The user cancelled the operation."},
    {errSecBadReq,                "The request is not valid or cannot be carried out."},
    {errSecNotAvailable,          "No keychain is available."},
    {errSecReadOnly,              "The keychain can only be read, not changed."},
    {errSecAuthFailed,            "The password or other credentials given were not correct."},
    {errSecNoSuchKeychain,        "The keychain does not exist."},
    {errSecInvalidKeychain,       "The file is not a valid keychain, or it is damaged."},
    {errSecDuplicateKeychain,     "A keychain or file of that name already exists."},
    {errSecDuplicateCallback,     "That callback is already installed."},
    {errSecInvalidCallback,       "The callback is not valid."},
    {errSecDuplicateItem,         "An item with the same primary attributes already exists in the keychain."},
    {errSecItemNotFound,          "No keychain item matched what was asked for."},
    {errSecBufferTooSmall,        "The buffer is too small to hold the result."},
    {errSecDataTooLarge,          "The data is too large for the item."},
    {errSecNoSuchAttr,            "The item's class has no attribute of that kind."},
    {errSecInvalidItemRef,        "The item reference is no longer valid; the item may have been deleted."},
    {errSecInvalidSearchRef,      "The search reference is not valid."},
    {errSecNoSuchClass,           "There is no item class of that kind."},
    {errSecNoDefaultKeychain,     "No default keychain is set."},
    {errSecInteractionNotAllowed, "The operation needs the user, and user interaction is not allowed."},
    {errSecReadOnlyAttr,          "The attribute can only be read."},
    {errSecWrongSecVersion,       "The keychain file has the layout of another version and cannot be used."},
    {errSecKeySizeNotAllowed,     "That key size is not allowed."},
    {errSecNoStorageModule,       "The storage module is not available."},
    {errSecNoCertificateModule,   "The certificate module is not available."},
    {errSecNoPolicyModule,        "The policy module is not available."},
    {errSecInteractionRequired,   "The operation cannot go on without the user."},
    {errSecDataNotAvailable,      "The data asked for is not available."},
    {errSecDataNotModifiable,     "The data cannot be changed."},
    {errSecCreateChainFailed,     "A certificate chain could not be built."},
    {errSecInvalidPrefsDomain,    "The preference domain is not valid."},
    {errSecInDarkWake,            "The operation cannot run while the system is in dark wake."},
    {errSecDecode,                "The data could not be decoded."},
    {errSecMissingEntitlement,    "A required entitlement is missing."},
    /* Mac OS file codes that Security carries from the file system */
    {-33,                         "The directory is full."},
    {-35,                         "There is no such volume."},
    {-37,                         "The file or volume name is not valid."},
    {-38,                         "The file is not open."},
    {-39,                         "The end of the file was reached."},
    {-40,                         "The position lies before the start of the file."},
    {-42,                         "Too many files are open."},
    {-43,                         "The file was not found."},
    {-44,                         "The disk is write-protected."},
    {-45,                         "The file is locked."},
    {-46,                         "The volume is locked."},
    {-47,                         "The file is busy."},
    {-48,                         "A file of that name already exists."},
    {-51,                         "The file reference number is not valid."},
    {-53,                         "The volume is not on line."},
    {-54,                         "The file could not be opened with the permission asked for."},
    {-120,                        "The directory was not found."},
};

/* The first and last codes that carry an errno (errSecErrnoBase, errSecErrnoLimit). */
constexpr OSStatus kErrnoBase = 100000, kErrnoLimit = 100255;

}  // namespace

// Looks in three places in turn: the table, the errno range, and finally the bare number, so a
// code is not refused for being unknown. The result is a newly created string on each path, which
// the caller must release; it is null only when Core Foundation cannot make the string. The
// reserved argument is ignored, whatever its value.
CFStringRef SecCopyErrorMessageString(OSStatus status, void *reserved) {
    (void)reserved;
    // The table goes first so that a listed code gets its own sentence and not the numeric
    // fallback. Zero is listed too, so success yields a sentence and not "OSStatus 0".
    for (const StatusMessage &row : kMessages)
        if (row.status == status) return CFStringCreateWithCString(kCFAllocatorDefault, row.message, kCFStringEncodingUTF8);
    // Both ends of the range are included. For example 100002 becomes strerror(2), on Linux
    // usually "UNIX[No such file or directory]", and 100255 is still treated as an errno, while
    // 100256 gives "OSStatus 100256". An unlisted negative code keeps its sign, as in "OSStatus
    // -99999". The strerror text is copied into a std::string at once because a later strerror
    // call may overwrite the buffer it returns.
    std::string text = status >= kErrnoBase && status <= kErrnoLimit
                           ? "UNIX[" + std::string(std::strerror(status - kErrnoBase)) + "]"
                           : "OSStatus " + std::to_string(status);
    // Core Foundation copies the bytes, so the result stays valid after the local text is
    // destroyed.
    return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}
