// The File Manager entries of FolderItems: references of items and of their parent folder
// with the leaf name, old-style FSSpec records, and FolderItems made back from both, for
// items that exist, items that do not exist yet, items whose folder is missing, and the root.

#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host/FolderItem.h"
#include "host_entry.h"
#include "support/PluginFixture.h"

namespace {

using host_test::entry;

using RefFromItem = bool (*)(HostObject *, FSRef *, HFSUniStr255 *);
using SpecFromItem = bool (*)(FSSpec *, HostObject *);
using ItemFromParent = HostObject *(*)(const FSRef *, const HFSUniStr255 *);
using ItemFromSpec = HostObject *(*)(const FSSpec *);

std::string PathOf(const FSRef &ref) {
  UInt8 path[4096];
  return FSRefMakePath(&ref, path, sizeof path) == noErr ? reinterpret_cast<char *>(path) : "<none>";
}

// The path of a FolderItem the entry handed out (taken over here), or "<nil>".
std::string Adopted(HostObject *item) {
  // Null is turned into text so that callers can compare every outcome as a string. For a real
  // item, owner keeps it alive while the path is read and releases it on return.
  if (item == nullptr) return "<nil>";
  host::ObjectRef owner(item, host::Ownership::Adopt);
  return host::folderItemPath(item);
}

class FolderItemTest : public kc_test::HostTest {
 protected:
  std::string inHome(const std::string &name) { return home() + "/" + name; }
};

// The missing file "later" has no reference of its own, but its folder exists, so the folder with
// a leaf name and the FSSpec can both describe it. For "nowhere/later" the folder is missing as
// well, and every route fails.
TEST_F(FolderItemTest, EachRouteForItemsThatExistDoNotExistOrHaveNoFolder) {
  std::ofstream(inHome("present")) << "x";
  struct Case {
    std::string path;
    bool itself;      // a reference of the item itself
    bool withParent;  // a reference of its folder and its name
    bool spec;        // an old-style FSSpec record
  };
  const Case cases[] = {
      {inHome("present"), true, true, true},
      {inHome("later"), false, true, true},
      {inHome("nowhere/later"), false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    host::ObjectRef item = host::newFolderItem(c.path);
    FSRef ref;
    // A null name asks for a reference to the item itself; passing a name asks for its parent
    // folder and fills in the leaf name.
    EXPECT_EQ(entry<RefFromItem>("REALFSRefFromFolderItem")(item.get(), &ref, nullptr), c.itself);
    if (c.itself) {
      EXPECT_EQ(PathOf(ref), c.path);
    }

    HFSUniStr255 name;
    // The same ref is written again and now stands for the folder, which is why it is compared
    // with home() below.
    ASSERT_EQ(entry<RefFromItem>("REALFSRefFromFolderItem")(item.get(), &ref, &name), c.withParent);
    if (c.withParent) {
      EXPECT_EQ(PathOf(ref), home());
      EXPECT_EQ(Adopted(entry<ItemFromParent>("REALFolderItemFromParentFSRef")(&ref, &name)), c.path);
    }

    FSSpec spec;
    ASSERT_EQ(entry<SpecFromItem>("REALFSSpecFromFolderItem")(&spec, item.get()), c.spec);
    if (c.spec) {
      EXPECT_EQ(Adopted(entry<ItemFromSpec>("FolderItemFromFSSpec")(&spec)), c.path);
    }
  }
}

// The root has no containing folder, so the route by parent and name fails. An FSSpec can still
// describe it, with the special parent number fsRtParID.
TEST_F(FolderItemTest, TheRootHasNoParentButAnFSSpecThatLeadsBack) {
  host::ObjectRef root = host::newFolderItem("/");
  FSRef ref;
  HFSUniStr255 name;
  EXPECT_FALSE(entry<RefFromItem>("REALFSRefFromFolderItem")(root.get(), &ref, &name));
  FSSpec spec;
  ASSERT_TRUE(entry<SpecFromItem>("REALFSSpecFromFolderItem")(&spec, root.get()));
  // EXPECT_EQ binds its arguments by reference, and a four-byte field at offset 2 is not aligned
  // for that, so a copy is compared.
  EXPECT_EQ(SInt32{spec.parID}, fsRtParID) << "read by value: the field is at offset 2";
  EXPECT_EQ(Adopted(entry<ItemFromSpec>("FolderItemFromFSSpec")(&spec)), "/");
}

// The folder exists while the references are taken and is removed afterwards, so the later
// failures come from stale references and not from a failed setup.
TEST_F(FolderItemTest, AGoneFolderOrABadNameGivesNoFolderItem) {
  std::string folder = inHome("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  host::ObjectRef item = host::newFolderItem(folder + "/leaf");
  FSRef parent;
  HFSUniStr255 name;
  FSSpec spec;
  ASSERT_TRUE(entry<RefFromItem>("REALFSRefFromFolderItem")(item.get(), &parent, &name));
  ASSERT_TRUE(entry<SpecFromItem>("REALFSSpecFromFolderItem")(&spec, item.get()));

  // The name "leaf" becomes "/eaf", and a slash cannot be part of a leaf name. This is tried
  // before rmdir, while the parent is still valid, so only the name can be the reason for the nil.
  HFSUniStr255 slash = name;
  slash.unicode[0] = '/';
  EXPECT_EQ(Adopted(entry<ItemFromParent>("REALFolderItemFromParentFSRef")(&parent, &slash)), "<nil>");
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  EXPECT_EQ(Adopted(entry<ItemFromParent>("REALFolderItemFromParentFSRef")(&parent, &name)), "<nil>");
  EXPECT_EQ(Adopted(entry<ItemFromSpec>("FolderItemFromFSSpec")(&spec)), "<nil>");
  // A null item is answered with false by both entries.
  EXPECT_FALSE(entry<RefFromItem>("REALFSRefFromFolderItem")(nullptr, &parent, nullptr));
  EXPECT_FALSE(entry<SpecFromItem>("REALFSSpecFromFolderItem")(&spec, nullptr));
}

// The file is never created, so the name comes from the path. Its five UTF-8 bytes become four
// UTF-16 units ending in U+00E9; a decomposed é would take two units and make the length 5.
TEST_F(FolderItemTest, LeafNamesTravelAsUTF16AsTheyAreStored) {
  const std::string composed = inHome("caf\xC3\xA9");
  host::ObjectRef item = host::newFolderItem(composed);
  FSRef parent;
  HFSUniStr255 name;
  ASSERT_TRUE(entry<RefFromItem>("REALFSRefFromFolderItem")(item.get(), &parent, &name));
  ASSERT_EQ(name.length, 4);
  EXPECT_EQ(name.unicode[3], 0x00E9);
  EXPECT_EQ(Adopted(entry<ItemFromParent>("REALFolderItemFromParentFSRef")(&parent, &name)), composed);
}

}  // namespace
