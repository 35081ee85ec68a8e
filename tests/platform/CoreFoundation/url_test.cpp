/*
** url_test.cpp: URLs: validity, resolution against a base, parts, file-system paths with
** their percent-encoding, and the path-component copies.
*/
#include "cf_test_support.h"

#include <unistd.h>

namespace {

using URLs = CFTest;

// The caller owns the result and must release it. The temporary string is released on return, so
// the URL has to keep its own hold on the text. Null comes back when the text is not a valid URL.
CFURLRef NewURL(const char *text, CFURLRef base = nullptr) {
    CFOwned<CFStringRef> s(NewString(text));
    return CFURLCreateWithString(nullptr, s, base);
}

CFURLRef NewFileURL(const char *path, bool isDirectory) {
    CFOwned<CFStringRef> s(NewString(path));
    return CFURLCreateWithFileSystemPath(nullptr, s, kCFURLPOSIXPathStyle, isDirectory);
}

std::string AbsoluteText(CFURLRef url) {
    CFOwned<CFURLRef> absolute(CFURLCopyAbsoluteURL(url));
    return Utf8(CFURLGetString(absolute));
}

TEST_F(URLs, RelativeReferencesResolveAgainstTheBase) {
    // The last segment "d;p" and the query give way when a relative path is merged, which leaves
    // /b/c/ as the folder to start from.
    CFOwned<CFURLRef> base(NewURL("http://a/b/c/d;p?q"));
    struct Row { const char *relative, *absolute; };
    // A reference with its own scheme, as in "g:h", ignores the base. "../g" turns /b/c/../g into
    // /b/g. "../../../g" climbs three levels where /b/c/ has two, and the surplus step is dropped
    // at the root. The empty reference keeps the base's path and query, while "?y" replaces just
    // the query.
    const Row rows[] = {
        {"g:h",      "g:h"},
        {"g",        "http://a/b/c/g"},
        {"./g",      "http://a/b/c/g"},
        {"g/",       "http://a/b/c/g/"},
        {"/g",       "http://a/g"},
        {"//g",      "http://g"},
        {"?y",       "http://a/b/c/d;p?y"},
        {"g?y",      "http://a/b/c/g?y"},
        {"#s",       "http://a/b/c/d;p?q#s"},
        {"g#s",      "http://a/b/c/g#s"},
        {"",         "http://a/b/c/d;p?q"},
        {".",        "http://a/b/c/"},
        {"..",       "http://a/b/"},
        {"../g",     "http://a/b/g"},
        {"../..",    "http://a/"},
        {"../../../g", "http://a/g"},
        {"/./g",     "http://a/g"},
        {"g/../h",   "http://a/b/c/h"},
    };
    for (const Row &row : rows) {
        CFOwned<CFURLRef> url(NewURL(row.relative, base));
        ASSERT_TRUE(url) << row.relative;
        // Giving a base does not rewrite the text; resolution happens when the absolute URL is
        // asked for.
        EXPECT_EQ(Utf8(CFURLGetString(url)), row.relative);
        EXPECT_EQ(AbsoluteText(url), row.absolute) << row.relative;
    }
}

TEST_F(URLs, AbsoluteTextIgnoresTheBaseAndAbsoluteURLsCopyThemselves) {
    CFOwned<CFURLRef> base(NewURL("http://a/b/"));
    CFOwned<CFURLRef> relative(NewURL("c", base)), absolute(NewURL("ftp://x/y", base));
    EXPECT_EQ(CFURLGetBaseURL(relative), base.get());
    EXPECT_EQ(CFURLGetBaseURL(absolute), nullptr);
    // An already absolute URL comes back as the same object with one more retain, which is why
    // both holders can release it.
    CFOwned<CFURLRef> copy(CFURLCopyAbsoluteURL(absolute));
    EXPECT_EQ(copy.get(), absolute.get());
    CFOwned<CFURLRef> resolved(CFURLCopyAbsoluteURL(relative));
    EXPECT_EQ(CFURLGetBaseURL(resolved), nullptr);
    CFOwned<CFURLRef> again(NewURL("c", base));
    EXPECT_TRUE(CFEqual(relative, again));
    EXPECT_FALSE(CFEqual(relative, resolved));
    EXPECT_EQ(Describe(relative), "c -- http://a/b/");
}

TEST_F(URLs, InvalidTextGivesNull) {
    // The rows break the syntax in different ways: a space in the host, an escape without hex
    // digits, an escape cut short, raw non-ASCII bytes, a second "#", angle brackets and a
    // backslash. Such text is refused and not repaired by encoding it.
    const char *rows[] = {"http://a b/", "http://a/%zz", "http://a/%4", "caf\xC3\xA9", "a#b#c", "http://a/<x>", "back\\slash"};
    for (const char *row : rows) EXPECT_EQ(NewURL(row), nullptr) << row;
    EXPECT_EQ(CFURLCreateWithString(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(URLs, PartsOfAURL) {
    // One URL carries every part at once, so a wrong boundary between two neighbours, such as
    // password and host, shows up in the copies below.
    CFOwned<CFURLRef> url(NewURL("https://user:pw@Example.com:8443/dir/file.tar.gz?x=1#frag"));
    ASSERT_TRUE(url);
    CFOwned<CFStringRef> scheme(CFURLCopyScheme(url)), host(CFURLCopyHostName(url)), path(CFURLCopyPath(url));
    CFOwned<CFStringRef> user(CFURLCopyUserName(url)), password(CFURLCopyPassword(url)), net(CFURLCopyNetLocation(url));
    // The null second argument asks for the text with its percent escapes left in place.
    CFOwned<CFStringRef> query(CFURLCopyQueryString(url, nullptr)), fragment(CFURLCopyFragment(url, nullptr));
    CFOwned<CFStringRef> last(CFURLCopyLastPathComponent(url)), extension(CFURLCopyPathExtension(url));
    EXPECT_EQ(Utf8(scheme), "https");
    // The host keeps its capital letter; taking the URL apart does not normalise case.
    EXPECT_EQ(Utf8(host), "Example.com");
    EXPECT_EQ(CFURLGetPortNumber(url), 8443);
    EXPECT_EQ(Utf8(user), "user");
    EXPECT_EQ(Utf8(password), "pw");
    EXPECT_EQ(Utf8(net), "user:pw@Example.com:8443");
    EXPECT_EQ(Utf8(path), "/dir/file.tar.gz");
    EXPECT_EQ(Utf8(query), "x=1");
    EXPECT_EQ(Utf8(fragment), "frag");
    // The last component comes from the path alone, so the query and fragment are not part of it.
    // The extension starts after the last dot, giving "gz" and not "tar.gz".
    EXPECT_EQ(Utf8(last), "file.tar.gz");
    EXPECT_EQ(Utf8(extension), "gz");
    EXPECT_FALSE(CFURLHasDirectoryPath(url));
    EXPECT_TRUE(CFURLCanBeDecomposed(url));
    // No slash follows the scheme here, so the rest is opaque and cannot be split. The missing
    // port is reported as -1 and the missing host as null.
    CFOwned<CFURLRef> mail(NewURL("mailto:someone@example.com"));
    EXPECT_FALSE(CFURLCanBeDecomposed(mail));
    EXPECT_EQ(CFURLGetPortNumber(mail), -1);
    EXPECT_EQ(CFURLCopyHostName(mail), nullptr);
}

TEST_F(URLs, FilePathsBecomeEncodedFileURLsAndComeBack) {
    struct Row { const char *path; bool isDirectory; const char *text; const char *back; };
    // "%", "#", "?" and the space must be escaped, or the path would read as an escape, a fragment
    // or a query: "c%d#e?f" becomes "c%25d%23e%3Ff". Non-ASCII letters are escaped byte by byte in
    // UTF-8, so "\xC3\xAB" becomes %C3%AB. The punctuation in the last row is legal in a path and
    // stays. The path that comes back has no trailing slash except for the root.
    const Row rows[] = {
        {"/tmp/file",                 false, "file:///tmp/file",                      "/tmp/file"},
        {"/tmp/dir",                  true,  "file:///tmp/dir/",                      "/tmp/dir"},
        {"/tmp/dir/",                 false, "file:///tmp/dir",                       "/tmp/dir"},
        {"/",                         true,  "file:///",                              "/"},
        {"/a b/c%d#e?f",              false, "file:///a%20b/c%25d%23e%3Ff",           "/a b/c%d#e?f"},
        {"/Users/zo\xC3\xAB/x.keychain", false, "file:///Users/zo%C3%AB/x.keychain", "/Users/zo\xC3\xAB/x.keychain"},
        {"/ok/-._~!$&'()*+,;=:@",     false, "file:///ok/-._~!$&'()*+,;=:@",          "/ok/-._~!$&'()*+,;=:@"},
    };
    for (const Row &row : rows) {
        CFOwned<CFURLRef> url(NewFileURL(row.path, row.isDirectory));
        ASSERT_TRUE(url) << row.path;
        EXPECT_EQ(Utf8(CFURLGetString(url)), row.text);
        // A directory URL is recognised by the slash that ends its path, and the root's path is
        // that slash.
        EXPECT_EQ((bool)CFURLHasDirectoryPath(url), row.isDirectory || std::string(row.path) == "/") << row.path;
        CFOwned<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
        EXPECT_EQ(Utf8(path), row.back);
        UInt8 buffer[256];
        ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer));
        EXPECT_STREQ((const char *)buffer, row.back);
    }
}

TEST_F(URLs, FileSystemRepresentationNeedsRoomForItsZero) {
    // 7 is the byte count without a terminator: five ASCII characters and two bytes for the
    // accented letter. Writing it back takes 7 + 1 = 8 bytes, so a buffer of 8 succeeds and one of
    // 7 is refused, not cut short.
    CFOwned<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(nullptr, (const UInt8 *)"/ab/c\xC3\xA9", 7, false));
    ASSERT_TRUE(url);
    UInt8 buffer[8];
    EXPECT_TRUE(CFURLGetFileSystemRepresentation(url, true, buffer, 8));
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, buffer, 7));
    // The byte 0xFF cannot occur in UTF-8, so no URL is made from this path.
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, (const UInt8 *)"/\xFF", 2, false), nullptr);
}

