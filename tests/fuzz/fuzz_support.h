/*
** fuzz_support.h: the frame the fuzz targets share. FuzzHome() makes, once per process, a
** temporary folder that HOME points at (removed when the process exits), with the Security
** stand-in set to its fast key derivation and to ask nothing at a terminal. FUZZ_CHECK ends
** the run with a message when an invariant fails; libFuzzer then keeps the input that did it.
*/
#ifndef KC_FUZZ_SUPPORT_H
#define KC_FUZZ_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>

#define FUZZ_CHECK(condition, what)                                              \
    do {                                                                         \
        if (!(condition)) {                                                      \
            std::fprintf(stderr, "fuzz invariant failed: %s (%s)\n", what, #condition); \
            std::abort();                                                        \
        }                                                                        \
    } while (0)

namespace kc_fuzz {

inline std::string &HomePath() {
    static std::string path;
    return path;
}

inline int RemoveEntry(const char *p, const struct stat *, int, struct FTW *) { return std::remove(p); }

inline void RemoveHome() { nftw(HomePath().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

/* The process's temporary HOME (made on first use). */
inline const std::string &FuzzHome() {
    if (HomePath().empty()) {
        char pattern[] = "/tmp/kc-fuzz-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        HomePath() = pattern;
        setenv("HOME", pattern, 1);
        setenv("KC_SECURITY_PREFERENCES_DIR", (HomePath() + "/domains").c_str(), 1);
        setenv("KC_SECURITY_PROMPT", "off", 1);
        setenv("KC_SECURITY_KDF", "fast", 1);
        std::atexit(RemoveHome);
    }
    return HomePath();
}

}  // namespace kc_fuzz

#endif
