/*
** array.cpp: CFArray. The body is the callbacks (copied at creation) and the values.
*/
#include "internal.h"

#include <algorithm>
#include <cstdio>

namespace cf {
namespace {

// Adapts CFRetain to the callback signature, which also passes an allocator; typeRelease does the
// same for CFRelease.
const void *typeRetain(CFAllocatorRef, const void *v) { return CFRetain(v); }
void typeRelease(CFAllocatorRef, const void *v) { CFRelease(v); }

// The values are bare pointers whose ownership lives in cb: each is taken in with retainWith and
// given back with releaseWith, so code that adds or drops a slot must make the matching call
// itself.
struct ArrayBody {
    CFArrayCallBacks          cb;
    std::vector<const void *> values;
    CFIndex                   capacity = 0;   /* mutable arrays: the most values, 0 for no limit */
    ~ArrayBody() {
        for (const void *v : values) releaseWith(cb, v);
    }
};

// Stands in when a creator is given NULL callbacks, so cb is a filled struct in either case and
// later code needs no test for it.
const CFArrayCallBacks kNoCallBacks = {0, nullptr, nullptr, nullptr, nullptr};

void finalizeArray(CFTypeRef cf) { destroyBody<ArrayBody>(cf); }

// Counts are compared first, which keeps the loop inside both vectors. The callbacks of the first
// array judge the pairs; those of the second are not consulted.
Boolean arrayEqual(CFTypeRef a, CFTypeRef b) {
    const ArrayBody *x = body<ArrayBody>(a), *y = body<ArrayBody>(b);
    if (x->values.size() != y->values.size()) return false;
    for (size_t i = 0; i < x->values.size(); i++)
        if (!equalWith(x->cb, x->values[i], y->values[i])) return false;
    return true;
}

// Equal arrays have equal counts, so hashing the count keeps equal arrays on equal hashes without
// needing a hash callback. All arrays of two values therefore collide.
CFHashCode arrayHash(CFTypeRef cf) { return static_cast<CFHashCode>(body<ArrayBody>(cf)->values.size()); }

// An empty array gives "()". Otherwise each value starts a new line indented by four spaces, with
// a comma after all but the last, and the closing bracket gets its own line.
CFStringRef arrayDescription(CFTypeRef cf) {
    const ArrayBody *a = body<ArrayBody>(cf);
    std::string text = "(";
    for (size_t i = 0; i < a->values.size(); i++) text += (i ? ",\n    " : "\n    ") + describeWith(a->cb.copyDescription, a->values[i]);
    return makeStringUTF8(text + (a->values.empty() ? ")" : "\n)"));
}

ArrayBody *arr(CFArrayRef a, const char *call) { return checked<ArrayBody>(a, kTypeArray, call); }
ArrayBody *marr(CFMutableArrayRef a, const char *call) { return checkedMutable<ArrayBody>(a, kTypeArray, call); }

// The cf:: qualifier is required: an unqualified call would find this three-argument function
// first and fail to compile.
void checkRange(CFRange range, size_t count, const char *call) {
    cf::checkRange(range, count, call, "range outside the array");
}

// Accepts only existing slots: with 3 values, 0 to 2. Calls that may also name the end position
// use checkRange with a zero length instead.
void checkIndex(CFIndex idx, size_t count, const char *call) {
    if (idx < 0 || static_cast<size_t>(idx) >= count) fatal(call, "index outside the array");
}

/* A new array holding values through callBacks; NULL when the object cannot be made. */
CFMutableArrayRef makeArray(const CFArrayCallBacks *callBacks, const void *const *values, CFIndex count, bool isMutable,
                            CFIndex capacity = 0) {
    CFTypeRef a = create<ArrayBody>(kTypeArray);
    if (a == nullptr) return nullptr;
    ArrayBody *b = body<ArrayBody>(a);
    b->cb = callBacks != nullptr ? *callBacks : kNoCallBacks;
    b->capacity = capacity;
    try {   /* room first, so that no value is retained for a slot that cannot be had */
        b->values.reserve(static_cast<size_t>(std::max<CFIndex>(count, 0)));
    } catch (const std::bad_alloc &) {
        // No value has been retained yet, so releasing the half-made array gives back nothing of
        // the caller's.
        CFRelease(a);
        return nullptr;
    }
    // Stores what retainWith returns, not the pointer passed in. The space reserved above means
    // push_back does not reallocate here.
    for (CFIndex i = 0; i < count; i++) b->values.push_back(retainWith(b->cb, values[i]));
    if (isMutable) markMutable(a);
    return static_cast<CFMutableArrayRef>(const_cast<void *>(a));
}

}  // namespace

const CFRuntimeTypeInfo kArrayTypeInfo = {0, "CFArray", finalizeArray, arrayEqual, arrayHash, arrayDescription};

}  // namespace cf

using namespace cf;

// For arrays of Core Foundation objects. CFEqual makes searches match an equal object, not just
// the same pointer.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, typeRetain, typeRelease, CFCopyDescription, CFEqual};

