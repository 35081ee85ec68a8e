/*
** data.cpp: CFData. The body is a byte vector that always has room for at least one byte,
** so the byte pointer of even an empty object is usable (with length 0).
*/
#include "internal.h"

#include <cstring>

namespace cf {
namespace {

// Keeps a run of bytes in a vector inside a runtime object, in a fixed and a mutable form that
// share one body and differ by a flag set in makeData. The public functions reach the vector
// through data(), or through mdata() when they may change it. A change in length can move the
// storage, so a byte pointer handed out earlier must be fetched again afterwards.
struct DataBody {
    std::vector<UInt8> bytes;
    // Erasing or shrinking a vector does not give capacity back, so the room made here outlasts
    // later shortening.
    explicit DataBody(std::vector<UInt8> b) : bytes(std::move(b)) { bytes.reserve(1); }
};

void finalizeData(CFTypeRef cf) { destroyBody<DataBody>(cf); }
Boolean dataEqual(CFTypeRef a, CFTypeRef b) { return body<DataBody>(a)->bytes == body<DataBody>(b)->bytes; }
CFHashCode dataHash(CFTypeRef cf) {
    const std::vector<UInt8> &b = body<DataBody>(cf)->bytes;
    // At most the first 80 bytes are hashed, with the full length passed along; long objects that
    // differ only further on are told apart by dataEqual.
    return hashBytes(b.data(), std::min<size_t>(b.size(), 80), b.size());
}
CFStringRef dataDescription(CFTypeRef cf) {
    const std::vector<UInt8> &b = body<DataBody>(cf)->bytes;
    static const char kHex[] = "0123456789abcdef";
    std::string text = "<";
    for (size_t i = 0; i < b.size(); i++) {
        // Groups of four bytes: 01 02 03 04 05 prints as <01020304 05>.
        if (i > 0 && i % 4 == 0) text += ' ';
        text += kHex[b[i] >> 4];
        text += kHex[b[i] & 15];
    }
    return makeStringUTF8(text + ">");
}

DataBody *data(CFDataRef d, const char *call) { return checked<DataBody>(d, kTypeData, call); }
DataBody *mdata(CFMutableDataRef d, const char *call) { return checkedMutable<DataBody>(d, kTypeData, call); }

CFDataRef makeData(std::vector<UInt8> bytes, bool isMutable) {
    CFTypeRef d = create<DataBody>(kTypeData, std::move(bytes));
    if (d != nullptr && isMutable) markMutable(d);
    return static_cast<CFDataRef>(d);
}

void checkRange(CFRange range, size_t length, const char *call) {
    // The cf:: is needed: a plain checkRange would find this three-argument function, which hides
    // the outer one.
    cf::checkRange(range, length, call, "range outside the data");
}

}  // namespace

const CFRuntimeTypeInfo kDataTypeInfo = {0, "CFData", finalizeData, dataEqual, dataHash, dataDescription};

/* Data of more than 24 bytes shows its first 16 and last 8, as the Mac's does. Capacity is
** given as the length: the stand-in keeps no capacity of its own. */
std::string dataDebugContents(CFTypeRef cf) {
    const std::vector<UInt8> &b = body<DataBody>(cf)->bytes;
    char text[64];
    std::snprintf(text, sizeof text, "{length = %lu, capacity = %lu, bytes = 0x", static_cast<unsigned long>(b.size()),
                  static_cast<unsigned long>(b.size()));
    std::string out = text;
    auto hex = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; i++) {
            std::snprintf(text, sizeof text, "%02x", b[i]);
            out += text;
        }
    };
    if (b.size() > 24) {
        hex(0, 16);
        out += " ... ";
        hex(b.size() - 8, b.size());
    } else {
        hex(0, b.size());
    }
    return out + "}";
}

}  // namespace cf

using namespace cf;

