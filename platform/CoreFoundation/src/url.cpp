/*
** url.cpp: CFURL. A URL keeps its own text and, for relative text, a base URL; its parts
** are found by the generic syntax of RFC 3986 and relative references are resolved by that
** RFC's algorithm. File URLs carry paths percent-encoded as UTF-8.
*/
#include "encoding.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace cf {
namespace {

/* The generic parts of a URL's text; absent parts are flagged, present ones may be empty. */
struct Parts {
    // The flags tell an absent part from an empty one: "a?" has a query of no characters while "a"
    // has none. compose and resolve go by the flags, so setting a string without its flag loses
    // the part when the text is rebuilt.
    bool        hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
    std::string scheme, authority, path, query, fragment;
};

bool isSchemeChar(char c, bool first) {
    return std::isalpha(static_cast<unsigned char>(c)) || (!first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
}

Parts parse(const std::string &text) {
    Parts p;
    // The search stops at the first of the four delimiters, so a colon after a slash, as in
    // "a/b:c", is not taken for the end of a scheme.
    size_t i = 0, colon = text.find_first_of(":/?#");
    if (colon != std::string::npos && colon > 0 && text[colon] == ':') {
        bool ok = true;
        for (size_t k = 0; k < colon; k++) ok = ok && isSchemeChar(text[k], k == 0);
        // If a character before the colon is not legal in a scheme, i stays at 0 and the whole
        // prefix, colon included, falls through to the path, as with "1a:b".
        if (ok) {
            p.hasScheme = true;
            p.scheme = text.substr(0, colon);
            i = colon + 1;
        }
    }
    if (text.compare(i, 2, "//") == 0) {
        size_t end = text.find_first_of("/?#", i + 2);
        if (end == std::string::npos) end = text.size();
        p.hasAuthority = true;
        p.authority = text.substr(i + 2, end - i - 2);
        i = end;
    }
    size_t end = text.find_first_of("?#", i);
    if (end == std::string::npos) end = text.size();
    p.path = text.substr(i, end - i);
    i = end;
    if (i < text.size() && text[i] == '?') {
        // The query runs to '#' and may itself contain '?', so a second '?' is ordinary query
        // text.
        end = text.find('#', i);
        if (end == std::string::npos) end = text.size();
        p.hasQuery = true;
        p.query = text.substr(i + 1, end - i - 1);
        i = end;
    }
    if (i < text.size() && text[i] == '#') {
        p.hasFragment = true;
        p.fragment = text.substr(i + 1);
    }
    return p;
}

// The inverse of parse: each delimiter is written back when its flag is set, so an empty query
// still yields its "?". Strings whose flag is false are ignored, which lets withPath drop the
// query and fragment by clearing flags alone.
std::string compose(const Parts &p) {
    std::string text;
    if (p.hasScheme) text += p.scheme + ":";
    if (p.hasAuthority) text += "//" + p.authority;
    text += p.path;
    if (p.hasQuery) text += "?" + p.query;
    if (p.hasFragment) text += "#" + p.fragment;
    return text;
}

/* RFC 3986, 5.2.4. */
std::string removeDotSegments(std::string in) {
    // Segments move from the front of in to the end of out, each with its leading slash. For
    // "/a/b/../c", out grows to "/a/b", then "/../c" cuts it back to "/a" and leaves "/c", giving
    // "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) in.erase(0, 3);
        else if (in.compare(0, 2, "./") == 0) in.erase(0, 2);
        else if (in.compare(0, 3, "/./") == 0) in.erase(0, 2);
        else if (in == "/.") in = "/";
        else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? "/" : in.substr(3);
            // Drops the last segment of out together with its slash. With nothing left to drop out
            // just becomes empty, so surplus ".." segments at the root vanish: "/../a" gives "/a".
            size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") in.clear();
        else {
            // The search starts past a leading slash so that the segment is taken with it.
            // Starting at 0 would find that same slash, move nothing and loop forever.
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            if (next == std::string::npos) next = in.size();
            out += in.substr(0, next);
            in.erase(0, next);
        }
    }
    return out;
}

/* RFC 3986, 5.2.2 (strict). */
Parts resolve(const Parts &r, const Parts &base) {
    Parts t;
    if (r.hasScheme) {
        t = r;
        t.path = removeDotSegments(r.path);
        return t;
    }
    t.hasScheme = base.hasScheme;
    t.scheme = base.scheme;
    if (r.hasAuthority) {
        t.hasAuthority = true;
        t.authority = r.authority;
        t.path = removeDotSegments(r.path);
        t.hasQuery = r.hasQuery;
        t.query = r.query;
    } else {
        t.hasAuthority = base.hasAuthority;
        t.authority = base.authority;
        if (r.path.empty()) {
            t.path = base.path;
            // A reference without a path keeps the base's path, and its query too unless it brings
            // its own. A bare "?" counts as its own and replaces the base's query with an empty
            // one.
            t.hasQuery = r.hasQuery || base.hasQuery;
            t.query = r.hasQuery ? r.query : base.query;
        } else {
            if (r.path[0] == '/') t.path = removeDotSegments(r.path);
            else {
                // The base's last segment is replaced, not extended, so "/a/b" with "c" gives
                // "/a/c" while "/a/b/" gives "/a/b/c". If the base path has no slash, rfind
                // returns npos, adding 1 wraps to 0, and nothing of the base path is kept. An
                // empty path after an authority needs the "/" put in, or "c" would run into the
                // host.
                std::string merged = base.hasAuthority && base.path.empty() ? "/" + r.path
                                                                            : base.path.substr(0, base.path.rfind('/') + 1) + r.path;
                t.path = removeDotSegments(merged);
            }
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        }
    }
    // The fragment comes from the reference in every case that reaches here; the base's fragment
    // is never inherited.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    return t;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Valid for characters that isHex accepts: '7' gives 7, and 'b' or 'B' gives 11.
int hexValue(char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10); }

/* Text a URL may hold: printable ASCII except the characters RFC 3986 never allows, '%'
** only as the start of an escape, '#' at most once. */
bool isValidURLText(const std::string &text) {
    bool sawFragment = false;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The range test must come before strchr, which also matches a string's terminating zero.
        // Bytes from 0x7F up are refused, so non-ASCII text has to be escaped before it gets here.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) return false;
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return false;
        if (c == '#') {
            if (sawFragment) return false;
            sawFragment = true;
        }
    }
    return true;
}

