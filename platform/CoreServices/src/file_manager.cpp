/*
** file_manager.cpp: File Manager references over the Linux file system.
**
** A reference holds the index of its item's path in a process-wide catalog of paths, with
** the device, inode and birth time the item had when the reference was made; resolving it
** checks that the path still leads to that item (the birth time tells a new file from a
** deleted one whose inode it reuses, where the file system records birth times). The catalog also keeps the volumes met so far
** (device → root folder, the index giving the volume reference number) and the folders met
** by node identifier, so that old-style FSSpec records can name their parent folder by
** identifier as on a Mac. Entries are never removed; they are only ever checked again.
*/
#include <CoreServices/CoreServices.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// fillRef() stamps this mark and resolve() demands it first, so a zero-filled FSRef, whose mark
// reads 0, is refused without a look at the catalog.
constexpr UInt32 kRefMagic = 0x46535231;   /* "FSR1" */

// The fields lie without padding: 4 + 4 + 8 + 8 + 8 + 4 + 44 = 80 bytes. They are copied in and
// out with memcpy, since an FSRef is a plain byte array and promises no alignment for the 64-bit
// fields.
struct RefBody {
    UInt32 magic;
    UInt32 pathIndex;                       /* into Catalog::paths, from 1 */
    UInt64 device;
    UInt64 inode;
    SInt64 birthSeconds;
    UInt32 birthNanoseconds;
    UInt8  unused[44];
};
// fillRef() and resolve() copy sizeof(RefBody) bytes, so a larger body would run past the end of
// the caller's FSRef.
static_assert(sizeof(RefBody) == sizeof(FSRef), "a reference body fills the 80 bytes");

/* An item found at a path now. */
struct Item {
    std::string path;
    // Comes from lstat, so for a symbolic link it describes the link and not its target.
    struct stat status;
    SInt64 birthSeconds;        /* 0 where the file system records none */
    UInt32 birthNanoseconds;
};

