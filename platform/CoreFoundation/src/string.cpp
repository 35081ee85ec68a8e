/*
** string.cpp: CFString, in the two forms internal.h describes: narrow (8-bit characters in
** the object's own block) and wide (UTF-16 units in a StringBody). Calls read a string
** through Chars whatever its form; a narrow string's bytes end in a zero byte, so that an
** ASCII one is also a C string.
*/
#include "encoding.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace cf {

namespace {

bool isNarrow(CFTypeRef s) { return (header(s)->info & kNarrowFlag) != 0; }

// The caller has already checked that s is a string. The narrow length sits in the header's info
// word above the flag bits, the wide one in the vector. The result is a view into the object: it
// goes stale when the string is released or, for a mutable one, changed.
Chars charsIn(CFTypeRef s) {
    if (isNarrow(s)) return Chars(body<const UInt8>(s), header(s)->info >> kNarrowShift);
    const Units &u = body<StringBody>(s)->units;
    return Chars(u.data(), u.size());
}

void finalizeString(CFTypeRef cf) {
    // A narrow string has characters where a StringBody would be; running the destructor over them
    // would treat text as a vector's pointers.
    if (!isNarrow(cf)) destroyBody<StringBody>(cf);
}

bool sameChars(const Chars &a, const Chars &b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;   /* an empty string may have no units at all */
    if (a.isNarrow() && b.isNarrow()) return std::memcmp(a.narrow(), b.narrow(), a.size()) == 0;
    if (!a.isNarrow() && !b.isNarrow()) return std::memcmp(a.wide(), b.wide(), a.size() * sizeof(UniChar)) == 0;
    // One narrow and one wide: compared by value, so the byte E9 equals the unit 00E9.
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) return false;
    return true;
}

/* Two narrow strings, the common case in dictionaries, are told apart by their headers and bytes alone. */
Boolean stringEqual(CFTypeRef a, CFTypeRef b) {
    uintptr_t x = header(a)->info, y = header(b)->info;
    // The flag survives both ANDs only when both strings are narrow; every other pairing goes the
    // general way.
    if ((x & y & kNarrowFlag) == 0) return sameChars(charsIn(a), charsIn(b));
    // The lengths come straight from the info words. Unequal ones settle the matter before a
    // character is read, and the loop below may then index both strings by one length.
    size_t length = x >> kNarrowShift;
    if (length != (y >> kNarrowShift)) return false;
    const UInt8 *p = body<UInt8>(a), *q = body<UInt8>(b);
    size_t same = 0;
    while (same < length && p[same] == q[same]) same++;   /* keys are short: no call to memcmp */
    return same == length;
}

/* The hash of the UTF-16 units in memory, for either form, so that equal strings hash alike. */
CFHashCode stringHash(CFTypeRef cf) {
    Chars c = charsIn(cf);
    if (!c.isNarrow()) return hashBytes(c.wide(), c.size() * sizeof(UniChar));
    // A mutable string is wide even when its text would fit the narrow form, so equal text does
    // occur in both forms and has to hash alike here.
    return hashWidened(c.narrow(), c.size());
}

// Retained because callers release a description like any other copy; describe does so.
CFStringRef stringDescription(CFTypeRef cf) { return static_cast<CFStringRef>(CFRetain(cf)); }

// There is a StringBody to return because makeMutableString builds the wide form even for plain
// ASCII.
StringBody *mstr(CFMutableStringRef s, const char *call) { return checkedMutable<StringBody>(s, kTypeString, call); }

void checkRange(CFRange range, size_t length, const char *call) {
    // The cf:: is needed: the overload in this namespace hides the four-argument one from
    // unqualified lookup.
    cf::checkRange(range, length, call, "range outside the string");
}

bool fitsASCII(const UInt8 *bytes, size_t count) {
    return std::all_of(bytes, bytes + count, [](UInt8 b) { return b < 0x80; });
}

template <class C> bool fitsNarrow(const C *chars, size_t count) {
    // The length limit matters as much as the characters: count has to fit in the info word above
    // the flags. An empty string passes.
    return count <= kNarrowMax && std::all_of(chars, chars + count, [](C c) { return c < 0x100; });
}

/* A new narrow string of count characters, each below U+0100; NULL when it cannot be made.
** The characters are followed by a zero byte (the runtime zero-fills the block), so that
** CFStringGetCStringPtr can hand out an ASCII one as a C string. */
template <class C> CFStringRef makeNarrow(const C *chars, size_t count) {
    // One byte more than the text, for the terminating zero.
    CFTypeRef s = CFRuntimeCreateInstance(nullptr, kTypeString, static_cast<CFIndex>(count) + 1);
    if (s == nullptr) return nullptr;
    UInt8 *out = body<UInt8>(s);
    for (size_t i = 0; i < count; i++) out[i] = static_cast<UInt8>(chars[i]);
    // From here on charsIn reads the object as narrow, with this length. The count does not
    // include the zero byte.
    header(s)->info |= kNarrowFlag | (static_cast<uintptr_t>(count) << kNarrowShift);
    return static_cast<CFStringRef>(s);
}

CFStringRef makeWide(Units units) {
    return static_cast<CFStringRef>(create<StringBody>(kTypeString, StringBody{std::move(units)}));
}

/* A new immutable string of count UTF-16 units; may throw std::bad_alloc. */
CFStringRef makeFromUnits(const UniChar *units, size_t count) {
    // Even text that arrives as UTF-16 ends up narrow when each unit is below 0100, so immutable
    // strings with the same text normally share one form.
    if (fitsNarrow(units, count)) return makeNarrow(units, count);
    return makeWide(Units(units, units + count));
}

/* The encodings in which every ASCII character is its own byte and nothing else is written
** for it (no byte order mark). */
bool extendsASCII(CFStringEncoding encoding) {
    switch (encoding) {
        case kCFStringEncodingASCII: case kCFStringEncodingUTF8: case kCFStringEncodingMacRoman:
        case kCFStringEncodingISOLatin1: case kCFStringEncodingWindowsLatin1:
            return true;
        default:
            return false;
    }
}

