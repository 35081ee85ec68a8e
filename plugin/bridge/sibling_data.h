/*
** sibling_data.h: the instance data of the wrapper classes that sibling plug-ins register, as
** the value bridge reads and writes it. The data begins 24 bytes into the host object, as for
** KeychainZEK; the class decides which layout applies:
**
**   CGRectZEK                     RectData: x, y, width, height
**   CGSizeZEK, CGPointZEK         PairData: width and height, or x and y
**   CGImageZEK, CGColorZEK, ...   ReferenceData: the wrapped reference
**   the Core Foundation family    FamilyData: the wrapped reference, and the family tag in
**                                 the third word from the moment the instance is made
**
** A wrapped reference is the instance's own: whoever stores one there hands over one retain.
*/
#ifndef BRIDGE_SIBLING_DATA_H
#define BRIDGE_SIBLING_DATA_H

#include <cstddef>
#include <cstdint>

#include "frame/plugin_types.h"

constexpr std::size_t kSiblingDataOffset = 24;
constexpr std::uint32_t kCFFamilyTag = 0x52424346;   /* the characters RBCF, first one highest */

struct RectData {
  double x, y, width, height;
};
struct PairData {
  double first, second;
};
struct ReferenceData {
  const void *reference;
};
struct FamilyData {
  const void *reference;
  std::uint32_t spare;
  std::uint32_t tag;
};
static_assert(sizeof(FamilyData) == 12 && offsetof(FamilyData, tag) == 8, "the family tag is the third word");

/* The instance data of a sibling class's object, which must not be nil. */
template <class T>
T *SiblingData(REALobject object) {
  return reinterpret_cast<T *>(reinterpret_cast<char *>(object) + kSiblingDataOffset);
}

#endif /* BRIDGE_SIBLING_DATA_H */
