/*
** plugin_types.h: the host handle types and the definition records through which the plug-in
** registers its module and classes with the host.
**
** Handles are opaque: the plug-in never looks inside a host object except where a documented
** layout says so (instance data at the class data offset, array storage at byte offset 8, the
** string record of older hosts). Every handle may be nil. The more specific handle kinds
** (MemoryBlock, FolderItem, Dictionary, arrays) are host objects too, so they convert to
** REALobject implicitly; strings are not objects.
**
** Every record field is one 32-bit machine word: a pointer or an unsigned count or flag.
*/
#ifndef FRAME_PLUGIN_TYPES_H
#define FRAME_PLUGIN_TYPES_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

/* Host handles. The structs are never instantiated by the plug-in. */
struct REALobjectStruct {};
struct REALstringStruct {};
struct REALmemoryBlockStruct : REALobjectStruct {};
struct REALfolderItemStruct : REALobjectStruct {};
struct REALdictionaryStruct : REALobjectStruct {};
struct REALarrayStruct : REALobjectStruct {};

/* Typed views of one array handle, one per element kind. */
struct REALarrayObjectStruct : REALarrayStruct {};
struct REALstringArrayStruct : REALarrayStruct {};
struct REALarrayIntegerStruct : REALarrayStruct {};
struct REALarrayBooleanStruct : REALarrayStruct {};
struct REALarrayDoubleStruct : REALarrayStruct {};
struct REALarraySingleStruct : REALarrayStruct {};
struct REALarrayInt64Struct : REALarrayStruct {};
struct REALarrayDictionaryStruct : REALarrayObjectStruct {};

typedef REALobjectStruct *REALobject;
typedef REALstringStruct *REALstring;
typedef REALmemoryBlockStruct *REALmemoryBlock;
typedef REALfolderItemStruct *REALfolderItem;
typedef REALdictionaryStruct *REALdictionary;
typedef REALarrayStruct *REALarray;
typedef REALarrayObjectStruct *REALarrayObject;
typedef REALstringArrayStruct *REALarrayString;
typedef REALarrayIntegerStruct *REALarrayInteger;
typedef REALarrayBooleanStruct *REALarrayBoolean;
typedef REALarrayDoubleStruct *REALarrayDouble;
typedef REALarraySingleStruct *REALarraySingle;
typedef REALarrayInt64Struct *REALarrayInt64;
typedef REALarrayDictionaryStruct *REALarrayDictionary;

/* The array type code handed to array creation: an array of objects (and of Dictionaries). */
typedef std::int32_t REALArrayType;
enum : REALArrayType { kTypeObject = 4 };

/*
** Any function named in a record. Functions of every signature are stored as this type
** (a cast to void (*)(void) is the one function-pointer cast the compiler accepts silently);
** the host calls them with the signature their declaration gives.
*/
typedef void (*REALproc)(void);

/*
** The state of the plug-in call under way. A scoped view (bridge/text.h) that cannot read its
** argument marks the call; from then on the call's Keychain Services calls are not made
** (frame/keychain_services.h) and report -108 when memory ran out, else -50 for an argument
** that cannot be converted. Every call starts unmarked.
*/
struct PluginCallState {
  bool unreadableArgument;      /* an argument was lost: memory ran out */
  bool unconvertibleArgument;   /* an argument cannot be converted (text its encoding cannot hold) */
  bool resultLost;              /* a part of a result could not be made: memory ran out */
};

/* Starts a call with a fresh state and gives the state of the call it interrupts (a host
** that runs a destructor from inside another call); PluginCallEnd puts that state back. */
PluginCallState PluginCallBegin() noexcept;
void PluginCallEnd(PluginCallState interrupted) noexcept;
/* Marks the call under way: an argument could not be read for lack of memory. */
void PluginCallMarkUnreadable() noexcept;
/* Marks the call under way: an argument cannot be converted to what the call needs. */
void PluginCallMarkUnconvertible() noexcept;
/* Marks the call under way: a host value that a result needs (an object, a string, a pair,
** an element) could not be made for lack of memory. A function whose result holds converted
** values asks PluginCallResultLost after converting, and then gives up the whole result and
** reports -108 instead of handing out a part of it. */
void PluginCallMarkResultLost() noexcept;
bool PluginCallResultLost() noexcept;
/* What the marks make of the call's Keychain Services calls: 0 (unmarked), -108 when an
** argument was lost to memory, else -50 when one cannot be converted. */
std::int32_t PluginCallArgumentStatus() noexcept;
/* What a call that a C++ exception stopped leaves behind: with outOfMemory, the host
** exception "OutOfMemoryException", as a MemoryBlock that cannot be made raises it. */
void PluginCallFailed(bool outOfMemory) noexcept;

/*
** The trampoline the host calls in place of Function, with the same signature. It runs
** Function in a fresh call state and lets no C++ exception reach the host, which could not
** unwind it: a call that throws gives its empty result (nil, 0, false or nothing), and a
** std::bad_alloc in a function that makes MemoryBlocks (its result, or a by-reference one)
** also raises "OutOfMemoryException".
*/
template <auto Function, typename Signature = decltype(Function)>
struct PluginEntryGuard;

template <auto Function, typename Result, typename... Args>
struct PluginEntryGuard<Function, Result (*)(Args...)> {
  template <typename T>
  static constexpr bool kIsBlock = std::is_same_v<T, REALmemoryBlock> || std::is_same_v<T, REALmemoryBlock *>;
  static constexpr bool kMakesBlocks = kIsBlock<Result> || (kIsBlock<Args> || ...);

