/*
** watched_paths_test.cpp: what this process keeps of a keychain file (its connection and
** key) and of a preference file follows the changes that another process makes to them
** behind its back, by the next call: a keychain file renamed over, deleted, moved away,
** or a folder on its way moved; a preference file replaced, written in place or removed.
** The same holds where the path cannot be watched (a symbolic link on the way).
*/
#include "security_fixture.h"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

/* Runs change in a child process with fresh library state; true when it succeeded. */
bool InAnotherProcess(const std::function<bool()> &change) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        SecTest::ResetAll();
        _exit(change() ? 0 : 1);
    }
    int how = 0;
    waitpid(child, &how, 0);
    return WIFEXITED(how) && WEXITSTATUS(how) == 0;
}

/* Makes a keychain file at file, password "second", holding svc/acct "new secret". */
bool MakeSecondKeychain(const std::string &file) {
    SecKeychainRef made = nullptr;
    if (SecKeychainCreate(file.c_str(), 6, "second", false, nullptr, &made) != errSecSuccess) return false;
    bool added = SecKeychainAddGenericPassword(made, 3, "svc", 4, "acct", 10, "new secret", nullptr) == errSecSuccess;
    CFRelease(made);
    return added;
}

bool Moved(const std::string &from, const std::string &to) { return rename(from.c_str(), to.c_str()) == 0; }

/* How another process puts a new keychain at root/a/b/k.keychain, where the first one was. */
struct KeychainChange {
    const char *what;
    std::function<bool(const std::string &root, const std::string &file)> change;
};

const KeychainChange kKeychainChanges[] = {
    {"another file renamed over it",
     [](const std::string &root, const std::string &file) {
         return MakeSecondKeychain(root + "/other.keychain") && Moved(root + "/other.keychain", file);
     }},
    {"deleted, then made again",
     [](const std::string &, const std::string &file) { return unlink(file.c_str()) == 0 && MakeSecondKeychain(file); }},
    {"moved away, then made again",
     [](const std::string &root, const std::string &file) {
         return Moved(file, root + "/moved.keychain") && MakeSecondKeychain(file);
     }},
    {"its folder moved away, then made again",
     [](const std::string &root, const std::string &file) {
         return Moved(root + "/a/b", root + "/a/moved") && MakeSecondKeychain(file);
     }},
    {"a folder further up moved away, then made again",
     [](const std::string &root, const std::string &file) {
         return Moved(root + "/a", root + "/moved") && MakeSecondKeychain(file);
     }},
};

class WatchedPathsTest : public SecurityTest {
protected:
    /*
    ** For each change: a keychain at root/a/b/k.keychain (password "first", svc/acct "old
    ** secret"), found; the change made by another process; then this process sees the new
    ** file at its next call: the old password fails, and the new one opens the new secret.
    ** reach: root as the calls name it (possibly through a link) from where the files are.
    */
    void checkEveryKeychainChange(const std::string &root, const std::string &reach) {
        for (const KeychainChange &c : kKeychainChanges) {
            SCOPED_TRACE(c.what);
            const std::string file = reach + "/a/b/k.keychain";
            Keychain keychain;
            ASSERT_EQ(SecKeychainCreate(file.c_str(), 5, "first", false, nullptr, keychain.out()), errSecSuccess);
            ASSERT_EQ(addGeneric(keychain.get(), "svc", "acct", "old secret"), errSecSuccess);
            ASSERT_EQ(findGeneric(keychain.get(), "svc", "acct"), "old secret");

            ASSERT_TRUE(InAnotherProcess([&] { return c.change(root, root + "/a/b/k.keychain"); }));

            EXPECT_EQ(SecKeychainUnlock(keychain.get(), 5, "first", true), errSecAuthFailed);
            EXPECT_EQ(SecKeychainUnlock(keychain.get(), 6, "second", true), errSecSuccess);
            EXPECT_EQ(findGeneric(keychain.get(), "svc", "acct"), "new secret");
            keychain.reset();
            SecTest::ResetAll();
            ASSERT_EQ(system(("rm -rf '" + root + "'/*").c_str()), 0);
        }
    }

