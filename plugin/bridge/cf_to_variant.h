/*
** cf_to_variant.h: Core Foundation values become host values: strings, data and numbers as
** Variants, Booleans as Boolean Variants, dates as host Dates, file URLs as FolderItems,
** dictionaries as host Dictionaries, arrays as host arrays of Variants, and everything else
** as instances of the wrapper classes that sibling plug-ins register ("CGColorZEK",
** "CFUUIDZEK", ...).
**
** Ownership: the Core Foundation value passed in stays the caller's; every host value handed
** out carries one reference for the caller, and every wrapper holds one retain of its own on
** the value it wraps. Nothing here raises or sets Lasterror: whatever cannot be made is nil,
** and a host value (object, string, pair or element) that memory kept from being made marks
** the call's result lost (frame/plugin_types.h), so the caller can tell a value lost on the
** way from one that is nil by nature (kCFNull, an empty text, a class the host does not know).
*/
#ifndef BRIDGE_CF_TO_VARIANT_H
#define BRIDGE_CF_TO_VARIANT_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#include "frame/plugin_types.h"

/* Any Core Foundation value (null allowed) as a host value; nil for null, kCFNull, an empty
** string or data, and whatever cannot be made. */
REALobject GetCFTypeAsVariant(CFTypeRef value);

/*
** While one lives, GetCFTypeAsVariant gives the Variant it made before for the same string,
** data, number or Boolean (the same reference, not an equal value), with one more reference
** for the caller: the results of one call, which share their keys and often their values,
** make each such Variant once. Those Variants hold plain values the host never changes, so
** one may stand in several Dictionaries; Dates, Dictionaries, arrays and wrappers are always
** made anew. The scope keeps one reference of each Variant and one retain of its source, for
** the first kKept values it meets (later ones are made anew each time they come), and gives
** all up when it ends. A scope made while another lives, or not wanted (a single value, for
** which the scope would cost more than it saves), does nothing. Host thread only.
*/
class SharedVariants {
public:
  explicit SharedVariants(bool wanted);
  ~SharedVariants();
  SharedVariants(const SharedVariants &) = delete;
  SharedVariants &operator=(const SharedVariants &) = delete;

  /* The Variant kept for value, with one more reference for the caller, or nil. */
  static REALobject Find(CFTypeRef value);
  /* The Variant kept for value, borrowed: valid until the scope ends (nothing kept is given up before). */
  static REALobject Peek(CFTypeRef value);
  /* Keeps variant (not nil) for value, in the living scope if there is one. */
  static void Keep(CFTypeRef value, REALobject variant);

private:
  static constexpr unsigned kSlots = 512;   /* a power of two */
  static constexpr unsigned kKept = 256;    /* at most half the slots full: short probes, one always empty */
  struct Slot {
    CFTypeRef source;
    REALobject variant;
  };
  /* The slot holding value, or else the empty one where it would go. */
  Slot &SlotFor(CFTypeRef value);

  static SharedVariants *active_;
  bool owner_;
  unsigned kept_ = 0;
  Slot slots_[kSlots];
};

/* A new host Dictionary holding every pair converted (a nil key or value is still stored;
** a null key skips its pair); nil for null or when the host makes no Dictionary. */
REALdictionary CFDictionaryRB(CFDictionaryRef dictionary);

/* A Double Variant for a floating-point number, an integer Variant for one of 4 bytes or
** fewer, else an Int64 Variant; nil when the value cannot be read. */
REALobject ConvertCFNumber(CFNumberRef number);

/* A new host array of objects, one converted Variant per element at the element's index
** (nil elements keep their place); nil when the host makes no array. */
REALarrayObject ConvertCFArray(CFArrayRef array);

/* A new host Date whose fields are the date's calendar fields in GMT, seconds truncated;
** nil for null or when the host makes no Date. */
REALobject CFDate2RBDate(CFDateRef date);

/* New wrappers of the Core Graphics classes around ref, each with its own retain (the type's
** retain function); nil for null or when the host does not know the class. */
REALobject NewCGColorSpaceZEK(CGColorSpaceRef space);
REALobject NewCGColorZEK(CGColorRef color);
REALobject NewCGImageZEK(CGImageRef image);
REALobject NewCGLayerZEK(CGLayerRef layer);

/* A new wrapper of the Core Foundation family, its class chosen by the value's type
** ("CFObjectZEK" for a type without a class of its own), holding one CFRetain of ref; nil
** for null, when the host does not know the class, or when the instance lacks the family
** tag (that instance is given up at once). */
REALobject NewCFObjectZEK(CFTypeRef ref);

#endif /* BRIDGE_CF_TO_VARIANT_H */
