/*
** password_commands.cpp: adding, finding and deleting generic and internet passwords.
*/
#include "item_format.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace sectool {
namespace {

/* How an option's text becomes an attribute's bytes. */
enum class Form {
    Text,       /* the bytes of the text */
    Code,       /* four characters as a 32-bit number, the first in the most significant byte */
    // In memory this differs from Code on a little-endian machine: "dflt" as Code is the word
    // 0x64666C74, held as the bytes 74 6C 66 64, while CodeBytes holds 64 66 6C 74.
    CodeBytes,  /* four characters as their bytes in order (authentication types) */
    Port,       /* a number from 0 to 65535 as a 32-bit number */
};

/* Tags are kept as plain codes: SecItemAttr is an enumeration in some SDKs. */
struct OptionTag {
    char         letter;
    FourCharCode tag;
    Form         form;
};

// Each row serves twice: OptionSpec turns it into parser text and TakeAttribute looks it up, so a
// new row reaches add, find and delete at once. The row with letter 0 ends both walks and must
// stay last. The verbs test their own letters (w, A, T, U for add, g and w for find) before the
// table, so a row using one of those would not be reached there.
const OptionTag kGenericOptions[] = {
    {'a', kSecAccountItemAttr,     Form::Text},
    {'c', kSecCreatorItemAttr,     Form::Code},
    {'C', kSecTypeItemAttr,        Form::Code},
    {'D', kSecDescriptionItemAttr, Form::Text},
    {'G', kSecGenericItemAttr,     Form::Text},
    {'j', kSecCommentItemAttr,     Form::Text},
    {'l', kSecLabelItemAttr,       Form::Text},
    {'s', kSecServiceItemAttr,     Form::Text},
    {0, 0, Form::Text},
};

// Here -s names the server rather than the service, and -G is not an option. -r and -t both take
// four characters but store them differently, so their forms must not be swapped.
const OptionTag kInternetOptions[] = {
    {'a', kSecAccountItemAttr,            Form::Text},
    {'c', kSecCreatorItemAttr,            Form::Code},
    {'C', kSecTypeItemAttr,               Form::Code},
    {'d', kSecSecurityDomainItemAttr,     Form::Text},
    {'D', kSecDescriptionItemAttr,        Form::Text},
    {'j', kSecCommentItemAttr,            Form::Text},
    {'l', kSecLabelItemAttr,              Form::Text},
    {'p', kSecPathItemAttr,               Form::Text},
    {'P', kSecPortItemAttr,               Form::Port},
    {'r', kSecProtocolItemAttr,           Form::Code},
    {'s', kSecServerItemAttr,             Form::Text},
    {'t', kSecAuthenticationTypeItemAttr, Form::CodeBytes},
    {0, 0, Form::Text},
};

// UpdateExisting copies these tags into its search and stops at the 0.
const FourCharCode kGenericKey[] = {kSecAccountItemAttr, kSecServiceItemAttr, 0};
const FourCharCode kInternetKey[] = {kSecAccountItemAttr, kSecSecurityDomainItemAttr, kSecServerItemAttr,
                                    kSecProtocolItemAttr, kSecAuthenticationTypeItemAttr, kSecPortItemAttr,
                                    kSecPathItemAttr, 0};

/* One class of password as the verbs see it. */
struct PasswordKind {
    SecItemClass       itemClass;
    // Ends with a row whose letter is 0.
    const OptionTag   *options;
    FourCharCode        labelFrom;    /* the label, when none is given, is this attribute */
    const FourCharCode *primaryKey;   /* what makes an item a duplicate, ending in 0 */
};

// These two constants are what lets one add, one find and one delete function serve both classes.
// AddPassword also looks at itemClass, for the default authentication type.
const PasswordKind kGeneric = {kSecGenericPasswordItemClass, kGenericOptions, kSecServiceItemAttr, kGenericKey};
const PasswordKind kInternet = {kSecInternetPasswordItemClass, kInternetOptions, kSecServerItemAttr, kInternetKey};

/* Attribute values with the records that point at them. */
class Attributes {
public:
    // A tag is held at most once, so a repeated option replaces the earlier one: "-a ann -a bob"
    // leaves only bob. Either branch can move string bytes, which makes earlier results of find
    // and list stale.
    void add(FourCharCode tag, std::string bytes) {
        for (auto &value : values_)
            if (value.first == tag) { value.second = std::move(bytes); return; }
        values_.emplace_back(tag, std::move(bytes));
    }
    bool has(FourCharCode tag) const { return find(tag) != nullptr; }
    // The pointer is into values_ and lasts only until the next add. Null means the attribute was
    // never given, which differs from one given as an empty string.
    const std::string *find(FourCharCode tag) const {
        for (const auto &value : values_)
            if (value.first == tag) return &value.second;
        return nullptr;
    }
    /* The records of the values, valid until the next add; null when there are none. */
    SecKeychainAttributeList *list() {
        // The records are rebuilt on every call, so adding values and calling again is fine, but a
        // second call also reuses the storage of the first result.
        if (values_.empty()) return nullptr;
        records_.clear();
        // Each record borrows the bytes of its string instead of copying them, so this object must
        // outlive the call that reads the list. For an empty string the address is that of its
        // terminator and the length is 0, so the pointer is still valid.
        for (auto &value : values_)
            records_.push_back({value.first, static_cast<UInt32>(value.second.size()), &value.second[0]});
        list_ = {static_cast<UInt32>(records_.size()), records_.data()};
        return &list_;
    }

private:
    std::vector<std::pair<FourCharCode, std::string>> values_;
    std::vector<SecKeychainAttribute> records_;
    SecKeychainAttributeList list_ = {0, nullptr};
};

// The word is copied in the machine's own byte order, with its size given because it may hold zero
// bytes. Port 80 on a little-endian machine is 50 00 00 00, which a C string constructor would cut
// to one byte.
std::string WordBytes(UInt32 word) { return std::string(reinterpret_cast<const char *>(&word), sizeof word); }

/* The option's value as the attribute's bytes; false when it is not of the form. */
bool ValueBytes(Form form, const char *text, std::string &bytes) {
    FourCharCode code = 0;
    char *end = nullptr;
    switch (form) {
    case Form::Text:
        bytes = text;
        return true;
    case Form::Code:
        if (!FourCharCodeOf(text, &code)) return false;
        bytes = WordBytes(code);
        return true;
    case Form::CodeBytes:
        // The length is counted in bytes, so a character that takes two bytes in UTF-8 counts as
        // two.
        if (std::strlen(text) != 4) return false;
        bytes = text;
        return true;
    case Form::Port: {
        // strtoul accepts a minus sign and wraps the result, so with a 64-bit unsigned long
        // "-18446744073709551615" would come out as port 1; hence the test of the first character.
        // "end == text" refuses text without digits, and the test of *end refuses a tail, as in
        // "80x".
        unsigned long port = std::strtoul(text, &end, 10);
        if (*text == '-' || end == text || *end != '\0' || port > 65535) return false;
        bytes = WordBytes(static_cast<UInt32>(port));
        return true;
    }
    }
    return false;
}

/* The option letters of the kind (each with a value) followed by extra. */
std::string OptionSpec(const PasswordKind &kind, const char *extra) {
    std::string spec;
    // For the generic kind with extra "gw" the result is "a:c:C:D:G:j:l:s:gw". The extra letters
    // carry their own colons where they take a value.
    for (const OptionTag *o = kind.options; o->letter != 0; o++) { spec += o->letter; spec += ':'; }
    return spec + extra;
}

/* Takes an attribute option into attributes: 1 taken, 0 not an attribute option, -1 a bad value. */
int TakeAttribute(const PasswordKind &kind, int letter, const char *value, Attributes &attributes) {
    // The value must not be null. Options gives '?' instead of the letter when a value is missing,
    // and callers handle their own valueless letters first, so letters found in the table come
    // with text.
    for (const OptionTag *o = kind.options; o->letter != 0; o++) {
        if (o->letter != letter) continue;
        std::string bytes;
        if (!ValueBytes(o->form, value, bytes)) return -1;
        attributes.add(o->tag, std::move(bytes));
        return 1;
    }
    return 0;
}

/* The first item of the kind matching attributes in the operands' keychains (the search list
** without any); reported when there is none. */
OSStatus FindFirst(Tool &tool, const PasswordKind &kind, Attributes &attributes, int first, int argc,
                   char *const *argv, CFOwner<SecKeychainItemRef> &item) {
    CFOwner<CFArrayRef> keychains;
    OSStatus status = KeychainsFromOperands(first, argc, argv, keychains.out());
    if (status != errSecSuccess) return Report(tool, "SecKeychainOpen", status);
    // Without operands KeychainsFromOperands still succeeds, with an empty array; that is turned
    // into null here, which makes the search use the user's search list.
    CFTypeRef where = CFArrayGetCount(keychains.get()) > 0 ? keychains.get() : nullptr;
    CFOwner<SecKeychainSearchRef> search;
    status = SecKeychainSearchCreateFromAttributes(where, kind.itemClass, attributes.list(), search.out());
    if (status != errSecSuccess) return Report(tool, "SecKeychainSearchCreateFromAttributes", status);
    // Only the first match is taken, so when several items fit, the order of the search decides
    // which one the verb works on.
    status = SecKeychainSearchCopyNext(search.get(), item.out());
    return status == errSecSuccess ? status : Report(tool, "SecKeychainSearchCopyNext", status);
}

/* With -U, the item that the add found already there gets the new attributes and secret. */
OSStatus UpdateExisting(Tool &tool, const PasswordKind &kind, Attributes &attributes, SecKeychainRef keychain,
                        const std::string &secret) {
    Attributes key;
    // Only attributes that identify an item go into the search. The label, comment and others are
    // left out because the stored item may hold different ones, and replacing those is the purpose
    // of -U. With "-a ann -s mail -j new", the search uses ann and mail, and the comment is
    // written afterwards.
    for (const FourCharCode *tag = kind.primaryKey; *tag != 0; tag++)
        if (const std::string *value = attributes.find(*tag)) key.add(*tag, *value);
    CFOwner<SecKeychainSearchRef> search;
    // The search is limited to the keychain in which the add met the duplicate, so an equal item
    // elsewhere is not changed.
    OSStatus status = SecKeychainSearchCreateFromAttributes(keychain, kind.itemClass, key.list(), search.out());
    CFOwner<SecKeychainItemRef> item;
    if (status == errSecSuccess) status = SecKeychainSearchCopyNext(search.get(), item.out());
    // Here the full attribute list is passed, including the label and authentication type that
    // AddPassword filled in. The steps are chained on status, so a failed search leaves the item
    // alone.
    if (status == errSecSuccess)
        status = SecKeychainItemModifyAttributesAndData(item.get(), attributes.list(),
                                                        static_cast<UInt32>(secret.size()), secret.data());
    return status == errSecSuccess ? status : Report(tool, "SecKeychainItemModifyAttributesAndData", status);
}

/* -A and -T (which applications may read the item) are accepted; these keychains keep no
** access control lists. "-w" as the last argument asks for the password. */
int AddPassword(Tool &tool, const PasswordKind &kind, int argc, char *const *argv) {
    std::string spec = OptionSpec(kind, "w:AT:U");
    Options options(argc, argv, spec.c_str());
    Attributes attributes;
    std::string secret;
    bool ask = false, update = false;
    for (int c; (c = options.next()) != -1;) {
        if (c == '?' && options.opt() == 'w' && options.index() >= argc) ask = true;
        else if (c == 'w') secret = options.value();
        else if (c == 'U') update = true;
        else if (c == 'A' || c == 'T') continue;
        else if (c == '?' || TakeAttribute(kind, c, options.value(), attributes) != 1) return kShowUsage;
    }
    if (argc - options.index() > 1) return kShowUsage;
    if (ask && !ReadNewSecret(tool, "password data for new item", secret)) return 1;
    if (!attributes.has(kSecLabelItemAttr) && attributes.has(kind.labelFrom))
        attributes.add(kSecLabelItemAttr, *attributes.find(kind.labelFrom));
    if (kind.itemClass == kSecInternetPasswordItemClass && !attributes.has(kSecAuthenticationTypeItemAttr))
        attributes.add(kSecAuthenticationTypeItemAttr, "dflt");

    const char *name = options.index() < argc ? argv[options.index()] : nullptr;
    CFOwner<SecKeychainRef> keychain;
    OSStatus status = name != nullptr ? SecKeychainOpen(name, keychain.out()) : SecKeychainCopyDefault(keychain.out());
    if (status != errSecSuccess && name != nullptr) return Report(tool, "SecKeychainOpen", status);
    CFOwner<SecKeychainItemRef> item;
    status = SecKeychainItemCreateFromContent(kind.itemClass, attributes.list(), static_cast<UInt32>(secret.size()),
                                              secret.data(), keychain.get(), nullptr, item.out());
    if (status == errSecDuplicateItem && update) return UpdateExisting(tool, kind, attributes, keychain.get(), secret);
    if (status == errSecSuccess) return 0;
    /* the Mac tool's own labels: its internet verb names the call it makes there */
    std::string what = kind.itemClass == kSecInternetPasswordItemClass
                           ? std::string("SecKeychainAddInternetPassword ") + (name ? name : "<NULL>")
                           : std::string("SecKeychainItemCreateFromContent (") + (name ? name : "<default>") + ")";
    return Report(tool, what.c_str(), status);
}

int FindPassword(Tool &tool, const PasswordKind &kind, int argc, char *const *argv) {
    std::string spec = OptionSpec(kind, "gw");
    Options options(argc, argv, spec.c_str());
    Attributes attributes;
    bool showSecret = false, bareSecret = false;
    for (int c; (c = options.next()) != -1;) {
        // g and w take no value, so they must be caught before TakeAttribute, which would be
        // handed a null text.
        if (c == 'g') showSecret = true;
        else if (c == 'w') bareSecret = true;
        else if (c == '?' || TakeAttribute(kind, c, options.value(), attributes) != 1) return kShowUsage;
    }
    CFOwner<SecKeychainItemRef> item;
    OSStatus status = FindFirst(tool, kind, attributes, options.index(), argc, argv, item);
    std::string secret;
    // The secret is read before anything about the item is printed, and only when asked for, so a
    // plain find does not touch it.
    if (status == errSecSuccess && (showSecret || bareSecret)) status = CopySecret(tool, item.get(), secret);
    // -w wins over -g: the secret alone goes to the output stream, which suits a script that
    // captures it.
    if (status == errSecSuccess && bareSecret) {
        std::fprintf(tool.out, "%s\n", BareSecret(secret).c_str());
        return 0;
    }
    if (status == errSecSuccess) status = PrintItem(tool, item.get());
    if (status == errSecSuccess && showSecret) {
        // With -g the password goes to the error stream, while the item's attributes come from
        // PrintItem; redirecting the output stream alone does not capture this line.
        std::fputs("password: ", tool.err);
        PrintValue(tool.err, secret);
        std::fputc('\n', tool.err);
    }
    return status;
}

int DeletePassword(Tool &tool, const PasswordKind &kind, int argc, char *const *argv) {
    std::string spec = OptionSpec(kind, "");
    Options options(argc, argv, spec.c_str());
    Attributes attributes;
    for (int c; (c = options.next()) != -1;)
        if (c == '?' || TakeAttribute(kind, c, options.value(), attributes) != 1) return kShowUsage;
    CFOwner<SecKeychainItemRef> item;
    OSStatus status = FindFirst(tool, kind, attributes, options.index(), argc, argv, item);
    // The item is printed while it still exists, and a failure to print it stops the verb before
    // the deletion.
    if (status == errSecSuccess) status = PrintItem(tool, item.get());
    if (status != errSecSuccess) return status;
    status = SecKeychainItemDelete(item.get());
    if (status != errSecSuccess) return Report(tool, "SecKeychainItemDelete", status);
    std::fputs("password has been deleted.\n", tool.out);
    return 0;
}

// A Command holds a plain function without room for a kind, so each verb gets a small function
// that supplies it.
int AddGeneric(Tool &t, int argc, char *const *argv)     { return AddPassword(t, kGeneric, argc, argv); }
int FindGeneric(Tool &t, int argc, char *const *argv)    { return FindPassword(t, kGeneric, argc, argv); }
int DeleteGeneric(Tool &t, int argc, char *const *argv)  { return DeletePassword(t, kGeneric, argc, argv); }
int AddInternet(Tool &t, int argc, char *const *argv)    { return AddPassword(t, kInternet, argc, argv); }
int FindInternet(Tool &t, int argc, char *const *argv)   { return FindPassword(t, kInternet, argc, argv); }
int DeleteInternet(Tool &t, int argc, char *const *argv) { return DeletePassword(t, kInternet, argc, argv); }

}  // namespace

