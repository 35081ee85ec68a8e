// File Manager references over a temporary folder: what a reference names, its catalog
// information, old-style specifications, file URLs, and references outliving their item.
#include <CoreServices/CoreServices.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "cf_test_support.h"

namespace {

/* The File Manager records keep the platform's 2-byte packing and layout. */
static_assert(sizeof(FSSpec) == 70 && alignof(FSSpec) == 2);
// The fields pack as 2 + 4 + 64 = 70 bytes. Natural alignment would move parID to offset 4 and
// shift the name with it.
static_assert(offsetof(FSSpec, vRefNum) == 0 && offsetof(FSSpec, parID) == 2 && offsetof(FSSpec, name) == 6);
static_assert(sizeof(FSCatalogInfo) == 144 && offsetof(FSCatalogInfo, parentDirID) == 4 &&
              offsetof(FSCatalogInfo, nodeID) == 8 && offsetof(FSCatalogInfo, dataLogicalSize) == 104 &&
              offsetof(FSCatalogInfo, textEncodingHint) == 140);
// The name record is a 2-byte length and 255 two-byte units: 2 + 510 = 512.
static_assert(sizeof(HFSUniStr255) == 512 && sizeof(FSRef) == 80 && alignof(FSRef) == 1);

/* A field of one of those records by value: gtest's comparisons bind references, which a
** field of a 2-byte-aligned record cannot always give. */
template <typename T> T Field(T value) { return value; }

// Tests derived from this get a folder of their own, so fixed names such as "present" cannot clash
// between them.
class FileManagerTest : public CFTest {
protected:
    void SetUp() override {
        CFTest::SetUp();
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/cs_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // The removal is recursive, so tests need not delete the files they make.
        std::system(("rm -rf '" + folder_ + "'").c_str());
        CFTest::TearDown();
    }
    // The temporary stream is closed at the end of its statement, so the contents are written
    // before the path is returned. An existing file of that name is overwritten.
    std::string make(const std::string &name, const std::string &contents = "x") {
        std::string path = folder_ + "/" + name;
        std::ofstream(path) << contents;
        return path;
    }
    static FSRef refOf(const std::string &path) {
        FSRef ref;
        // The fill pattern keeps bytes the call fails to write from passing as zeros by chance.
        std::memset(&ref, 0xEE, sizeof ref);
        // ASSERT macros return without a value and cannot be used in a function that returns one,
        // so a failure is recorded and the reference is returned anyway.
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr), noErr) << path;
        return ref;
    }
    // A failure becomes text that cannot equal an absolute path, which lets callers check success
    // and failure with one comparison.
    static std::string pathOf(const FSRef &ref) {
        UInt8 path[4096];
        return FSRefMakePath(&ref, path, sizeof path) == noErr ? reinterpret_cast<char *>(path) : "<none>";
    }
    std::string folder_;
};

// The length counts UTF-16 units, and the conversion relies on it instead of a terminator.
std::string Utf8OfName(const HFSUniStr255 &name) {
    CFOwned<CFStringRef> s(CFStringCreateWithCharacters(nullptr, name.unicode, name.length));
    return Utf8(s);
}

TEST_F(FileManagerTest, AReferenceNamesItsItemAndItsParent) {
    std::string file = make("notes.txt", "hello");
    FSRef ref = refOf(file);
    EXPECT_EQ(sizeof ref, 80u);
    EXPECT_EQ(pathOf(ref), file);

    FSCatalogInfo info;
    HFSUniStr255 name;
    FSRef parent;
    // The mask selects the fields to fill in, so the checks below read just those that were asked
    // for.
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoNodeFlags | kFSCatInfoDataSizes | kFSCatInfoParentDirID, &info,
                               &name, nullptr, &parent),
              noErr);
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // The node ID has 32 bits, so the inode number is cut to the same width before comparing.
    EXPECT_EQ(Field(info.nodeID), static_cast<UInt32>(status.st_ino));
    EXPECT_EQ(info.nodeFlags & kFSNodeIsDirectoryMask, 0);
    EXPECT_EQ(Field(info.dataLogicalSize), 5u);
    EXPECT_EQ(Utf8OfName(name), "notes.txt");
    EXPECT_EQ(pathOf(parent), folder_);
    FSCatalogInfo parentInfo;
    ASSERT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoNodeID | kFSCatInfoNodeFlags, &parentInfo, nullptr, nullptr, nullptr), noErr);
    // The parent ID from the file's record must match the node ID found by asking the returned
    // parent reference itself.
    EXPECT_EQ(Field(info.parentDirID), Field(parentInfo.nodeID));
    EXPECT_NE(parentInfo.nodeFlags & kFSNodeIsDirectoryMask, 0);
}