/* Characters a path keeps as they are (unreserved, sub-delimiters, ':', '@' and '/'). */
bool isPathChar(unsigned char c) {
    return std::isalnum(c) || std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}

// keep decides which bytes pass unchanged, and alsoEscape takes some of those back. The input is
// raw text, not text already escaped: with isPathChar a '%' becomes "%25", so encoding twice
// changes the meaning.
std::string percentEncode(const std::string &bytes, bool (*keep)(unsigned char), const char *alsoEscape = "") {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are read as unsigned so that the shift below gives an index from 0 to 15. A space,
    // 0x20, becomes "%20", and the byte 0xE9 becomes "%E9".
    for (unsigned char c : bytes) {
        // strchr finds the terminating zero of alsoEscape, so a zero byte is escaped even where
        // keep accepts it.
        if (keep(c) && std::strchr(alsoEscape, c) == nullptr) out += static_cast<char>(c);
        else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

/* Decodes every escape into bytes; false for a malformed escape. */
bool percentDecode(const std::string &text, std::string &bytes) {
    bytes.clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') { bytes += text[i]; continue; }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
        bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return true;
}

/* The decoded text of an escaped string as a new CFString, or NULL. */
CFStringRef decodedString(const std::string &text) {
    std::string bytes;
    if (!percentDecode(text, bytes)) return nullptr;
    return makeStringUTF8(bytes);
}

struct URLBody {
    CFStringRef string;   /* owned */
    CFURLRef    base;     /* owned, or NULL */
    Parts       parts;    /* of string */
};

// The references are released while the body is still intact; the explicit destructor call then
// frees the strings inside parts.
void finalizeURL(CFTypeRef cf) {
    URLBody *u = body<URLBody>(cf);
    CFRelease(u->string);
    if (u->base != nullptr) CFRelease(u->base);
    u->~URLBody();
}

Boolean urlEqual(CFTypeRef a, CFTypeRef b) {
    const URLBody *x = body<URLBody>(a), *y = body<URLBody>(b);
    if (!CFEqual(x->string, y->string)) return false;
    if (x->base == nullptr || y->base == nullptr) return x->base == y->base;
    return CFEqual(x->base, y->base);
}

// Leaving the base out keeps the hash consistent with urlEqual, since equal URLs have equal
// strings. The same text on different bases just shares a hash.
CFHashCode urlHash(CFTypeRef cf) { return CFHash(body<URLBody>(cf)->string); }

// Both branches return a reference the caller owns, which is why the stored string is retained.
CFStringRef urlDescription(CFTypeRef cf) {
    const URLBody *u = body<URLBody>(cf);
    if (u->base == nullptr) return static_cast<CFStringRef>(CFRetain(u->string));
    return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ -- %@"), u->string, u->base);
}

// The public calls use this to check their argument under their own name, and several ignore the
// result because they then go through absoluteParts, which reads the body directly.
URLBody *url(CFURLRef u, const char *call) { return checked<URLBody>(u, kTypeURL, call); }

/* A new URL of text (assumed valid) relative to base (retained when text has no scheme). */
CFURLRef makeURL(const std::string &text, CFURLRef base) {
    CFStringRef s = makeStringUTF8(text);
    if (s == nullptr) return nullptr;
    Parts parts = parse(text);
    // Text with its own scheme is absolute and drops the base, so CFURLGetBaseURL returns NULL for
    // it even if the caller passed one.
    if (parts.hasScheme) base = nullptr;
    CFTypeRef u = create<URLBody>(kTypeURL, URLBody{s, base, parts});
    if (u == nullptr) {
        CFRelease(s);
        return nullptr;
    }
    // The base is retained after creation has succeeded, so the failure path above has just the
    // string to release.
    if (base != nullptr) CFRetain(base);
    return static_cast<CFURLRef>(u);
}

/* The parts of the URL resolved against its base (and the base's base). */
Parts absoluteParts(CFURLRef u) {
    const URLBody *b = body<URLBody>(u);
    if (b->base == nullptr) {
        Parts p = b->parts;
        // Dot segments are removed when there is a scheme. A relative URL without a base keeps
        // them, since its leading ".." still has to apply to a base it may be joined to later.
        if (p.hasScheme) p.path = removeDotSegments(p.path);
        return p;
    }
    // Recursion resolves the innermost base first, so each level works against finished parts.
    return resolve(b->parts, absoluteParts(b->base));
}

// Only a is lowered, so b must be given in lower case. The length test comes first and keeps
// std::equal from reading past the end of b.
bool equalsIgnoringCase(const std::string &a, const char *b) {
    return a.size() == std::strlen(b) &&
           std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

/* True when u names a file: its scheme, or its base's, is "file", or it has none. */
bool isFileURL(CFURLRef u) {
    // The scheme is taken from the resolved parts, so a relative path on an "http" base is not a
    // file URL although its own text has no scheme.
    Parts p = absoluteParts(u);
    return !p.hasScheme || equalsIgnoringCase(p.scheme, "file");
}

/* The decoded POSIX path of a file URL's path text, without a trailing slash except "/". */
bool fileSystemPath(const std::string &pathText, std::string &path) {
    if (!percentDecode(pathText, path)) return false;
    bool ok = false;
    // The converted units are discarded; the call serves to reject paths whose decoded bytes are
    // not valid UTF-8.
    unitsOfUTF8(path, &ok);
    if (!ok) return false;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return true;
}

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr && buffer.size() < 1 << 20) buffer.resize(buffer.size() * 2);
    std::string cwd = buffer.data();
    // The trailing slash matters: resolve drops everything after the base's last slash, so "x" on
    // "/home/a" would become "/home/x" instead of "/home/a/x".
    return cwd.empty() || cwd.back() != '/' ? cwd + "/" : cwd;
}

/* The last path segment of a path text (trailing slash ignored), or "/" for the root. */
std::string lastSegment(const std::string &path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return p;
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

/* A new absolute URL like u (resolved) with its path replaced and no query or fragment. */
CFURLRef withPath(CFURLRef u, const std::string &path) {
    Parts p = absoluteParts(u);
    p.path = path;
    p.hasQuery = p.hasFragment = false;
    return makeURL(compose(p), nullptr);
}

bool isLegalURLChar(unsigned char c) { return std::isalnum(c) || std::strchr("-._~!$&'()*+,;=:@/?#[]%", c) != nullptr; }

}  // namespace

const CFRuntimeTypeInfo kURLTypeInfo = {0, "CFURL", finalizeURL, urlEqual, urlHash, urlDescription};

}  // namespace cf

