/*
** string.cpp: CFString. A string's body is its UTF-16 units and nothing else; the ASCII text
** of the constants made by CFSTR, which CFStringGetCStringPtr hands out, is kept beside them.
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

void finalizeString(CFTypeRef cf) { destroyBody<StringBody>(cf); }

Boolean stringEqual(CFTypeRef a, CFTypeRef b) { return body<StringBody>(a)->units == body<StringBody>(b)->units; }

CFHashCode stringHash(CFTypeRef cf) {
    const Units &u = body<StringBody>(cf)->units;
    return hashBytes(u.data(), u.size() * sizeof(UniChar));
}

CFStringRef stringDescription(CFTypeRef cf) { return static_cast<CFStringRef>(CFRetain(cf)); }

StringBody *str(CFStringRef s, const char *call) { return checked<StringBody>(s, kTypeString, call); }
StringBody *mstr(CFMutableStringRef s, const char *call) { return checkedMutable<StringBody>(s, kTypeString, call); }

void checkRange(CFRange range, size_t length, const char *call) {
    cf::checkRange(range, length, call, "range outside the string");
}

bool isASCII(const std::string &text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

const CFRuntimeTypeInfo kStringTypeInfo = {0, "CFString", finalizeString, stringEqual, stringHash, stringDescription};

const Units &unitsOf(CFStringRef s) { return str(s, "CFString")->units; }

CFStringRef makeString(Units units) {
    return static_cast<CFStringRef>(create<StringBody>(kTypeString, StringBody{std::move(units)}));
}

CFMutableStringRef makeMutableString(Units units) {
    CFTypeRef s = makeString(std::move(units));
    if (s != nullptr) markMutable(s);
    return static_cast<CFMutableStringRef>(const_cast<void *>(s));
}

Units unitsOfUTF8(const std::string &text, bool *ok) {
    Units units;
    bool good = decodeBytes(reinterpret_cast<const UInt8 *>(text.data()), static_cast<CFIndex>(text.size()),
                            kCFStringEncodingUTF8, units);
    if (ok != nullptr) *ok = good;
    return good ? units : Units();
}

CFStringRef makeStringUTF8(const std::string &text) {
    bool ok = false;
    Units units = unitsOfUTF8(text, &ok);
    return ok ? makeString(std::move(units)) : nullptr;
}

std::string utf8OfUnits(const Units &units) {
    std::string text(units.size() * 3, '\0');
    CFIndex used = 0;
    encodeUnits(units.data(), static_cast<CFIndex>(units.size()), kCFStringEncodingUTF8, '?', false,
                reinterpret_cast<UInt8 *>(&text[0]), static_cast<CFIndex>(text.size()), &used);
    text.resize(static_cast<size_t>(used));
    return text;
}

std::string utf8Of(CFStringRef s) { return utf8OfUnits(unitsOf(s)); }

std::string describeWith(CFStringRef (*copyDescription)(const void *value), const void *value) {
    if (copyDescription == nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "<%p>", value);
        return text;
    }
    CFStringRef d = copyDescription(value);
    if (d == nullptr) return "(null)";
    std::string t = utf8Of(d);
    CFRelease(d);
    return t;
}

std::string describe(CFTypeRef cf) {
    if (typeOf(cf) == kTypeString) return utf8Of(static_cast<CFStringRef>(cf));
    CFStringRef d = CFCopyDescription(cf);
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

/* The strings CFSTR made, by their text, and the ASCII text of each that has one, which
** CFStringGetCStringPtr hands out. Kept beside the strings so that no other string carries
** room for a C-string form. Never destroyed: the constants live as long as the process. */
struct Constants {
    std::mutex                                              lock;
    std::unordered_map<std::string, CFStringRef>            byText;
    std::unordered_map<CFStringRef, const std::string *>    asciiText;
};

Constants &constants() {
    static Constants *made = new Constants;
    return *made;
}

/* The ASCII text CFSTR gave s, or NULL when s is no constant or its text is not ASCII. */
const char *constantText(CFStringRef s) {
    Constants &c = constants();
    std::lock_guard<std::mutex> guard(c.lock);
    auto found = c.asciiText.find(s);
    return found != c.asciiText.end() ? found->second->c_str() : nullptr;
}

}  // namespace

