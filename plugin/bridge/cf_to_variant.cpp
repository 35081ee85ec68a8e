/*
** cf_to_variant.cpp: Core Foundation values as host values. One table decides by type, in
** order; a value of a type the table does not name becomes a wrapper of the Core Foundation
** family, whose class a second table chooses.
*/
#include "bridge/cf_to_variant.h"

#include <cstdint>

#include "bridge/dictionaries.h"
#include "bridge/files.h"
#include "bridge/sibling_data.h"
#include "bridge/text.h"
#include "frame/host_calls.h"
#include "frame/host_objects.h"

namespace {

/* made, after marking the call's result lost when it is nil: for a host value that only
** memory can keep from being made. */
template <typename T>
T Made(T made) {
  if (made == nullptr) PluginCallMarkResultLost();
  return made;
}

/* A new instance of a class the host may not know (a sibling plug-in's); nil without the
** class, and nil with the call's result marked lost when the host knows it but makes none. */
REALobject NewInstanceIfKnown(const char *className) {
  REALobject object = REALnewInstance(className);
  if (object == nullptr && REALGetClassRef(className) != nullptr) PluginCallMarkResultLost();
  return object;
}

/* A new instance of className holding retain(ref); nil for a null ref or an unknown class. */
template <typename Ref>
REALobject NewCGWrapper(const char *className, Ref ref, Ref (*retain)(Ref)) {
  if (ref == nullptr) return nullptr;
  REALobject wrapper = NewInstanceIfKnown(className);
  if (wrapper == nullptr) return nullptr;
  SiblingData<ReferenceData>(wrapper)->reference = retain(ref);
  return wrapper;
}

/* A Variant of the host string, which is given up; nil for a nil string. */
REALobject StringVariant(REALstring string) {
  if (string == nullptr) return nullptr;
  REALobject variant = Made(REALNewVariantString(string));
  REALUnlockString(string);
  return variant;
}

/* Stores the pair and tells whether it went in: the Dictionary grew by one. A host whose
** setter finds no room stores nothing (and may raise) but gives no word of its own. The keys
** of a Core Foundation dictionary are distinct, and so are the host keys made of them; two
** that both became nil (an empty text, kCFNull) count as a lost pair too. */
bool StorePair(REALdictionary dictionary, REALobject key, REALobject value) {
  const std::int32_t before = GetDictionaryCount(dictionary);
  SetDictionaryValue(dictionary, key, value);
  return before >= 0 && GetDictionaryCount(dictionary) == before + 1;
}

/* Pair conversion for CFDictionaryApplyFunction; context is the host Dictionary. A Variant
** the shared table holds is stored borrowed, without a lock and unlock of its own (the
** Dictionary takes its reference); any other is the pair's own and unlocked after. A pair
** that cannot be stored marks the call's result lost. */
void AddPair(const void *key, const void *value, void *context) {
  if (key == nullptr) return;
  REALobject sharedValue = SharedVariants::Peek(value);
  REALobject hostValue = sharedValue != nullptr ? sharedValue : GetCFTypeAsVariant(value);
  REALobject sharedKey = SharedVariants::Peek(key);
  REALobject hostKey = sharedKey != nullptr ? sharedKey : GetCFTypeAsVariant(key);
  if (!StorePair(static_cast<REALdictionary>(context), hostKey, hostValue)) PluginCallMarkResultLost();
  if (sharedKey == nullptr && hostKey != nullptr) REALUnlockObject(hostKey);
  if (sharedValue == nullptr && hostValue != nullptr) REALUnlockObject(hostValue);
}

/* ---- Converters of the type table; each takes a value of its row's type. */

REALobject NilValue(CFTypeRef) { return nullptr; }

REALobject DictionaryValue(CFTypeRef value) {
  return CFDictionaryRB(static_cast<CFDictionaryRef>(value));
}

/* Only memory keeps a host string from being made of a text or bytes that are not empty. */
REALobject StringValue(CFTypeRef value) {
  CFStringRef string = static_cast<CFStringRef>(value);
  REALstring text = CFString2RBString(string);
  if (text == nullptr && CFStringGetLength(string) > 0) PluginCallMarkResultLost();
  return StringVariant(text);
}

REALobject DataValue(CFTypeRef value) {
  CFDataRef data = static_cast<CFDataRef>(value);
  REALstring bytes = CFData2RBString(data);
  if (bytes == nullptr && CFDataGetLength(data) > 0) PluginCallMarkResultLost();
  return StringVariant(bytes);
}

REALobject DateValue(CFTypeRef value) { return CFDate2RBDate(static_cast<CFDateRef>(value)); }

REALobject ColorSpaceValue(CFTypeRef value) {
  return NewCGColorSpaceZEK(static_cast<CGColorSpaceRef>(const_cast<void *>(value)));
}

REALobject ColorValue(CFTypeRef value) {
  return NewCGColorZEK(static_cast<CGColorRef>(const_cast<void *>(value)));
}

REALobject ImageValue(CFTypeRef value) {
  return NewCGImageZEK(static_cast<CGImageRef>(const_cast<void *>(value)));
}

REALobject LayerValue(CFTypeRef value) {
  return NewCGLayerZEK(static_cast<CGLayerRef>(const_cast<void *>(value)));
}

/* A FolderItem when the URL names a file whose folder exists, else the URL's text. */
REALobject URLValue(CFTypeRef value) {
  CFURLRef url = static_cast<CFURLRef>(value);
  REALfolderItem file = CFURL2RBFile(url);
  if (file != nullptr) return file;
  return StringVariant(Made(CFURL2RBString(url)));
}

REALobject BooleanValue(CFTypeRef value) {
  return Made(REALNewVariantBoolean(CFBooleanGetValue(static_cast<CFBooleanRef>(value))));
}

REALobject NumberValue(CFTypeRef value) { return ConvertCFNumber(static_cast<CFNumberRef>(value)); }

REALobject ArrayValue(CFTypeRef value) { return ConvertCFArray(static_cast<CFArrayRef>(value)); }

/* Whether a row's host value may be shared while SharedVariants lives: a plain Variant. */
enum Sharing { kMadeAnew, kShared };

struct TypeConversion {
  CFTypeID (*typeID)();
  REALobject (*convert)(CFTypeRef value);
  Sharing sharing;
};

/* Tested in this order; the first row of the value's type decides. */
const TypeConversion TypeConversions[] = {
  /* type                     conversion         sharing */
  {CFNullGetTypeID,           NilValue,          kMadeAnew},
  {CFDictionaryGetTypeID,     DictionaryValue,   kMadeAnew},
  {CFStringGetTypeID,         StringValue,       kShared},
  {CFDataGetTypeID,           DataValue,         kShared},
  {CFDateGetTypeID,           DateValue,         kMadeAnew},
  {CGColorSpaceGetTypeID,     ColorSpaceValue,   kMadeAnew},
  {CGColorGetTypeID,          ColorValue,        kMadeAnew},
  {CGImageGetTypeID,          ImageValue,        kMadeAnew},
  {CGLayerGetTypeID,          LayerValue,        kMadeAnew},
  {CFURLGetTypeID,            URLValue,          kMadeAnew},
  {CFBooleanGetTypeID,        BooleanValue,      kShared},
  {CFNumberGetTypeID,         NumberValue,       kShared},
  {CFArrayGetTypeID,          ArrayValue,        kMadeAnew},
};

/* The first slot to look in for a reference among n (a power of two): its address, bits mixed. */
unsigned HomeSlotOf(CFTypeRef value, unsigned n) {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(value);
  return static_cast<unsigned>((address >> 3) ^ (address >> 11)) & (n - 1);
}

struct FamilyClass {
  CFTypeID (*typeID)();
  const char *className;
};

/* The wrapper class of each Core Foundation type, tested in this order. */
const FamilyClass FamilyClasses[] = {
  /* type                         class */
  {CFURLGetTypeID,                "CFURLZEK"},
  {CFDictionaryGetTypeID,         "CFDictionaryZEK"},
  {CFStringGetTypeID,             "CFStringZEK"},
  {CFNumberGetTypeID,             "CFNumberZEK"},
  {CFArrayGetTypeID,              "CFArrayZEK"},
  {CFBooleanGetTypeID,            "CFBooleanZEK"},
  {CFDataGetTypeID,               "CFBinaryDataZEK"},
  {CFCharacterSetGetTypeID,       "CFCharacterSetZEK"},
  {CFBundleGetTypeID,             "CFBundleZEK"},
  {CFSetGetTypeID,                "CFSetZEK"},
  {CFBagGetTypeID,                "CFBagZEK"},
  {CFUUIDGetTypeID,               "CFUUIDZEK"},
  {CFTimeZoneGetTypeID,           "CFTimeZoneZEK"},
  {CFDateGetTypeID,               "CFDateZEK"},
  {CFAttributedStringGetTypeID,   "CFAttributedStringZEK"},
  {CFErrorGetTypeID,              "CFErrorZEK"},
};
const char *const kOtherFamilyClass = "CFObjectZEK";

const char *FamilyClassName(CFTypeID type) {
  for (const FamilyClass &row : FamilyClasses)
    if (row.typeID() == type) return row.className;
  return kOtherFamilyClass;
}

}  // namespace