using namespace cf;

CFTypeID CFURLGetTypeID(void) { return kTypeURL; }

/* ---- Creating. */

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
    if (URLString == nullptr) return nullptr;
    std::string text = utf8Of(URLString);
    if (!isValidURLText(text)) return nullptr;
    // Called for its check alone, so a bad base is caught under this function's name before
    // makeURL stores it.
    if (baseURL != nullptr) url(baseURL, "CFURLCreateWithString");
    return makeURL(text, baseURL);
}

CFURLRef CFURLCreateWithBytes(CFAllocatorRef alloc, const UInt8 *URLBytes, CFIndex length, CFStringEncoding encoding, CFURLRef baseURL) {
    Units units;
    if (!decodeBytes(URLBytes, length, encoding, units)) return nullptr;
    // Escapes what isValidURLText would refuse but keeps '%', so escapes already present survive:
    // "a b%20c" becomes "a%20b%20c". A malformed escape is kept too and makes
    // CFURLCreateWithString return NULL.
    std::string text = percentEncode(utf8OfUnits(units), [](unsigned char c) { return c > 0x20 && c < 0x7F && std::strchr("\"<>\\^`{|}", c) == nullptr; });
    CFStringRef s = makeStringUTF8(text);
    if (s == nullptr) return nullptr;
    CFURLRef u = CFURLCreateWithString(alloc, s, baseURL);
    CFRelease(s);
    return u;
}