CFStringRef __CFStringMakeConstantString(const char *cStr) {
    if (cStr == nullptr) fatal("CFSTR", "called with NULL");
    Constants &c = constants();
    std::string text(cStr);
    std::lock_guard<std::mutex> guard(c.lock);
    auto found = c.byText.find(text);
    if (found != c.byText.end()) return found->second;
    Units units;
    if (!decodeBytes(reinterpret_cast<const UInt8 *>(cStr), static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, units)) {
        units.clear();
        decodeBytes(reinterpret_cast<const UInt8 *>(cStr), static_cast<CFIndex>(text.size()), kCFStringEncodingMacRoman, units);
    }
    ConstantScope constant;
    CFTypeRef s = makeString(std::move(units));
    if (s == nullptr) fatal("CFSTR", "out of memory");
    CFRuntimeMakeImmortal(s);
    CFStringRef made = static_cast<CFStringRef>(s);
    auto entry = c.byText.emplace(text, made).first;
    if (isASCII(text)) c.asciiText.emplace(made, &entry->first);
    return made;
}

/* ---- Creating. */

namespace {

/* What make gives, or NULL when memory runs out on the way: a creator reports that with
** NULL, and no C++ exception leaves a C entry point. */
template <class Make> auto orNull(Make make) noexcept -> decltype(make()) {
    try {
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
        fatal(call, "out of memory");
    }
}

}  // namespace

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding, Boolean) {
    checkBuffer(bytes, numBytes, "CFStringCreateWithBytes");
    return orNull([&]() -> CFStringRef {
        Units units;
        if (!decodeBytes(bytes, numBytes, encoding, units, true)) return nullptr;
        return makeString(std::move(units));
    });
}

CFStringRef CFStringCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding,
                                          Boolean isExternalRepresentation, CFAllocatorRef contentsDeallocator) {
    CFStringRef s = CFStringCreateWithBytes(alloc, bytes, numBytes, encoding, isExternalRepresentation);
    if (s != nullptr) CFAllocatorDeallocate(contentsDeallocator, const_cast<UInt8 *>(bytes));
    return s;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding) {
    if (cStr == nullptr) fatal("CFStringCreateWithCString", "called with NULL");
    return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8 *>(cStr), static_cast<CFIndex>(std::strlen(cStr)), encoding, false);
}

CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param pStr, CFStringEncoding encoding) {
    if (pStr == nullptr) return nullptr;
    return CFStringCreateWithBytes(alloc, pStr + 1, pStr[0], encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars, CFIndex numChars) {
    checkBuffer(chars, numChars, "CFStringCreateWithCharacters");
    return orNull([&] { return makeString(Units(chars, chars + numChars)); });
}

CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar *chars, CFIndex numChars, CFAllocatorRef contentsDeallocator) {
    CFStringRef s = CFStringCreateWithCharacters(alloc, chars, numChars);
    if (s != nullptr) CFAllocatorDeallocate(contentsDeallocator, const_cast<UniChar *>(chars));
    return s;
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef s, CFRange range) {
    const Units &u = str(s, "CFStringCreateWithSubstring")->units;
    checkRange(range, u.size(), "CFStringCreateWithSubstring");
    return orNull([&] { return makeString(Units(u.begin() + range.location, u.begin() + range.location + range.length)); });
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
    StringBody *b = str(theString, "CFStringCreateCopy");
    if (!isMutable(theString)) return static_cast<CFStringRef>(CFRetain(theString));
    return orNull([&] { return makeString(b->units); });
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return orNull([] { return makeMutableString(Units()); }); }

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString) {
    const Units &u = str(theString, "CFStringCreateMutableCopy")->units;
    return orNull([&] { return makeMutableString(u); });
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef theString, CFStringEncoding encoding, UInt8 lossByte) {
    const Units &u = str(theString, "CFStringCreateExternalRepresentation")->units;
    CFIndex count = static_cast<CFIndex>(u.size()), used = 0;
    if (encodeUnits(u.data(), count, encoding, lossByte, true, nullptr, 0, &used) != count) return nullptr;
    return orNull([&] {
        std::vector<UInt8> bytes(static_cast<size_t>(used) + 1);
        encodeUnits(u.data(), count, encoding, lossByte, true, bytes.data(), used, &used);
        return CFDataCreate(alloc, bytes.data(), used);
    });
}

CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data, CFStringEncoding encoding) {
    if (data == nullptr) return nullptr;
    return CFStringCreateWithBytes(alloc, CFDataGetBytePtr(data), CFDataGetLength(data), encoding, true);
}

CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef, CFStringRef theString, CFStringRef separatorString) {
    const Units &u = str(theString, "CFStringCreateArrayBySeparatingStrings")->units;
    const Units &sep = str(separatorString, "CFStringCreateArrayBySeparatingStrings")->units;
    CFMutableArrayRef parts = orNull([] { return CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks); });
    if (parts == nullptr) return nullptr;
    auto begin = u.begin();
    while (true) {
        auto at = sep.empty() ? u.end() : std::search(begin, u.end(), sep.begin(), sep.end());
        CFStringRef piece = orNull([&] { return makeString(Units(begin, at)); });
        bool kept = false;
        if (piece != nullptr) {
            try {   /* the array's room may run out too */
                CFArrayAppendValue(parts, piece);
                kept = true;
            } catch (const std::bad_alloc &) {
            }
            CFRelease(piece);
        }
        if (!kept) {
            CFRelease(parts);
            return nullptr;
        }
        if (at == u.end()) break;
        begin = at + static_cast<long>(sep.size());
    }
    return parts;
}

/* ---- Reading. */

CFIndex CFStringGetLength(CFStringRef theString) {
    return static_cast<CFIndex>(str(theString, "CFStringGetLength")->units.size());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
    const Units &u = str(theString, "CFStringGetCharacterAtIndex")->units;
    if (idx < 0 || static_cast<size_t>(idx) >= u.size()) fatal("CFStringGetCharacterAtIndex", "index outside the string");
    return u[static_cast<size_t>(idx)];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar *buffer) {
    const Units &u = str(theString, "CFStringGetCharacters")->units;
    checkRange(range, u.size(), "CFStringGetCharacters");
    checkBuffer(buffer, range.length, "CFStringGetCharacters");
    if (range.length > 0) std::memcpy(buffer, u.data() + range.location, static_cast<size_t>(range.length) * sizeof(UniChar));
}

const UniChar *CFStringGetCharactersPtr(CFStringRef theString) {
    StringBody *b = str(theString, "CFStringGetCharactersPtr");
    return isMutable(theString) || b->units.empty() ? nullptr : b->units.data();
}

Boolean CFStringGetCString(CFStringRef theString, char *buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    const Units &u = str(theString, "CFStringGetCString")->units;
    if (buffer == nullptr && bufferSize > 0) fatal("CFStringGetCString", "NULL buffer with a size");
    if (buffer == nullptr || bufferSize <= 0) return false;
    CFIndex count = static_cast<CFIndex>(u.size()), used = 0;
    CFIndex converted = encodeUnits(u.data(), count, encoding, 0, false, reinterpret_cast<UInt8 *>(buffer), bufferSize - 1, &used);
    if (converted != count || !encodingKnown(encoding)) {
        buffer[0] = '\0';
        return false;
    }
    buffer[used] = '\0';
    return true;
}

