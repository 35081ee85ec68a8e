/*
** variant_to_cf.cpp: host Variants, Dictionaries, MemoryBlocks and Dates into Core Foundation
** values.
**
** One conversion carries a Conversion: the flags it reports, the Dictionaries and arrays it
** is inside, so that a container met again inside itself, or nested too deep, converts to
** null instead of without end, and what it made of each host object so far. A host object
** met again (a Dictionary or array that several others hold) is converted once: the value
** made the first time stands everywhere it is met, so the cost grows with the distinct
** objects, not with the paths to them.
**
** Core Foundation's calls that make or grow a value throw std::bad_alloc when they find no
** room; here that is one more value lost for lack of memory, noted where it happens, so that
** every reference held on the way is given up and nothing is thrown out of a conversion.
*/
#include "bridge/variant_to_cf.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "bridge/dictionaries.h"
#include "bridge/files.h"
#include "bridge/sibling_data.h"
#include "bridge/text.h"
#include "frame/host_objects.h"
#include "keychain/wrapper.h"

namespace {

/* Host Variant type codes; an array's code is kArrayCode plus its element's code. */
enum : std::int32_t {
  kCodeNil = 0,
  kCodeInt32 = 2,
  kCodeInt64 = 3,
  kCodeSingle = 4,
  kCodeDouble = 5,
  kCodeDate = 7,
  kCodeObject = 9,
  kCodeBoolean = 11,
  kCodeColor = 16,
  kArrayCode = 0x1000,
  kCodeString = 8
};

const char *const kFamilyClasses[] = {
    "CFStringZEK", "CFURLZEK", "CFDictionaryZEK", "CFNumberZEK", "CFArrayZEK", "CFBooleanZEK",
    "CFBinaryDataZEK", "CFCharacterSetZEK", "CFBundleZEK", "CFSetZEK", "CFBagZEK", "CFUUIDZEK",
    "CFTimeZoneZEK", "CFDateZEK", "CFAttributedStringZEK", "CFErrorZEK", "CFObjectZEK",
};

/* ---- Core Foundation calls that may find no room */

/* create(), or null when it throws std::bad_alloc. */
template <typename Create>
auto Created(Create create) noexcept -> decltype(create()) {
  try {
    return create();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

/* Appends value; false, with the array unchanged, when there is no room. */
bool Appended(CFMutableArrayRef array, CFTypeRef value) noexcept {
  try {
    CFArrayAppendValue(array, value);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

/* Sets the pair; false, with the dictionary unchanged, when there is no room. */
bool Stored(CFMutableDictionaryRef dictionary, CFTypeRef key, CFTypeRef value) noexcept {
  try {
    CFDictionarySetValue(dictionary, key, value);
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

CFTypeRef Retained(CFTypeRef ref) { return ref != nullptr ? CFRetain(ref) : nullptr; }

/* ---- one conversion */

class Conversion {
 public:
  explicit Conversion(ConversionLoss *report) : report_(report) {}
  ~Conversion() {
    for (unsigned i = 0; i < memoSlots_; ++i) {
      if (memo_[i].object == nullptr) continue;
      REALUnlockObject(memo_[i].object);
      if (memo_[i].result != nullptr) CFRelease(memo_[i].result);
    }
    FreeMemoryNow(memo_);
    if (report_ == nullptr) return;
    report_->outOfMemory = report_->outOfMemory || loss_.outOfMemory;
    report_->unconvertible = report_->unconvertible || loss_.unconvertible;
    report_->tooDeep = report_->tooDeep || loss_.tooDeep;
  }
  Conversion(const Conversion &) = delete;
  Conversion &operator=(const Conversion &) = delete;

  /*
  ** The value of the host object (not nil) as convert(object, *this) makes it, made once in
  ** this conversion: met again, the value made the first time comes back (one more
  ** retain for the caller), unless the containers it holds, opened where it is met now, would
  ** nest too deep (then null, tooDeep noted). A value that could not be kept for later (no
  ** room for the memo) is simply made again when met again.
  */
  template <typename Convert>
  CFTypeRef once(REALobject object, Convert convert) {
    if (const Memo *known = recall(object)) {
      if (depth_ + known->height > kMaxConversionDepth) {
        refuse();
        return nullptr;
      }
      reach(depth_ + known->height);
      return Retained(known->result);
    }
    const int outerReach = reach_;
    reach_ = depth_;
    CFTypeRef result = convert(object, *this);
    const int height = reach_ - depth_;
    reach(outerReach);
    remember(object, result, height);
    return result;
  }

  /* A value that should exist came out null for lack of memory; gives made through. */
  template <class T>
  T made(T value) {
    if (value == nullptr) lost();
    return value;
  }
  /* A value that should have been carried is missing for lack of memory: noted, and the call
  ** marked, so that it does not go on with the value missing. */
  void lost() {
    loss_.outOfMemory = true;
    PluginCallMarkUnreadable();
  }
  /* A value that has no Core Foundation form it could be given: noted, and the call marked. */
  void unconvertible() {
    loss_.unconvertible = true;
    PluginCallMarkUnconvertible();
  }
  /* Notes why a text or MemoryBlock view could not read its argument (it marked the call). */
  void unreadable(ArgumentFault fault) {
    if (fault == ArgumentFault::Unconvertible) loss_.unconvertible = true;
    if (fault == ArgumentFault::Lost) loss_.outOfMemory = true;
  }
  /* Enters a container; false (and tooDeep noted) when it is already open or too deep. */
  bool enter(REALobject container) {
    for (int i = 0; i < depth_; ++i)
      if (open_[i] == container) return refuse();
    if (depth_ == kMaxConversionDepth) return refuse();
    open_[depth_++] = container;
    reach(depth_);
    return true;
  }
  void leave() { --depth_; }

 private:
  /* What one host object became: its value (one retain the memo holds; null kept too) and
  ** how many levels of containers, itself included, its value holds. The memo holds a
  ** reference to the object too, so that no other object takes its address while the
  ** conversion lasts (a host may hand out a new key or value object each time it is read). */
  struct Memo {
    REALobject object;   /* null: an empty slot */
    CFTypeRef result;
    int height;
  };
  static unsigned HomeOf(REALobject object, unsigned slots) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(object);
    return static_cast<unsigned>((address >> 3) ^ (address >> 13)) & (slots - 1);
  }
  const Memo *recall(REALobject object) const {
    if (memoSlots_ == 0) return nullptr;
    for (unsigned i = HomeOf(object, memoSlots_);; i = (i + 1) & (memoSlots_ - 1)) {
      if (memo_[i].object == object) return &memo_[i];
      if (memo_[i].object == nullptr) return nullptr;
    }
  }
  /* Keeps result (retained) for object; at most half the slots full, so probes end. */
  void remember(REALobject object, CFTypeRef result, int height) {
    if (2 * (memoCount_ + 1) > memoSlots_ && !grow()) return;
    unsigned i = HomeOf(object, memoSlots_);
    while (memo_[i].object != nullptr) i = (i + 1) & (memoSlots_ - 1);
    REALLockObject(object);
    memo_[i] = Memo{object, Retained(result), height};
    ++memoCount_;
  }
  /* Doubles the slots (64 at first); false, with the memo as it was, when there is no room. */
  bool grow() {
    const unsigned slots = memoSlots_ == 0 ? 64 : 2 * memoSlots_;
    Memo *grown = static_cast<Memo *>(AllocateClearMemory(std::int64_t{slots} * std::int64_t{sizeof(Memo)}));
    if (grown == nullptr) return false;
    for (unsigned j = 0; j < memoSlots_; ++j) {
      if (memo_[j].object == nullptr) continue;
      unsigned i = HomeOf(memo_[j].object, slots);
      while (grown[i].object != nullptr) i = (i + 1) & (slots - 1);
      grown[i] = memo_[j];
    }
    FreeMemoryNow(memo_);
    memo_ = grown;
    memoSlots_ = slots;
    return true;
  }
  void reach(int depth) {
    if (depth > reach_) reach_ = depth;
  }
  bool refuse() {
    loss_.tooDeep = true;
    return false;
  }
  ConversionLoss *report_;
  ConversionLoss loss_;
  REALobject open_[kMaxConversionDepth] = {};
  int depth_ = 0;
  int reach_ = 0;          /* the deepest depth_ reached since the object under way began */
  Memo *memo_ = nullptr;   /* scratch memory: memoSlots_ slots, a power of two */
  unsigned memoSlots_ = 0;
  unsigned memoCount_ = 0;
};

CFTypeRef Convert(REALobject value, Conversion &conversion);

CFNumberRef NewNumber(CFNumberType type, const void *value, Conversion &conversion) {
  return conversion.made(Created([&] { return CFNumberCreate(nullptr, type, value); }));
}

CFDateRef DateOf(REALobject date, Conversion &conversion) {
  static const char *const kFields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
  if (date == nullptr) return nullptr;
  std::int32_t field[6];
  for (int i = 0; i < 6; ++i)
    if (!REALGetPropValueInt32(date, kFields[i], &field[i])) return nullptr;
  CFGregorianDate gregorian;
  gregorian.year = field[0];
  gregorian.month = static_cast<SInt8>(field[1]);
  gregorian.day = static_cast<SInt8>(field[2]);
  gregorian.hour = static_cast<SInt8>(field[3]);
  gregorian.minute = static_cast<SInt8>(field[4]);
  gregorian.second = static_cast<double>(field[5]);
  const CFAbsoluteTime at = CFGregorianDateGetAbsoluteTime(gregorian, nullptr);
  return conversion.made(Created([&] { return CFDateCreate(nullptr, at); }));
}

/* The CFString of a host string, given up here; null for nil. */
CFStringRef StringOf(REALstring string, Conversion &conversion) {
  if (string == nullptr) return nullptr;
  ArgumentFault fault = ArgumentFault::None;
  CFStringRef converted = Created([&] { return RBString2CFString(string, &fault); });
  if (converted == nullptr && fault == ArgumentFault::None) conversion.lost();
  conversion.unreadable(fault);
  REALUnlockString(string);
  return converted;
}

/* A CFData of the whole block; null, with the reason noted, when its bytes cannot be had. */
CFDataRef DataOf(REALmemoryBlock block, Conversion &conversion) {
  if (block == nullptr) return nullptr;
  rbData whole(block, 0, 0);
  if (whole.HasFault()) {
    conversion.unreadable(whole.Fault());
    return nullptr;
  }
  const CFIndex length = whole.data != nullptr ? whole.length : 0;
  return conversion.made(Created([&] { return CFDataCreate(nullptr, whole.data, length); }));
}

CFTypeRef ColorOf(REALobject value, Conversion &conversion) {
  std::uint32_t rgb = static_cast<std::uint32_t>(GetVariantInteger(value));
  CGFloat red = static_cast<CGFloat>(((rgb >> 16) & 0xFF) / 255.0);
  CGFloat green = static_cast<CGFloat>(((rgb >> 8) & 0xFF) / 255.0);
  CGFloat blue = static_cast<CGFloat>((rgb & 0xFF) / 255.0);
  return conversion.made(Created([&] { return CGColorCreateGenericRGB(red, green, blue, 1.0f); }));
}

/* ---- arrays: one element of each element type */

CFTypeRef ElementOf(REALarray array, std::int32_t code, std::int32_t i, Conversion &conversion) {
  switch (code) {
    case kCodeInt32: {
      std::int32_t v = 0;
      REALGetArrayValue(static_cast<REALarrayInteger>(array), i, &v);
      return NewNumber(kCFNumberSInt32Type, &v, conversion);
    }
    case kCodeInt64: {
      std::int64_t v = 0;
      REALGetArrayValue(static_cast<REALarrayInt64>(array), i, &v);
      return NewNumber(kCFNumberSInt64Type, &v, conversion);
    }
    case kCodeSingle: {
      float v = 0.0f;
      REALGetArrayValue(static_cast<REALarraySingle>(array), i, &v);
      return NewNumber(kCFNumberFloat32Type, &v, conversion);
    }
    case kCodeDouble: {
      double v = 0.0;
      REALGetArrayValue(static_cast<REALarrayDouble>(array), i, &v);
      return NewNumber(kCFNumberFloat64Type, &v, conversion);
    }
    case kCodeBoolean: {
      std::uint8_t v = 0;
      REALGetArrayValue(static_cast<REALarrayBoolean>(array), i, &v);
      return CFRetain(v != 0 ? kCFBooleanTrue : kCFBooleanFalse);
    }
    case kCodeString: {
      REALstring v = nullptr;
      REALGetArrayValue(static_cast<REALarrayString>(array), i, &v);
      return StringOf(v, conversion);
    }
    default: {  /* Dates and objects */
      REALobject v = nullptr;
      REALGetArrayValue(static_cast<REALarrayObject>(array), i, &v);
      CFTypeRef converted = code == kCodeDate ? DateOf(v, conversion) : Convert(v, conversion);
      if (v != nullptr) REALUnlockObject(v);
      return converted;
    }
  }
}

bool IsArrayOf(std::int32_t code) {
  switch (code) {
    case kCodeInt32: case kCodeInt64: case kCodeSingle: case kCodeDouble: case kCodeDate:
    case kCodeString: case kCodeObject: case kCodeBoolean:
      return true;
    default:
      return false;
  }
}

/* A CFArray of the converted elements, those that convert to null left out; the array grows
** as needed (no capacity limit). */
CFTypeRef ArrayOf(REALarray array, std::int32_t code, Conversion &conversion) {
  if (!conversion.enter(array)) return nullptr;
  CFMutableArrayRef result =
      conversion.made(Created([] { return CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks); }));
  std::int32_t upper = result != nullptr ? REALGetArrayUBound(array) : -1;
  for (std::int32_t i = 0; i <= upper; ++i) {
    if (CFTypeRef element = ElementOf(array, code, i, conversion)) {
      if (!Appended(result, element)) conversion.lost();
      CFRelease(element);
    }
  }
  conversion.leave();
  return result;
}

/* ---- dictionaries */

CFMutableDictionaryRef DictionaryOf(REALdictionary dictionary, Conversion &conversion) {
  if (dictionary == nullptr || !conversion.enter(dictionary)) return nullptr;
  CFMutableDictionaryRef result = conversion.made(Created([] {
    return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  }));
  std::int32_t count = result != nullptr ? GetDictionaryCount(dictionary) : 0;
  if (count < 0) {   /* pairs that cannot be counted are unknown, not absent */
    conversion.unconvertible();
    count = 0;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    REALobject key = GetDictionaryKey(dictionary, i);
    CFTypeRef k = Convert(key, conversion);
    if (k == nullptr) {   /* a pair without its key cannot be passed on */
      conversion.unconvertible();
      if (key != nullptr) REALUnlockObject(key);
      continue;
    }
    REALobject value = GetDictionaryValue(dictionary, key);
    CFTypeRef v = Convert(value, conversion);
    if (!Stored(result, k, v != nullptr ? v : kCFNull)) conversion.lost();
    CFRelease(k);
    if (v != nullptr) CFRelease(v);
    REALUnlockObject(key);
    if (value != nullptr) REALUnlockObject(value);
  }
  conversion.leave();
  return result;
}

/* ---- objects, by class */

CFDataRef GeometryData(const void *bytes, CFIndex length, Conversion &conversion) {
  return conversion.made(Created([&] { return CFDataCreate(nullptr, static_cast<const UInt8 *>(bytes), length); }));
}

/* The Core Graphics wrapper classes in the order they are tested, with their retain. */
struct CGWrapper {
  const char *className;
  CFTypeRef (*retain)(const void *reference);
};

CFTypeRef RetainImage(const void *r) { return CGImageRetain(static_cast<CGImageRef>(const_cast<void *>(r))); }
CFTypeRef RetainSpace(const void *r) { return CGColorSpaceRetain(static_cast<CGColorSpaceRef>(const_cast<void *>(r))); }
CFTypeRef RetainColor(const void *r) { return CGColorRetain(static_cast<CGColorRef>(const_cast<void *>(r))); }
CFTypeRef RetainProvider(const void *r) { return CGDataProviderRetain(static_cast<CGDataProviderRef>(const_cast<void *>(r))); }
CFTypeRef RetainConsumer(const void *r) { return CGDataConsumerRetain(static_cast<CGDataConsumerRef>(const_cast<void *>(r))); }

const CGWrapper kCGWrappers[] = {
    {"CGImageZEK",        RetainImage},
    {"CGColorSpaceZEK",   RetainSpace},
    {"CGColorZEK",        RetainColor},
    {"CGDataProviderZEK", RetainProvider},
    {"CGDataConsumerZEK", RetainConsumer},
};

const void *WrappedReference(REALobject object, const char *className) {
  return REALObjectIsA(object, className) ? SiblingData<ReferenceData>(object)->reference : nullptr;
}

CFTypeRef ObjectOf(REALobject object, Conversion &conversion) {
  if (IsMemoryBlock(object)) return DataOf(static_cast<REALmemoryBlock>(object), conversion);
  if (IsFolderItem(object))
    return Created([&] { return MakeCFURLfromFolderItem(static_cast<REALfolderItem>(object)); });
  if (IsDictionary(object)) return DictionaryOf(static_cast<REALdictionary>(object), conversion);
  CGRect rect;
  CGSize size;
  CGPoint point;
  if (REALObjectIsA(object, "CGRectZEK") && GetRect(object, &rect)) return GeometryData(&rect, sizeof rect, conversion);
  if (REALObjectIsA(object, "CGSizeZEK") && GetSize(object, &size)) return GeometryData(&size, sizeof size, conversion);
  if (REALObjectIsA(object, "CGPointZEK") && GetPoint(object, &point)) return GeometryData(&point, sizeof point, conversion);
  for (const CGWrapper &wrapper : kCGWrappers) {
    if (!REALObjectIsA(object, wrapper.className)) continue;
    const void *reference = SiblingData<ReferenceData>(object)->reference;
    return reference != nullptr ? wrapper.retain(reference) : nullptr;
  }
  if (REALObjectIsA(object, "KeychainZEK")) return Retained(KeychainData(object)->Handle);
  if (REALObjectIsA(object, "KeychainItemZEK")) return Retained(KeychainItemData(object)->Handle);
  return Retained(GetCFTypeRef(object));
}

CFTypeRef ConvertAnew(REALobject value, Conversion &conversion) {
  std::int32_t code = GetVariantType(value);
  switch (code) {
    case kCodeNil:
      return nullptr;
    case kCodeInt32: {
      std::int32_t v = GetVariantInteger(value);
      return NewNumber(kCFNumberSInt32Type, &v, conversion);
    }
    case kCodeInt64: {
      std::int64_t v = GetVariantLong(value);
      return NewNumber(kCFNumberSInt64Type, &v, conversion);
    }
    case kCodeSingle: {
      float v = GetVariantSingle(value);
      return NewNumber(kCFNumberFloat32Type, &v, conversion);
    }
    case kCodeDouble: {
      double v = GetVariantDouble(value);
      return NewNumber(kCFNumberFloat64Type, &v, conversion);
    }
    case kCodeDate:
      return DateOf(value, conversion);
    case kCodeObject:
      return ObjectOf(value, conversion);
    case kCodeBoolean:
      return CFRetain((GetVariantInteger(value) & 0xFF) != 0 ? kCFBooleanTrue : kCFBooleanFalse);
    case kCodeColor:
      return ColorOf(value, conversion);
    default:
      if (code > kArrayCode && IsArrayOf(code - kArrayCode))
        return ArrayOf(static_cast<REALarray>(value), code - kArrayCode, conversion);
      return StringOf(GetVariantString(value), conversion);
  }
}

/* Every host object of a conversion goes through here: converted once (Conversion::once). */
CFTypeRef Convert(REALobject value, Conversion &conversion) {
  if (value == nullptr) return nullptr;
  return conversion.once(value, ConvertAnew);
}

}  // namespace

CFTypeRef CopyVariantAsCFType(REALobject value, ConversionLoss *loss) {
  Conversion conversion(loss);
  return Convert(value, conversion);
}

CFMutableDictionaryRef NewCFDictionary(REALdictionary dictionary, ConversionLoss *loss) {
  Conversion conversion(loss);
  return DictionaryOf(dictionary, conversion);
}

CFDataRef RBMemory2CFData(REALmemoryBlock block, ConversionLoss *loss) {
  Conversion conversion(loss);
  return DataOf(block, conversion);
}

CFDateRef RBDate2CFDate(REALobject date, ConversionLoss *loss) {
  Conversion conversion(loss);
  return DateOf(date, conversion);
}

bool GetRect(REALobject object, CGRect *rect) {
  *rect = CGRectZero;
  if (object == nullptr) return true;
  if (!REALObjectIsA(object, "CGRectZEK")) return false;
  const RectData *d = SiblingData<RectData>(object);
  *rect = CGRectMake(static_cast<CGFloat>(d->x), static_cast<CGFloat>(d->y), static_cast<CGFloat>(d->width),
                     static_cast<CGFloat>(d->height));
  return true;
}

bool GetSize(REALobject object, CGSize *size) {
  *size = CGSizeZero;
  if (object == nullptr) return true;
  if (!REALObjectIsA(object, "CGSizeZEK")) return false;
  const PairData *d = SiblingData<PairData>(object);
  *size = CGSizeMake(static_cast<CGFloat>(d->first), static_cast<CGFloat>(d->second));
  return true;
}

bool GetPoint(REALobject object, CGPoint *point) {
  *point = CGPointZero;
  if (object == nullptr) return true;
  if (!REALObjectIsA(object, "CGPointZEK")) return false;
  const PairData *d = SiblingData<PairData>(object);
  *point = CGPointMake(static_cast<CGFloat>(d->first), static_cast<CGFloat>(d->second));
  return true;
}

CGImageRef GetCGImageRef(REALobject object) {
  return static_cast<CGImageRef>(const_cast<void *>(WrappedReference(object, "CGImageZEK")));
}
CGColorSpaceRef GetCGColorSpaceRef(REALobject object) {
  return static_cast<CGColorSpaceRef>(const_cast<void *>(WrappedReference(object, "CGColorSpaceZEK")));
}
CGColorRef GetCGColorRef(REALobject object) {
  return static_cast<CGColorRef>(const_cast<void *>(WrappedReference(object, "CGColorZEK")));
}
CGDataProviderRef GetCGDataProviderRef(REALobject object) {
  return static_cast<CGDataProviderRef>(const_cast<void *>(WrappedReference(object, "CGDataProviderZEK")));
}
CGDataConsumerRef GetCGDataConsumerRef(REALobject object) {
  return static_cast<CGDataConsumerRef>(const_cast<void *>(WrappedReference(object, "CGDataConsumerZEK")));
}

bool IsCFFamilyObject(REALobject object) {
  if (object == nullptr) return false;
  for (const char *className : kFamilyClasses)
    if (REALObjectIsA(object, className)) return true;
  return false;
}

CFTypeRef GetCFTypeRef(REALobject object) {
  if (!IsCFFamilyObject(object)) return nullptr;
  const FamilyData *d = SiblingData<FamilyData>(object);
  return d->tag == kCFFamilyTag ? d->reference : nullptr;
}