CFURLRef CFURLCreateAbsoluteURLWithBytes(CFAllocatorRef alloc, const UInt8 *relativeURLBytes, CFIndex length, CFStringEncoding encoding,
                                         CFURLRef baseURL, Boolean) {
    CFURLRef relative = CFURLCreateWithBytes(alloc, relativeURLBytes, length, encoding, baseURL);
    if (relative == nullptr) return nullptr;
    CFURLRef absolute = CFURLCopyAbsoluteURL(relative);
    // The absolute URL holds its own reference, even when it is the same object, so the relative
    // one can be released here.
    CFRelease(relative);
    return absolute;
}

CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle, Boolean isDirectory,
                                                     CFURLRef baseURL) {
    if (filePath == nullptr || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
    std::string path = utf8Of(filePath);
    if (path.empty()) return nullptr;
    if (isDirectory && path.back() != '/') path += '/';
    while (!isDirectory && path.size() > 1 && path.back() == '/') path.pop_back();
    if (path[0] == '/') return makeURL("file://" + percentEncode(path, isPathChar), nullptr);
    CFURLRef base = baseURL;
    CFURLRef cwd = nullptr;
    if (base == nullptr) {
        std::string here = currentDirectory();
        cwd = makeURL("file://" + percentEncode(here, isPathChar), nullptr);
        if (cwd == nullptr) return nullptr;
        base = cwd;
    }
    // A colon in a relative path is escaped as well, because "a:b" would otherwise parse as scheme
    // "a". It becomes "a%3Ab", which decodes back to the same file name.
    CFURLRef u = makeURL(percentEncode(path, isPathChar, ":"), base);
    // makeURL has retained the directory URL by now, so this gives up only the local reference.
    if (cwd != nullptr) CFRelease(cwd);
    return u;
}

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath, CFURLPathStyle pathStyle, Boolean isDirectory) {
    return CFURLCreateWithFileSystemPathRelativeToBase(alloc, filePath, pathStyle, isDirectory, nullptr);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8 *buffer, CFIndex bufLen, Boolean isDirectory) {
    CFStringRef path = CFStringCreateWithBytes(alloc, buffer, bufLen, kCFStringEncodingUTF8, false);
    if (path == nullptr) return nullptr;
    CFURLRef u = CFURLCreateWithFileSystemPath(alloc, path, kCFURLPOSIXPathStyle, isDirectory);
    CFRelease(path);
    return u;
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
    const URLBody *u = url(relativeURL, "CFURLCopyAbsoluteURL");
    // A URL without a base is returned as the same object, retained, so dot segments in its text
    // stay as they are.
    if (u->base == nullptr) return static_cast<CFURLRef>(CFRetain(relativeURL));
    return makeURL(compose(absoluteParts(relativeURL)), nullptr);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef u) {
    url(u, "CFURLCreateCopyDeletingLastPathComponent");
    std::string path = absoluteParts(u).path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The root has no component to remove, so "/../" is written instead; withPath leaves it in the
    // text.
    if (path.empty() || path == "/") return withPath(u, "/../");
    size_t slash = path.rfind('/');
    // The slash before the removed component is kept, so the result is a directory: "/a/b" and
    // "/a/b/" both give "/a/". A lone relative "a" gives "./".
    return withPath(u, slash == std::string::npos ? "./" : path.substr(0, slash + 1));
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef u, CFStringRef pathComponent, Boolean isDirectory) {
    url(u, "CFURLCreateCopyAppendingPathComponent");
    if (pathComponent == nullptr) fatal("CFURLCreateCopyAppendingPathComponent", "called with a NULL path component");
    std::string path = absoluteParts(u).path;
    if (path.empty() || path.back() != '/') path += '/';
    // Slashes in the component are kept, so "x/y" adds two segments, while '?', '#' and '%' are
    // escaped and remain part of the name.
    path += percentEncode(utf8Of(pathComponent), isPathChar);
    if (isDirectory && path.back() != '/') path += '/';
    return withPath(u, path);
}

CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef, CFURLRef u) {
    url(u, "CFURLCreateCopyDeletingPathExtension");
    std::string path = absoluteParts(u).path;
    bool directory = path.size() > 1 && path.back() == '/';
    if (directory) path.pop_back();
    size_t slash = path.rfind('/'), dot = path.rfind('.');
    // The dot must lie in the last segment and not be its first character. In "/a.b/c" the last
    // dot precedes the slash, and in "/a/.rc" it follows the slash directly, so neither path
    // changes; "/a/b.txt" becomes "/a/b".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.erase(dot);
    return withPath(u, directory ? path + "/" : path);
}

CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef, CFURLRef u, CFStringRef extension) {
    url(u, "CFURLCreateCopyAppendingPathExtension");
    if (extension == nullptr) return nullptr;
    std::string path = absoluteParts(u).path;
    bool directory = path.size() > 1 && path.back() == '/';
    // The directory slash is set aside so that the extension joins the name, then put back:
    // "/a/b/" with "txt" gives "/a/b.txt/".
    if (directory) path.pop_back();
    path += "." + percentEncode(utf8Of(extension), isPathChar);
    return withPath(u, directory ? path + "/" : path);
}

/* ---- Reading. */

CFStringRef CFURLGetString(CFURLRef anURL) { return url(anURL, "CFURLGetString")->string; }

CFURLRef CFURLGetBaseURL(CFURLRef anURL) { return url(anURL, "CFURLGetBaseURL")->base; }

// Looks at the URL's own text, not its base. "mailto:x" cannot be decomposed, because after its
// scheme comes neither an authority nor a path starting with a slash.
Boolean CFURLCanBeDecomposed(CFURLRef anURL) {
    const Parts &p = url(anURL, "CFURLCanBeDecomposed")->parts;
    return !p.hasScheme || p.hasAuthority || (!p.path.empty() && p.path[0] == '/');
}

CFStringRef CFURLCopyScheme(CFURLRef anURL) {
    url(anURL, "CFURLCopyScheme");
    Parts p = absoluteParts(anURL);
    return p.hasScheme ? makeStringUTF8(p.scheme) : nullptr;
}