const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
    StringBody *b = str(theString, "CFStringGetCStringPtr");
    if (!CFRuntimeIsImmortal(theString)) return nullptr;
    const char *text = b->units.empty() ? "" : constantText(theString);
    switch (encoding) {
        case kCFStringEncodingASCII: case kCFStringEncodingUTF8: case kCFStringEncodingMacRoman:
        case kCFStringEncodingISOLatin1: case kCFStringEncodingWindowsLatin1:
            return text;
        default:
            return nullptr;
    }
}

Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    const Units &u = str(theString, "CFStringGetPascalString")->units;
    if (buffer == nullptr || bufferSize <= 0) return false;
    CFIndex count = static_cast<CFIndex>(u.size()), used = 0, room = std::min<CFIndex>(bufferSize - 1, 255);
    if (encodeUnits(u.data(), count, encoding, 0, false, buffer + 1, room, &used) != count) {
        buffer[0] = 0;
        return false;
    }
    buffer[0] = static_cast<unsigned char>(used);
    return true;
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen) {
    const Units &u = str(theString, "CFStringGetBytes")->units;
    checkRange(range, u.size(), "CFStringGetBytes");
    return encodeUnits(u.data() + range.location, range.length, encoding, lossByte, isExternalRepresentation != 0,
                       buffer, maxBufLen, usedBufLen);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    switch (encoding) {
        case kCFStringEncodingUTF8:    return length * 3;
        case kCFStringEncodingUnicode: case kCFStringEncodingUTF16BE: case kCFStringEncodingUTF16LE:
            return length * 2;
        case kCFStringEncodingUTF32:   case kCFStringEncodingUTF32BE: case kCFStringEncodingUTF32LE:
            return length * 4;
        default:                       return encodingKnown(encoding) ? length : static_cast<CFIndex>(kCFNotFound);
    }
}

CFIndex CFStringGetMaximumSizeOfFileSystemRepresentation(CFStringRef string) {
    return CFStringGetLength(string) * 9 + 1;
}

Boolean CFStringGetFileSystemRepresentation(CFStringRef string, char *buffer, CFIndex maxBufLen) {
    CFMutableStringRef copy = CFStringCreateMutableCopy(nullptr, 0, string);
    if (copy == nullptr) return false;
    CFStringNormalize(copy, kCFStringNormalizationFormD);
    Boolean ok = CFStringGetCString(copy, buffer, maxBufLen, kCFStringEncodingUTF8);
    CFRelease(copy);
    return ok;
}

SInt32 CFStringGetIntValue(CFStringRef s) {
    return orStop("CFStringGetIntValue", [&] {
        long v = std::strtol(utf8Of(s).c_str(), nullptr, 10);
        return static_cast<SInt32>(std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, v)));
    });
}

double CFStringGetDoubleValue(CFStringRef s) {
    return orStop("CFStringGetDoubleValue", [&] {
        return std::strtod(utf8Of(s).c_str(), nullptr);
    });
}

/* ---- Encodings. */

CFStringEncoding CFStringGetSystemEncoding(void) { return kCFStringEncodingMacRoman; }

CFStringEncoding CFStringGetFastestEncoding(CFStringRef theString) {
    return CFStringGetSmallestEncoding(theString) == kCFStringEncodingASCII ? kCFStringEncodingASCII : kCFStringEncodingUnicode;
}

CFStringEncoding CFStringGetSmallestEncoding(CFStringRef theString) {
    const Units &u = str(theString, "CFStringGetSmallestEncoding")->units;
    if (std::all_of(u.begin(), u.end(), [](UniChar c) { return c < 0x80; })) return kCFStringEncodingASCII;
    CFIndex count = static_cast<CFIndex>(u.size());
    if (encodeUnits(u.data(), count, kCFStringEncodingMacRoman, 0, false, nullptr, 0, nullptr) == count)
        return kCFStringEncodingMacRoman;
    return kCFStringEncodingUnicode;
}

Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding) { return encodingKnown(encoding); }

CFStringRef CFStringGetNameOfEncoding(CFStringEncoding encoding) {
    const char *name = encodingName(encoding);
    return name != nullptr ? __CFStringMakeConstantString(name) : nullptr;
}

/* ---- Comparing and searching. */

