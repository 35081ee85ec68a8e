// FolderItems: the host class "FolderItem", holding the path it names (an owned, zero-ended
// copy freed by the class's destructor). Its Boolean property "Exists" tells whether the file
// system has something at that path now. The File Manager entries go through Core Services.

#include <CoreServices/CoreServices.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "host/Class.h"
#include "host/Entries.h"
#include "host/FolderItem.h"

namespace host {
namespace {

struct ItemData {
  char *path;  // owned; null until set
};

ItemData *itemData(HostObject *object) { return instanceData<ItemData>(object); }

void destroyItem(HostObject *item) {
  std::free(itemData(item)->path);
  itemData(item)->path = nullptr;
}

// Items inside a folder are not modelled yet: there is none to give.
HostObject *trueItem(HostObject * /*self*/, std::int32_t /*index*/) { return nullptr; }

// "Exists": whether the path names a file, folder or other entry (links are not followed,
// so a dangling link exists too, as the link itself is there).
bool itemExists(HostObject *self, std::uint32_t /*parameter*/) {
  struct stat status;
  const char *path = itemData(self)->path;
  return path != nullptr && lstat(path, &status) == 0;
}

ClassSpec folderItemClass() {
  ClassSpec spec;
  spec.name = "FolderItem";
  spec.dataSize = sizeof(ItemData);
  spec.destructor = destroyItem;
  spec.properties = {
      {"Exists", "Boolean", itemExists, static_cast<void *>(nullptr)},
  };
  spec.methods = {
      {"TrueItem(Index as integer) as Folderitem", trueItem},
  };
  return spec;
}
HOST_CLASS(folderItemClass);

const Class &itemClass() {
  static const Class *found = findHostClass("FolderItem");
  return *found;
}

// ---- File Manager entries. FolderItems passed in are borrowed; new ones carry one reference
// for the caller. Paths are UTF-8, names in HFSUniStr255 UTF-16.

std::string parentPath(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}
std::string leafName(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }
std::string joinedPath(const std::string &folder, const std::string &leaf) {
  return folder == "/" ? "/" + leaf : folder + "/" + leaf;
}

bool refOfPath(const std::string &path, FSRef *ref) {
  return FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), ref, nullptr) == noErr;
}

// The item's path, or nothing for nil, another object, or one that is not absolute and clean.
std::optional<std::string> itemPath(HostObject *item) {
  std::string path = folderItemPath(item);
  if (path.empty() || path[0] != '/' || (path.size() > 1 && path.back() == '/')) return std::nullopt;
  return path;
}

// The UTF-16 of a UTF-8 leaf name; false when it is not UTF-8 or longer than 255 units.
bool nameOf(const std::string &leaf, HFSUniStr255 *name) {
  CFStringRef text = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(leaf.data()),
                                             static_cast<CFIndex>(leaf.size()), kCFStringEncodingUTF8, false);
  if (text == nullptr) return false;
  CFIndex length = CFStringGetLength(text);
  bool fits = length <= 255;
  if (fits) {
    std::memset(name, 0, sizeof *name);
    CFStringGetCharacters(text, CFRangeMake(0, length), name->unicode);
    name->length = static_cast<UInt16>(length);
  }
  CFRelease(text);
  return fits;
}

// The UTF-8 of a name, or nothing when it is not a single path component.
std::optional<std::string> leafOfName(const HFSUniStr255 *name) {
  CFStringRef text = CFStringCreateWithCharacters(nullptr, name->unicode, name->length > 255 ? 255 : name->length);
  if (text == nullptr) return std::nullopt;
  char buffer[255 * 3 + 1];
  bool ok = CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
  CFRelease(text);
  std::string leaf = ok ? buffer : "";
  if (!ok || leaf.find('/') != std::string::npos || leaf == "." || leaf == "..") return std::nullopt;
  return leaf;
}

