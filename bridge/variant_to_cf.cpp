/*
** variant_to_cf.cpp: host Variants, Dictionaries, MemoryBlocks and Dates into Core Foundation
** values.
*/
#include "bridge/variant_to_cf.h"

#include "bridge/text.h"

CFDataRef RBMemory2CFData(REALmemoryBlock block) {
  if (block == nullptr) return nullptr;
  rbData whole(block, 0, 0);
  if (whole.data == nullptr) return CFDataCreate(nullptr, nullptr, 0);
  return CFDataCreate(nullptr, whole.data, whole.length);
}
