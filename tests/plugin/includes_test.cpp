// The plug-in's sources build against the real frameworks as they stand on a Mac: every
// include names a framework's public umbrella header, a header of the C++ standard library
// or one of the plug-in's own headers, never a stand-in's private one or a Linux header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The names serve twice: as the subfolders of plugin whose files are read, and as the first path
// components a quoted include may have. A folder missing here has its files left unread, and
// quoted includes of its headers fail.
const char *const kPluginFolders[] = {"frame", "bridge", "keychain", "manager"};

// Names are matched whole, so another header of a listed framework, such as Security/SecItem.h, is
// refused when included directly.
const std::set<std::string> kFrameworkHeaders = {
  "Security/Security.h", "CoreFoundation/CoreFoundation.h", "CoreServices/CoreServices.h",
  "ApplicationServices/ApplicationServices.h", "CoreGraphics/CoreGraphics.h"};

// The headers of the C++17 standard library.
const std::set<std::string> kStandardHeaders = {
  "algorithm", "any", "array", "atomic", "bitset", "cassert", "cctype", "cerrno", "cfloat", "charconv",
  "chrono", "cinttypes", "climits", "clocale", "cmath", "complex", "condition_variable", "csetjmp",
  "csignal", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime", "cuchar", "cwchar",
  "cwctype", "deque", "exception", "execution", "filesystem", "forward_list", "fstream", "functional",
  "future", "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator", "limits",
  "list", "locale", "map", "memory", "memory_resource", "mutex", "new", "numeric", "optional", "ostream",
  "queue", "random", "ratio", "regex", "scoped_allocator", "set", "shared_mutex", "sstream", "stack",
  "stdexcept", "streambuf", "string", "string_view", "system_error", "thread", "tuple", "type_traits",
  "typeindex", "typeinfo", "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector"};

struct Include {
  std::string file;
  int line;
  bool angled;
  std::string name;
};

std::vector<Include> PluginIncludes() {
  // Group 1 is the opening delimiter, group 2 the name between the delimiters. The anchor lets
  // only blanks stand before the #, so a directive behind // is not counted.
  const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> includes;
  for (const char *folder : kPluginFolders) {
    // The iterator does not descend into subfolders, and it throws if a listed folder is gone, so
    // a renamed folder fails the test instead of being skipped.
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(KC_SOURCE_DIR) / "plugin" / folder)) {
      std::ifstream in(entry.path());
      std::string text;
      for (int line = 1; std::getline(in, text); ++line) {
        std::smatch match;
        if (std::regex_search(text, match, directive))
          includes.push_back({entry.path().string(), line, match[1] == "<", match[2]});
      }
    }
  }
  return includes;
}

TEST(PluginIncludes, NameOnlyFrameworkStandardOrOwnHeaders) {
  const std::vector<Include> includes = PluginIncludes();
  // With no includes found, the loop below would check nothing and the test would pass.
  ASSERT_FALSE(includes.empty());
  for (const Include &include : includes) {
    SCOPED_TRACE(include.file + ":" + std::to_string(include.line) + ": " + include.name);
    if (include.angled) {
      EXPECT_TRUE(kFrameworkHeaders.count(include.name) != 0 || kStandardHeaders.count(include.name) != 0);
      continue;
    }
    // "bridge/text.h" gives "bridge". Without a slash, find returns npos and substr keeps the
    // whole name, so a bare "text.h" matches no folder and is refused.
    const std::string folder = include.name.substr(0, include.name.find('/'));
    bool own = false;
    for (const char *f : kPluginFolders) own = own || folder == f;
    EXPECT_TRUE(own) << "a quoted include names a plug-in folder";
    EXPECT_TRUE(fs::exists(fs::path(KC_SOURCE_DIR) / include.name));
  }
}

}  // namespace