CFStringRef CFURLCopyNetLocation(CFURLRef anURL) {
    url(anURL, "CFURLCopyNetLocation");
    Parts p = absoluteParts(anURL);
    return p.hasAuthority ? makeStringUTF8(p.authority) : nullptr;
}

namespace {
/* The authority's pieces: user information, host and port text. */
void splitAuthority(const std::string &authority, std::string &userInfo, std::string &host, std::string &port, bool &hasUserInfo) {
    size_t at = authority.rfind('@');
    hasUserInfo = at != std::string::npos;
    userInfo = hasUserInfo ? authority.substr(0, at) : std::string();
    std::string rest = hasUserInfo ? authority.substr(at + 1) : authority;
    size_t close = rest.rfind(']'), colon = rest.rfind(':');
    // A colon inside brackets belongs to the address: in "[::1]" the last colon precedes the
    // bracket, so there is no port, while "[::1]:80" has port "80".
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    } else {
        host = rest;
        port.clear();
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
}
}  // namespace

CFStringRef CFURLCopyHostName(CFURLRef anURL) {
    url(anURL, "CFURLCopyHostName");
    Parts p = absoluteParts(anURL);
    std::string user, host, port;
    bool hasUser;
    splitAuthority(p.authority, user, host, port, hasUser);
    return p.hasAuthority && !host.empty() ? decodedString(host) : nullptr;
}

SInt32 CFURLGetPortNumber(CFURLRef anURL) {
    url(anURL, "CFURLGetPortNumber");
    Parts p = absoluteParts(anURL);
    std::string user, host, port;
    bool hasUser;
    splitAuthority(p.authority, user, host, port, hasUser);
    // At most nine digits are accepted, so the largest value, 999999999, fits an SInt32 and stol
    // cannot overflow. A missing, signed or non-numeric port gives -1; values above 65535 are
    // returned as they are.
    if (port.empty() || port.size() > 9 || !std::all_of(port.begin(), port.end(), ::isdigit)) return -1;
    return static_cast<SInt32>(std::stol(port));
}

CFStringRef CFURLCopyUserName(CFURLRef anURL) {
    url(anURL, "CFURLCopyUserName");
    std::string user, host, port;
    bool hasUser;
    splitAuthority(absoluteParts(anURL).authority, user, host, port, hasUser);
    // The name is cut at the first colon before decoding, so an escaped colon stays part of it.
    // Without a colon, find returns npos and the whole user information is the name.
    return hasUser ? decodedString(user.substr(0, user.find(':'))) : nullptr;
}

CFStringRef CFURLCopyPassword(CFURLRef anURL) {
    url(anURL, "CFURLCopyPassword");
    std::string user, host, port;
    bool hasUser;
    splitAuthority(absoluteParts(anURL).authority, user, host, port, hasUser);
    // The split is at the first colon, so for "u:a:b" the password is "a:b". "u:" gives an empty
    // password, whereas "u" gives NULL.
    size_t colon = user.find(':');
    return hasUser && colon != std::string::npos ? decodedString(user.substr(colon + 1)) : nullptr;
}

// Returns the path of the URL's own text, still escaped and not resolved;
// CFURLCopyLastPathComponent and the other component calls use the resolved path instead.
CFStringRef CFURLCopyPath(CFURLRef anURL) { return makeStringUTF8(url(anURL, "CFURLCopyPath")->parts.path); }

CFStringRef CFURLCopyStrictPath(CFURLRef anURL, Boolean *isAbsolute) {
    std::string path = url(anURL, "CFURLCopyStrictPath")->parts.path;
    bool absolute = !path.empty() && path[0] == '/';
    if (isAbsolute != nullptr) *isAbsolute = absolute;
    return makeStringUTF8(absolute ? path.substr(1) : path);
}

CFStringRef CFURLCopyQueryString(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
    const Parts &p = url(anURL, "CFURLCopyQueryString")->parts;
    if (!p.hasQuery) return nullptr;
    CFStringRef raw = makeStringUTF8(p.query);
    // Without a list of characters the query is returned still escaped, and ownership of raw
    // passes to the caller.
    if (raw == nullptr || charactersToLeaveEscaped == nullptr) return raw;
    CFStringRef decoded = CFURLCreateStringByReplacingPercentEscapes(nullptr, raw, charactersToLeaveEscaped);
    CFRelease(raw);
    return decoded;
}