CFTypeID CFDataGetTypeID(void) { return kTypeData; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8 *bytes, CFIndex length) {
    // Must come first, as the vector constructor reads length bytes without any check of its own.
    checkBuffer(bytes, length, "CFDataCreate");
    return makeData(std::vector<UInt8>(bytes, bytes + length), false);
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex length, CFAllocatorRef bytesDeallocator) {
    CFDataRef d = CFDataCreate(alloc, bytes, length);
    // The bytes were copied after all, so the caller's buffer is given up at once. When creation
    // fails it is left alone and stays the caller's.
    if (d != nullptr) CFAllocatorDeallocate(bytesDeallocator, const_cast<UInt8 *>(bytes));
    return d;
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef theData) {
    DataBody *b = data(theData, "CFDataCreateCopy");
    // An immutable object can stand for its own copy, so the result may be the same pointer with
    // one more reference.
    if (!isMutable(theData)) return static_cast<CFDataRef>(CFRetain(theData));
    return makeData(b->bytes, false);
}

// The capacity argument is ignored; the object starts empty and grows as needed.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) {
    return const_cast<CFMutableDataRef>(makeData(std::vector<UInt8>(), true));
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef theData) {
    return const_cast<CFMutableDataRef>(makeData(data(theData, "CFDataCreateMutableCopy")->bytes, true));
}

CFIndex CFDataGetLength(CFDataRef theData) { return static_cast<CFIndex>(data(theData, "CFDataGetLength")->bytes.size()); }

/* NULL for an empty immutable data, as on the Mac since 10.7: callers must not read through
** the pointer of an empty data. A mutable data always has its buffer. */
const UInt8 *CFDataGetBytePtr(CFDataRef theData) {
    const DataBody *d = data(theData, "CFDataGetBytePtr");
    if (d->bytes.empty() && !isMutable(theData)) return nullptr;
    return d->bytes.data();
}

UInt8 *CFDataGetMutableBytePtr(CFMutableDataRef theData) { return mdata(theData, "CFDataGetMutableBytePtr")->bytes.data(); }

void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8 *buffer) {
    const std::vector<UInt8> &b = data(theData, "CFDataGetBytes")->bytes;
    checkRange(range, b.size(), "CFDataGetBytes");
    // An empty range skips memcpy, so buffer may then be null.
    if (range.length > 0) std::memcpy(buffer, b.data() + range.location, static_cast<size_t>(range.length));
}

void CFDataSetLength(CFMutableDataRef theData, CFIndex length) {
    // Tested before the cast, which would turn -1 into a huge size.
    if (length < 0) fatal("CFDataSetLength", "negative length");
    mdata(theData, "CFDataSetLength")->bytes.resize(static_cast<size_t>(length), 0);
}

void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength) {
    if (extraLength < 0) fatal("CFDataIncreaseLength", "negative length");
    std::vector<UInt8> &b = mdata(theData, "CFDataIncreaseLength")->bytes;
    b.resize(b.size() + static_cast<size_t>(extraLength), 0);
}

void CFDataAppendBytes(CFMutableDataRef theData, const UInt8 *bytes, CFIndex length) {
    std::vector<UInt8> &b = mdata(theData, "CFDataAppendBytes")->bytes;
    if (bytes != nullptr && length > 0) b.insert(b.end(), bytes, bytes + length);
}

void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8 *newBytes, CFIndex newLength) {
    std::vector<UInt8> &b = mdata(theData, "CFDataReplaceBytes")->bytes;
    checkRange(range, b.size(), "CFDataReplaceBytes");
    // Copied before the erase, so newBytes may point into this same object.
    std::vector<UInt8> replacement;
    if (newBytes != nullptr && newLength > 0) replacement.assign(newBytes, newBytes + newLength);
    // Replacing range {2, 3} of 6 bytes with 1 byte erases down to 3, then inserts at 2, leaving
    // 4.
    b.erase(b.begin() + range.location, b.begin() + range.location + range.length);
    b.insert(b.begin() + range.location, replacement.begin(), replacement.end());
}

// A bad range is reported under the name CFDataReplaceBytes.
void CFDataDeleteBytes(CFMutableDataRef theData, CFRange range) { CFDataReplaceBytes(theData, range, nullptr, 0); }
