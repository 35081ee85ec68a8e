/*
** files.cpp: FolderItems, File Manager references, file URLs and POSIX paths.
*/
#include "bridge/files.h"

#include <cstring>

#include "frame/host_calls.h"
#include "frame/host_objects.h"

namespace {

constexpr UInt32 kRootFolderID = 2;      /* node identifier of a volume's root folder */
constexpr CFIndex kMaxNameUnits = 255;   /* UTF-16 units in an HFSUniStr255 */

/* A new string of s in decomposed form, or s with one more retain when no copy can be made. */
CFStringRef CopyDecomposed(CFStringRef s) {
  CFMutableStringRef copy = CFStringCreateMutableCopy(nullptr, 0, s);
  if (copy == nullptr) return static_cast<CFStringRef>(CFRetain(s));
  CFStringNormalize(copy, kCFStringNormalizationFormD);
  return copy;
}

/* The parent's URL with the leaf name appended, or null. */
CFURLRef URLOfParentAndName(const FSRef &parent, const HFSUniStr255 &name) {
  CFURLRef folder = CFURLCreateFromFSRef(nullptr, &parent);
  if (folder == nullptr) return nullptr;
  CFIndex length = name.length < kMaxNameUnits ? name.length : kMaxNameUnits;
  CFStringRef leaf = length != 0 ? CFStringCreateWithCharacters(nullptr, name.unicode, length) : nullptr;
  CFURLRef url = nullptr;
  if (leaf != nullptr) {
    CFStringRef decomposed = CopyDecomposed(leaf);
    url = CFURLCreateCopyAppendingPathComponent(nullptr, folder, decomposed, false);
    CFRelease(decomposed);
    CFRelease(leaf);
  }
  CFRelease(folder);
  return url;
}

/* A new FolderItem for the leaf name, decomposed and cut to 255 units, in the parent folder. */
REALfolderItem FolderItemFromParentAndName(const FSRef &parent, CFStringRef leaf) {
  CFStringRef decomposed = CopyDecomposed(leaf);
  HFSUniStr255 name;
  std::memset(&name, 0, sizeof name);
  CFIndex length = CFStringGetLength(decomposed);
  if (length > kMaxNameUnits) length = kMaxNameUnits;
  if (length < 0) length = 0;
  CFStringGetCharacters(decomposed, CFRangeMake(0, length), name.unicode);
  name.length = static_cast<UInt16>(length);
  CFRelease(decomposed);
  return REALFolderItemFromParentFSRef(&parent, &name);
}

}  // namespace

CFURLRef MakeCFURLfromFolderItem(REALfolderItem item) {
  if (item == nullptr) return nullptr;
  HFSUniStr255 name;
  std::memset(&name, 0, sizeof name);
  FSRef ref;
  if (REALFSRefFromFolderItem(item, &ref, nullptr)) {
    if (CFURLRef url = CFURLCreateFromFSRef(nullptr, &ref)) return url;
  }
  if (REALFSRefFromFolderItem(item, &ref, &name)) {
    if (name.length != 0) {
      CFURLRef url = URLOfParentAndName(ref, name);
      if (url != nullptr) return url;
    }
  }
  FSSpec spec;
  if (REALFSSpecFromFolderItem(&spec, item) && FSpMakeFSRef(&spec, &ref) == noErr) return CFURLCreateFromFSRef(nullptr, &ref);
  return nullptr;
}

REALfolderItem REALFolderItemFromFSRef(const FSRef &ref) {
  FSCatalogInfo info;
  FSRef parent;
  if (FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, &parent) == noErr) {
    if (info.nodeID == kRootFolderID) std::memset(&parent, 0, sizeof parent);  /* no parent route for a root */
    HFSUniStr255 name;
    if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) == noErr &&
        FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr) == noErr)
      return REALFolderItemFromParentFSRef(&parent, &name);
  }
  FSSpec spec;
  if (FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) == noErr) return REALFolderItemFromFSSpec(&spec);
  return nullptr;
}

REALfolderItem CFURL2RBFile(CFURLRef url) {
  if (url == nullptr) return nullptr;
  FSRef ref;
  if (CFURLGetFSRef(url, &ref)) return REALFolderItemFromFSRef(ref);
  CFURLRef folder = CFURLCreateCopyDeletingLastPathComponent(nullptr, url);
  if (folder == nullptr) return nullptr;
  REALfolderItem item = nullptr;
  FSRef parent;
  if (CFURLGetFSRef(folder, &parent)) {
    if (CFStringRef leaf = CFURLCopyLastPathComponent(url)) {
      item = FolderItemFromParentAndName(parent, leaf);
      CFRelease(leaf);
    }
  }
  CFRelease(folder);
  return item;
}

CFStringRef CopyNormalizedPath(REALfolderItem item) {
  CFURLRef url = MakeCFURLfromFolderItem(item);
  if (url == nullptr) return nullptr;
  CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  CFStringRef normalized = nullptr;
  if (path != nullptr) {
    normalized = CopyDecomposed(path);
    CFRelease(path);
  }
  CFRelease(url);
  return normalized;
}

char *UnixFilePath(REALfolderItem item) {
  CFStringRef path = CopyNormalizedPath(item);
  if (path == nullptr) return nullptr;
  std::int64_t length = CFStringGetLength(path);
  char *buffer = nullptr;
  if (length > 0) {
    /* UTF-8 needs at most 3 bytes a UTF-16 unit; the room is generous on purpose. */
    buffer = static_cast<char *>(AllocateClearMemory(6 * length + 20));
    if (buffer != nullptr && !CFStringGetCString(path, buffer, static_cast<CFIndex>(6 * length + 10), kCFStringEncodingUTF8)) {
      FreeMemoryNow(buffer);
      buffer = nullptr;
    }
  }
  CFRelease(path);
  return buffer;
}

rbPath::rbPath(REALfolderItem item) : item_(item), path_(nullptr) {
  if (item_ != nullptr) REALLockObject(item_);
}

rbPath::~rbPath() {
  if (item_ != nullptr) REALUnlockObject(item_);
  FreeMemoryNow(path_);
  item_ = nullptr;
  path_ = nullptr;
}

const char *rbPath::GetUnixPath() {
  if (item_ == nullptr) return nullptr;
  if (path_ == nullptr) path_ = UnixFilePath(item_);
  return path_;
}
