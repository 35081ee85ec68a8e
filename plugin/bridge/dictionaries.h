/*
** dictionaries.h: host Dictionaries and Variants, reached through the host's own methods and
** properties found by declaration or name.
**
** Dictionary methods are looked up on the Dictionary itself and cached for the last
** Dictionary used (keyed by its handle alone; no reference is kept), so the loops that walk
** one Dictionary look them up once; those of the class "Dictionary" are kept for the
** Dictionaries NewDictionary makes, read once each time the host loads the plug-in. Variant readers use the host's Variant entries when it has
** them and otherwise read the Variant's own properties.
**
** Ownership: Dictionaries, keys and values passed in are borrowed; objects and strings
** handed out carry one reference for the caller. The Variant constructors are the
** REALNewVariant* wrappers of frame/host_calls.h. Nothing here raises or sets Lasterror.
*/
#ifndef BRIDGE_DICTIONARIES_H
#define BRIDGE_DICTIONARIES_H

#include <cstdint>

#include "frame/host_calls.h"
#include "frame/plugin_types.h"

/* ---- Dictionaries. */

/* True for an instance of "Dictionary" (or of a class derived from it); false for nil. */
bool IsDictionary(REALobject object);
/* A new empty Dictionary, or nil when the host makes none. */
REALdictionary NewDictionary();
/* The number of pairs (the Int32 property "Count"); 0 for nil; -1 when it cannot be read
** (the Dictionary has no readable Count, such as a subclass that hides it, or the host gave
** no reason): its pairs are unknown, which is not the same as none. */
std::int32_t GetDictionaryCount(REALdictionary dictionary);
/* The key at index 0 to Count - 1 as a new Variant; nil when the host has no key method. */
REALobject GetDictionaryKey(REALdictionary dictionary, std::int32_t index);
/* The value stored under key as a new Variant; nil when missing or without a value method. */
REALobject GetDictionaryValue(REALdictionary dictionary, REALobject key);
/* Stores the pair; the Dictionary takes references of its own. Nothing without a setter. */
void SetDictionaryValue(REALdictionary dictionary, REALobject key, REALobject value);

/* ---- Variants. Each reads the Variant with the host's entry, else its property (in
** brackets); a value that cannot be read is 0 (nil for the string). */

std::int32_t GetVariantType(REALobject value);    /* VarType(value As Variant) As Int32 ["Type"] */
REALstring GetVariantString(REALobject value);    /* "VariantToString" ["StringValue"]; nil for nil */
std::int32_t GetVariantInteger(REALobject value); /* "VariantToInt32" ["Int32Value"] */
std::int64_t GetVariantLong(REALobject value);    /* "VariantToInt64" ["LongValue"] */
float GetVariantSingle(REALobject value);         /* "VariantToSingle" ["SingleValue"] */
double GetVariantDouble(REALobject value);        /* "VariantToDouble" ["DoubleValue"] */

#endif /* BRIDGE_DICTIONARIES_H */