/*
** encodeUnits over count characters of c from from on, for either form. Narrow characters
** are copied as they are where the encoding writes them as their own byte (ASCII in the
** encodings that extend it, everything in ISO Latin 1), the rest go through encodeUnits a
** piece at a time: they hold no surrogate and no combining mark, so no character spans two
** pieces, and only the first piece may take a byte order mark.
*/
CFIndex encodeChars(const Chars &c, size_t from, size_t count, CFStringEncoding encoding, UInt8 lossByte, bool external,
                    UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen) {
    if (!c.isNarrow())
        return encodeUnits(c.wide() + from, static_cast<CFIndex>(count), encoding, lossByte, external, buffer, maxBufLen,
                           usedBufLen);
    const UInt8 *p = c.narrow() + from;
    // done counts characters and used counts bytes; they part as soon as a character takes more
    // than one byte. "aé" in UTF-8: the prefix gives done 1, used 1, then the piece with é adds
    // one character and two bytes, for a result of 2 with 3 bytes used.
    size_t done = 0, used = 0;
    if (extendsASCII(encoding)) {
        // In ISO Latin 1 the whole narrow range is its own byte, so nothing is left for the loop
        // unless the buffer is too short.
        if (encoding == kCFStringEncodingISOLatin1) done = count;
        else while (done < count && p[done] < 0x80) done++;
        // With a buffer, the copy stops at its room, and a negative size counts as none. Without
        // one, the call only measures and the full prefix stands.
        if (buffer != nullptr) done = std::min(done, static_cast<size_t>(std::max<CFIndex>(maxBufLen, 0)));
        if (buffer != nullptr) std::memcpy(buffer, p, done);
        used = done;
    }
    bool first = true;
    // The second condition lets an empty external string through once, so that encodeUnits can
    // still write a byte order mark for it.
    while (done < count || (first && external && count == 0)) {
        UniChar piece[64];
        size_t n = std::min(count - done, sizeof piece / sizeof piece[0]);
        c.copy(from + done, n, piece);
        CFIndex pieceUsed = 0;
        // What remains after the prefix and the earlier pieces; it is passed as 0 when only
        // measuring.
        CFIndex room = buffer != nullptr ? maxBufLen - static_cast<CFIndex>(used) : 0;
        CFIndex taken = encodeUnits(piece, static_cast<CFIndex>(n), encoding, lossByte, external && first,
                                    buffer != nullptr ? buffer + used : nullptr, room, &pieceUsed);
        first = false;
        done += static_cast<size_t>(taken);
        used += static_cast<size_t>(pieceUsed);
        // A piece taken only in part means that the next character did not fit or could not be
        // converted, so later pieces must not be written after the gap. The test for n == 0 ends
        // the single pass made for an empty string.
        if (static_cast<size_t>(taken) < n || n == 0) break;
    }
    if (usedBufLen != nullptr) *usedBufLen = static_cast<CFIndex>(used);
    // The number of characters converted, not bytes. Callers compare it with the count they asked
    // for to learn whether everything went through.
    return static_cast<CFIndex>(done);
}

}  // namespace

// The runtime's built-in table points here, so strings work without being registered.
const CFRuntimeTypeInfo kStringTypeInfo = {0, "CFString", finalizeString, stringEqual, stringHash, stringDescription};

// Does no range check: from + count must lie within the string, and out must have room for count
// units.
void Chars::copy(size_t from, size_t count, UniChar *out) const {
    if (narrow_ == nullptr) {
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (count > 0) std::memcpy(out, wide_ + from, count * sizeof(UniChar));
        return;
    }
    for (size_t i = 0; i < count; i++) out[i] = narrow_[from + i];
}

Units Chars::units(size_t from, size_t count) const {
    // A count past the end is cut: length 5, from 3, count 10 gives 2 units. from itself must not
    // pass the length, or the subtraction wraps.
    count = std::min(count, length_ - from);
    Units out(count);
    copy(from, count, out.data());
    return out;
}

Chars charsOf(CFStringRef s, const char *call) {
    // Asked for with void because the body's type is not known until the narrow flag has been
    // read. Only the check is wanted here; charsIn finds the characters.
    checked<void>(s, kTypeString, call);
    return charsIn(s);
}

// An independent copy, unlike the view from charsOf, so it survives changes to the string it came
// from.
Units unitsOf(CFStringRef s, const char *call) { return charsOf(s, call).units(); }

CFStringRef makeString(Units units) {
    // The only choice of form for text that is already in a vector. A wide result takes the vector
    // over without copying; either way the caller owns a new reference.
    if (fitsNarrow(units.data(), units.size())) return makeNarrow(units.data(), units.size());
    return makeWide(std::move(units));
}

CFMutableStringRef makeMutableString(Units units) {
    // Wide whatever the text: the changing calls edit the vector in place, may grow it, and may
    // put in units that a byte cannot hold.
    CFTypeRef s = makeWide(std::move(units));
    if (s != nullptr) markMutable(s);
    return static_cast<CFMutableStringRef>(const_cast<void *>(s));
}

Units unitsOfUTF8(const std::string &text, bool *ok) {
    Units units;
    bool good = decodeBytes(reinterpret_cast<const UInt8 *>(text.data()), static_cast<CFIndex>(text.size()),
                            kCFStringEncodingUTF8, units);
    if (ok != nullptr) *ok = good;
    // Text that does not decode gives no units at all, never the part before the error. A caller
    // that passes no ok cannot tell this from empty text.
    return good ? units : Units();
}

CFStringRef makeStringUTF8(const std::string &text) {
    bool ok = false;
    Units units = unitsOfUTF8(text, &ok);
    // NULL stands for text that is not valid UTF-8 as well as for a string that could not be made.
    return ok ? makeString(std::move(units)) : nullptr;
}