SharedVariants *SharedVariants::active_ = nullptr;

SharedVariants::SharedVariants(bool wanted) : owner_(wanted && active_ == nullptr) {
  if (!owner_) return;
  for (Slot &slot : slots_) slot = Slot{nullptr, nullptr};
  active_ = this;
}

SharedVariants::~SharedVariants() {
  if (!owner_) return;
  active_ = nullptr;
  for (Slot &slot : slots_) {
    if (slot.source == nullptr) continue;
    REALUnlockObject(slot.variant);
    CFRelease(slot.source);
  }
}

REALobject SharedVariants::Find(CFTypeRef value) {
  REALobject variant = Peek(value);
  if (variant != nullptr) REALLockObject(variant);
  return variant;
}

SharedVariants::Slot &SharedVariants::SlotFor(CFTypeRef value) {
  for (unsigned i = HomeSlotOf(value, kSlots);; i = (i + 1) & (kSlots - 1)) {
    Slot &slot = slots_[i];
    if (slot.source == value || slot.source == nullptr) return slot;
  }
}

REALobject SharedVariants::Peek(CFTypeRef value) {
  if (active_ == nullptr || value == nullptr) return nullptr;
  const Slot &slot = active_->SlotFor(value);
  return slot.source == value ? slot.variant : nullptr;
}