CFStringRef CFURLCopyFragment(CFURLRef anURL, CFStringRef charactersToLeaveEscaped) {
    const Parts &p = url(anURL, "CFURLCopyFragment")->parts;
    if (!p.hasFragment) return nullptr;
    CFStringRef raw = makeStringUTF8(p.fragment);
    if (raw == nullptr || charactersToLeaveEscaped == nullptr) return raw;
    CFStringRef decoded = CFURLCreateStringByReplacingPercentEscapes(nullptr, raw, charactersToLeaveEscaped);
    CFRelease(raw);
    return decoded;
}

CFStringRef CFURLCopyResourceSpecifier(CFURLRef anURL) {
    const Parts &p = url(anURL, "CFURLCopyResourceSpecifier")->parts;
    if (!CFURLCanBeDecomposed(anURL)) {
        std::string text = utf8Of(CFURLGetString(anURL));
        // A URL that cannot be decomposed must have a scheme, so skipping its length plus the
        // colon stays within the text. "mailto:x?y" gives "x?y".
        return makeStringUTF8(text.substr(p.scheme.size() + 1));
    }
    std::string rest;
    if (p.hasQuery) rest += "?" + p.query;
    if (p.hasFragment) rest += "#" + p.fragment;
    return rest.empty() ? nullptr : makeStringUTF8(rest);
}

Boolean CFURLHasDirectoryPath(CFURLRef anURL) {
    url(anURL, "CFURLHasDirectoryPath");
    std::string path = absoluteParts(anURL).path;
    return !path.empty() && path.back() == '/';
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
    const URLBody *u = url(anURL, "CFURLCopyFileSystemPath");
    std::string path;
    // The scheme test considers the base, but the path returned is that of the URL's own text, so
    // a relative URL gives a relative path.
    if (pathStyle != kCFURLPOSIXPathStyle || !isFileURL(anURL) || !fileSystemPath(u->parts.path, path)) return nullptr;
    return makeStringUTF8(path);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef u, Boolean resolveAgainstBase, UInt8 *buffer, CFIndex maxBufLen) {
    const URLBody *b = url(u, "CFURLGetFileSystemRepresentation");
    std::string path;
    if (buffer == nullptr || !isFileURL(u)) return false;
    if (!fileSystemPath(resolveAgainstBase ? absoluteParts(u).path : b->parts.path, path)) return false;
    // The extra byte is the terminating zero: "/tmp" needs a buffer of at least 5. The buffer is
    // not touched on failure.
    if (static_cast<CFIndex>(path.size()) + 1 > maxBufLen) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef u) {
    url(u, "CFURLCopyLastPathComponent");
    // The segment is cut out before decoding, so an escaped slash, "%2F", stays inside the name
    // instead of splitting it.
    return decodedString(lastSegment(absoluteParts(u).path));
}

CFStringRef CFURLCopyPathExtension(CFURLRef u) {
    url(u, "CFURLCopyPathExtension");
    std::string last = lastSegment(absoluteParts(u).path);
    size_t dot = last.rfind('.');
    // A name that starts with its last dot, like ".rc", or ends with it, like "a.", has no
    // extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return nullptr;
    return decodedString(last.substr(dot + 1));
}

CFIndex CFURLGetBytes(CFURLRef u, UInt8 *buffer, CFIndex bufferLength) {
    std::string text = utf8Of(url(u, "CFURLGetBytes")->string);
    CFIndex n = static_cast<CFIndex>(text.size());
    // A NULL buffer asks for the size. No terminating zero is written or counted.
    if (buffer == nullptr) return n;
    if (bufferLength < n) return -1;
    std::memcpy(buffer, text.data(), text.size());
    return n;
}

/* ---- Percent escapes. */