// Each public method holds lock_ for its whole run and returns copies, so another thread growing a
// container cannot invalidate a result. The methods must not call one another: std::mutex is not
// recursive and the second lock would hang.
class Catalog {
public:
    UInt32 pathIndex(const std::string &path) {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = indexes_.find(path);
        if (found != indexes_.end()) return found->second;
        paths_.push_back(path);
        // Taken after the push, so the first path gets 1 and 0 stays free to mean no path. Asking
        // again for the same path gives the same index.
        UInt32 index = static_cast<UInt32>(paths_.size());
        indexes_.emplace(path, index);
        return index;
    }
    std::optional<std::string> path(UInt32 index) {
        std::lock_guard<std::mutex> guard(lock_);
        // The index comes from bytes the caller handed in, so both ends of the range are checked
        // before it is used.
        if (index == 0 || index > paths_.size()) return std::nullopt;
        return paths_[index - 1];
    }
    // Volumes are numbered downwards in the order they are met: -1, -2, -3. A device that is
    // already known keeps its number and its first root; the root passed in is then ignored.
    FSVolumeRefNum volume(dev_t device, const std::string &root) {
        std::lock_guard<std::mutex> guard(lock_);
        for (size_t i = 0; i < volumes_.size(); i++)
            if (volumes_[i].first == device) return static_cast<FSVolumeRefNum>(-1 - static_cast<int>(i));
        volumes_.emplace_back(device, root);
        return static_cast<FSVolumeRefNum>(-static_cast<int>(volumes_.size()));
    }
    std::optional<std::string> volumeRoot(FSVolumeRefNum volume) {
        std::lock_guard<std::mutex> guard(lock_);
        // Undoes the numbering of volume(): -1 gives slot 0 and -3 gives slot 2. Zero or a
        // positive number would wrap to a huge size_t, and the next line refuses it.
        size_t index = static_cast<size_t>(-1 - volume);
        if (volume >= 0 || index >= volumes_.size()) return std::nullopt;
        return volumes_[index].second;
    }
    void noteFolder(FSVolumeRefNum volume, UInt32 node, const std::string &path) {
        std::lock_guard<std::mutex> guard(lock_);
        // Overwrites an earlier entry, so the path noted last for an identifier is the one
        // folder() returns.
        folders_[{volume, node}] = path;
    }
    std::optional<std::string> folder(FSVolumeRefNum volume, UInt32 node) {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = folders_.find({volume, node});
        if (found == folders_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::mutex lock_;
    std::vector<std::string> paths_;
    std::map<std::string, UInt32> indexes_;
    std::vector<std::pair<dev_t, std::string>> volumes_;
    // Keyed by volume as well as node, because inode numbers repeat from one device to another.
    std::map<std::pair<FSVolumeRefNum, UInt32>, std::string> folders_;
};

Catalog &catalog() {
    // Never deleted, so code that still uses references while the program's static objects are
    // being destroyed finds the catalog intact.
    static Catalog *instance = new Catalog;
    return *instance;
}

/* ---- Paths: absolute, without empty, "." or ".." components and without a trailing '/'. */

std::optional<std::string> cleanPath(const std::string &raw) {
    // Relative and empty paths give nothing. The rest works on the text alone: "/a//b/./../c/"
    // collects a and b, drops b at "..", adds c and gives "/a/c".
    if (raw.empty() || raw[0] != '/') return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 1;
    // The bound includes raw.size(): after a trailing '/' start equals the size, substr gives an
    // empty part, which is skipped, and the next start ends the loop.
    while (start <= raw.size()) {
        size_t end = raw.find('/', start);
        if (end == std::string::npos) end = raw.size();
        std::string part = raw.substr(start, end - start);
        if (part == "..") {
            // At the root there is nothing to drop, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string path;
    for (const std::string &part : parts) path += "/" + part;
    return path.empty() ? std::string("/") : path;
}

// Expects a path from cleanPath(): "/a/b" gives "/a", and "/a" gives "/". The root is its own
// parent, so callers that climb must stop at "/" themselves.
std::string parentOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
std::string leafOf(const std::string &path) { return path == "/" ? path : path.substr(path.find_last_of('/') + 1); }
// The root already ends in '/', so it is left out there to avoid "//name", which the catalog would
// index as a separate path.
std::string joined(const std::string &folder, const std::string &name) { return folder == "/" ? "/" + name : folder + "/" + name; }

std::optional<Item> itemAt(const std::string &path) {
    Item item{path, {}, 0, 0};
    // lstat does not follow a final symbolic link, so a link is an item of its own and is found
    // even when its target is missing.
    if (lstat(path.c_str(), &item.status) != 0) return std::nullopt;
    struct statx extended;
    // statx can succeed without supplying a birth time, so the returned mask is tested too.
    // Otherwise both birth fields stay 0, and resolve() then tells items apart by device and inode
    // alone.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME)) {
        item.birthSeconds = extended.stx_btime.tv_sec;
        item.birthNanoseconds = extended.stx_btime.tv_nsec;
    }
    return item;
}

// A folder whose parent lies on another device is a mount point. When the parent cannot be read
// the answer is false.
bool isVolumeRoot(const Item &item) {
    if (item.path == "/") return true;
    std::optional<Item> parent = itemAt(parentOf(item.path));
    return parent && parent->status.st_dev != item.status.st_dev;
}

// Climbs until the parent is on another device. With a mount at /mnt/disk, /mnt/disk/a/b stops at
// /mnt/disk. The call also registers the volume, and only volumes registered this way are known to
// volumeRoot().
FSVolumeRefNum volumeOf(const Item &item) {
    std::string root = item.path;
    while (root != "/") {
        std::optional<Item> parent = itemAt(parentOf(root));
        if (!parent || parent->status.st_dev != item.status.st_dev) break;
        root = parent->path;
    }
    return catalog().volume(item.status.st_dev, root);
}

UInt32 nodeOf(const Item &item) {
    if (isVolumeRoot(item)) return fsRtDirID;
    // Keeps the low 32 bits: inode 0x100000003 becomes 3 and is then moved to 19, while inode 20
    // stays 20.
    UInt32 node = static_cast<UInt32>(item.status.st_ino);
    return node < 16 ? node + 16 : node;
}

/* ---- References. */

void fillRef(const Item &item, FSRef *ref) {
    RefBody body;
    // Clears the unused tail as well, so two references made to the same unchanged item by the
    // same path are equal byte for byte.
    std::memset(&body, 0, sizeof body);
    body.magic = kRefMagic;
    body.pathIndex = catalog().pathIndex(item.path);
    body.device = static_cast<UInt64>(item.status.st_dev);
    body.inode = static_cast<UInt64>(item.status.st_ino);
    body.birthSeconds = item.birthSeconds;
    body.birthNanoseconds = item.birthNanoseconds;
    std::memcpy(ref, &body, sizeof body);
}

/* The item ref still names, or nothing. */
std::optional<Item> resolve(const FSRef *ref) {
    RefBody body;
    std::memcpy(&body, ref, sizeof body);
    if (body.magic != kRefMagic) return std::nullopt;
    std::optional<std::string> path = catalog().path(body.pathIndex);
    std::optional<Item> item = path ? itemAt(*path) : std::nullopt;
    // An item that was renamed no longer resolves, even though it still exists elsewhere, because
    // only the recorded path is tried.
    if (!item || static_cast<UInt64>(item->status.st_dev) != body.device || static_cast<UInt64>(item->status.st_ino) != body.inode ||
        item->birthSeconds != body.birthSeconds || item->birthNanoseconds != body.birthNanoseconds)
        return std::nullopt;
    return item;
}

/* The folder that an FSSpec's volume and directory identifier name, or nothing. */
std::optional<Item> folderOf(FSVolumeRefNum volume, SInt32 dirID) {
    std::optional<std::string> root = catalog().volumeRoot(volume);
    if (!root) return std::nullopt;
    // Apart from the root, a folder is found only if noteFolder() has recorded it. Parent
    // identifier 1 finds nothing here, since nodeOf() never yields it.
    std::optional<std::string> path = dirID == fsRtDirID ? root : catalog().folder(volume, static_cast<UInt32>(dirID));
    std::optional<Item> folder = path ? itemAt(*path) : std::nullopt;
    // The noted path may lead to a different folder by now, so the identifier is worked out
    // afresh. Identifiers above 0x7FFFFFFF arrive as negative SInt32 values and the cast restores
    // them.
    if (!folder || !S_ISDIR(folder->status.st_mode) || nodeOf(*folder) != static_cast<UInt32>(dirID)) return std::nullopt;
    return folder;
}

void fillName(const std::string &leaf, HFSUniStr255 *name) {
    std::memset(name, 0, sizeof *name);
    CFStringRef text = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(leaf.data()),
                                               static_cast<CFIndex>(leaf.size()), kCFStringEncodingUTF8, false);
    if (text == nullptr) {   /* bytes that are not UTF-8: one unit each */
        // The cast through UInt8 prevents sign extension: byte 0xE9 becomes unit 0x00E9, not
        // 0xFFE9.
        for (size_t i = 0; i < leaf.size() && i < 255; i++) name->unicode[i] = static_cast<UInt8>(leaf[i]);
        name->length = static_cast<UInt16>(leaf.size() < 255 ? leaf.size() : 255);
        return;
    }
    CFIndex length = CFStringGetLength(text);
    if (length > 255) length = 255;
    CFStringGetCharacters(text, CFRangeMake(0, length), name->unicode);
    name->length = static_cast<UInt16>(length);
    CFRelease(text);
}

/* The FSSpec of an existing item; bdNamErr when its name is over 63 bytes. */
OSErr specOf(const Item &item, FSSpec *spec) {
    // Besides giving the number, this registers the volume, so the finished record can later be
    // turned back into an item.
    FSVolumeRefNum volume = volumeOf(item);
    bool root = isVolumeRoot(item);
    // The file system's root gets an empty name; any other mount point keeps its leaf name, with
    // fsRtParID as parent.
    std::string leaf = item.path == "/" ? std::string() : leafOf(item.path);
    // This and the folder check come before spec is touched, so a failure leaves the caller's
    // record as it was. With the length byte, 63 bytes exactly fill name.
    if (leaf.size() > 63) return bdNamErr;
    SInt32 parent = fsRtParID;
    if (!root) {
        std::optional<Item> folder = itemAt(parentOf(item.path));
        if (!folder) return fnfErr;   /* the folder went away meanwhile */
        parent = static_cast<SInt32>(nodeOf(*folder));
        // Without this entry folderOf() could not get from parID back to a path, and
        // FSpMakeFSRef() would fail on the record.
        catalog().noteFolder(volume, nodeOf(*folder), folder->path);
    }
    std::memset(spec, 0, sizeof *spec);
    spec->vRefNum = volume;
    spec->parID = parent;
    spec->name[0] = static_cast<UInt8>(leaf.size());
    std::memcpy(spec->name + 1, leaf.data(), leaf.size());
    return noErr;
}

void fillCatalogInfo(const Item &item, FSCatalogInfoBitmap which, FSCatalogInfo *info) {
    bool folder = S_ISDIR(item.status.st_mode);
    if (which & kFSCatInfoNodeFlags) info->nodeFlags = folder ? kFSNodeIsDirectoryMask : 0;
    if (which & kFSCatInfoVolume) info->volume = volumeOf(item);
    if (which & kFSCatInfoNodeID) info->nodeID = nodeOf(item);
    if (which & kFSCatInfoParentDirID) {
        // A missing parent, whether at a volume root or because the folder cannot be read, is
        // reported as fsRtParID.
        std::optional<Item> parent = isVolumeRoot(item) ? std::nullopt : itemAt(parentOf(item.path));
        info->parentDirID = parent ? nodeOf(*parent) : static_cast<UInt32>(fsRtParID);
    }
    if (which & kFSCatInfoDataSizes) info->dataLogicalSize = folder ? 0 : static_cast<UInt64>(item.status.st_size);
    // Done whatever bits were asked for, so that a caller can pass the folder's node identifier to
    // FSMakeFSSpec() as dirID.
    if (folder) catalog().noteFolder(volumeOf(item), nodeOf(item), item.path);
}

std::string pascalText(ConstStr255Param text) {
    // The length byte alone sets the size (0 to 255); no terminating zero is looked for.
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(text + 1), text[0]);
}

/* The POSIX path of a file URL, or nothing for other URLs. */
std::optional<std::string> filePath(CFURLRef url) {
    CFStringRef scheme = CFURLCopyScheme(url);
    bool file = scheme != nullptr && CFStringCompare(scheme, CFSTR("file"), kCFCompareCaseInsensitive) == kCFCompareEqualTo;
    if (scheme != nullptr) CFRelease(scheme);
    UInt8 buffer[4096];
    // The true argument resolves a relative URL against its base, so the result can be handed to
    // cleanPath() as an absolute path.
    if (!file || !CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(buffer));
}

}  // namespace

OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *catalogInfo, HFSUniStr255 *outName,
                       FSSpecPtr fsSpec, FSRef *parentRef) {
    if (ref == nullptr) return paramErr;
    std::optional<Item> item = resolve(ref);
    if (!item) return fnfErr;
    FSSpec spec;
    // The spec comes first because it is the only output that can still fail; the others are
    // filled only once it has succeeded.
    if (fsSpec != nullptr) {
        OSErr status = specOf(*item, &spec);
        if (status != noErr) return status;
        *fsSpec = spec;
    }
    if (catalogInfo != nullptr) fillCatalogInfo(*item, whichInfo, catalogInfo);
    if (outName != nullptr) fillName(leafOf(item->path), outName);
    // ref was resolved into item beforehand, so parentRef may be the same record as ref when
    // walking up the tree. At a mount point this goes on to the containing folder, although
    // parentDirID there is fsRtParID.
    if (parentRef != nullptr) {
        std::optional<Item> parent = item->path == "/" ? std::nullopt : itemAt(parentOf(item->path));
        if (parent) fillRef(*parent, parentRef);
        else std::memset(parentRef, 0, sizeof *parentRef);
    }
    return noErr;
}

OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory) {
    if (path == nullptr || ref == nullptr) return paramErr;
    std::optional<std::string> clean = cleanPath(reinterpret_cast<const char *>(path));
    std::optional<Item> item = clean ? itemAt(*clean) : std::nullopt;
    if (!item) return fnfErr;
    fillRef(*item, ref);
    // A symbolic link to a folder gives false, since the status is that of the link.
    if (isDirectory != nullptr) *isDirectory = S_ISDIR(item->status.st_mode);
    return noErr;
}

OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize) {
    if (ref == nullptr || path == nullptr) return paramErr;
    std::optional<Item> item = resolve(ref);
    if (!item) return fnfErr;
    // The terminating zero counts: "/tmp" needs maxPathSize of at least 5. Nothing is written when
    // it does not fit.
    if (item->path.size() + 1 > maxPathSize) return paramErr;
    std::memcpy(path, item->path.c_str(), item->path.size() + 1);
    return noErr;
}

OSErr FSMakeFSSpec(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec *spec) {
    if (spec == nullptr) return paramErr;
    std::string name = pascalText(fileName);
    if (name.size() > 63 || name.find('/') != std::string::npos) return bdNamErr;
    // Tested separately because folderOf() gives nothing for an unknown volume and for a missing
    // folder alike.
    if (!catalog().volumeRoot(vRefNum)) return nsvErr;
    std::optional<Item> folder = folderOf(vRefNum, dirID);
    if (!folder) return dirNFErr;
    // The folder is then described through its own parent: dirID 2 yields a record with parID 1.
    if (name.empty()) return specOf(*folder, spec);
    // Filled before the existence test, so the record is usable even when fnfErr is returned.
    std::memset(spec, 0, sizeof *spec);
    spec->vRefNum = vRefNum;
    spec->parID = dirID;
    spec->name[0] = static_cast<UInt8>(name.size());
    std::memcpy(spec->name + 1, name.data(), name.size());
    return itemAt(joined(folder->path, name)) ? OSErr(noErr) : OSErr(fnfErr);
}