    std::string prefsFile() const { return path("Library/Preferences/keychain-domains/user.prefs"); }
};

TEST_F(WatchedPathsTest, AKeychainFileChangedByAnotherProcessIsSeenAtTheNextCall) {
    ASSERT_EQ(mkdir(path("root").c_str(), 0700), 0);
    checkEveryKeychainChange(path("root"), path("root"));
}

TEST_F(WatchedPathsTest, AKeychainReachedThroughALinkIsCheckedAsWell) {
    ASSERT_EQ(mkdir(path("root").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("root").c_str(), path("link").c_str()), 0);
    checkEveryKeychainChange(path("root"), path("link"));
}

/* The current domain's search list as its keychains' paths, joined by spaces. */
std::string SearchList() {
    CFArrayRef list = nullptr;
    if (SecKeychainCopySearchList(&list) != errSecSuccess) return "failed";
    std::string paths;
    for (CFIndex i = 0; i < CFArrayGetCount(list); i++) {
        char path[1024];
        UInt32 length = sizeof path;
        auto keychain = static_cast<SecKeychainRef>(const_cast<void *>(CFArrayGetValueAtIndex(list, i)));
        if (SecKeychainGetPath(keychain, &length, path) == errSecSuccess)
            paths += (i > 0 ? " " : "") + std::string(path, length);
    }
    CFRelease(list);
    return paths;
}

/* Sets the current domain's search list to the keychain at file alone. */
bool SetSearchList(const std::string &file) {
    SecKeychainRef keychain = nullptr;
    if (SecKeychainOpen(file.c_str(), &keychain) != errSecSuccess) return false;
    const void *values[] = {keychain};
    CFArrayRef list = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
    OSStatus status = SecKeychainSetSearchList(list);
    CFRelease(list);
    CFRelease(keychain);
    return status == errSecSuccess;
}

std::string Text(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/* Writes text over file's bytes in place: the same file, truncated and written again. */
bool WriteInPlace(const std::string &file, const std::string &text) {
    int fd = open(file.c_str(), O_WRONLY | O_TRUNC);
    bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    return written;
}

TEST_F(WatchedPathsTest, PreferencesChangedByAnotherProcessAreSeenAtTheNextCall) {
    const std::string first = path("first.keychain"), second = path("second.keychain");
    ASSERT_TRUE(SetSearchList(first));
    ASSERT_EQ(SearchList(), first);
    /* The file that sets the list to second alone, as the library writes it. */
    ASSERT_TRUE(SetSearchList(second));
    const std::string secondText = Text(prefsFile());
    ASSERT_TRUE(SetSearchList(first));

    const struct {
        const char *what;
        std::function<bool()> change;
        std::string expected;
    } cases[] = {
        {"set by the library", [&] { return SetSearchList(second); }, second},
        {"written in place", [&] { return WriteInPlace(prefsFile(), secondText); }, second},
        {"removed", [&] { return unlink(prefsFile().c_str()) == 0; }, ""},
        {"its folder moved away", [&] { return Moved(path("Library/Preferences"), path("moved")); }, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetSearchList(first));
        ASSERT_EQ(SearchList(), first);
        ASSERT_TRUE(InAnotherProcess(c.change));
        EXPECT_EQ(SearchList(), c.expected);
        EXPECT_EQ(SearchList(), c.expected) << "kept as read";
    }
}

TEST_F(WatchedPathsTest, AFindWithTheSearchListFollowsAChangeOfItByAnotherProcess) {
    Keychain first(create("first.keychain")), second(create("second.keychain"));
    ASSERT_EQ(addGeneric(first.get(), "svc", "acct", "in first"), errSecSuccess);
    ASSERT_EQ(addGeneric(second.get(), "svc", "acct", "in second"), errSecSuccess);
    ASSERT_TRUE(SetSearchList(path("first.keychain")));
    ASSERT_EQ(findGeneric(nullptr, "svc", "acct"), "in first");
    ASSERT_TRUE(InAnotherProcess([&] { return SetSearchList(path("second.keychain")); }));
    EXPECT_EQ(findGeneric(nullptr, "svc", "acct"), "in second");
}

}  // namespace
