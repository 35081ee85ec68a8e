// FolderItems: the host class "FolderItem", holding the path it names (an owned, zero-ended
// copy freed by the class's destructor). Its Boolean property "Exists" tells whether the file
// system has something at that path now.

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/Class.h"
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