TEST_F(FileManagerTest, AReferenceToSomethingGoneFailsCleanly) {
    std::string file = make("doomed");
    // The reference has to be made while the file still exists; the deletion then leaves it naming
    // nothing.
    FSRef deleted = refOf(file);
    ASSERT_EQ(unlink(file.c_str()), 0);
    std::string other = make("replaced");
    FSRef replaced = refOf(other);
    ASSERT_EQ(unlink(other.c_str()), 0);
    // The path is valid again but belongs to a new file, so a reference must identify its item by
    // more than the path.
    make("replaced", "a different file at the same path");
    FSRef zero;
    std::memset(&zero, 0, sizeof zero);

    // A deleted item, a replaced one and an all-zero reference must fail alike in the three calls.
    for (const FSRef *ref : {&deleted, &replaced, &zero}) {
        FSCatalogInfo info;
        EXPECT_EQ(FSGetCatalogInfo(ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), fnfErr);
        EXPECT_EQ(pathOf(*ref), "<none>");
        EXPECT_EQ(CFURLCreateFromFSRef(nullptr, ref), nullptr);
    }
    FSRef ref;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(file.c_str()), &ref, nullptr), fnfErr);
}

TEST_F(FileManagerTest, TheRootFolderIsNodeTwoWithoutParentAndSpecifiedByTheVolume) {
    FSRef root = refOf("/");
    FSCatalogInfo info;
    FSRef parent;
    FSSpec spec;
    ASSERT_EQ(FSGetCatalogInfo(&root, kFSCatInfoNodeID | kFSCatInfoParentDirID, &info, nullptr, &spec, &parent), noErr);
    EXPECT_EQ(Field(info.nodeID), 2u);
    EXPECT_EQ(Field(info.parentDirID), 1u);
    FSRef zero;
    std::memset(&zero, 0, sizeof zero);
    // The root has no parent, and the output is cleared to zeros to say so, not left unwritten.
    EXPECT_EQ(std::memcmp(&parent, &zero, sizeof zero), 0);
    // The root is specified as an item inside the reserved parent ID 1, and the specification must
    // lead back to "/".
    EXPECT_EQ(Field(spec.parID), fsRtParID);
    FSRef back;
    ASSERT_EQ(FSpMakeFSRef(&spec, &back), noErr);
    EXPECT_EQ(pathOf(back), "/");
}

TEST_F(FileManagerTest, SpecificationsNameItemsByFolderAndNameEvenBeforeTheyExist) {
    std::string file = make("present");
    FSSpec spec;
    FSRef ref = refOf(file);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), noErr);
    // The name is a Pascal string: the first byte holds the length and the text starts after it,
    // with no terminator to rely on.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(spec.name + 1), spec.name[0]), "present");
    FSRef back;
    ASSERT_EQ(FSpMakeFSRef(&spec, &back), noErr);
    EXPECT_EQ(pathOf(back), file);

    const unsigned char later[] = "\x05later";
    FSSpec future;
    // The call reports that the file is missing but still fills in the specification, so the same
    // record resolves once the file has been made.
    EXPECT_EQ(FSMakeFSSpec(spec.vRefNum, spec.parID, later, &future), fnfErr);
    EXPECT_EQ(FSpMakeFSRef(&future, &back), fnfErr);
    make("later");
    EXPECT_EQ(FSpMakeFSRef(&future, &back), noErr);
    EXPECT_EQ(pathOf(back), folder_ + "/later");

    FSSpec folderSpec;
    // A null name makes the specification name the folder given by the parent ID itself.
    ASSERT_EQ(FSMakeFSSpec(spec.vRefNum, spec.parID, nullptr, &folderSpec), noErr);
    ASSERT_EQ(FSpMakeFSRef(&folderSpec, &back), noErr);
    EXPECT_EQ(pathOf(back), folder_);
}