void SharedVariants::Keep(CFTypeRef value, REALobject variant) {
  if (active_ == nullptr || active_->kept_ == kKept) return;
  Slot &slot = active_->SlotFor(value);
  if (slot.source != nullptr) return;   /* kept already */
  REALLockObject(variant);
  slot.source = CFRetain(value);
  slot.variant = variant;
  active_->kept_++;
}

REALobject GetCFTypeAsVariant(CFTypeRef value) {
  if (value == nullptr || value == kCFNull) return nullptr;
  if (REALobject shared = SharedVariants::Find(value)) return shared;
  const CFTypeID type = CFGetTypeID(value);
  for (const TypeConversion &row : TypeConversions) {
    if (row.typeID() != type) continue;
    REALobject result = row.convert(value);
    if (result != nullptr && row.sharing == kShared) SharedVariants::Keep(value, result);
    return result;
  }
  return NewCFObjectZEK(value);
}

REALdictionary CFDictionaryRB(CFDictionaryRef dictionary) {
  if (dictionary == nullptr) return nullptr;
  REALdictionary result = Made(NewDictionary());
  if (result == nullptr) return nullptr;
  CFDictionaryApplyFunction(dictionary, AddPair, result);
  return result;
}

REALobject ConvertCFNumber(CFNumberRef number) {
  if (number == nullptr) return nullptr;
  double real = 0;
  if (CFNumberIsFloatType(number) && CFNumberGetValue(number, kCFNumberDoubleType, &real))
    return Made(REALNewVariantDouble(real));
  long word = 0;
  if (CFNumberGetByteSize(number) <= 4 && CFNumberGetValue(number, kCFNumberLongType, &word))
    return Made(REALNewVariantInteger(static_cast<std::int32_t>(word)));
  long long wide = 0;
  if (CFNumberGetValue(number, kCFNumberLongLongType, &wide))
    return Made(REALNewVariantInt64(static_cast<std::int64_t>(wide)));
  return nullptr;
}