CFTypeID CFArrayGetTypeID(void) { return kTypeArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex numValues, const CFArrayCallBacks *callBacks) {
    // A NULL list is accepted with a count of 0 and makes an empty array.
    if (numValues < 0 || (values == nullptr && numValues > 0)) return nullptr;
    return makeArray(callBacks, values, numValues, false);
}

// Makes a new object even from an immutable source and retains the values again through the
// source's callbacks, so each array is released on its own.
CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
    ArrayBody *b = arr(theArray, "CFArrayCreateCopy");
    return makeArray(&b->cb, b->values.data(), static_cast<CFIndex>(b->values.size()), false);
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks *callBacks) {
    checkCapacity(capacity, "CFArrayCreateMutable");
    // The capacity is only a limit: the count of 0 means no space is reserved for it.
    return makeArray(callBacks, nullptr, 0, true, capacity);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFArrayRef theArray) {
    ArrayBody *b = arr(theArray, "CFArrayCreateMutableCopy");
    checkCapacity(capacity, "CFArrayCreateMutableCopy");
    // makeArray does not compare count with capacity, so this must come first; copying 3 values
    // with a capacity of 2 asks for room for 3 under a limit of 2.
    checkRoom(capacity, b->values.size(), "CFArrayCreateMutableCopy");
    return makeArray(&b->cb, b->values.data(), static_cast<CFIndex>(b->values.size()), true, capacity);
}

CFIndex CFArrayGetCount(CFArrayRef theArray) { return static_cast<CFIndex>(arr(theArray, "CFArrayGetCount")->values.size()); }

CFIndex CFArrayGetCountOfValue(CFArrayRef theArray, CFRange range, const void *value) {
    ArrayBody *b = arr(theArray, "CFArrayGetCountOfValue");
    checkRange(range, b->values.size(), "CFArrayGetCountOfValue");
    CFIndex n = 0;
    for (CFIndex i = range.location; i < range.location + range.length; i++) n += equalWith(b->cb, b->values[i], value);
    return n;
}

// The array and range checks happen in CFArrayGetFirstIndexOfValue, so a failure carries that
// name.
Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void *value) {
    return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
}

// The value is returned without a retain; a caller that needs it beyond its stay in the array must
// retain it.
const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    ArrayBody *b = arr(theArray, "CFArrayGetValueAtIndex");
    checkIndex(idx, b->values.size(), "CFArrayGetValueAtIndex");
    return b->values[static_cast<size_t>(idx)];
}

// Copies the pointers without retaining them; values must have space for range.length entries.
void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void **values) {
    ArrayBody *b = arr(theArray, "CFArrayGetValues");
    checkRange(range, b->values.size(), "CFArrayGetValues");
    std::copy(b->values.begin() + range.location, b->values.begin() + range.location + range.length, values);
}

void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction CF_NOESCAPE applier, void *context) {
    ArrayBody *b = arr(theArray, "CFArrayApplyFunction");
    checkRange(range, b->values.size(), "CFArrayApplyFunction");
    if (applier == nullptr) return;
    for (CFIndex i = range.location; i < range.location + range.length; i++) applier(b->values[i], context);
}

// The result is an index into the whole array, not into the range: for location 2 and length 3, a
// match in the last place searched gives 4.
CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void *value) {
    ArrayBody *b = arr(theArray, "CFArrayGetFirstIndexOfValue");
    checkRange(range, b->values.size(), "CFArrayGetFirstIndexOfValue");
    for (CFIndex i = range.location; i < range.location + range.length; i++)
        if (equalWith(b->cb, b->values[i], value)) return i;
    return kCFNotFound;
}

CFIndex CFArrayGetLastIndexOfValue(CFArrayRef theArray, CFRange range, const void *value) {
    ArrayBody *b = arr(theArray, "CFArrayGetLastIndexOfValue");
    checkRange(range, b->values.size(), "CFArrayGetLastIndexOfValue");
    // Needs a signed index: for an empty range at 0, i starts at -1 and the loop ends at once.
    for (CFIndex i = range.location + range.length - 1; i >= range.location; i--)
        if (equalWith(b->cb, b->values[i], value)) return i;
    return kCFNotFound;
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void *value) {
    ArrayBody *b = marr(theArray, "CFArrayAppendValue");
    checkRoom(b->capacity, b->values.size() + 1, "CFArrayAppendValue");
    b->values.push_back(nullptr);   /* the slot first: memory running out leaves no value retained */
    b->values.back() = retainWith(b->cb, value);
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void *value) {
    ArrayBody *b = marr(theArray, "CFArrayInsertValueAtIndex");
    // A zero-length range lets idx equal the count, which appends; with 3 values, 0 to 3 are
    // accepted.
    checkRange(CFRangeMake(idx, 0), b->values.size(), "CFArrayInsertValueAtIndex");
    checkRoom(b->capacity, b->values.size() + 1, "CFArrayInsertValueAtIndex");
    b->values.insert(b->values.begin() + idx, nullptr);   /* the slot first, as in CFArrayAppendValue */
    b->values[static_cast<size_t>(idx)] = retainWith(b->cb, value);
}

