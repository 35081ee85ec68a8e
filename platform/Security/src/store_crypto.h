/*
** store_crypto.h: the keychain's cryptography. A key is derived from the keychain's
** password with Argon2id; secrets are sealed with XChaCha20-Poly1305 under that key, with
** associated data that names the item, so a sealed secret opens only for its own item.
** Keys live in libsodium's guarded memory and are wiped when their owner goes.
*/
#ifndef SECURITY_STORE_CRYPTO_H
#define SECURITY_STORE_CRYPTO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kcstore {

constexpr size_t kKeyBytes   = 32;
constexpr size_t kSaltBytes  = 16;
constexpr size_t kNonceBytes = 24;
constexpr size_t kUidBytes   = 16;

/* Argon2id parameters, stored in the keychain file so a keychain opens with its own. */
struct KdfParams {
    uint64_t opsLimit = 0;
    uint64_t memLimit = 0;
    std::string salt;   /* kSaltBytes */
};

/* The parameters for a new keychain: KC_SECURITY_KDF=fast picks the minimum cost (tests). */
KdfParams NewKdfParams();

/*
** Whether params lie within the costs NewKdfParams ever chooses (and the salt has its
** size). A keychain file may say anything about itself; nothing beyond these is derived.
*/
bool KdfParamsAllowed(const KdfParams &params);

/*
** A 32-byte key in guarded memory: libsodium's page of its own, locked in memory, left out
** of core dumps, between two inaccessible guard pages (an overrun or underrun of a
** neighbouring block faults before it reaches the key), writable only while it is filled
** (writable() until seal()), and after that readable in place until the destructor wipes
** and frees it. The key lives only while its keychain is unlocked, so an unlocked
** keychain's key is readable by a read that lands on its page itself (a wild pointer of
** this process); it was not before: see "The key while a keychain is unlocked" in
** docs/security.md for that trade. Never copied.
*/
class GuardedKey {
public:
    GuardedKey();
    ~GuardedKey();
    GuardedKey(const GuardedKey &) = delete;
    GuardedKey &operator=(const GuardedKey &) = delete;

    bool valid() const { return bytes_ != nullptr; }
    /* Runs use(key) on the key in place (kKeyBytes; readable once sealed). */
    template <typename Use> auto withKey(Use use) const -> decltype(use(nullptr)) { return use(bytes_); }
    unsigned char *writable();   /* open for writing; call seal() after filling */
    void seal() const;           /* read-only from now on */

private:
    unsigned char *bytes_ = nullptr;
};

/* Derives the key for password; null when derivation fails (memory) or params are not allowed. */
std::unique_ptr<GuardedKey> DeriveKey(const std::string &password, const KdfParams &params);

/* Random bytes of the given count. */
std::string RandomBytes(size_t count);

/* Seals plain under key with the associated data ad; fills nonce and sealed. */
void SealSecret(const GuardedKey &key, const std::string &plain, const std::string &ad,
                std::string &nonce, std::string &sealed);

/* Opens what SealSecret made; false when the bytes or the associated data differ. */
bool OpenSecret(const GuardedKey &key, const std::string &nonce, const std::string &sealed,
                const std::string &ad, std::string &plain);

/* A 32-byte keyed hash of message (the check on persistent references). */
std::string KeyedHash(const std::string &key, const std::string &message);

/* Compares two equal-length strings in constant time. */
bool SameBytes(const std::string &a, const std::string &b);

/* Overwrites a string's bytes with zeros before it is dropped. */
void Wipe(std::string &s);

}  // namespace kcstore

#endif
