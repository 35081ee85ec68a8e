/*
** store_db.h: one keychain file, an SQLite database.
**
** The file holds a header (the keychain's identity, its key-derivation parameters, a check
** value sealed under its key, the key of its persistent-reference checks), its settings,
** and its items: each item's class, identity, attributes in the clear and its secret
** sealed. Every change is one transaction, so a process that dies in the middle leaves
** the file as it was before or after. SQLite's file locking lets several processes share
** the file; a busy file is waited for. Every call returns an OSStatus.
**
** A connection keeps its statements prepared for its whole life. The reads of one public
** call share one read transaction, begun by the first of them and ended by EndCallReads
** when the call returns (or, by a call that has read all it returns, before it releases
** what it found), so a call sees the file as of one moment. A call that reads for
** longer than kReadSliceMs (a listing of many items) ends its read transaction at the
** next read and begins another, so a writer in another process waits no longer than
** that for it: each read (one item, one batch of a listing) still sees one moment. A
** change ends the read transaction first and runs in its own write transaction.
**
** A busy file is waited for in short steps; the waits of one public call add up to at
** most kBusyTimeoutMs (see BeginCallWaits), after which the call gives up with errSecIO. A
** writer waiting to commit holds SQLite's PENDING lock between its steps, so no reader takes
** the file again before it: it waits for a reader at most one slice and one step.
**
** Every page of the file carries a check (store_vfs.h), compared as the page is read: a
** read or change that meets a damaged page gives errSecInvalidKeychain, never
** errSecItemNotFound for an item the file holds (a damaged index page used to hide the
** item) nor another item's values. A file of the older layout 2 (no checks) opens and reads
** unchecked, and is rewritten with checks (layout 3, which an older library refuses with
** errSecWrongSecVersion) before the first change made to it, in steps each all-or-nothing.
** The pages of deleted items are given back to the file system as they are deleted.
**
** Secrets are sealed under the keychain's key, which is readable in place in its guarded
** page while the keychain is unlocked (store_crypto.h; the trade is in docs/security.md).
**
** The connection is to the file the path named when it was opened. Whether the path still
** names it is the caller's to check (KeychainState::connect: a watch of the path, a stat
** where none can be set, see file_watch.h; a mount over a folder on the way is not seen).
**
** A file put back from an older copy is a valid keychain: it brings back the secrets and
** items it held then (nothing inside one file can tell; neither can a Mac's file keychains).
**
** KC_SECURITY_SYNC=off (for building large keychains in benchmarks) skips the flushes to
** disk: a change stays all-or-nothing when a process dies, but not when the power fails.
*/
#ifndef SECURITY_STORE_DB_H
#define SECURITY_STORE_DB_H

#include "item_schema.h"
#include "store_crypto.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kcstore {

/* The fixed part of a keychain file, written once at creation. */
struct KeychainHeader {
    std::string keychainId;      /* kUidBytes random bytes naming this keychain */
    KdfParams   kdf;
    std::string checkNonce;      /* the check value: known bytes sealed under the key */
    std::string checkSealed;
    std::string referenceKey;    /* keys the check on persistent references */
};

struct StoredSettings {
    bool     lockOnSleep     = false;
    bool     useLockInterval = false;
    uint32_t lockInterval    = 300;   /* seconds */
};

struct StoredItem {
    int64_t      rowId = 0;
    std::string  uid;            /* kUidBytes: the item's identity, never reused */
    SecItemClass itemClass{};
    AttributeMap attributes;
    std::string  nonce;          /* the sealed secret */
    std::string  sealed;
};

/* An attribute that must equal value; an unset attribute counts as UnsetValue(tag). */
struct Criterion {
    Tag         tag;
    std::string value;
};

constexpr int kBusyTimeoutMs = 5000;
constexpr int kReadSliceMs   = 10;

class Database {
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    /*
    ** Opens the keychain file at path: errSecNoSuchKeychain when there is no file,
    ** errSecInvalidKeychain when it is not a regular file or not a keychain, is damaged (cut
    ** short of a whole page too), holds a schema of its own or asks for key-derivation costs
    ** beyond those written here, errSecWrongSecVersion
    ** for another layout (older or newer). A file this process may not write, or any file
    ** when readOnly, is opened read-only.
    */
    static OSStatus Open(const std::string &path, std::unique_ptr<Database> &out, bool readOnly = false);

    /*
    ** Writes a new keychain file at path, complete or not at all: errSecDuplicateKeychain
    ** when a file is there. Missing folders are made (owner only).
    */
    static OSStatus Create(const std::string &path, const KeychainHeader &header,
                           const StoredSettings &settings);

    const KeychainHeader &header() const { return header_; }
    bool writable() const { return writable_; }
    /* Whether path still names the file this connection has open. */
    bool sameFileAs(const std::string &path) const;

    /*
    ** The settings as the file holds them now: kept from the last read, and read again
    ** when the file has changed since (another connection committed, as SQLite's data
    ** version tells) or this connection wrote them.
    */
    OSStatus readSettings(StoredSettings &out);
    OSStatus writeSettings(const StoredSettings &settings);

