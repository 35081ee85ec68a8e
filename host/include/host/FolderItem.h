// FolderItems: host objects of the class "FolderItem" naming a path in the file system. For
// now the class is there to be recognised: the plug-in looks up its method
// "TrueItem(Index as integer) as Folderitem" (which answers nil); the file entries come later.
#pragma once

#include <string>
#include <string_view>

#include "host/Object.h"
#include "host/Value.h"

namespace host {

// A new FolderItem for the path, one reference for the caller (throws std::bad_alloc).
ObjectRef newFolderItem(std::string_view path);
Value folderItemValue(std::string_view path);

bool isFolderItem(const HostObject *object);
// The item's path; empty for nil or for an object that is not a FolderItem.
std::string folderItemPath(HostObject *object);

}  // namespace host