CFStringRef CFURLCreateStringByReplacingPercentEscapesUsingEncoding(CFAllocatorRef, CFStringRef origString, CFStringRef charsToLeaveEscaped,
                                                                    CFStringEncoding encoding) {
    if (origString == nullptr) return nullptr;
    // NULL means that nothing is to be decoded, so the original is returned retained and its
    // escapes are not checked.
    if (charsToLeaveEscaped == nullptr) return static_cast<CFStringRef>(CFRetain(origString));
    const Units &keep = unitsOf(charsToLeaveEscaped);
    std::string text = utf8Of(origString), out;
    Units result;
    std::string pending;   /* decoded bytes not yet turned into characters */
    // Decoded bytes are gathered until something else follows, because one character may span
    // several escapes: "%C3%A9" is a single character in UTF-8 and neither byte is valid alone.
    auto flush = [&]() {
        bool ok = decodeBytes(reinterpret_cast<const UInt8 *>(pending.data()), static_cast<CFIndex>(pending.size()), encoding, result);
        pending.clear();
        return ok;
    };
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return nullptr;
            unsigned char c = static_cast<unsigned char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            if (c < 0x80 && std::find(keep.begin(), keep.end(), c) != keep.end()) {
                // Earlier bytes must be turned into characters first, or they would land after
                // this escape in the result.
                if (!flush()) return nullptr;
                // Copies the escape as written, so the case of its hex digits is preserved.
                for (int k = 0; k < 3; k++) result.push_back(static_cast<UniChar>(text[i + k]));
            } else {
                pending += static_cast<char>(c);
            }
            i += 2;
            continue;
        }
        if (!flush()) return nullptr;
        // Unescaped text is converted a whole run at a time so that a multi-byte UTF-8 character
        // is not split. The run ends with i on its last byte, and the loop's own increment then
        // moves to the next '%'.
        size_t start = i;
        while (i + 1 < text.size() && text[i + 1] != '%') i++;
        Units plain = unitsOfUTF8(text.substr(start, i - start + 1), nullptr);
        result.insert(result.end(), plain.begin(), plain.end());
    }
    if (!flush()) return nullptr;
    return makeString(std::move(result));
}

CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef allocator, CFStringRef originalString, CFStringRef charactersToLeaveEscaped) {
    return CFURLCreateStringByReplacingPercentEscapesUsingEncoding(allocator, originalString, charactersToLeaveEscaped, kCFStringEncodingUTF8);
}

CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef, CFStringRef originalString, CFStringRef charactersToLeaveUnescaped,
                                                    CFStringRef legalURLCharactersToBeEscaped, CFStringEncoding encoding) {
    if (originalString == nullptr) return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    Units leave = charactersToLeaveUnescaped ? unitsOf(charactersToLeaveUnescaped) : Units();
    Units escape = legalURLCharactersToBeEscaped ? unitsOf(legalURLCharactersToBeEscaped) : Units();
    const Units &u = unitsOf(originalString);
    std::string out;
    for (size_t i = 0; i < u.size(); i++) {
        UniChar c = u[i];
        // '%' and '#' count as legal, so existing escapes are not escaped again unless the caller
        // lists '%' among the characters to escape.
        bool legal = c < 0x80 && isLegalURLChar(static_cast<unsigned char>(c)) && std::find(escape.begin(), escape.end(), c) == escape.end();
        // The leave list is tested last and wins: a character in both lists stays unescaped.
        if (legal || std::find(leave.begin(), leave.end(), c) != leave.end()) {
            out += static_cast<char>(c);
            continue;
        }
        // A high surrogate is encoded together with the unit after it, since half a pair is not a
        // character in the target encoding.
        size_t take = (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size()) ? 2 : 1;
        UInt8 bytes[8];
        CFIndex used = 0;
        // A character that the encoding cannot represent fails the whole call; nothing is
        // substituted or skipped. U+00E9 in UTF-8 yields the bytes C3 A9 and is written as
        // "%C3%A9".
        if (encodeUnits(&u[i], static_cast<CFIndex>(take), encoding, 0, false, bytes, sizeof bytes, &used) != static_cast<CFIndex>(take))
            return nullptr;
        for (CFIndex k = 0; k < used; k++) {
            out += '%';
            out += kHex[bytes[k] >> 4];
            out += kHex[bytes[k] & 15];
        }
        i += take - 1;
    }
    return makeStringUTF8(out);
}