namespace {

/* The units a comparison looks at after its options have been applied. */
Units comparable(const Units &u, CFStringCompareFlags options) {
    Units out = u;
    if (options & (kCFCompareNonliteral | kCFCompareDiacriticInsensitive)) {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2 *nfd = unorm2_getNFDInstance(&status);
        std::vector<UChar> dst(u.size() * 4 + 4);
        int32_t n = unorm2_normalize(nfd, reinterpret_cast<const UChar *>(u.data()), static_cast<int32_t>(u.size()),
                                     dst.data(), static_cast<int32_t>(dst.size()), &status);
        if (U_SUCCESS(status)) out.assign(dst.begin(), dst.begin() + n);
    }
    if (options & kCFCompareDiacriticInsensitive)
        out.erase(std::remove_if(out.begin(), out.end(), [](UniChar c) { return u_getCombiningClass(c) != 0; }), out.end());
    if (options & kCFCompareCaseInsensitive)
        for (UniChar &c : out) c = static_cast<UniChar>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    return out;
}

bool isDigit(UniChar c) { return c >= '0' && c <= '9'; }

/* Compares runs of digits by value (leading zeros ignored), everything else by unit. */
CFComparisonResult compareNumerically(const Units &a, const Units &b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ei++;
            while (ej < b.size() && isDigit(b[ej])) ej++;
            while (i < ei - 1 && a[i] == '0') i++;
            while (j < ej - 1 && b[j] == '0') j++;
            if (ei - i != ej - j) return ei - i < ej - j ? kCFCompareLessThan : kCFCompareGreaterThan;
            for (; i < ei; i++, j++)
                if (a[i] != b[j]) return a[i] < b[j] ? kCFCompareLessThan : kCFCompareGreaterThan;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? kCFCompareLessThan : kCFCompareGreaterThan;
        i++, j++;
    }
    if (i == a.size() && j == b.size()) return kCFCompareEqualTo;
    return i == a.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}

CFComparisonResult compareUnits(const Units &x, const Units &y, CFStringCompareFlags options) {
    Units a = comparable(x, options), b = comparable(y, options);
    if (options & kCFCompareNumerically) return compareNumerically(a, b);
    int r = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())   ? -1
            : std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()) ? 1
                                                                                   : 0;
    return static_cast<CFComparisonResult>(r);
}

}  // namespace

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions) {
    return orStop("CFStringCompare", [&] {
        return compareUnits(str(theString1, "CFStringCompare")->units, str(theString2, "CFStringCompare")->units, compareOptions);
    });
}

CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare,
                                              CFStringCompareFlags compareOptions) {
    return orStop("CFStringCompareWithOptions", [&] {
        const Units &u = str(theString1, "CFStringCompareWithOptions")->units;
        checkRange(rangeToCompare, u.size(), "CFStringCompareWithOptions");
        Units part(u.begin() + rangeToCompare.location, u.begin() + rangeToCompare.location + rangeToCompare.length);
        return compareUnits(part, str(theString2, "CFStringCompareWithOptions")->units, compareOptions);
    });
}

Boolean CFStringFindWithOptions(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                                CFStringCompareFlags searchOptions, CFRange *result) {
    return orStop("CFStringFindWithOptions", [&] {
        const Units &u = str(theString, "CFStringFindWithOptions")->units;
        const Units &f = str(stringToFind, "CFStringFindWithOptions")->units;
        checkRange(rangeToSearch, u.size(), "CFStringFindWithOptions");
        CFStringCompareFlags fold = searchOptions & kCFCompareCaseInsensitive;
        Units needle = comparable(f, fold);
        if (needle.empty() || static_cast<CFIndex>(needle.size()) > rangeToSearch.length) return false;
        CFIndex last = rangeToSearch.location + rangeToSearch.length - static_cast<CFIndex>(needle.size());
        bool backwards = (searchOptions & kCFCompareBackwards) != 0, anchored = (searchOptions & kCFCompareAnchored) != 0;
        for (CFIndex k = 0; k <= last - rangeToSearch.location; k++) {
            CFIndex at = backwards ? last - k : rangeToSearch.location + k;
            Units window(u.begin() + at, u.begin() + at + static_cast<CFIndex>(needle.size()));
            if (comparable(window, fold) == needle) {
                if (result != nullptr) *result = CFRangeMake(at, static_cast<CFIndex>(needle.size()));
                return true;
            }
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
    const Units &u = str(theString, "CFStringHasPrefix")->units, &p = str(prefix, "CFStringHasPrefix")->units;
    return !p.empty() && p.size() <= u.size() && std::equal(p.begin(), p.end(), u.begin());
}

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) {
    const Units &u = str(theString, "CFStringHasSuffix")->units, &s = str(suffix, "CFStringHasSuffix")->units;
    return !s.empty() && s.size() <= u.size() && std::equal(s.rbegin(), s.rend(), u.rbegin());
}

/* ---- Changing a mutable string. */

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
    return orStop("CFStringAppend", [&] {
        Units extra = str(appendedString, "CFStringAppend")->units;   /* a copy: may be the same string */
        Units &u = mstr(theString, "CFStringAppend")->units;
        u.insert(u.end(), extra.begin(), extra.end());
    });
}

void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar *chars, CFIndex numChars) {
    return orStop("CFStringAppendCharacters", [&] {
        Units &u = mstr(theString, "CFStringAppendCharacters")->units;
        if (chars != nullptr && numChars > 0) u.insert(u.end(), chars, chars + numChars);
    });
}