std::string utf8OfUnits(const Units &units) {
    // Three bytes per unit always suffice: a unit outside a surrogate pair takes at most three,
    // and a pair takes four for its two units. The surplus is cut off afterwards.
    std::string text(units.size() * 3, '\0');
    CFIndex used = 0;
    encodeUnits(units.data(), static_cast<CFIndex>(units.size()), kCFStringEncodingUTF8, '?', false,
                reinterpret_cast<UInt8 *>(&text[0]), static_cast<CFIndex>(text.size()), &used);
    text.resize(static_cast<size_t>(used));
    return text;
}

std::string utf8Of(CFStringRef s) {
    Chars c = charsOf(s);
    // Narrow characters need at most two bytes and wide units at most three, so one bound serves
    // both forms.
    std::string text(c.size() * 3, '\0');
    CFIndex used = 0;
    encodeChars(c, 0, c.size(), kCFStringEncodingUTF8, '?', false, reinterpret_cast<UInt8 *>(&text[0]),
                static_cast<CFIndex>(text.size()), &used);
    text.resize(static_cast<size_t>(used));
    return text;
}

std::string describeWith(CFStringRef (*copyDescription)(const void *value), const void *value) {
    // Going through CFCopyDescription would put the debug head in front of strings and numbers
    // inside a collection's description.
    if (copyDescription == CFCopyDescription) return describe(value);   /* the formatting form of an object */
    // Without a callback nothing is known about the value, so its address is printed and never
    // followed.
    if (copyDescription == nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "<%p>", value);
        return text;
    }
    CFStringRef d = copyDescription(value);
    if (d == nullptr) return "(null)";
    std::string t = utf8Of(d);
    // The callback's result is owned here, and its text has been copied into t.
    CFRelease(d);
    return t;
}

std::string describe(CFTypeRef cf) {
    // Needed first: a string's description is the string itself, so this also saves a retain and
    // release.
    if (typeOf(cf) == kTypeString) return utf8Of(static_cast<CFStringRef>(cf));
    const CFRuntimeTypeInfo *info = CFRuntimeGetTypeInfo(typeOf(cf));
    // The type's own callback is preferred; CFCopyDescription is the fallback that at least gives
    // the class and addresses. A NULL description becomes empty text.
    CFStringRef d = info != nullptr && info->copyDescription != nullptr ? info->copyDescription(cf) : CFCopyDescription(cf);
    if (d == nullptr) return std::string();
    std::string text = utf8Of(d);
    CFRelease(d);
    return text;
}

}  // namespace cf

using namespace cf;

CFTypeID CFStringGetTypeID(void) { return kTypeString; }

/* ---- Constants. */

namespace {

/* The strings CFSTR made, by their text. Never destroyed: the constants live as long as the
** process. */
struct Constants {
    std::mutex                                   lock;
    std::unordered_map<std::string, CFStringRef> byText;
};

Constants &constants() {
    // Made on first use, which the language keeps safe between threads, and left on the heap so
    // that code running at exit can still use constants.
    static Constants *made = new Constants;
    return *made;
}

}  // namespace

// The same bytes give the same object each time. Callers need not release it; a release does
// nothing, since the string is immortal.
CFStringRef __CFStringMakeConstantString(const char *cStr) {
    if (cStr == nullptr) fatal("CFSTR", "called with NULL");
    Constants &c = constants();
    std::string text(cStr);
    // Held from the lookup to the insertion. Let go in between, two threads with the same text
    // could each make a string and the pointers would differ.
    std::lock_guard<std::mutex> guard(c.lock);
    auto found = c.byText.find(text);
    if (found != c.byText.end()) return found->second;
    Units units;
    // Bytes that are not valid UTF-8 are read as Mac Roman instead, so a literal in the older
    // encoding still yields a string.
    if (!decodeBytes(reinterpret_cast<const UInt8 *>(cStr), static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, units)) {
        // The failed attempt may have left units behind, and the second decoding must start from
        // none.
        units.clear();
        decodeBytes(reinterpret_cast<const UInt8 *>(cStr), static_cast<CFIndex>(text.size()), kCFStringEncodingMacRoman, units);
    }
    // Must stand before makeString: it exempts this creation from injected failures, which would
    // otherwise end the process two lines on.
    ConstantScope constant;
    CFTypeRef s = makeString(std::move(units));
    if (s == nullptr) fatal("CFSTR", "out of memory");
    // Takes the string off the live list, so constants do not appear in a test's count of live
    // objects.
    CFRuntimeMakeImmortal(s);
    CFStringRef made = static_cast<CFStringRef>(s);
    c.byText.emplace(text, made);
    return made;
}

/* ---- Creating. */

namespace {

/* What make gives, or NULL when memory runs out on the way: a creator reports that with
** NULL, and no C++ exception leaves a C entry point. */
template <class Make> auto orNull(Make make) noexcept -> decltype(make()) {
    try {
        // Running out of memory is the one failure turned into NULL. Any other exception meets the
        // noexcept and ends the process.
        return make();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

/* Runs work for an entry point that has no way to report memory running out (a change of a
** mutable string, a comparison, a search): the process stops with a message, as on the Mac. */
template <class Work> auto orStop(const char *call, Work work) noexcept -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc &) {
        // fatal does not return, so no value of work's type is needed on this path.
        fatal(call, "out of memory");
    }
}

}  // namespace

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding, Boolean) {
    checkBuffer(bytes, numBytes, "CFStringCreateWithBytes");
    // checkBuffer has refused a negative count, so the cast keeps the value.
    size_t count = static_cast<size_t>(numBytes);
    // The short way, with no vector in between. In ISO Latin 1 any byte qualifies; in the other
    // encodings all bytes must be ASCII. "café" in UTF-8 is 5 bytes and fails the test, is decoded
    // to 4 units below, and still ends up narrow through makeString.
    if (extendsASCII(encoding) && (encoding == kCFStringEncodingISOLatin1 || fitsASCII(bytes, count)) && count <= kNarrowMax)
        return makeNarrow(bytes, count);   /* each byte is its character */
    return orNull([&]() -> CFStringRef {
        Units units;
        if (!decodeBytes(bytes, numBytes, encoding, units, true)) return nullptr;
        return makeString(std::move(units));
    });
}

CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding,
                                          Boolean isExternalRepresentation, CFAllocatorRef contentsDeallocator) {
    CFStringRef s = CFStringCreateWithBytes(alloc, bytes, numBytes, encoding, isExternalRepresentation);
    // The text has been copied, so the caller's buffer is handed to its deallocator at once, not
    // when the string dies. When no string was made, the buffer stays with the caller.
    if (s != nullptr) CFAllocatorDeallocate(contentsDeallocator, const_cast<UInt8 *>(bytes));
    return s;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding) {
    if (cStr == nullptr) fatal("CFStringCreateWithCString", "called with NULL");
    // The length ends at the first zero byte, so text in an encoding that uses zero bytes, such as
    // UTF-16, cannot be passed this way.
    return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8 *>(cStr), static_cast<CFIndex>(std::strlen(cStr)), encoding, false);
}

CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param pStr, CFStringEncoding encoding) {
    if (pStr == nullptr) return nullptr;
    // The first byte holds the length, 0 to 255, and the text follows without a terminator.
    return CFStringCreateWithBytes(alloc, pStr + 1, pStr[0], encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars, CFIndex numChars) {
    checkBuffer(chars, numChars, "CFStringCreateWithCharacters");
    return orNull([&] { return makeFromUnits(chars, static_cast<size_t>(numChars)); });
}

CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar *chars, CFIndex numChars, CFAllocatorRef contentsDeallocator) {
    CFStringRef s = CFStringCreateWithCharacters(alloc, chars, numChars);
    // Same rule as for bytes: the buffer is given up only when the copy exists.
    if (s != nullptr) CFAllocatorDeallocate(contentsDeallocator, const_cast<UniChar *>(chars));
    return s;
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef s, CFRange range) {
    Chars c = charsOf(s, "CFStringCreateWithSubstring");
    checkRange(range, c.size(), "CFStringCreateWithSubstring");
    size_t from = static_cast<size_t>(range.location), count = static_cast<size_t>(range.length);
    // A part of a narrow string is narrow without looking at its characters. A part of a wide one
    // is examined again below and may become narrow.
    if (c.isNarrow()) return makeNarrow(c.narrow() + from, count);
    return orNull([&] { return makeFromUnits(c.wide() + from, count); });
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
    Chars c = charsOf(theString, "CFStringCreateCopy");
    // An immutable string is its own copy. The caller has one reference to release in both cases.
    if (!isMutable(theString)) return static_cast<CFStringRef>(CFRetain(theString));
    // wide() can be used directly because a mutable string is never narrow.
    return orNull([&] { return makeFromUnits(c.wide(), c.size()); });
}

// The capacity is not used: the string grows as needed and has no upper limit set by it.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return orNull([] { return makeMutableString(Units()); }); }

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString) {
    Chars c = charsOf(theString, "CFStringCreateMutableCopy");
    // units() widens narrow text, so the copy starts out in the form that the changing calls need.
    return orNull([&] { return makeMutableString(c.units()); });
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef theString, CFStringEncoding encoding, UInt8 lossByte) {
    Chars c = charsOf(theString, "CFStringCreateExternalRepresentation");
    CFIndex count = static_cast<CFIndex>(c.size()), used = 0;
    // A first pass without a buffer finds the size and shows whether every character converts. If
    // one does not, the result is NULL rather than data cut short.
    if (encodeChars(c, 0, c.size(), encoding, lossByte, true, nullptr, 0, &used) != count) return nullptr;
    return orNull([&] {
        // The extra byte keeps data() from being null when nothing is to be written; a null buffer
        // would turn the second pass into another measurement.
        std::vector<UInt8> bytes(static_cast<size_t>(used) + 1);
        encodeChars(c, 0, c.size(), encoding, lossByte, true, bytes.data(), used, &used);
        return CFDataCreate(alloc, bytes.data(), used);
    });
}

CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data, CFStringEncoding encoding) {
    if (data == nullptr) return nullptr;
    return CFStringCreateWithBytes(alloc, CFDataGetBytePtr(data), CFDataGetLength(data), encoding, true);
}

// Each separator yields one more piece, and empty pieces are kept: ",a,,b" split at "," gives "",
// "a", "" and "b". With no separator found, the single piece is the whole text, even if that is
// empty.
CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef, CFStringRef theString, CFStringRef separatorString) {
    const Units u = unitsOf(theString, "CFStringCreateArrayBySeparatingStrings");
    const Units sep = unitsOf(separatorString, "CFStringCreateArrayBySeparatingStrings");
    CFMutableArrayRef parts = orNull([] { return CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks); });
    if (parts == nullptr) return nullptr;
    auto begin = u.begin();
    while (true) {
        // An empty separator must be caught here: std::search would find it at begin every time
        // and the loop would never advance.
        auto at = sep.empty() ? u.end() : std::search(begin, u.end(), sep.begin(), sep.end());
        CFStringRef piece = orNull([&] { return makeString(Units(begin, at)); });
        bool kept = false;
        if (piece != nullptr) {
            try {   /* the array's room may run out too */
                CFArrayAppendValue(parts, piece);
                kept = true;
            } catch (const std::bad_alloc &) {
            }
            // The array's callbacks hold their own reference, so this one is dropped whether or
            // not the append worked.
            CFRelease(piece);
        }
        // All or nothing: a list with a piece missing is not returned. Releasing parts releases
        // the pieces already in it.
        if (!kept) {
            CFRelease(parts);
            return nullptr;
        }
        if (at == u.end()) break;
        // A separator at the very end leaves begin at the end, and the next round adds the empty
        // last piece: "a," gives "a" and "".
        begin = at + static_cast<long>(sep.size());
    }
    return parts;
}

