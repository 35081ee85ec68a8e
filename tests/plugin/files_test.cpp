// FolderItems into file URLs and POSIX paths and back, through the static build against the
// stand-in host: items that exist, items that do not exist yet, items whose folder is missing,
// a volume's root folder, long and composed names, and the scoped view rbPath.
#include <gtest/gtest.h>

#include <CoreFoundation/CFTestControl.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "bridge/files.h"
#include "frame/host_objects.h"
#include "fresh_process.h"
#include "handles.h"
#include "host/FolderItem.h"
#include "support/StaticPluginFixture.h"

namespace {

using plugin_test::Host;
using plugin_test::Real;

// Sends paths through the conversions in both directions and compares the outcome as plain text.
// TextOf and PathOf take over the object they are given, so a conversion can be called directly in
// their argument without a leak. FolderItems made by item() stay owned by the fixture until
// releaseValues, whereas a URL from fileURL belongs to the test that asked for it. The tests that
// withhold a host entry do so with restart, and only in a child process.
std::string Utf8Of(CFStringRef s) {
  // CFStringGetLength counts UTF-16 units, and none of them needs more than three bytes in UTF-8.
  // Four per unit plus one for the terminator is therefore enough: a 4-unit name gets 17 bytes.
  std::vector<char> buffer(static_cast<std::size_t>(CFStringGetLength(s)) * 4 + 1);
  CFStringGetCString(s, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8);
  return buffer.data();
}

// The absolute text of a URL the plug-in made (released here), or "<null>".
std::string TextOf(CFURLRef url) {
  if (url == nullptr) return "<null>";
  // CFURLGetString lends a string that belongs to the URL, so the text is copied out before the
  // URL is released.
  std::string text = Utf8Of(CFURLGetString(url));
  CFRelease(url);
  return text;
}

// The path of a FolderItem the plug-in made (taken over here), or "<nil>".
std::string PathOf(REALfolderItem item) {
  if (item == nullptr) return "<nil>";
  // Adopt takes over the reference that came with the item instead of adding one; owner gives it
  // up on return, once the path has been copied into the result.
  host::ObjectRef owner(Host(item), host::Ownership::Adopt);
  return host::folderItemPath(owner.get());
}

const std::string kComposed = "caf\xC3\xA9";      // é as one character
const std::string kDecomposed = "cafe\xCC\x81";   // e followed by the combining acute accent

class FilesTest : public kc_test::StaticPluginTest {
 protected:
  std::string inHome(const std::string &name) const { return home() + "/" + name; }
  std::string file(const std::string &name) const {
    // The temporary stream closes at the end of this statement, so the file is on disk before its
    // path is returned.
    std::ofstream(inHome(name)) << "x";
    return inHome(name);
  }
  REALfolderItem item(const std::string &path) {
    // The vector holds the reference and the caller gets a borrowed handle, which stays usable
    // until releaseValues clears the list.
    items_.push_back(host::newFolderItem(path));
    return static_cast<REALfolderItem>(Real(items_.back().get()));
  }
  CFURLRef fileURL(const std::string &path) {
    CFStringRef text = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    // The last argument says that the path is not a folder, so no slash is appended. The disk is
    // not consulted, which lets tests name items that do not exist.
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, text, kCFURLPOSIXPathStyle, false);
    CFRelease(text);
    return url;
  }
  void releaseValues() override { items_.clear(); }

 private:
  std::vector<host::ObjectRef> items_;
};

TEST_F(FilesTest, FolderItemsBecomeFileURLs) {
  struct Case {
    std::string path;
    std::string url;
  };
  // An existing folder gets a closing slash, a space becomes %20, and the composed é is split
  // first, so its URL has a plain e followed by %CC%81 rather than %C3%A9. An item may be missing,
  // but not the folder it would be in.
  const Case cases[] = {
      {file("present.txt"), "file://" + inHome("present.txt")},
      {home(), "file://" + home() + "/"},
      {inHome("later.txt"), "file://" + inHome("later.txt")},
      {inHome("a b"), "file://" + inHome("a%20b")},
      {inHome(kComposed), "file://" + inHome("cafe%CC%81")},
      {inHome("missing/later.txt"), "<null>"},
  };
  for (const Case &c : cases) EXPECT_EQ(TextOf(MakeCFURLfromFolderItem(item(c.path))), c.url) << c.path;
  EXPECT_EQ(MakeCFURLfromFolderItem(nullptr), nullptr);
}

TEST_F(FilesTest, WithoutReferencesOnlyTheOldStyleRouteIsLeftAndItNeedsAnExistingItem) {
  // In the parent process the test ends here with the child's result; the restart below happens
  // only in the child.
  if (plugin_test::RanAloneInChild()) return;
  restart({std::nullopt, {"REALFSRefFromFolderItem"}});
  EXPECT_EQ(TextOf(MakeCFURLfromFolderItem(item(file("present.txt")))), "file://" + inHome("present.txt"));
  // The same kind of item gets a URL in the test above, where the reference entry is available.
  EXPECT_EQ(TextOf(MakeCFURLfromFolderItem(item(inHome("later.txt")))), "<null>");
}