void CFStringAppendCString(CFMutableStringRef theString, const char *cStr, CFStringEncoding encoding) {
    return orStop("CFStringAppendCString", [&] {
        Units &u = mstr(theString, "CFStringAppendCString")->units;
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
        Units extra = str(insertedStr, "CFStringInsert")->units;
        Units &u = mstr(s, "CFStringInsert")->units;
        checkRange(CFRangeMake(idx, 0), u.size(), "CFStringInsert");
        u.insert(u.begin() + idx, extra.begin(), extra.end());
    });
}

void CFStringDelete(CFMutableStringRef theString, CFRange range) {
    Units &u = mstr(theString, "CFStringDelete")->units;
    checkRange(range, u.size(), "CFStringDelete");
    u.erase(u.begin() + range.location, u.begin() + range.location + range.length);
}

void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement) {
    return orStop("CFStringReplace", [&] {
        Units extra = str(replacement, "CFStringReplace")->units;
        Units &u = mstr(theString, "CFStringReplace")->units;
        checkRange(range, u.size(), "CFStringReplace");
        u.erase(u.begin() + range.location, u.begin() + range.location + range.length);
        u.insert(u.begin() + range.location, extra.begin(), extra.end());
    });
}

void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement) {
    return orStop("CFStringReplaceAll", [&] {
        Units extra = str(replacement, "CFStringReplaceAll")->units;
        mstr(theString, "CFStringReplaceAll")->units = extra;
    });
}

void CFStringTrimWhitespace(CFMutableStringRef theString) {
    Units &u = mstr(theString, "CFStringTrimWhitespace")->units;
    auto space = [](UniChar c) { return u_isUWhiteSpace(c) != 0; };
    while (!u.empty() && space(u.back())) u.pop_back();
    u.erase(u.begin(), std::find_if_not(u.begin(), u.end(), space));
}

namespace {
/* Rewrites u through one of ICU's whole-string case mappings. */
template <class Mapping> void mapCase(Units &u, Mapping mapping) {
    std::vector<UChar> dst(u.size() * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = mapping(dst.data(), static_cast<int32_t>(dst.size()), reinterpret_cast<const UChar *>(u.data()),
                        static_cast<int32_t>(u.size()), "", &status);
    if (U_SUCCESS(status)) u.assign(dst.begin(), dst.begin() + n);
}
}  // namespace

void CFStringUppercase(CFMutableStringRef theString, const void *) {
    return orStop("CFStringUppercase", [&] {
        mapCase(mstr(theString, "CFStringUppercase")->units, u_strToUpper);
    });
}

void CFStringLowercase(CFMutableStringRef theString, const void *) {
    return orStop("CFStringLowercase", [&] {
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
            default: return;
        }
        if (U_FAILURE(status) || u.empty()) return;
        std::vector<UChar> dst(u.size() * 4 + 4);
        int32_t n = unorm2_normalize(normalizer, reinterpret_cast<const UChar *>(u.data()), static_cast<int32_t>(u.size()),
                                     dst.data(), static_cast<int32_t>(dst.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            dst.resize(static_cast<size_t>(n));
            status = U_ZERO_ERROR;
            n = unorm2_normalize(normalizer, reinterpret_cast<const UChar *>(u.data()), static_cast<int32_t>(u.size()),
                                 dst.data(), n, &status);
        }
        if (U_SUCCESS(status)) u.assign(dst.begin(), dst.begin() + n);
    });
}

void CFShowStr(CFStringRef s) {
    std::fprintf(stderr, "Length %ld\nMutable %d\nContents \"%s\"\n", static_cast<long>(CFStringGetLength(s)),
                 isMutable(s) ? 1 : 0, utf8Of(s).c_str());
}
