/*
** files.h: FolderItems, File Manager references, file URLs and POSIX paths.
**
** A FolderItem may name a file that does not exist yet; the conversions then go through its
** parent folder and its leaf name. Names handed to the file system are in Unicode decomposed
** form, the form in which the Mac file system stores them. Each conversion tries its routes
** in a fixed order and gives null or nil when none succeeds; every intermediate Core
** Foundation object is released on every path. Nothing here raises a host exception or sets
** Lasterror.
*/
#ifndef BRIDGE_FILES_H
#define BRIDGE_FILES_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include "frame/plugin_types.h"

/*
** A new file URL of the item, which the caller releases, or null. Routes: the item's own
** reference (it exists); its parent folder's URL with the leaf name appended in decomposed
** form; the item's old-style FSSpec record (made into a reference, so it must exist).
*/
CFURLRef MakeCFURLfromFolderItem(REALfolderItem item);

/*
** A new FolderItem for what ref names (one reference for the caller), or nil: from its parent
** folder and name, or, for a volume's root folder and whenever that fails, from its old-style
** FSSpec record.
*/
REALfolderItem REALFolderItemFromFSRef(const FSRef &ref);

/*
** A new FolderItem for a file URL (one reference for the caller), or nil: of the item itself
** when it exists, otherwise of its leaf name (decomposed, at most its first 255 UTF-16 units)
** in its parent folder, which must exist. Nil for null and for URLs of other schemes.
*/
REALfolderItem CFURL2RBFile(CFURLRef url);

/* A new CFString of the item's POSIX path in decomposed form, released by the caller; null. */
CFStringRef CopyNormalizedPath(REALfolderItem item);

/* A new zero-terminated UTF-8 buffer of the item's POSIX path, freed by the caller with
** FreeMemoryNow; null when there is none or it is empty. */
char *UnixFilePath(REALfolderItem item);

/*
** rbPath: the POSIX path of a FolderItem for one scope. The view keeps the item alive with a
** reference of its own. GetUnixPath computes the path on first use and keeps it until the view
** is destroyed (a failed computation is tried again on the next call); null for a nil item or
** when the item has no path.
*/
class rbPath {
 public:
  explicit rbPath(REALfolderItem item);
  ~rbPath();
  rbPath(const rbPath &) = delete;
  rbPath &operator=(const rbPath &) = delete;

  const char *GetUnixPath();

 private:
  REALfolderItem item_;
  char *path_;
};

#endif /* BRIDGE_FILES_H */