TEST_F(URLs, RelativePathsAreRelativeToTheWorkingDirectory) {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    CFOwned<CFURLRef> url(NewFileURL("sub/x:y", false));
    ASSERT_TRUE(url);
    // The colon is escaped here although the absolute paths above keep it. In the first segment of
    // a relative reference a colon would read as the end of a scheme.
    EXPECT_EQ(Utf8(CFURLGetString(url)), "sub/x%3Ay");
    ASSERT_NE(CFURLGetBaseURL(url), nullptr);
    // This call returns the URL's own path without the base; the representation call below joins
    // the two when its second argument is true.
    CFOwned<CFStringRef> relative(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
    EXPECT_EQ(Utf8(relative), "sub/x:y");
    UInt8 buffer[2048];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer));
    // A working directory of "/" already ends in a slash, so adding another would make the
    // expected text "//sub/x:y".
    std::string expected = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "sub/x:y";
    EXPECT_EQ((const char *)buffer, expected);
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, false, buffer, sizeof buffer));
    EXPECT_STREQ((const char *)buffer, "sub/x:y");
}

TEST_F(URLs, PathCallsRefuseOtherSchemes) {
    // An http URL has a path too, but it names nothing in the file system, so both calls refuse
    // it. For file URLs the host "localhost" is accepted and dropped.
    CFOwned<CFURLRef> http(NewURL("http://host/a/b"));
    UInt8 buffer[64];
    EXPECT_EQ(CFURLCopyFileSystemPath(http, kCFURLPOSIXPathStyle), nullptr);
    EXPECT_FALSE(CFURLGetFileSystemRepresentation(http, true, buffer, sizeof buffer));
    CFOwned<CFURLRef> file(NewURL("file://localhost/a/b"));
    CFOwned<CFStringRef> path(CFURLCopyFileSystemPath(file, kCFURLPOSIXPathStyle));
    EXPECT_EQ(Utf8(path), "/a/b");
}