    /* Adds item (uid, class, attributes, sealed secret); errSecDuplicateItem for a taken key. */
    OSStatus insertItem(StoredItem &item, const std::string &primaryKey);
    /*
    ** Called inside an update with the item as stored (before) and as it is about to be
    ** (after: the changed attributes applied); may set after's nonce and sealed secret, or
    ** give a status that undoes the update.
    */
    using Resealer = std::function<OSStatus(const StoredItem &before, StoredItem &after)>;

    /*
    ** Sets the attributes named in changed on the item with uid, its primary key from the
    ** attributes it then has, and, when reseal (may be empty) changes them, its nonce and
    ** sealed secret. The item is read inside the same transaction, so a change made
    ** meanwhile by another process is neither lost nor half-seen. errSecItemNotFound when
    ** the item is gone; errSecDuplicateItem when the new key is another item's.
    */
    OSStatus updateItem(const std::string &uid, const AttributeMap &changed, const Resealer &reseal);
    /* errSecItemNotFound when no item has the uid. */
    OSStatus deleteItem(const std::string &uid);
    OSStatus loadItem(const std::string &uid, StoredItem &out);
    /*
    ** The oldest item of itemClass that meets every criterion, or (primaryKey not null) the
    ** one with that primary key, with its sealed secret and those of its attributes whose
    ** tags are given (none: only its row), read by one statement. errSecItemNotFound when
    ** there is none.
    */
    OSStatus findSealed(SecItemClass itemClass, const std::vector<Criterion> &criteria,
                        const std::string *primaryKey, const std::vector<Tag> &tags, StoredItem &out);
    /*
    ** The items of itemClass that meet every criterion with row ids above afterId and at
    ** most lastId, oldest first, at most limit of them, appended to out by one statement:
    ** each with its row id, uid and class, and the values its own rows hold for the
    ** criteria's tags (read by the item's key, not through the index the match used, so
    ** the caller can check them). Nonce and secret are not read.
    */
    OSStatus listItems(SecItemClass itemClass, const std::vector<Criterion> &criteria, int64_t afterId,
                       int64_t lastId, size_t limit, std::vector<StoredItem> &out);
    /* The largest row id of any item, 0 when there is none: items added later have larger ones. */
    OSStatus newestItemId(int64_t &id);

    /*
    ** Held changes: after holdChanges(), the changes that follow share one transaction
    ** (begun at the first of them, each in its own savepoint) until endHeldChanges() commits
    ** them all or, with commit false or when the commit fails, undoes them all. Undoing
    ** allocates nothing and throws nothing, so a batch's destructor may end them.
    */
    void holdChanges() { held_ = true; }
    bool holdsChanges() const { return held_; }
    OSStatus endHeldChanges(bool commit);

    /* Ends the read transaction of every connection that began one during a call. */
    static void EndCallReads();
    /* Starts the busy-wait budget of a new outermost public call. */
    static void BeginCallWaits();
    /* Microseconds of the clock the current (or latest) outermost call has spent waiting for a busy file. */
    static int64_t CallWaitedUs();

    /*
    ** Rolls back a transaction that a change cut short by an exception left open (held
    ** changes are ended by their batch instead).
    */
    void undoUnfinished();

private:
    Database() = default;
    OSStatus readHeader();
    OSStatus migrate();
    OSStatus begin();
    OSStatus finish(OSStatus status);
    OSStatus beginRead();
    void endRead();
    /* errSecSuccess unless SQLite undid the held transaction after an error; then its status. */
    OSStatus heldStatus() const;
    /* The connection's statement for sql, prepared on first use, and the result of that. */
    struct Prepared {
        sqlite3_stmt *stmt;
        int           rc;
    };
    Prepared prepared(const std::string &sql);
    /* The same for SQL text of static storage: found by its address (and checked by its text). */
    Prepared prepared(const char *sql);
    Prepared findByKeyStatement(const std::vector<Tag> &tags);
    OSStatus run(const char *sql);
    OSStatus putAttribute(int64_t item, Tag tag, const std::string &value);

    sqlite3       *db_ = nullptr;
    std::map<std::string, sqlite3_stmt *> statements_;   /* finalized before the close */
    std::unordered_map<const char *, sqlite3_stmt *> byAddress_;   /* of statements_, by their text's address */
    std::vector<sqlite3_stmt *> byKeyFinds_;   /* of statements_: finds by key, by attribute count */
    sqlite3_stmt  *opener_ = nullptr;   /* of statements_: "PRAGMA data_version", holds a call's reads */
    sqlite3_stmt  *rollback_ = nullptr;   /* of statements_: "ROLLBACK", prepared at the open so undoing allocates nothing */
    bool           reading_ = false;    /* a call's read transaction is open (the opener is under way) */
    int64_t        readVersion_ = 0;    /* ...the file's data version as of its moment */
    int64_t        readSince_ = 0;      /* ...since this steady-clock millisecond */
    bool           settingsKept_ = false;
    bool           settingsCurrent_ = false;   /* settings_ checked in the open read transaction */
    int64_t        settingsVersion_ = 0;   /* the data version settings_ was read at */
    StoredSettings settings_;
    bool           writable_ = false;
    bool           oldLayout_ = false;   /* the file is of layout 2, to be migrated at the first change */
    bool           held_ = false;       /* holdChanges() is in force */
    bool           heldOpen_ = false;   /* ...and its transaction has begun */
    dev_t          device_ = 0;
    ino_t          inode_ = 0;
    KeychainHeader header_;
};

}  // namespace kcstore

#endif