/* ---- Reading. */

CFIndex CFStringGetLength(CFStringRef theString) {
    return static_cast<CFIndex>(charsOf(theString, "CFStringGetLength").size());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
    Chars c = charsOf(theString, "CFStringGetCharacterAtIndex");
    // The length itself is already outside: valid indexes run from 0 to length - 1.
    if (idx < 0 || static_cast<size_t>(idx) >= c.size()) fatal("CFStringGetCharacterAtIndex", "index outside the string");
    return c[static_cast<size_t>(idx)];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer) {
    Chars c = charsOf(theString, "CFStringGetCharacters");
    checkRange(range, c.size(), "CFStringGetCharacters");
    // A NULL buffer is accepted for an empty range only.
    checkBuffer(buffer, range.length, "CFStringGetCharacters");
    c.copy(static_cast<size_t>(range.location), static_cast<size_t>(range.length), buffer);
}

const UniChar *CFStringGetCharactersPtr(CFStringRef theString) {
    Chars c = charsOf(theString, "CFStringGetCharactersPtr");   /* NULL for the narrow form */
    // A mutable string's units may move at the next change, so no pointer to them is given out.
    // Callers have to be ready for NULL and use CFStringGetCharacters then.
    return isMutable(theString) || c.empty() ? nullptr : c.wide();
}

Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    Chars c = charsOf(theString, "CFStringGetCString");
    if (buffer == nullptr && bufferSize > 0) fatal("CFStringGetCString", "NULL buffer with a size");
    if (buffer == nullptr || bufferSize <= 0) return false;
    CFIndex count = static_cast<CFIndex>(c.size()), used = 0;
    // One byte is held back for the terminating zero, so "abc" needs a buffer of 4. The loss byte
    // of 0 asks for no substitute characters.
    CFIndex converted = encodeChars(c, 0, c.size(), encoding, 0, false, reinterpret_cast<UInt8 *>(buffer), bufferSize - 1, &used);
    // The second test is for the empty string: 0 of 0 characters convert even in an encoding that
    // is not known.
    if (converted != count || !encodingKnown(encoding)) {
        // A failed call leaves an empty C string, not the part that was converted.
        buffer[0] = '\0';
        return false;
    }
    buffer[used] = '\0';
    return true;
}

/* As on the Mac: the string's own bytes when it is kept as 8-bit text with a terminating zero
** (every narrow string here) and all of it is ASCII, for ASCII or an encoding that extends it
** (ASCII text is the same in each of them); NULL for any other string or encoding. */
const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
    Chars c = charsOf(theString, "CFStringGetCStringPtr");
    if (!c.isNarrow() || !extendsASCII(encoding) || !fitsASCII(c.narrow(), c.size())) return nullptr;
    // Points into the object itself, so it is good only while the string lives. Its bytes do not
    // change, since narrow strings are not edited in place.
    return reinterpret_cast<const char *>(c.narrow());
}

Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    Chars c = charsOf(theString, "CFStringGetPascalString");
    if (buffer == nullptr || bufferSize <= 0) return false;
    // One byte goes to the length in front, and that byte can count no further than 255. A buffer
    // of 10 takes 9 bytes of text, a buffer of 300 takes 255.
    CFIndex count = static_cast<CFIndex>(c.size()), used = 0, room = std::min<CFIndex>(bufferSize - 1, 255);
    if (encodeChars(c, 0, c.size(), encoding, 0, false, buffer + 1, room, &used) != count) {
        // On failure the buffer holds an empty Pascal string.
        buffer[0] = 0;
        return false;
    }
    buffer[0] = static_cast<unsigned char>(used);
    return true;
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen) {
    Chars c = charsOf(theString, "CFStringGetBytes");
    checkRange(range, c.size(), "CFStringGetBytes");
    // The result may be less than the range's length; the caller can go on from that many
    // characters further along. With a NULL buffer the call only measures.
    return encodeChars(c, static_cast<size_t>(range.location), static_cast<size_t>(range.length), encoding, lossByte,
                       isExternalRepresentation != 0, buffer, maxBufLen, usedBufLen);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    switch (encoding) {
        // The worst case per UTF-16 unit, as in utf8Of: a surrogate pair is counted as 6 bytes and
        // needs 4.
        case kCFStringEncodingUTF8:    return length * 3;
        case kCFStringEncodingUnicode: case kCFStringEncodingUTF16BE: case kCFStringEncodingUTF16LE:
            return length * 2;
        case kCFStringEncodingUTF32:   case kCFStringEncodingUTF32BE: case kCFStringEncodingUTF32LE:
            return length * 4;
        default:                       return encodingKnown(encoding) ? length : static_cast<CFIndex>(kCFNotFound);
    }
}

CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string) {
    // Counted for the decomposed text, which can be longer than the original. The added byte is
    // for the terminating zero.
    return CFStringGetLength(string) * 9 + 1;
}

Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char *buffer, CFIndex maxBufLen) {
    CFMutableStringRef copy = CFStringCreateMutableCopy(nullptr, 0, string);
    if (copy == nullptr) return false;
    // Done on a copy because normalizing edits in place. Afterwards é is e followed by U+0301 and
    // takes three bytes in UTF-8, where the composed form takes two.
    CFStringNormalize(copy, kCFStringNormalizationFormD);
    Boolean ok = CFStringGetCString(copy, buffer, maxBufLen, kCFStringEncodingUTF8);
    CFRelease(copy);
    return ok;
}