TEST_F(URLs, PathComponentCopies) {
    struct Row { const char *url; const char *deleted; const char *last; };
    // A trailing slash does not count as an empty component: /a/b/ has the last part "b" and the
    // parent /a/. The root has nothing to delete, so "../" is added and its last part is "/". The
    // last part comes back decoded, and the parent loses the query.
    const Row rows[] = {
        {"file:///a/b/c",        "file:///a/b/",   "c"},
        {"file:///a/b/",         "file:///a/",     "b"},
        {"file:///a",            "file:///",       "a"},
        {"file:///",             "file:///../",    "/"},
        {"file:///a/zo%C3%AB",   "file:///a/",     "zo\xC3\xAB"},
        {"http://h/x/y?q=1",     "http://h/x/",    "y"},
    };
    for (const Row &row : rows) {
        CFOwned<CFURLRef> url(NewURL(row.url));
        ASSERT_TRUE(url) << row.url;
        CFOwned<CFURLRef> parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, url));
        CFOwned<CFStringRef> last(CFURLCopyLastPathComponent(url));
        EXPECT_EQ(Utf8(CFURLGetString(parent)), row.deleted) << row.url;
        EXPECT_EQ(Utf8(last), row.last) << row.url;
    }
}

TEST_F(URLs, AppendingComponentsAndExtensions) {
    // The two URLs differ in their trailing slash, yet appending puts exactly one slash before the
    // new part. Resolving "sub" as a relative reference against the second would have replaced
    // "me".
    CFOwned<CFURLRef> dir(NewFileURL("/Users/me", true)), file(NewFileURL("/Users/me", false));
    // The name is plain text, not URL text; appending it does the percent-encoding.
    CFOwned<CFStringRef> name(NewString("new file\xC3\xA9.keychain"));
    CFOwned<CFURLRef> a(CFURLCreateCopyAppendingPathComponent(nullptr, dir, name, false));
    CFOwned<CFURLRef> b(CFURLCreateCopyAppendingPathComponent(nullptr, file, CFSTR("sub"), true));
    EXPECT_EQ(Utf8(CFURLGetString(a)), "file:///Users/me/new%20file%C3%A9.keychain");
    EXPECT_EQ(Utf8(CFURLGetString(b)), "file:///Users/me/sub/");
    CFOwned<CFStringRef> extension(CFURLCopyPathExtension(a));
    EXPECT_EQ(Utf8(extension), "keychain");
    // The dot goes together with the extension, and appending puts a new one in, so the two steps
    // turn ".keychain" into ".db".
    CFOwned<CFURLRef> stripped(CFURLCreateCopyDeletingPathExtension(nullptr, a));
    EXPECT_EQ(Utf8(CFURLGetString(stripped)), "file:///Users/me/new%20file%C3%A9");
    CFOwned<CFURLRef> added(CFURLCreateCopyAppendingPathExtension(nullptr, stripped, CFSTR("db")));
    EXPECT_EQ(Utf8(CFURLGetString(added)), "file:///Users/me/new%20file%C3%A9.db");
    // A dot that starts the name does not begin an extension.
    CFOwned<CFURLRef> hidden(NewFileURL("/x/.profile", false));
    EXPECT_EQ(CFURLCopyPathExtension(hidden), nullptr);
}

