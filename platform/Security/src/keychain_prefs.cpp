/*
** keychain_prefs.cpp: reading and writing the domain preference files. Each line is
** "default <path>" or "search <path>", with "%" and line breaks in paths escaped as %25
** and %0A; a "searchlist" line records that the list was set (it may be empty).
*/
#include "keychain_prefs.h"

#include "file_watch.h"
#include "immortal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kcstore {
namespace {

// Keeps each preference domain as a small line-based text file and works out the paths of these
// files and of keychains. Loading reads known lines into a DomainPrefs, and saving writes the
// whole set back through a temporary file; paths are escaped on the way out and unescaped on the
// way in. There is no cache, so each load reads the file anew. The names here are indexed by the
// domain's number, so their order must match the enum.
const char *const kDomainNames[] = {"user", "system", "common", "dynamic"};

std::string PrefsFolder(SecPreferencesDomain domain) {
    const char *dir = std::getenv("KC_SECURITY_PREFERENCES_DIR");
    if (domain != kSecPreferencesDomainUser && dir != nullptr && dir[0] != '\0') return dir;
    return HomeFolder() + "/Library/Preferences/keychain-domains";
}

// The domain indexes the name table, so callers must have passed ValidDomain first.
std::string PrefsFile(SecPreferencesDomain domain) {
    return PrefsFolder(domain) + "/" + kDomainNames[domain] + ".prefs";
}

// The percent sign is escaped too, so a path that really contains %0A is written as %250A and does
// not come back as a line break.
std::string Escape(const std::string &path) {
    std::string out;
    for (char c : path) out += c == '%' ? "%25" : c == '\n' ? "%0A" : std::string(1, c);
    return out;
}

// Goes through once, left to right: %250A gives a percent sign, then plain 0A, and the result is
// not decoded again.
std::string Unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text.compare(i, 3, "%25") == 0) out += '%', i += 2;
        else if (text.compare(i, 3, "%0A") == 0) out += '\n', i += 2;
        else out += text[i];
    }
    return out;
}

// For /a/b this makes /a, then /a/b when no slash is left. Results are ignored because existing
// folders fail as well; a real failure shows when SaveDomain cannot write its file.
void MakeFolders(const std::string &folder) {
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) break;
    }
}

/*
** A domain's preferences as last read from file, and the watch followed before that read:
** while it sees no change to the file (replaced, removed, written, or a folder on its way
** moved), they are what the file holds. Under the library lock.
*/
struct KeptPrefs {
    std::string              file;
    bool                     kept = false;
    DomainPrefs              prefs;
    std::vector<std::string> searchList;   /* EffectiveSearchList(prefs) */
    FileWatch                watch;
};

KeptPrefs &Kept(SecPreferencesDomain domain) {
    return Immortal<std::array<KeptPrefs, kSecPreferencesDomainDynamic + 1>>()[domain];
}

/* How many times any domain's file was read into its KeptPrefs: a list built from several
** domains is still theirs while it has not moved. Under the library lock. */
unsigned long &KeptReads() {
    static unsigned long reads = 0;
    return reads;
}

/*
** Parses the file's lines into out (empty when there is no file); a file that is there but
** cannot be opened (no memory, no permission) is not an empty search list: its status.
** Throws when a read is cut short.
*/
OSStatus ReadPrefsFile(const std::string &file, DomainPrefs &out) {
    out = DomainPrefs();
    errno = 0;
    std::ifstream in(file);
    if (!in.is_open() && errno != ENOENT && errno != ENOTDIR) return errno == ENOMEM ? errSecAllocate : errSecIO;
    in.exceptions(std::ios::badbit);   /* a read cut short (no memory, I/O) is not a shorter list */
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 8, "default ") == 0) out.defaultPath = Unescape(line.substr(8));
        else if (line == "searchlist") out.searchListSet = true;
        else if (line.compare(0, 7, "search ") == 0) out.searchList.push_back(Unescape(line.substr(7)));
    }
    return errSecSuccess;
}

}  // namespace

bool ValidDomain(SecPreferencesDomain domain) {
    return domain >= kSecPreferencesDomainUser && domain <= kSecPreferencesDomainDynamic;
}

