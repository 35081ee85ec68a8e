/*
** host_objects.h: host object access built on the host call wrappers: object kinds,
** exceptions, MemoryBlocks, scratch memory and arrays.
**
** Ownership, followed by every user of these functions: handles passed into a plug-in
** function are borrowed; handles obtained from the host (new objects, elements read from
** arrays) carry one reference the plug-in owns; storing into a host container (array element,
** property, raised exception) is followed by unlocking the plug-in's own reference.
*/
#ifndef FRAME_HOST_OBJECTS_H
#define FRAME_HOST_OBJECTS_H

#include <cstdint>

#include "frame/host_calls.h"
#include "frame/plugin_types.h"

/* Gives up the object a by-reference variable holds (a MemoryBlock, a Variant) and leaves the
** variable nil; nothing for no variable. */
template <typename T>
void ClearByRefVariable(T **variable) {
  if (variable == nullptr) return;
  if (*variable != nullptr) REALUnlockObject(*variable);
  *variable = nullptr;
}

/* Object kinds. False for a nil object or a class the host does not know. */
bool REALObjectIsA(REALobject object, const char *className);
/* Forgets the class references REALObjectIsA keeps (the host that gave them is loading us
** anew), and starts a new load: what is kept of the host's classes elsewhere is kept with the
** load it was read in (HostClassesLoad), 1 and up. */
void ForgetHostClasses();
unsigned HostClassesLoad();
bool IsFolderItem(REALobject object);     /* has "TrueItem(Index as integer) as Folderitem" */
bool IsMemoryBlock(REALobject object);    /* has "Constructor(bytes as Integer)" */

/*
** Raises a host exception of the named class ("RuntimeException" when the host cannot make
** that class) whose "Message" is the ASCII text message, or nil when message is null or empty.
** Raising does not unwind: the caller goes on to return its own failure result.
*/
void RaiseException(const char *className, const char *message);

/*
** A new MemoryBlock holding a copy of length bytes, one reference for the caller; nil for null
** bytes or a length of 0 or less. A block that cannot be made (more than 134,217,727 bytes, or
** the host has no memory) raises "OutOfMemoryException" and gives nil.
*/
REALmemoryBlock REALBuildMemoryblock(const void *bytes, std::int32_t length);

/* Scratch memory from the system allocator. AllocateClearMemory gives a zero-filled buffer of
** 1 to 2,147,483,647 bytes, or null (other sizes, or no memory); FreeMemoryNow frees it. */
void *AllocateClearMemory(std::int64_t size);
void ClearMemory(void *buffer, std::int64_t length);
void FreeMemoryNow(void *buffer);

/* Arrays of type code 4 (objects); nil when the host cannot make one. */
REALarrayObject REALCreateArrayObject(std::int32_t upperBound);
REALarrayDictionary REALCreateArrayDictionary(std::int32_t upperBound);

/*
** Element reads: the element at index (0 to the upper bound, not checked) is written to
** *value; with a nil array, no reader or a null output nothing changes. Objects and strings come with one
** reference for the caller (nil elements without one).
*/
void REALGetArrayValueObject(REALarrayObject array, std::int32_t index, REALobject *value);
void REALGetArrayValueString(REALarrayString array, std::int32_t index, REALstring *value);
void REALGetArrayValueInt32(REALarrayInteger array, std::int32_t index, std::int32_t *value);
void REALGetArrayValueUInt8(REALarrayBoolean array, std::int32_t index, std::uint8_t *value);
void REALGetArrayValueDouble(REALarrayDouble array, std::int32_t index, double *value);
void REALGetArrayValueSingle(REALarraySingle array, std::int32_t index, float *value);
void REALGetArrayValueInt64(REALarrayInt64 array, std::int32_t index, std::int64_t *value);

/* The same reads, by typed view. */
void REALGetArrayValue(REALarrayObject array, std::int32_t index, REALobject *value);
void REALGetArrayValue(REALarrayDictionary array, std::int32_t index, REALobject *value);
void REALGetArrayValue(REALarrayString array, std::int32_t index, REALstring *value);
void REALGetArrayValue(REALarrayInteger array, std::int32_t index, std::int32_t *value);
void REALGetArrayValue(REALarrayBoolean array, std::int32_t index, std::uint8_t *value);
void REALGetArrayValue(REALarrayDouble array, std::int32_t index, double *value);
void REALGetArrayValue(REALarraySingle array, std::int32_t index, float *value);
void REALGetArrayValue(REALarrayInt64 array, std::int32_t index, std::int64_t *value);

/* Element write: the array takes its own reference to value and drops the old element's.
** The caller still owns its reference to value. A nil array is left alone. */
void REALSetArrayValueObject(REALarrayObject array, std::int32_t index, REALobject value);
void REALSetArrayValue(REALarrayObject array, std::int32_t index, REALobject value);

/* Element insert before index, through the host's inserter; nothing without one or for a
** nil array. The array takes its own reference; the caller keeps its own. True when the
** element went in (the array grew by one); false when nothing was inserted, a host whose
** inserter found no room included. */
bool REALInsertArrayValueObject(REALarrayObject array, std::int32_t index, REALobject value);
bool REALInsertArrayValue(REALarrayObject array, std::int32_t index, REALobject value);
/* Insert after the last element; nothing for a nil array. True as for an insert. */
bool REALAppendArrayValue(REALarrayObject array, REALobject value);

/* The string at index with one reference for the caller ("RuntimeDirectReadStringArray");
** nil when the host lacks the entry. */
REALstring REALGetArrayString(REALarrayString array, std::int32_t index);

#endif /* FRAME_HOST_OBJECTS_H */
