/*
** keychain_prefs.cpp: reading and writing the domain preference files. Each line is
** "default <path>" or "search <path>", with "%" and line breaks in paths escaped as %25
** and %0A; a "searchlist" line records that the list was set (it may be empty).
*/
#include "keychain_prefs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kcstore {
namespace {

const char *const kDomainNames[] = {"user", "system", "common", "dynamic"};

std::string PrefsFolder(SecPreferencesDomain domain) {
    const char *dir = std::getenv("KC_SECURITY_PREFERENCES_DIR");
    if (domain != kSecPreferencesDomainUser && dir != nullptr && dir[0] != '\0') return dir;
    return HomeFolder() + "/Library/Preferences/keychain-domains";
}

std::string PrefsFile(SecPreferencesDomain domain) {
    return PrefsFolder(domain) + "/" + kDomainNames[domain] + ".prefs";
}

std::string Escape(const std::string &path) {
    std::string out;
    for (char c : path) out += c == '%' ? "%25" : c == '\n' ? "%0A" : std::string(1, c);
    return out;
}

std::string Unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text.compare(i, 3, "%25") == 0) out += '%', i += 2;
        else if (text.compare(i, 3, "%0A") == 0) out += '\n', i += 2;
        else out += text[i];
    }
    return out;
}

void MakeFolders(const std::string &folder) {
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        mkdir(folder.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) break;
    }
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

OSStatus LoadDomain(SecPreferencesDomain domain, DomainPrefs &out) {
    if (!ValidDomain(domain)) return errSecInvalidPrefsDomain;
    out = DomainPrefs();
    const std::string file = PrefsFile(domain);
    errno = 0;
    std::ifstream in(file);
    /* only a file that is not there is a domain without settings; one that cannot be opened
    ** (no memory, no permission) is not an empty search list */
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

OSStatus SaveDomain(SecPreferencesDomain domain, const DomainPrefs &prefs) {
    if (!ValidDomain(domain)) return errSecInvalidPrefsDomain;
    MakeFolders(PrefsFolder(domain));
    std::string file = PrefsFile(domain), temp = file + ".new-" + std::to_string(getpid());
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

OSStatus CurrentSearchList(SecPreferencesDomain domain, std::vector<std::string> &out) {
    out.clear();
    DomainPrefs own, dynamic, common;
    OSStatus status = LoadDomain(domain, own);
    if (status != errSecSuccess || domain != kSecPreferencesDomainUser) {
        if (status == errSecSuccess) out = EffectiveSearchList(own);
        return status;
    }
    status = LoadDomain(kSecPreferencesDomainDynamic, dynamic);
    if (status == errSecSuccess) status = LoadDomain(kSecPreferencesDomainCommon, common);
    if (status != errSecSuccess) return status;
    AppendNew(out, EffectiveSearchList(dynamic));
    AppendNew(out, EffectiveSearchList(own));
    AppendNew(out, EffectiveSearchList(common));
    return errSecSuccess;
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
