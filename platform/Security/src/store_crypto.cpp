/*
** store_crypto.cpp: key derivation, guarded keys and sealed secrets (libsodium).
*/
#include "store_crypto.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

namespace kcstore {
namespace {

// The static's initializer runs once, even with several threads calling. sodium_init gives 1 when
// the library was already set up, so any result from 0 up counts as ready.
void EnsureSodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();   /* no randomness: nothing can be sealed safely */
}

const unsigned char *Bytes(const std::string &s) {
    return reinterpret_cast<const unsigned char *>(s.data());
}

}  // namespace

KdfParams NewKdfParams() {
    EnsureSodium();
    KdfParams params;
    const char *profile = std::getenv("KC_SECURITY_KDF");
    // Only the exact word "fast" lowers the cost; unset or any other value gets the interactive
    // limits.
    const bool fast = profile != nullptr && std::strcmp(profile, "fast") == 0;
    params.opsLimit = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    params.memLimit = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    params.salt = RandomBytes(kSaltBytes);
    return params;
}

// Both ends are inclusive, so either profile of NewKdfParams passes. The upper limits stop a
// keychain file from demanding unbounded time or memory, since readHeader and DeriveKey both ask
// here first.
bool KdfParamsAllowed(const KdfParams &params) {
    return params.salt.size() == kSaltBytes &&
           params.opsLimit >= crypto_pwhash_OPSLIMIT_MIN && params.opsLimit <= crypto_pwhash_OPSLIMIT_INTERACTIVE &&
           params.memLimit >= crypto_pwhash_MEMLIMIT_MIN && params.memLimit <= crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

// A failed allocation leaves bytes_ null, which valid() reports; callers check that before
// writable(), seal() or withKey(). Until writable() is called, the page can't even be read.
GuardedKey::GuardedKey() {
    EnsureSodium();
    bytes_ = static_cast<unsigned char *>(sodium_malloc(kKeyBytes));
    if (bytes_ != nullptr) sodium_mprotect_noaccess(bytes_);
}

GuardedKey::~GuardedKey() {
    if (bytes_ != nullptr) sodium_free(bytes_);   /* sodium_free wipes before freeing */
}

unsigned char *GuardedKey::writable() {
    sodium_mprotect_readwrite(bytes_);
    return bytes_;
}

// Const because only the page's protection changes, not the pointer.
void GuardedKey::seal() const { sodium_mprotect_readonly(bytes_); }

std::unique_ptr<GuardedKey> DeriveKey(const std::string &password, const KdfParams &params) {
    // crypto_pwhash takes no salt length and reads a fixed 16 bytes, so the size must be settled
    // here. The bounded memLimit also makes the narrowing to size_t below lossless.
    if (!KdfParamsAllowed(params)) return nullptr;
    auto key = std::make_unique<GuardedKey>();
    if (!key->valid()) return nullptr;
    int rc = crypto_pwhash(key->writable(), kKeyBytes, password.data(), password.size(),
                           Bytes(params.salt), params.opsLimit, static_cast<size_t>(params.memLimit),
                           crypto_pwhash_ALG_ARGON2ID13);
    key->seal();
    return rc == 0 ? std::move(key) : nullptr;
}

std::string RandomBytes(size_t count) {
    EnsureSodium();
    std::string out(count, '\0');
    randombytes_buf(&out[0], count);
    return out;
}

void SealSecret(const GuardedKey &key, const std::string &plain, const std::string &ad,
                std::string &nonce, std::string &sealed) {
    // A fresh nonce for each call, because reusing one under the same key would break the
    // encryption; 24 random bytes make a repeat negligible.
    nonce = RandomBytes(kNonceBytes);
    // The tag adds 16 bytes: a 10-byte secret seals to 26, an empty one to 16.
    sealed.assign(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long sealedLength = 0;
    key.withKey([&](const unsigned char *k) {
        crypto_aead_xchacha20poly1305_ietf_encrypt(
            reinterpret_cast<unsigned char *>(&sealed[0]), &sealedLength, Bytes(plain), plain.size(),
            Bytes(ad), ad.size(), nullptr, Bytes(nonce), k);
        return 0;
    });
    sealed.resize(static_cast<size_t>(sealedLength));
}

bool OpenSecret(const GuardedKey &key, const std::string &nonce, const std::string &sealed,
                const std::string &ad, std::string &plain) {
    // Without the length check the subtraction below would wrap around. Exactly 16 bytes is
    // allowed and opens to an empty secret.
    if (nonce.size() != kNonceBytes || sealed.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return false;
    plain.assign(sealed.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long plainLength = 0;
    int rc = key.withKey([&](const unsigned char *k) {
        return crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(&plain[0]), &plainLength, nullptr, Bytes(sealed),
            sealed.size(), Bytes(ad), ad.size(), Bytes(nonce), k);
    });
    if (rc != 0) {
        Wipe(plain);
        plain.clear();
        return false;
    }
    plain.resize(static_cast<size_t>(plainLength));
    return true;
}

std::string KeyedHash(const std::string &key, const std::string &message) {
    EnsureSodium();
    std::string out(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(&out[0]), out.size(), Bytes(message),
                       message.size(), Bytes(key), key.size());
    return out;
}

bool SameBytes(const std::string &a, const std::string &b) {
    // Sizes are compared first, as sodium_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void Wipe(std::string &s) {
    // Unlike a plain memset, sodium_memzero isn't optimized away. The string keeps its length, so
    // OpenSecret clears it afterwards.
    if (!s.empty()) sodium_memzero(&s[0], s.size());
}

}  // namespace kcstore
