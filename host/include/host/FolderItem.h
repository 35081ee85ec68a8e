// FolderItems: host objects of the class "FolderItem" naming an absolute path in the file
// system, which need not exist. The plug-in recognises the class by its method
// "TrueItem(Index as integer) as Folderitem" (which answers nil).
//
// File Manager entries (Core Services references and FSSpec records; FolderItems passed in
// are borrowed, new ones carry one reference for the caller):
//   "REALFSRefFromFolderItem"(item, FSRef *ref, HFSUniStr255 *name) → Boolean: without a name
//       output the reference of the item, which must exist; with one the reference of its
//       parent folder and its leaf name, for an item that need not exist (not for the root).
//   "REALFSSpecFromFolderItem"(FSSpec *spec, item) → Boolean: the old-style FSSpec record of
//       the item, existing or not; false when its folder does not exist or the name is over 63
//       bytes.
//   "REALFolderItemFromParentFSRef"(const FSRef *parent, const HFSUniStr255 *name) → the
//       FolderItem of the name in that folder (the folder itself for an empty name); nil when
//       the reference no longer names a folder or the name is not one path component.
//   "FolderItemFromFSSpec"(const FSSpec *spec) → the FolderItem the FSSpec names; nil
//       when its folder is gone.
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