void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void *value) {
    ArrayBody *b = marr(theArray, "CFArraySetValueAtIndex");
    checkRange(CFRangeMake(idx, 0), b->values.size(), "CFArraySetValueAtIndex");
    // Setting at the count grows the array and so needs room; replacing an existing value does
    // not.
    if (static_cast<size_t>(idx) == b->values.size()) checkRoom(b->capacity, b->values.size() + 1, "CFArraySetValueAtIndex");
    if (static_cast<size_t>(idx) == b->values.size()) {
        b->values.push_back(nullptr);   /* the slot first, as in CFArrayAppendValue */
        b->values.back() = retainWith(b->cb, value);
        return;
    }
    // The new value is retained before the old one is released, because they may be the same
    // object and the array may hold its last reference.
    const void *kept = retainWith(b->cb, value);
    const void *old = b->values[static_cast<size_t>(idx)];
    b->values[static_cast<size_t>(idx)] = kept;
    releaseWith(b->cb, old);
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
    ArrayBody *b = marr(theArray, "CFArrayRemoveValueAtIndex");
    checkIndex(idx, b->values.size(), "CFArrayRemoveValueAtIndex");
    const void *old = b->values[static_cast<size_t>(idx)];
    b->values.erase(b->values.begin() + idx);
    // Released after the slot is gone, so code run by the release callback does not find the dying
    // value in the array.
    releaseWith(b->cb, old);
}

void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
    ArrayBody *b = marr(theArray, "CFArrayRemoveAllValues");
    std::vector<const void *> old;
    // Empties the array before the first release, so a release callback that looks at it sees no
    // values already given back.
    old.swap(b->values);
    for (const void *v : old) releaseWith(b->cb, v);
}

void CFArrayReplaceValues(CFMutableArrayRef theArray, CFRange range, const void **newValues, CFIndex newCount) {
    ArrayBody *b = marr(theArray, "CFArrayReplaceValues");
    checkRange(range, b->values.size(), "CFArrayReplaceValues");
    // Checks the final count: 5 values with 2 replaced by 4 need room for 7. The range check above
    // keeps the subtraction from going below zero.
    checkRoom(b->capacity, b->values.size() - static_cast<size_t>(range.length) + static_cast<size_t>(std::max<CFIndex>(newCount, 0)),
              "CFArrayReplaceValues");
    std::vector<const void *> kept;
    // New values are retained before the old are released, as the two lists may share objects. A
    // NULL newValues adds nothing, leaving a plain removal.
    for (CFIndex i = 0; newValues != nullptr && i < newCount; i++) kept.push_back(retainWith(b->cb, newValues[i]));
    std::vector<const void *> old(b->values.begin() + range.location, b->values.begin() + range.location + range.length);
    b->values.erase(b->values.begin() + range.location, b->values.begin() + range.location + range.length);
    b->values.insert(b->values.begin() + range.location, kept.begin(), kept.end());
    for (const void *v : old) releaseWith(b->cb, v);
}

void CFArrayExchangeValuesAtIndices(CFMutableArrayRef theArray, CFIndex idx1, CFIndex idx2) {
    ArrayBody *b = marr(theArray, "CFArrayExchangeValuesAtIndices");
    checkIndex(idx1, b->values.size(), "CFArrayExchangeValuesAtIndices");
    checkIndex(idx2, b->values.size(), "CFArrayExchangeValuesAtIndices");
    // Both values stay in the array, so no retain or release is due.
    std::swap(b->values[static_cast<size_t>(idx1)], b->values[static_cast<size_t>(idx2)]);
}

void CFArraySortValues(CFMutableArrayRef theArray, CFRange range, CFComparatorFunction comparator, void *context) {
    ArrayBody *b = marr(theArray, "CFArraySortValues");
    checkRange(range, b->values.size(), "CFArraySortValues");
    if (comparator == nullptr) return;
    // Values that compare equal keep their order. The comparator must order values consistently,
    // as std::stable_sort requires, and must not change the array.
    std::stable_sort(b->values.begin() + range.location, b->values.begin() + range.location + range.length,
                     [&](const void *x, const void *y) { return comparator(x, y, context) == kCFCompareLessThan; });
}

void CFArrayAppendArray(CFMutableArrayRef theArray, CFArrayRef otherArray, CFRange otherRange) {
    // Copying the pointers first lets an array be appended to itself: (a, b) becomes (a, b, a, b).
    // A negative length is clamped only for sizing; CFArrayGetValues still checks the original
    // range.
    std::vector<const void *> extra(static_cast<size_t>(std::max<CFIndex>(otherRange.length, 0)));
    CFArrayGetValues(otherArray, otherRange, extra.data());
    // Capacity is checked for each value in turn, not once for the whole range.
    for (const void *v : extra) CFArrayAppendValue(theArray, v);
}