TEST_F(FileManagerTest, SpecificationsRefuseWhatTheyCannotName) {
    // The name field has 64 bytes, one of them for the length, so 63 characters is the limit and
    // 64 is one too many. The file itself can exist and be referenced; just its specification
    // fails.
    std::string longName(64, 'n');
    FSRef ref = refOf(make(longName));
    FSSpec spec;
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr), bdNamErr);
    FSSpec folderSpec;
    FSRef folder = refOf(folder_);
    ASSERT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoNone, nullptr, nullptr, &folderSpec, nullptr), noErr);
    FSCatalogInfo info;
    ASSERT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // \x03 escape.
    const unsigned char slash[] = "\x03" "a/b";
    EXPECT_EQ(FSMakeFSSpec(folderSpec.vRefNum, static_cast<SInt32>(info.nodeID), slash, &spec), bdNamErr);
    // An unknown folder and an unknown volume give different errors. The last call passes a valid
    // folder ID, so the volume number alone is at fault.
    EXPECT_EQ(FSMakeFSSpec(folderSpec.vRefNum, 7777777, nullptr, &spec), dirNFErr);
    EXPECT_EQ(FSMakeFSSpec(1234, static_cast<SInt32>(info.nodeID), nullptr, &spec), nsvErr);
}

TEST_F(FileManagerTest, FileURLsAndReferences) {
    std::string file = make("page.html");
    struct Case {
        std::string url;
        bool found;
        std::string path;
    };
    // The folder's URL ends in a slash, but the path found for it does not. A missing item and a
    // scheme other than file both give false.
    const Case cases[] = {
        {"file://" + file, true, file},
        {"file://" + folder_ + "/", true, folder_},
        {"file://" + folder_ + "/missing", false, ""},
        {"https://example.com/", false, ""},
    };
    for (const Case &c : cases) {
        CFOwned<CFStringRef> text(NewString(c.url.c_str()));
        CFOwned<CFURLRef> url(CFURLCreateWithString(nullptr, text, nullptr));
        FSRef ref;
        ASSERT_EQ(CFURLGetFSRef(url, &ref), c.found) << c.url;
        if (c.found) {
            EXPECT_EQ(pathOf(ref), c.path);
        }
    }
    FSRef folderRef = refOf(folder_);
    CFOwned<CFURLRef> folderURL(CFURLCreateFromFSRef(nullptr, &folderRef));
    // No flag says that this is a folder; the trailing slash follows from what the reference
    // names.
    EXPECT_EQ(Utf8(CFURLGetString(folderURL)), "file://" + folder_ + "/");
    FSRef fileRef = refOf(file);
    CFOwned<CFURLRef> fileURL(CFURLCreateFromFSRef(nullptr, &fileRef));
    EXPECT_EQ(Utf8(CFURLGetString(fileURL)), "file://" + file);
}

TEST_F(FileManagerTest, NamesAreStoredAsGivenSoComposedAndDecomposedFormsDiffer) {
    std::string composed = make("caf\xC3\xA9");
    FSRef ref = refOf(composed);
    HFSUniStr255 name;
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr), noErr);
    // The composed letter is a single UTF-16 unit, so the name has four units from five UTF-8
    // bytes.
    EXPECT_EQ(name.length, 4);
    EXPECT_EQ(name.unicode[3], 0x00E9);
    // Here the accent is a separate character after a plain "e". The lookup fails because the name
    // is not normalised on the way, although both spellings look the same.
    std::string decomposed = folder_ + "/cafe\xCC\x81";
    FSRef other;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(decomposed.c_str()), &other, nullptr), fnfErr);
}

}  // namespace