TEST_F(FilesTest, ReferencesBecomeFolderItemsAndARootOnlyThroughItsSpecification) {
  std::string present = file("present.txt");
  for (const std::string &path : {present, home(), std::string("/")}) {
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr);
    EXPECT_EQ(PathOf(REALFolderItemFromFSRef(ref)), path);
  }
  FSRef gone;
  // FSPathMakeRef needs an item that exists, so the reference is made first and the file removed
  // afterwards.
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(present.c_str()), &gone, nullptr), noErr);
  ASSERT_EQ(unlink(present.c_str()), 0);
  EXPECT_EQ(PathOf(REALFolderItemFromFSRef(gone)), "<nil>");
}

TEST_F(FilesTest, WithoutSpecificationsARootHasNoFolderItemButOtherItemsDo) {
  if (plugin_test::RanAloneInChild()) return;
  restart({std::nullopt, {"FolderItemFromFSSpec"}});
  FSRef root, folder;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>("/"), &root, nullptr), noErr);
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(home().c_str()), &folder, nullptr), noErr);
  // The root depends on the withheld entry, while the home folder below still converts through its
  // reference.
  EXPECT_EQ(PathOf(REALFolderItemFromFSRef(root)), "<nil>");
  EXPECT_EQ(PathOf(REALFolderItemFromFSRef(folder)), home());
}

TEST_F(FilesTest, FileURLsBecomeFolderItemsAlsoForItemsThatDoNotExistYet) {
  std::string longName(300, 'n');
  struct Case {
    CFURLRef url;
    std::string path;
  };
  CFStringRef web = CFStringCreateWithCString(nullptr, "https://example.com/a", kCFStringEncodingUTF8);
  // Names come back decomposed, and the 300-character name is cut to 255. A missing parent folder
  // or a URL that is not a file URL gives nil.
  const Case cases[] = {
      {fileURL(file("present.txt")), inHome("present.txt")},
      {fileURL(inHome("later.txt")), inHome("later.txt")},
      {fileURL(inHome(kComposed)), inHome(kDecomposed)},
      {fileURL(inHome(longName)), inHome(std::string(255, 'n'))},
      {fileURL(inHome("missing/later.txt")), "<nil>"},
      {CFURLCreateWithString(nullptr, web, nullptr), "<nil>"},
  };
  CFRelease(web);
  for (const Case &c : cases) {
    // CFRelease crashes on null, so a URL that could not be made has to end the test here.
    ASSERT_NE(c.url, nullptr);
    EXPECT_EQ(PathOf(CFURL2RBFile(c.url)), c.path);
    // The conversion only borrows the URL; the test still owns it and releases it.
    CFRelease(c.url);
  }
  EXPECT_EQ(CFURL2RBFile(nullptr), nullptr);
}

TEST_F(FilesTest, PathsAreDecomposedUTF8) {
  CFStringRef path = CopyNormalizedPath(item(inHome(kComposed)));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(Utf8Of(path), inHome(kDecomposed));
  CFRelease(path);
  char *unix = UnixFilePath(item(inHome(kComposed)));
  ASSERT_NE(unix, nullptr);
  EXPECT_EQ(std::string(unix), inHome(kDecomposed));
  // The path is a buffer handed to the caller, who gives it back through FreeMemoryNow.
  FreeMemoryNow(unix);
  EXPECT_EQ(UnixFilePath(item(inHome("missing/x"))), nullptr);
  EXPECT_EQ(CopyNormalizedPath(nullptr), nullptr);
  EXPECT_EQ(UnixFilePath(nullptr), nullptr);
}

TEST_F(FilesTest, TheViewConvertsOnceAndKeepsItsItemAlive) {
  rbPath none(nullptr);
  EXPECT_EQ(none.GetUnixPath(), nullptr);

  host::ObjectRef owned = host::newFolderItem(inHome("later.txt"));
  rbPath view(static_cast<REALfolderItem>(Real(owned.get())));
  // One reference is held by owned and one by the view, so the item would outlive the release of
  // either.
  EXPECT_EQ(host::referenceCount(owned.get()), 2);
  const char *first = view.GetUnixPath();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first), inHome("later.txt"));
  CFTestFailNextAllocations(1000);  // a second conversion could make nothing
  // Two char pointers are compared by address here, not by text, so the view must return the very
  // same buffer.
  EXPECT_EQ(view.GetUnixPath(), first);
  // The failures are set for the whole process and would otherwise hit whatever allocates next.
  CFTestResetFailures();
}

TEST_F(FilesTest, AFailedConversionIsTriedAgain) {
  rbPath view(item(inHome("later.txt")));
  CFTestFailNextAllocations(1000);
  EXPECT_EQ(view.GetUnixPath(), nullptr);
  CFTestResetFailures();
  // A null result must not be remembered as the answer. The check also stops the test before a
  // std::string is built from null.
  ASSERT_NE(view.GetUnixPath(), nullptr);
  EXPECT_EQ(std::string(view.GetUnixPath()), inHome("later.txt"));
}

}  // namespace
