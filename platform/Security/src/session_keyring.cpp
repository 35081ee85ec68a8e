/*
** session_keyring.cpp: the user keyring through libkeyutils.
*/
#include "session_keyring.h"

#include <keyutils.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kcstore {
namespace {

const char kKeyType[] = "user";
const char kNamePrefix[] = "kcstore keychain:";

/* Possessor and user only: no group, no other user sees, reads or finds it. */
constexpr key_perm_t kKeyPermissions = KEY_POS_ALL | KEY_USR_ALL;

std::atomic<int> gShared{-1};   /* -1: not decided yet; deciding twice gives the same answer */

/* Whether the kernel lets this process use its user keyring; asked once (a refusal is for good). */
bool KernelAnswers() {
    static const bool answers = keyctl_get_keyring_ID(KEY_SPEC_USER_KEYRING, 1) > 0;
    return answers;
}

bool ChosenOff() {
    const char *setting = std::getenv("KC_SECURITY_SESSION");
    return setting != nullptr && std::strcmp(setting, "off") == 0;
}

std::string Hex(const std::string &bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) text.append(1, kDigits[c >> 4]).append(1, kDigits[c & 15]);
    return text;
}

/*
** The change count's word, mapped once: a file of this user's alone (made owner-only, never
** followed through a link; one of another owner or open to others is not used).
*/
std::atomic<uint32_t> *MapChangeCount() {
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "the count is shared between processes");
    std::string path = "/dev/shm/kcstore-session-" + std::to_string(getuid());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat info;
    void *mapped = MAP_FAILED;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0 &&
        (info.st_size >= static_cast<off_t>(sizeof(uint32_t)) || ftruncate(fd, sizeof(uint32_t)) == 0))
        mapped = mmap(nullptr, sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return mapped != MAP_FAILED ? static_cast<std::atomic<uint32_t> *>(mapped) : nullptr;
}

std::atomic<uint32_t> *ChangeCount() {
    static std::atomic<uint32_t> *const count = MapChangeCount();
    return count;
}

/* Revokes serial and unlinks it from the user keyring; a key already gone is no matter. */
void Revoke(key_serial_t serial) {
    keyctl_revoke(serial);
    keyctl_unlink(serial, KEY_SPEC_USER_KEYRING);
    AdvanceSessionChangeCount();
}

/* Whether the key with serial is one of ours: type "user" and a keychain key's name. */
bool IsKeychainKey(key_serial_t serial) {
    char *description = nullptr;   /* "type;uid;gid;perm;name" */
    if (keyctl_describe_alloc(serial, &description) < 0) return false;
    const char *name = description;
    for (int field = 0; field < 4 && name != nullptr; field++) {
        name = std::strchr(name, ';');
        if (name != nullptr) name++;
    }
    bool ours = std::strncmp(description, "user;", 5) == 0 && name != nullptr &&
                std::strncmp(name, kNamePrefix, sizeof kNamePrefix - 1) == 0;
    std::free(description);
    return ours;
}

}  // namespace

bool SessionShared() {
    if (gShared.load() < 0) gShared.store(!ChosenOff() && KernelAnswers() ? 1 : 0);
    return gShared.load() == 1;
}

void ForgetSessionChoice() { gShared = -1; }

void ChooseSession(bool shared) { gShared = shared && KernelAnswers() ? 1 : 0; }

std::string SessionKeyName(dev_t device, ino_t inode, const std::string &keychainId, const std::string &salt) {
    return kNamePrefix + std::to_string(static_cast<unsigned long long>(device)) + ":" +
           std::to_string(static_cast<unsigned long long>(inode)) + ":" + Hex(keychainId) + ":" + Hex(salt);
}

int32_t FindSessionKey(const std::string &name) {
    long serial = keyctl_search(KEY_SPEC_USER_KEYRING, kKeyType, name.c_str(), 0);
    return serial > 0 ? static_cast<int32_t>(serial) : 0;
}

bool ReadSessionKey(int32_t serial, GuardedKey &key) {
    if (!key.valid()) return false;
    long read = keyctl_read(serial, reinterpret_cast<char *>(key.writable()), kKeyBytes);
    key.seal();
    return read == static_cast<long>(kKeyBytes);
}

int32_t PublishSessionKey(const std::string &name, const GuardedKey &key, unsigned timeout) {
    key_serial_t serial = key.withKey([&](const unsigned char *bytes) {
        return add_key(kKeyType, name.c_str(), bytes, kKeyBytes, KEY_SPEC_PROCESS_KEYRING);
    });
    if (serial <= 0) return 0;
    bool ready = keyctl_setperm(serial, kKeyPermissions) == 0 &&
                 (timeout == 0 || keyctl_set_timeout(serial, timeout) == 0);
    key_serial_t displaced = ready ? FindSessionKey(name) : 0;
    ready = ready && keyctl_link(serial, KEY_SPEC_USER_KEYRING) == 0;
    keyctl_unlink(serial, KEY_SPEC_PROCESS_KEYRING);
    if (!ready) {
        keyctl_revoke(serial);
        return 0;
    }
    if (displaced > 0 && displaced != serial) {
        keyctl_revoke(displaced);
        AdvanceSessionChangeCount();
    }
    return serial;
}

bool RenewSessionKey(int32_t serial, unsigned timeout) { return keyctl_set_timeout(serial, timeout) == 0; }

bool SessionChangeCount(uint32_t &count) {
    std::atomic<uint32_t> *shared = ChangeCount();
    if (shared == nullptr) return false;
    count = shared->load();
    return true;
}

void AdvanceSessionChangeCount() {
    std::atomic<uint32_t> *shared = ChangeCount();
    if (shared != nullptr) shared->fetch_add(1);
}

void RevokeSessionKey(const std::string &name) {
    key_serial_t serial = FindSessionKey(name);
    if (serial > 0) Revoke(serial);
}

void RevokeAllSessionKeys() {
    void *list = nullptr;
    long size = keyctl_read_alloc(KEY_SPEC_USER_KEYRING, &list);
    if (size < 0) return;
    const key_serial_t *serials = static_cast<const key_serial_t *>(list);
    for (long i = 0; i < size / static_cast<long>(sizeof(key_serial_t)); i++)
        if (IsKeychainKey(serials[i])) Revoke(serials[i]);
    std::free(list);
}

}  // namespace kcstore

/* For the security command: whether an unlock lasts for the session or for this process only. */
extern "C" int KCSecuritySessionShared(void) { return kcstore::SessionShared() ? 1 : 0; }