/* The leading integer, after white space; as on the Mac (CF-855), spaces may also follow the
** sign ("- 5" is -5). Saturates at the limits of SInt32; 0 when no digits come. */
SInt32 CFStringGetIntValue(CFStringRef s) {
    return orStop("CFStringGetIntValue", [&] {
        std::string text = utf8Of(s);
        size_t at = text.find_first_not_of(" \t\n\r\f\v");
        if (at != std::string::npos && (text[at] == '-' || text[at] == '+')) {
            // Only spaces are passed over here, not tabs or line ends. In "-  5" the sign is at 0
            // and the digit at 3, so two characters are erased and strtoll sees "-5".
            size_t digits = text.find_first_not_of(' ', at + 1);
            if (digits != std::string::npos) text.erase(at + 1, digits - at - 1);
        }
        // strtoll saturates by itself, so a number too long even for 64 bits keeps its sign and is
        // still clamped correctly: "99999999999" gives 2147483647.
        long long v = std::strtoll(text.c_str(), nullptr, 10);
        return static_cast<SInt32>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)));
    });
}

double CFStringGetDoubleValue(CFStringRef s) {
    return orStop("CFStringGetDoubleValue", [&] {
        // strtod skips leading white space, stops at the first character that does not fit, and
        // gives 0 when there is no number. It takes the decimal point from the current C locale.
        return std::strtod(utf8Of(s).c_str(), nullptr);
    });
}

/* ---- Encodings. */

CFStringEncoding CFStringGetSystemEncoding(void) { return kCFStringEncodingMacRoman; }

CFStringEncoding CFStringGetFastestEncoding(CFStringRef theString) {
    // A string whose smallest encoding is Mac Roman is reported as Unicode here.
    return CFStringGetSmallestEncoding(theString) == kCFStringEncodingASCII ? kCFStringEncodingASCII : kCFStringEncodingUnicode;
}

CFStringEncoding CFStringGetSmallestEncoding(CFStringRef theString) {
    Chars c = charsOf(theString, "CFStringGetSmallestEncoding");
    CFIndex count = static_cast<CFIndex>(c.size()), ascii = 0;
    while (ascii < count && c[static_cast<size_t>(ascii)] < 0x80) ascii++;
    if (ascii == count) return kCFStringEncodingASCII;
    // Only counts, with no buffer, and stops at the first character Mac Roman lacks. "café"
    // converts in full and gives Mac Roman; a Chinese character ends the count early and gives
    // Unicode.
    if (encodeChars(c, 0, c.size(), kCFStringEncodingMacRoman, 0, false, nullptr, 0, nullptr) == count)
        return kCFStringEncodingMacRoman;
    return kCFStringEncodingUnicode;
}

Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding) { return encodingKnown(encoding); }

CFStringRef CFStringGetNameOfEncoding(CFStringEncoding encoding) {
    const char *name = encodingName(encoding);
    // A constant, so the caller does not own it and repeated calls return the same object.
    return name != nullptr ? __CFStringMakeConstantString(name) : nullptr;
}

/* ---- Comparing and searching. */

namespace {

/* The units a comparison looks at after its options have been applied. */
Units comparable(Units out, CFStringCompareFlags options) {
    // Decomposing has to come before the marks are removed: é is a single unit until it has become
    // e and U+0301, and only then can the accent be dropped.
    if (options & (kCFCompareNonliteral | kCFCompareDiacriticInsensitive)) {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2 *nfd = unorm2_getNFDInstance(&status);
        std::vector<UChar> dst(out.size() * 4 + 4);
        int32_t n = unorm2_normalize(nfd, reinterpret_cast<const UChar *>(out.data()), static_cast<int32_t>(out.size()),
                                     dst.data(), static_cast<int32_t>(dst.size()), &status);
        // If ICU reports an error, the text stays as it was and the comparison goes on with it.
        if (U_SUCCESS(status)) out.assign(dst.begin(), dst.begin() + n);
    }
    if (options & kCFCompareDiacriticInsensitive)
        out.erase(std::remove_if(out.begin(), out.end(), [](UniChar c) { return u_getCombiningClass(c) != 0; }), out.end());
    // Folds unit by unit, so the length does not change: ß stays one unit and does not become
    // "ss". CFStringFindWithOptions depends on this.
    if (options & kCFCompareCaseInsensitive)
        for (UniChar &c : out) c = static_cast<UniChar>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    return out;
}

bool isDigit(UniChar c) { return c >= '0' && c <= '9'; }

/* Compares runs of digits by value (leading zeros ignored), everything else by unit. */
CFComparisonResult compareNumerically(const Units &a, const Units &b) {
    // Two positions, because runs of equal value can differ in length: "007" and "7" match, and
    // the comparison goes on behind each.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ei++;
            while (ej < b.size() && isDigit(b[ej])) ej++;
            while (i < ei - 1 && a[i] == '0') i++;
            while (j < ej - 1 && b[j] == '0') j++;
            // With leading zeros gone, the longer run is the larger number: "file10" comes after
            // "file9" because 2 digits beat 1. No number is ever computed, so long runs cannot
            // overflow. The last digit is always kept, so "000" still counts as one zero.
            if (ei - i != ej - j) return ei - i < ej - j ? kCFCompareLessThan : kCFCompareGreaterThan;
            // Runs of equal length are decided by their first differing digit.
            for (; i < ei; i++, j++)
                if (a[i] != b[j]) return a[i] < b[j] ? kCFCompareLessThan : kCFCompareGreaterThan;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? kCFCompareLessThan : kCFCompareGreaterThan;
        i++, j++;
    }
    if (i == a.size() && j == b.size()) return kCFCompareEqualTo;
    // One text ran out first and is a prefix of the other as compared, so it sorts first.
    return i == a.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

CFComparisonResult compareUnits(Units x, Units y, CFStringCompareFlags options) {
    // Both sides get the same treatment, or equal text could come out different.
    Units a = comparable(std::move(x), options), b = comparable(std::move(y), options);
    if (options & kCFCompareNumerically) return compareNumerically(a, b);
    // Ordered by the value of the UTF-16 units, not by any language's rules: "B" (42) comes before
    // "a" (61).
    int r = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())   ? -1
            : std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()) ? 1
                                                                                   : 0;
    return static_cast<CFComparisonResult>(r);
}

}  // namespace

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions) {
    return orStop("CFStringCompare", [&] {
        return compareUnits(unitsOf(theString1, "CFStringCompare"), unitsOf(theString2, "CFStringCompare"), compareOptions);
    });
}

CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare,
                                              CFStringCompareFlags compareOptions) {
    return orStop("CFStringCompareWithOptions", [&] {
        Chars c = charsOf(theString1, "CFStringCompareWithOptions");
        checkRange(rangeToCompare, c.size(), "CFStringCompareWithOptions");
        // The range picks a part of the first string only; the second is compared whole.
        Units part = c.units(static_cast<size_t>(rangeToCompare.location), static_cast<size_t>(rangeToCompare.length));
        return compareUnits(std::move(part), unitsOf(theString2, "CFStringCompareWithOptions"), compareOptions);
    });
}

Boolean CFStringFindWithOptions(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                                CFStringCompareFlags searchOptions, CFRange *result) {
    return orStop("CFStringFindWithOptions", [&] {
        const Units u = unitsOf(theString, "CFStringFindWithOptions");
        const Units f = unitsOf(stringToFind, "CFStringFindWithOptions");
        checkRange(rangeToSearch, u.size(), "CFStringFindWithOptions");
        // Folding is the one change made before matching. It keeps lengths, so a window as long as
        // the needle is the right size and the range found is valid in the unfolded string.
        CFStringCompareFlags fold = searchOptions & kCFCompareCaseInsensitive;
        Units needle = comparable(f, fold);
        // Empty text is never found. The length test also keeps last from falling below the start
        // of the range.
        if (needle.empty() || static_cast<CFIndex>(needle.size()) > rangeToSearch.length) return false;
        // The last position at which the needle still fits: range (2, 5) with a needle of 3 gives
        // 4, so the starts tried are 2, 3 and 4, or 4, 3 and 2 when going backwards.
        CFIndex last = rangeToSearch.location + rangeToSearch.length - static_cast<CFIndex>(needle.size());
        bool backwards = (searchOptions & kCFCompareBackwards) != 0, anchored = (searchOptions & kCFCompareAnchored) != 0;
        for (CFIndex k = 0; k <= last - rangeToSearch.location; k++) {
            CFIndex at = backwards ? last - k : rangeToSearch.location + k;
            Units window(u.begin() + at, u.begin() + at + static_cast<CFIndex>(needle.size()));
            if (comparable(window, fold) == needle) {
                // Written only on a match, which lets CFStringFind set its "not found" answer
                // beforehand.
                if (result != nullptr) *result = CFRangeMake(at, static_cast<CFIndex>(needle.size()));
                return true;
            }
            // Anchored means that only the first start counts: the beginning of the range, or its
            // end when searching backwards.
            if (anchored) break;
        }
        return false;
    });
}

CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions) {
    CFRange found = CFRangeMake(kCFNotFound, 0);
    CFStringFindWithOptions(theString, stringToFind, CFRangeMake(0, CFStringGetLength(theString)), compareOptions, &found);
    return found;
}

Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix) {
    Chars u = charsOf(theString, "CFStringHasPrefix"), p = charsOf(prefix, "CFStringHasPrefix");
    // An empty prefix is not a prefix here. The length test must come before part(), which would
    // otherwise reach past the string. Views are compared, so nothing is copied.
    return !p.empty() && p.size() <= u.size() && sameChars(p, u.part(0, p.size()));
}

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) {
    Chars u = charsOf(theString, "CFStringHasSuffix"), s = charsOf(suffix, "CFStringHasSuffix");
    // The length test also guards the subtraction, which would wrap for a suffix longer than the
    // string.
    return !s.empty() && s.size() <= u.size() && sameChars(s, u.part(u.size() - s.size(), s.size()));
}

/* ---- Changing a mutable string. */

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
    return orStop("CFStringAppend", [&] {
        Units extra = unitsOf(appendedString, "CFStringAppend");   /* a copy: may be the same string */
        Units &u = mstr(theString, "CFStringAppend")->units;
        u.insert(u.end(), extra.begin(), extra.end());
    });
}

void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar *chars, CFIndex numChars) {
    return orStop("CFStringAppendCharacters", [&] {
        Units &u = mstr(theString, "CFStringAppendCharacters")->units;
        // NULL or a count of zero or less adds nothing. chars must not point into this string's
        // own units, which may move as the vector grows.
        if (chars != nullptr && numChars > 0) u.insert(u.end(), chars, chars + numChars);
    });
}

void CFStringAppendCString(CFMutableStringRef theString, const char *cStr, CFStringEncoding encoding) {
    return orStop("CFStringAppendCString", [&] {
        Units &u = mstr(theString, "CFStringAppendCString")->units;
        // Decoded on the side, so bytes that do not decode leave the string as it was, with no
        // partial text added.
        Units extra;
        if (cStr != nullptr && decodeBytes(reinterpret_cast<const UInt8 *>(cStr), static_cast<CFIndex>(std::strlen(cStr)), encoding, extra))
            u.insert(u.end(), extra.begin(), extra.end());
    });
}

void CFStringAppendPascalString(CFMutableStringRef theString, ConstStr255Param pStr, CFStringEncoding encoding) {
    return orStop("CFStringAppendPascalString", [&] {
        Units &u = mstr(theString, "CFStringAppendPascalString")->units;
        Units extra;
        if (pStr != nullptr && decodeBytes(pStr + 1, pStr[0], encoding, extra)) u.insert(u.end(), extra.begin(), extra.end());
    });
}