REALarrayObject ConvertCFArray(CFArrayRef array) {
  if (array == nullptr) return nullptr;
  const CFIndex count = CFArrayGetCount(array);
  SharedVariants shared(count > 1);   /* elements often share keys and values */
  REALarrayObject result = Made(REALCreateArrayObject(static_cast<std::int32_t>(count - 1)));
  if (result == nullptr) return nullptr;
  for (CFIndex i = 0; i < count; ++i) {
    REALobject element = GetCFTypeAsVariant(CFArrayGetValueAtIndex(array, i));
    REALSetArrayValue(result, static_cast<std::int32_t>(i), element);
    if (element != nullptr) REALUnlockObject(element);
  }
  return result;
}

REALobject CFDate2RBDate(CFDateRef date) {
  if (date == nullptr) return nullptr;
  const CFGregorianDate fields = CFAbsoluteTimeGetGregorianDate(CFDateGetAbsoluteTime(date), nullptr);
  REALobject result = Made(REALnewInstance("Date"));
  if (result == nullptr) return nullptr;
  /* The host's Date carries each field it is given over into the others, and a new one holds
  ** today: day 1 first, valid in every month, keeps Year and Month from rolling the day on. */
  REALSetPropValueInt32(result, "Day", 1);
  REALSetPropValueInt32(result, "Year", fields.year);
  REALSetPropValueInt32(result, "Month", fields.month);
  REALSetPropValueInt32(result, "Day", fields.day);
  REALSetPropValueInt32(result, "Hour", fields.hour);
  REALSetPropValueInt32(result, "Minute", fields.minute);
  REALSetPropValueInt32(result, "Second", static_cast<std::int32_t>(fields.second));
  return result;
}

REALobject NewCGColorSpaceZEK(CGColorSpaceRef space) {
  return NewCGWrapper("CGColorSpaceZEK", space, CGColorSpaceRetain);
}

REALobject NewCGColorZEK(CGColorRef color) {
  return NewCGWrapper("CGColorZEK", color, CGColorRetain);
}

REALobject NewCGImageZEK(CGImageRef image) {
  return NewCGWrapper("CGImageZEK", image, CGImageRetain);
}

REALobject NewCGLayerZEK(CGLayerRef layer) {
  return NewCGWrapper("CGLayerZEK", layer, CGLayerRetain);
}

REALobject NewCFObjectZEK(CFTypeRef ref) {
  if (ref == nullptr) return nullptr;
  REALobject wrapper = NewInstanceIfKnown(FamilyClassName(CFGetTypeID(ref)));
  if (wrapper == nullptr) return nullptr;
  FamilyData *data = SiblingData<FamilyData>(wrapper);
  if (data->tag != kCFFamilyTag) {
    REALUnlockObject(wrapper);
    return nullptr;
  }
  data->reference = CFRetain(ref);
  return wrapper;
}