OSErr FSpMakeFSRef(const FSSpec *source, FSRef *newRef) {
    if (source == nullptr || newRef == nullptr) return paramErr;
    std::optional<Item> item;
    // A volume's root is found by vRefNum alone; the name in the record is not looked at.
    if (source->parID == fsRtParID) {
        std::optional<std::string> root = catalog().volumeRoot(source->vRefNum);
        if (!root) return nsvErr;
        item = itemAt(*root);
    } else {
        std::optional<Item> folder = folderOf(source->vRefNum, source->parID);
        if (!folder) return dirNFErr;
        item = itemAt(joined(folder->path, pascalText(source->name)));
    }
    if (!item) return fnfErr;
    fillRef(*item, newRef);
    return noErr;
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef *fsRef) {
    if (fsRef == nullptr) return nullptr;
    std::optional<Item> item = resolve(fsRef);
    if (!item) return nullptr;
    // The path goes in with its length and no terminator; the folder flag decides the trailing
    // '/'. The caller owns the URL.
    return CFURLCreateFromFileSystemRepresentation(allocator, reinterpret_cast<const UInt8 *>(item->path.data()),
                                                   static_cast<CFIndex>(item->path.size()), S_ISDIR(item->status.st_mode));
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef *fsRef) {
    if (url == nullptr || fsRef == nullptr) return false;
    std::optional<std::string> path = filePath(url);
    // cleanPath() inside FSPathMakeRef() removes a folder URL's trailing '/', so it shares a
    // catalog entry with the plain path. When false is returned, fsRef is unchanged.
    return path && FSPathMakeRef(reinterpret_cast<const UInt8 *>(path->c_str()), fsRef, nullptr) == noErr;
}