void CFStringInsert(CFMutableStringRef s, CFIndex idx, CFStringRef insertedStr) {
    return orStop("CFStringInsert", [&] {
        Units extra = unitsOf(insertedStr, "CFStringInsert");
        Units &u = mstr(s, "CFStringInsert")->units;
        // Checked as an empty range at idx, so idx may equal the length, which appends.
        checkRange(CFRangeMake(idx, 0), u.size(), "CFStringInsert");
        u.insert(u.begin() + idx, extra.begin(), extra.end());
    });
}

void CFStringDelete(CFMutableStringRef theString, CFRange range) {
    // Runs without orStop because erasing from the vector only shrinks it and asks for no memory.
    Units &u = mstr(theString, "CFStringDelete")->units;
    checkRange(range, u.size(), "CFStringDelete");
    u.erase(u.begin() + range.location, u.begin() + range.location + range.length);
}

void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement) {
    return orStop("CFStringReplace", [&] {
        // Copied before anything is erased, since the replacement may be the string being changed.
        Units extra = unitsOf(replacement, "CFStringReplace");
        Units &u = mstr(theString, "CFStringReplace")->units;
        checkRange(range, u.size(), "CFStringReplace");
        u.erase(u.begin() + range.location, u.begin() + range.location + range.length);
        // The location is still valid after the erase, at most the new end. "abcdef" with range
        // (1, 2) and "XYZ" becomes "adef", then "aXYZdef".
        u.insert(u.begin() + range.location, extra.begin(), extra.end());
    });
}

void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement) {
    return orStop("CFStringReplaceAll", [&] {
        Units extra = unitsOf(replacement, "CFStringReplaceAll");
        // extra is already a separate copy, so replacing a string with itself leaves its text
        // unchanged.
        mstr(theString, "CFStringReplaceAll")->units = std::move(extra);
    });
}

void CFStringTrimWhitespace(CFMutableStringRef theString) {
    Units &u = mstr(theString, "CFStringTrimWhitespace")->units;
    // Unicode's White_Space property decides, so a no-break space is trimmed as well as tabs and
    // line ends.
    auto space = [](UniChar c) { return u_isUWhiteSpace(c) != 0; };
    while (!u.empty() && space(u.back())) u.pop_back();
    // The end goes first, so fewer units are shifted here. Text that was all white space is empty
    // by now, and this erases nothing.
    u.erase(u.begin(), std::find_if_not(u.begin(), u.end(), space));
}

namespace {
/* Rewrites u through one of ICU's whole-string case mappings. */
template <class Mapping> void mapCase(Units &u, Mapping mapping) {
    // Case mapping can lengthen text, by up to three units for one; the extra four keep the buffer
    // from being empty. The source stays untouched until the mapping has succeeded.
    std::vector<UChar> dst(u.size() * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = mapping(dst.data(), static_cast<int32_t>(dst.size()), reinterpret_cast<const UChar *>(u.data()),
                        static_cast<int32_t>(u.size()), "", &status);
    if (U_SUCCESS(status)) u.assign(dst.begin(), dst.begin() + n);
}
}  // namespace

void CFStringUppercase(CFMutableStringRef theString, const void *) {
    return orStop("CFStringUppercase", [&] {
        // The length may change: "straße" becomes "STRASSE", from 6 units to 7.
        mapCase(mstr(theString, "CFStringUppercase")->units, u_strToUpper);
    });
}

void CFStringLowercase(CFMutableStringRef theString, const void *) {
    return orStop("CFStringLowercase", [&] {
        // The whole text is mapped at once because context counts: a capital sigma at the end of a
        // word becomes the final form.
        mapCase(mstr(theString, "CFStringLowercase")->units, u_strToLower);
    });
}

void CFStringNormalize(CFMutableStringRef theString, CFStringNormalizationForm theForm) {
    return orStop("CFStringNormalize", [&] {
        Units &u = mstr(theString, "CFStringNormalize")->units;
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2 *normalizer = nullptr;
        switch (theForm) {
            case kCFStringNormalizationFormD:  normalizer = unorm2_getNFDInstance(&status); break;
            case kCFStringNormalizationFormKD: normalizer = unorm2_getNFKDInstance(&status); break;
            case kCFStringNormalizationFormC:  normalizer = unorm2_getNFCInstance(&status); break;
            case kCFStringNormalizationFormKC: normalizer = unorm2_getNFKCInstance(&status); break;
            // A form that is not one of the four leaves the string as it is.
            default: return;
        }
        if (U_FAILURE(status) || u.empty()) return;
        std::vector<UChar> dst(u.size() * 4 + 4);
        int32_t n = unorm2_normalize(normalizer, reinterpret_cast<const UChar *>(u.data()), static_cast<int32_t>(u.size()),
                                     dst.data(), static_cast<int32_t>(dst.size()), &status);
        // Some characters expand more than the first buffer allows. U+FDFA alone gets 4 + 4 = 8
        // units, but its KD form needs 18; n then holds the length required, and one retry with
        // exactly that size is enough.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            dst.resize(static_cast<size_t>(n));
            // ICU functions return at once when the status passed in is already an error, so the
            // retry would do nothing without this.
            status = U_ZERO_ERROR;
            n = unorm2_normalize(normalizer, reinterpret_cast<const UChar *>(u.data()), static_cast<int32_t>(u.size()),
                                 dst.data(), n, &status);
        }
        // u is the source of both attempts and is replaced only now, so an error leaves the text
        // unchanged.
        if (U_SUCCESS(status)) u.assign(dst.begin(), dst.begin() + n);
    });
}

void CFShowStr(CFStringRef s) {
    // The length is in UTF-16 units while the contents are written as UTF-8: "é" shows length 1
    // and takes two bytes of output.
    std::fprintf(stderr, "Length %ld\nMutable %d\nContents \"%s\"\n", static_cast<long>(CFStringGetLength(s)),
                 isMutable(s) ? 1 : 0, utf8Of(s).c_str());
}