// FindCommand and the help listing walk this table until the null name, so that row must stay
// last.
const Command kPasswordCommands[] = {
    {"add-generic-password", AddGeneric,
     "add-generic-password [-a account] [-s service] [-w password] [options...] [-A|-T appPath] [-U] [keychain]\n"
     "    -c creator, -C type, -D kind, -G value, -j comment, -l label (four-character codes for -c, -C)",
     "Add a generic password item."},
    {"find-generic-password", FindGeneric,
     "find-generic-password [-a account] [-s service] [options...] [-g] [-w] [keychain...]\n"
     "    -c creator, -C type, -D kind, -G value, -j comment, -l label; -g shows the password, -w only it",
     "Find a generic password item."},
    {"delete-generic-password", DeleteGeneric,
     "delete-generic-password [-a account] [-s service] [options...] [keychain...]",
     "Delete a generic password item."},
    {"add-internet-password", AddInternet,
     "add-internet-password [-a account] [-s server] [-w password] [options...] [-A|-T appPath] [-U] [keychain]\n"
     "    -d domain, -p path, -P port, -r protocol, -t authenticationType (default \"dflt\"),\n"
     "    -c creator, -C type, -D kind, -j comment, -l label",
     "Add an internet password item."},
    {"find-internet-password", FindInternet,
     "find-internet-password [-a account] [-s server] [options...] [-g] [-w] [keychain...]\n"
     "    -d domain, -p path, -P port, -r protocol, -t authenticationType, -c, -C, -D, -j, -l;\n"
     "    -g shows the password, -w only it",
     "Find an internet password item."},
    {"delete-internet-password", DeleteInternet,
     "delete-internet-password [-a account] [-s server] [options...] [keychain...]",
     "Delete an internet password item."},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace sectool