TEST_F(URLs, PercentEscapesBothWays) {
    struct Row { const char *text; const char *leave; const char *decoded; };
    // An escape stays when the character it stands for is in the second column, so "%2F" survives
    // "/" while "%20" next to it is decoded. A null there keeps every escape. Multi-byte
    // characters are decoded as a whole: %C3%A9 gives one letter.
    const Row rows[] = {
        {"a%20b%C3%A9",   "",    "a b\xC3\xA9"},
        {"a%2Fb%20c",     "/",   "a%2Fb c"},
        {"100%25",        "",    "100%"},
        {"kept%20",       nullptr, "kept%20"},
    };
    for (const Row &row : rows) {
        CFOwned<CFStringRef> text(NewString(row.text));
        CFOwned<CFStringRef> leave(row.leave ? NewString(row.leave) : nullptr);
        CFOwned<CFStringRef> decoded(CFURLCreateStringByReplacingPercentEscapes(nullptr, text, leave));
        EXPECT_EQ(Utf8(decoded), row.decoded) << row.text;
    }
    EXPECT_EQ(CFURLCreateStringByReplacingPercentEscapes(nullptr, CFSTR("%zz"), CFSTR("")), nullptr);
    EXPECT_EQ(CFURLCreateStringByReplacingPercentEscapes(nullptr, CFSTR("%FF"), CFSTR("")), nullptr) << "not UTF-8";
    CFOwned<CFStringRef> raw(NewString("a b\xC3\xA9/?"));
    // The fourth argument lists legal characters to escape anyway, which is why "?" becomes %3F
    // while "/" stays.
    CFOwned<CFStringRef> escaped(CFURLCreateStringByAddingPercentEscapes(nullptr, raw, nullptr, CFSTR("?"), kCFStringEncodingUTF8));
    EXPECT_EQ(Utf8(escaped), "a%20b%C3%A9/%3F");
}

}  // namespace
