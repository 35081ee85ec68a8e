/*
** SecItemQuery.h: how the dictionary item calls read a query and find its items.
**
** A query dictionary is read into an ItemQuery: either the items it names itself
** (kSecValueRef, kSecValuePersistentRef, kSecUseItemList), or the item class, the attribute
** records to match (bytes in the stored formats of SecKeychainItem.h), the keychains to
** search and the items of kSecMatchItemList the matches are filtered by; then the match
** limit and the return kinds. A search's matches come from one SecKeychainSearch over those
** keychains. Keys that are not item attributes of the class, and match options the store
** has no use for, are ignored.
*/
#ifndef SECURITY_SECITEMQUERY_H
#define SECURITY_SECITEMQUERY_H

#include <Security/Security.h>

#include "SecItemValues.h"

#include <string>
#include <utility>
#include <vector>

namespace kcstore {
namespace secitem {

/* ---------------------------------------------------------------- ownership ---- */

/* Owns one reference to a Core Foundation object (or none). */
template <typename Ref>
class CFHolder {
public:
    CFHolder() = default;
    explicit CFHolder(Ref ref) : ref_(ref) {}  // takes over ref (a Create/Copy result)
    CFHolder(const CFHolder &other) : ref_(other.ref_) { if (ref_) CFRetain(ref_); }
    CFHolder(CFHolder &&other) noexcept : ref_(other.release()) {}
    CFHolder &operator=(CFHolder other) noexcept { std::swap(ref_, other.ref_); return *this; }
    ~CFHolder() { if (ref_) CFRelease(ref_); }

    Ref get() const { return ref_; }
    Ref *out() { reset(); return &ref_; }  // for a Copy call's output argument
    void reset() { if (ref_) CFRelease(ref_); ref_ = nullptr; }
    Ref release() { Ref ref = ref_; ref_ = nullptr; return ref; }  // hands the reference on
    explicit operator bool() const { return ref_ != nullptr; }

private:
    Ref ref_ = nullptr;
};

using ItemHolder = CFHolder<SecKeychainItemRef>;


/* ---------------------------------------------------------------- the query ---- */

enum : unsigned { kReturnData = 1, kReturnAttributes = 2, kReturnRef = 4, kReturnPersistentRef = 8 };

struct ReturnRow { const CFStringRef *key; unsigned bit; };

inline const ReturnRow kReturnRows[] = {
    { &kSecReturnData,          kReturnData          },
    { &kSecReturnAttributes,    kReturnAttributes    },
    { &kSecReturnRef,           kReturnRef           },
    { &kSecReturnPersistentRef, kReturnPersistentRef },
};

const long kNoLimit = -1;

/* One item a query selected, with the row of its class. */
struct Match {
    ItemHolder      item;
    const ClassRow *itemClass;
};

/*
** What a query dictionary asks for, read once. A query either names its items itself
** (kSecValueRef, kSecValuePersistentRef, kSecUseItemList: `named`, no class, no criteria,
** no keychain searched) or searches: the class, the attribute records to match, the
** keychains (kSecMatchSearchList, else the search list) and optionally the items of
** kSecMatchItemList the matches are filtered by.
*/
struct ItemQuery {
    bool               named = false;
    std::vector<Match> namedItems;        // the items a naming query names, in order
    const ClassRow    *itemClass = nullptr;
    AttributeSet       attrs;
    CFTypeRef          scope = nullptr;   // CFArray of keychains, or null: the search list
    bool               filtered = false;  // only the items in `only` may match
    std::vector<std::string> only;        // persistent-reference bytes of those items
    long               limit = 1;         // kNoLimit for all
    bool               single = true;     // limit one: a bare result rather than an array
    unsigned           returns = 0;       // kReturn* bits
};

/*
** The class row of dict's kSecClass: -50 when missing or unknown. The certificate, key and
** identity rows come back too (no store holds such items, so a search finds none of them).
*/
OSStatus ReadClass(CFDictionaryRef dict, const ClassRow **row);

/* The row of a class the store keeps, or null. */
const ClassRow *ClassRowOf(SecItemClass itemClass);

/* A return key asks only when its value is kCFBooleanTrue; any other value is no request. */
void ReadReturns(CFDictionaryRef dict, unsigned *returns);

/* Reads a whole query dictionary; one that names its items needs nothing of a search. */
OSStatus ReadQuery(CFDictionaryRef dict, ItemQuery *query);

/*
** Appends the query's matches to items, at most query.limit of them (kNoLimit: all), in
** the order they are named or searched. No match is not an error here: items stays as it was.
*/
OSStatus FindItems(ItemQuery &query, std::vector<Match> *items);

}  // namespace secitem
}  // namespace kcstore

#endif