std::string HomeFolder() {
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    struct passwd *pw = getpwuid(getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/";
}

std::string KeychainPathFor(const std::string &name) {
    if (!name.empty() && name[0] == '/') return name;
    return HomeFolder() + "/Library/Keychains/" + name;
}

/* The file is read again only when its watch says it may have changed, or it is another file now. */
OSStatus KeptDomain(SecPreferencesDomain domain, const DomainPrefs *&prefs, const std::vector<std::string> *&searchList) {
    if (!ValidDomain(domain)) return errSecInvalidPrefsDomain;
    KeptPrefs &kept = Kept(domain);
    std::string file = PrefsFile(domain);
    if (!kept.kept || kept.file != file || kept.watch.changed()) {
        kept.kept = false;
        kept.file = file;
        kept.watch.follow(file, true);   /* before the read: a change made during it is seen next time */
        OSStatus status = ReadPrefsFile(file, kept.prefs);
        if (status != errSecSuccess) return status;
        kept.searchList = EffectiveSearchList(kept.prefs);
        kept.kept = true;
        KeptReads()++;
    }
    prefs = &kept.prefs;
    searchList = &kept.searchList;
    return errSecSuccess;
}

OSStatus LoadDomain(SecPreferencesDomain domain, DomainPrefs &out) {
    const DomainPrefs *prefs = nullptr;
    const std::vector<std::string> *searchList = nullptr;
    OSStatus status = KeptDomain(domain, prefs, searchList);
    if (status == errSecSuccess) out = *prefs;
    return status;
}

OSStatus SaveDomain(SecPreferencesDomain domain, const DomainPrefs &prefs) {
    if (!ValidDomain(domain)) return errSecInvalidPrefsDomain;
    MakeFolders(PrefsFolder(domain));
    std::string file = PrefsFile(domain), temp = file + ".new-" + std::to_string(getpid());
    Kept(domain).kept = false;   /* read again after the write, in this round too */
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!prefs.defaultPath.empty()) out << "default " << Escape(prefs.defaultPath) << "\n";
        if (prefs.searchListSet) out << "searchlist\n";
        for (const std::string &path : prefs.searchList) out << "search " << Escape(path) << "\n";
        out.flush();
        if (!out) {
            unlink(temp.c_str());
            return errSecIO;
        }
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        unlink(temp.c_str());
        return errSecIO;
    }
    return errSecSuccess;
}

std::vector<std::string> EffectiveSearchList(const DomainPrefs &prefs) {
    if (prefs.searchListSet) return prefs.searchList;
    if (!prefs.defaultPath.empty()) return {prefs.defaultPath};
    return {};
}

namespace {

/* The effective lists of the domains whose keychains join the user's search list, in order. */
constexpr SecPreferencesDomain kJoiningDomains[] = {kSecPreferencesDomainDynamic, kSecPreferencesDomainCommon};

bool Listed(const std::vector<std::string> &list, const std::string &path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

void AppendNew(std::vector<std::string> &to, const std::vector<std::string> &from) {
    for (const std::string &path : from)
        if (!Listed(to, path)) to.push_back(path);
}

}  // namespace

OSStatus KeptCurrentSearchList(SecPreferencesDomain domain, const std::vector<std::string> *&list) {
    const DomainPrefs *prefs = nullptr;
    const std::vector<std::string> *own = nullptr, *dynamic = nullptr, *common = nullptr;
    OSStatus status = KeptDomain(domain, prefs, own);
    if (status != errSecSuccess) return status;
    list = own;
    if (domain != kSecPreferencesDomainUser) return errSecSuccess;
    status = KeptDomain(kSecPreferencesDomainDynamic, prefs, dynamic);
    if (status == errSecSuccess) status = KeptDomain(kSecPreferencesDomainCommon, prefs, common);
    if (status != errSecSuccess || (dynamic->empty() && common->empty())) return status;
    /* the joined list, built again only when one of the three files was read again */
    struct Joined {
        bool                     kept = false;
        unsigned long            reads = 0;
        std::vector<std::string> list;
    };
    Joined &joined = Immortal<Joined>();
    if (!joined.kept || joined.reads != KeptReads()) {
        joined.kept = false;
        joined.list.clear();
        AppendNew(joined.list, *dynamic);
        AppendNew(joined.list, *own);
        AppendNew(joined.list, *common);
        joined.reads = KeptReads();
        joined.kept = true;
    }
    list = &joined.list;
    return errSecSuccess;
}

OSStatus CurrentSearchList(SecPreferencesDomain domain, std::vector<std::string> &out) {
    const std::vector<std::string> *list = nullptr;
    OSStatus status = KeptCurrentSearchList(domain, list);
    if (status == errSecSuccess) out = *list;
    else out.clear();
    return status;
}

OSStatus OwnPartOfSearchList(SecPreferencesDomain domain, std::vector<std::string> &list) {
    if (domain != kSecPreferencesDomainUser) return errSecSuccess;
    std::vector<std::string> joining;
    for (SecPreferencesDomain other : kJoiningDomains) {
        DomainPrefs prefs;
        OSStatus status = LoadDomain(other, prefs);
        if (status != errSecSuccess) return status;
        AppendNew(joining, EffectiveSearchList(prefs));
    }
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string &path) { return Listed(joining, path); }),
               list.end());
    return errSecSuccess;
}

}  // namespace kcstore