  static Result Call(Args... args) noexcept {
    const PluginCallState interrupted = PluginCallBegin();
    try {
      if constexpr (std::is_void_v<Result>) {
        Function(args...);
        PluginCallEnd(interrupted);
        return;
      } else {
        Result result = Function(args...);
        PluginCallEnd(interrupted);
        return result;
      }
    } catch (const std::bad_alloc &) {
      PluginCallFailed(kMakesBlocks);
    } catch (...) {
      PluginCallFailed(false);
    }
    PluginCallEnd(interrupted);
    return Result();
  }
};

/* A record word for a function of any signature: its guarded trampoline (PluginEntryGuard).
** Every function a record names goes through this, so none is handed to the host bare. */
#define REALfn(function) \
  reinterpret_cast<REALproc>(&PluginEntryGuard<&function>::Call)

/* A getter and setter of all ones: the host itself reads and writes the property value in
** the instance data at the property record's parameter offset. */
inline REALproc REALstandardAccessor() {
  return reinterpret_cast<REALproc>(~static_cast<std::uintptr_t>(0));
}

enum : std::uint32_t {
  kPluginVersion   = 9,  /* plug-in interface version carried by every record */
  kMethodFlags     = 4,  /* flags word of every method record */
  kClassFlags      = 4,  /* flags word of every class record */
  kPropertyFlags   = 6   /* flags word of every property record */
};

/* Method record: a member a host program can call, read or assign. */
struct REALmethodDefinition {
  REALproc function;         /* implements the member */
  REALproc setterFunction;   /* null: ordinary method or read-only value */
  const char *declaration;   /* host-language syntax */
  std::uint32_t mFlags;      /* kMethodFlags */
};

/* Property record. */
struct REALproperty {
  std::uint32_t reserved0;   /* zero */
  const char *name;
  const char *type;          /* "Integer" or "Boolean" */
  std::uint32_t flags;       /* kPropertyFlags */
  REALproc getter;           /* REALstandardAccessor() for host-managed storage */
  REALproc setter;
  std::uint32_t param;       /* instance data offset (standard access) or accessor argument */
  std::uint32_t reserved7[3];
};

/* Constant record: "Name = value", the value a signed decimal or a quoted text. */
struct REALconstant {
  const char *declaration;
  std::uint32_t reserved1[2];
};

/* Module record. */
struct REALmoduleDefinition {
  std::uint32_t version;                  /* kPluginVersion */
  const char *name;
  REALmethodDefinition *methods;
  std::uint32_t methodCount;
  REALconstant *constants;
  std::uint32_t constantCount;
  REALproperty *properties;
  std::uint32_t propertyCount;
  std::uint32_t reserved8[4];
};

/* Class record. */
struct REALclassDefinition {
  std::uint32_t version;                  /* kPluginVersion */
  const char *name;
  std::uint32_t reserved2;
  std::uint32_t dataSize;                 /* instance data bytes; rounded up to 16 at registration */
  std::uint32_t classDataOffset;          /* written by the host before any call of the class */
  REALproc constructor;                   /* called with each new object, or null */
  REALproc destructor;                    /* called before the host frees the object, or null */
  REALproperty *properties;
  std::uint32_t propertyCount;
  REALmethodDefinition *methods;
  std::uint32_t methodCount;
  std::uint32_t reserved11[7];
  REALconstant *constants;
  std::uint32_t constantCount;
  std::uint32_t mFlags;                   /* kClassFlags */
  std::uint32_t reserved21[4];
};

static_assert(sizeof(void *) == 4, "the record layouts are 32-bit layouts");
static_assert(sizeof(REALmethodDefinition) == 4 * 4, "method record: four words");
static_assert(sizeof(REALproperty) == 10 * 4, "property record: ten words");
static_assert(offsetof(REALproperty, getter) == 16 && offsetof(REALproperty, param) == 24,
              "property record: getter word 5, parameter word 7");
static_assert(sizeof(REALconstant) == 3 * 4, "constant record: three words");
static_assert(sizeof(REALmoduleDefinition) == 12 * 4, "module record: twelve words");
static_assert(sizeof(REALclassDefinition) == 25 * 4, "class record: twenty-five words");
static_assert(offsetof(REALclassDefinition, dataSize) == 12 &&
              offsetof(REALclassDefinition, classDataOffset) == 16 &&
              offsetof(REALclassDefinition, methods) == 36 &&
              offsetof(REALclassDefinition, constants) == 72 &&
              offsetof(REALclassDefinition, mFlags) == 80,
              "class record word positions");

/*
** Row groups: a run of consecutive rows that one file contributes to a record's table. The
** file that implements the members holds its rows; the frame concatenates the groups of each
** record in table order (frame/plugin_tables.cpp).
*/
struct MethodTable {
  const REALmethodDefinition *rows;
  unsigned count;
};
struct ConstantTable {
  const REALconstant *rows;
  unsigned count;
};
struct PropertyTable {
  const REALproperty *rows;
  unsigned count;
};

/* A group over a whole static row array. */
template <std::size_t N>
constexpr MethodTable RowsOf(const REALmethodDefinition (&rows)[N]) { return {rows, N}; }
template <std::size_t N>
constexpr ConstantTable RowsOf(const REALconstant (&rows)[N]) { return {rows, N}; }
template <std::size_t N>
constexpr PropertyTable RowsOf(const REALproperty (&rows)[N]) { return {rows, N}; }

#endif /* FRAME_PLUGIN_TYPES_H */