HostObject *itemAtPath(const std::string &path) {
  try {
    return newFolderItem(path).release();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

// Without a name output: the reference of the item, which must exist. With one: the
// reference of the item's parent folder and the item's leaf name, for items that need not
// exist (the root folder has no parent: false).
bool entryFSRefFromFolderItem(HostObject *item, FSRef *ref, HFSUniStr255 *name) {
  std::optional<std::string> path = itemPath(item);
  if (!path || ref == nullptr) return false;
  if (name == nullptr) return refOfPath(*path, ref);
  if (*path == "/") return false;
  HFSUniStr255 leaf;
  if (!nameOf(leafName(*path), &leaf) || !refOfPath(parentPath(*path), ref)) return false;
  *name = leaf;
  return true;
}

// The old-style FSSpec record of the item: of the item itself when it exists, else of its
// name in its parent folder, which must exist; false otherwise (the name then has no place).
bool entryFSSpecFromFolderItem(FSSpec *spec, HostObject *item) {
  std::optional<std::string> path = itemPath(item);
  FSRef ref;
  if (!path || spec == nullptr) return false;
  if (refOfPath(*path, &ref)) return FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, spec, nullptr) == noErr;
  FSCatalogInfo folder;
  std::string leaf = leafName(*path);
  if (leaf.size() > 63 || !refOfPath(parentPath(*path), &ref) ||
      FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoVolume, &folder, nullptr, nullptr, nullptr) != noErr)
    return false;
  unsigned char pascal[64] = {static_cast<unsigned char>(leaf.size())};
  std::memcpy(pascal + 1, leaf.data(), leaf.size());
  OSErr status = FSMakeFSSpec(folder.volume, static_cast<SInt32>(folder.nodeID), pascal, spec);
  return status == noErr || status == fnfErr;
}

// A new FolderItem for the name inside the parent folder (which must still exist); nil
// otherwise. An empty name gives the folder itself.
HostObject *entryFolderItemFromParentFSRef(const FSRef *parent, const HFSUniStr255 *name) {
  UInt8 folder[4096];
  if (parent == nullptr || name == nullptr || FSRefMakePath(parent, folder, sizeof folder) != noErr) return nullptr;
  std::optional<std::string> leaf = leafOfName(name);
  if (!leaf) return nullptr;
  std::string folderPath(reinterpret_cast<const char *>(folder));
  return itemAtPath(leaf->empty() ? folderPath : joinedPath(folderPath, *leaf));
}

// A new FolderItem for what the FSSpec names, existing or not; nil when its folder is
// gone.
HostObject *entryFolderItemFromFSSpec(const FSSpec *spec) {
  FSRef ref;
  UInt8 path[4096];
  if (spec == nullptr) return nullptr;
  if (FSpMakeFSRef(spec, &ref) == noErr)
    return FSRefMakePath(&ref, path, sizeof path) == noErr ? itemAtPath(reinterpret_cast<const char *>(path)) : nullptr;
  FSSpec folder;
  if (FSMakeFSSpec(spec->vRefNum, spec->parID, nullptr, &folder) != noErr || FSpMakeFSRef(&folder, &ref) != noErr ||
      FSRefMakePath(&ref, path, sizeof path) != noErr)
    return nullptr;
  std::string leaf(reinterpret_cast<const char *>(spec->name + 1), spec->name[0]);
  return itemAtPath(joinedPath(reinterpret_cast<const char *>(path), leaf));
}

HOST_ENTRY("REALFSRefFromFolderItem",       entryFSRefFromFolderItem);
HOST_ENTRY("REALFSSpecFromFolderItem",      entryFSSpecFromFolderItem);
HOST_ENTRY("REALFolderItemFromParentFSRef", entryFolderItemFromParentFSRef);
HOST_ENTRY("FolderItemFromFSSpec",          entryFolderItemFromFSSpec);

}  // namespace

ObjectRef newFolderItem(std::string_view path) {
  ObjectRef item(newObject(itemClass()), Ownership::Adopt);
  char *copy = static_cast<char *>(std::malloc(path.size() + 1));
  if (!item || copy == nullptr) {
    std::free(copy);
    throw std::bad_alloc();
  }
  if (!path.empty()) std::memcpy(copy, path.data(), path.size());
  copy[path.size()] = '\0';
  itemData(item.get())->path = copy;
  return item;
}

Value folderItemValue(std::string_view path) {
  return Value::object(newFolderItem(path).release(), Ownership::Adopt);
}

bool isFolderItem(const HostObject *object) { return isInstanceOf(object, itemClass()); }

std::string folderItemPath(HostObject *object) {
  if (!isFolderItem(object) || itemData(object)->path == nullptr) return {};
  return itemData(object)->path;
}

}  // namespace host
