/*
** store_db.cpp: the keychain file. All SQL binds its values; nothing is spliced in.
*/
#include "store_db.h"

#include "immortal.h"
#include "store_vfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kcstore {
namespace {

constexpr int kApplicationId = 0x4B435354;   /* "KCST": marks a keychain file */
/*
** 2: secrets bound to their item's class and primary key; 3: every page checked (kCheckBytes
** reserved), freed pages given back to the file system (incremental auto-vacuum). A file of
** layout 2 opens, and is brought to 3 at its first change (Database::migrate).
*/
constexpr int kSchemaVersion = 3;
constexpr int kOldestVersion = 2;
constexpr int kIncrementalVacuum = 2;   /* PRAGMA auto_vacuum's value for INCREMENTAL */

const char *const kSchema[] = {
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value BLOB NOT NULL) WITHOUT ROWID",
    ("CREATE TABLE items(id INTEGER PRIMARY KEY, uid BLOB NOT NULL UNIQUE, "
     "class INTEGER NOT NULL, pkey BLOB NOT NULL, nonce BLOB NOT NULL, secret BLOB NOT NULL, "
     "UNIQUE(class, pkey))"),
    ("CREATE TABLE attrs(item INTEGER NOT NULL, tag INTEGER NOT NULL, value BLOB NOT NULL, "
     "PRIMARY KEY(item, tag)) WITHOUT ROWID"),
    "CREATE INDEX attrs_by_value ON attrs(tag, value)",
};

/* The status for an SQLite result code. */
OSStatus StatusOf(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:       return errSecSuccess;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:      return errSecInvalidKeychain;
    case SQLITE_CONSTRAINT: return errSecDuplicateItem;
    case SQLITE_FULL:       return errSecDskFull;
    case SQLITE_READONLY:   return errSecReadOnly;
    case SQLITE_PERM:
    case SQLITE_AUTH:       return errSecWrPerm;
    case SQLITE_NOMEM:      return errSecAllocate;
    case SQLITE_CANTOPEN:   return errSecNoSuchKeychain;
    default:                return errSecIO;
    }
}

/*
** One prepared statement. Made from a connection and SQL text it is prepared here and
** finalized when it goes; made from a statement of a connection's cache it is borrowed,
** and reset (bindings cleared) when it goes, ready for its next use.
*/
class Statement {
public:
    Statement(sqlite3 *db, const char *sql) : owned_(true) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    template <typename Prepared>
    explicit Statement(Prepared cached) : stmt_(cached.stmt), rc_(cached.rc), owned_(false) {}
    ~Statement() {
        if (owned_) {
            sqlite3_finalize(stmt_);
        } else if (stmt_ != nullptr) {
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
        }
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    int  rc() const { return rc_; }
    Statement &bind(int i, int64_t v) { keep(sqlite3_bind_int64(stmt_, i, v)); return *this; }
    Statement &bind(int i, const std::string &v) {
        keep(sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    /* Binds v's bytes without a copy: v must stay unchanged while the statement is in use. */
    Statement &bindStatic(int i, const std::string &v) {
        keep(sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
        return *this;
    }
    Statement &bindText(int i, const char *v) {
        keep(sqlite3_bind_text(stmt_, i, v, -1, SQLITE_STATIC));
        return *this;
    }
    /* SQLITE_ROW, SQLITE_DONE or an error (a bind error is reported here). */
    int step() { return rc_ != SQLITE_OK ? rc_ : sqlite3_step(stmt_); }
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string blob(int col) const {
        const void *p = sqlite3_column_blob(stmt_, col);
        int n = sqlite3_column_bytes(stmt_, col);
        return p != nullptr ? std::string(static_cast<const char *>(p), static_cast<size_t>(n)) : std::string();
    }
    int type(int col) const { return sqlite3_column_type(stmt_, col); }

private:
    void keep(int rc) { if (rc_ == SQLITE_OK) rc_ = rc; }
    sqlite3_stmt *stmt_ = nullptr;
    int rc_ = SQLITE_OK;
    bool owned_;
};

/* Runs a statement without results; its status. */
OSStatus Run(Statement &&stmt) {
    int rc = stmt.step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? errSecSuccess : StatusOf(rc);
}

OSStatus Exec(sqlite3 *db, const char *sql) { return StatusOf(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

OSStatus PutMeta(sqlite3 *db, const char *name, const std::string &value) {
    return Run(std::move(Statement(db, "INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)")
                             .bindText(1, name).bind(2, value)));
}

std::string NumberBytes(uint64_t v) {
    std::string out;
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    return out;
}

bool BytesNumber(const std::string &s, uint64_t &v) {
    if (s.size() != 8) return false;
    v = 0;
    for (unsigned char c : s) v = (v << 8) | c;
    return true;
}

int PragmaValue(sqlite3 *db, const char *sql, int &value) {
    Statement stmt(db, sql);
    int rc = stmt.step();
    if (rc == SQLITE_ROW) value = static_cast<int>(stmt.integer(0));
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

/*
** errSecInvalidKeychain unless the file's schema is exactly the one written here: every
** object with a text is one of kSchema, once each (SQLite's own indexes for UNIQUE have
** none). So a file cannot bring triggers, views or other code of its own.
*/
OSStatus CheckSchema(sqlite3 *db) {
    Statement stmt(db, "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL");
    size_t seen[sizeof kSchema / sizeof kSchema[0]] = {};
    int rc;
    bool known = true;
    while (known && (rc = stmt.step()) == SQLITE_ROW) {
        std::string sql = stmt.blob(0);
        known = false;
        for (size_t i = 0; i < sizeof kSchema / sizeof kSchema[0]; i++)
            if (sql == kSchema[i] && seen[i]++ == 0) known = true;
    }
    if (!known) return errSecInvalidKeychain;
    if (rc != SQLITE_DONE) return rc == SQLITE_BUSY ? errSecIO : errSecInvalidKeychain;
    for (size_t count : seen)
        if (count != 1) return errSecInvalidKeychain;
    return errSecSuccess;
}

void MakeParentFolders(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

/* Whether the pages of db's main file carry checks, as its header last read or written says. */
bool PagesChecked(sqlite3 *db) {
    int checked = 0;
    return sqlite3_file_control(db, "main", kFileControlPagesChecked, &checked) == SQLITE_OK && checked != 0;
}

/* Asks for the checks' bytes on every page: at once in an empty file, else at the next VACUUM. */
void ReserveCheckBytes(sqlite3 *db) {
    int reserve = kCheckBytes;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
}

OSStatus WriteNewFile(const std::string &path, const KeychainHeader &h, const StoredSettings &s) {
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, CheckedVfsName());
    OSStatus status = rc == SQLITE_OK ? errSecSuccess : errSecIO;
    if (status == errSecSuccess) {   /* both take effect in a file with no page yet */
        ReserveCheckBytes(db);
        status = Exec(db, "PRAGMA auto_vacuum = INCREMENTAL");
    }
    if (status == errSecSuccess) status = Exec(db, "BEGIN");
    for (const char *sql : kSchema)
        if (status == errSecSuccess) status = Exec(db, sql);
    const struct { const char *name; std::string value; } rows[] = {
        {"keychain_id",      h.keychainId},
        {"kdf_ops",          NumberBytes(h.kdf.opsLimit)},
        {"kdf_mem",          NumberBytes(h.kdf.memLimit)},
        {"kdf_salt",         h.kdf.salt},
        {"check_nonce",      h.checkNonce},
        {"check_sealed",     h.checkSealed},
        {"reference_key",    h.referenceKey},
        {"lock_on_sleep",    NumberBytes(s.lockOnSleep)},
        {"use_lock_interval", NumberBytes(s.useLockInterval)},
        {"lock_interval",    NumberBytes(s.lockInterval)},
    };
    for (const auto &row : rows)
        if (status == errSecSuccess) status = PutMeta(db, row.name, row.value);
    if (status == errSecSuccess) status = Exec(db, "PRAGMA application_id = 1262703444");
    if (status == errSecSuccess) status = Exec(db, "PRAGMA user_version = 3");
    if (status == errSecSuccess) status = Exec(db, "COMMIT");
    if (status == errSecSuccess && !PagesChecked(db)) status = errSecIO;
    sqlite3_close(db);
    return status;
}

}  // namespace

static_assert(kApplicationId == 1262703444, "the PRAGMA text above spells kApplicationId");
static_assert(kSchemaVersion == 3, "the PRAGMA texts spell kSchemaVersion");

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int gCallWaitedMs = 0;       /* busy waits of the current outermost call, in steps (under the library lock) */
int64_t gCallWaitedUs = 0;   /* ...as the clock measured them */

int64_t SteadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/*
** SQLite's busy handler: waits a millisecond at a time for the first 50, then 5, so a lock
** given up is taken soon after; false (give up) once the call has waited kBusyTimeoutMs.
*/
int WaitWhileBusy(void *, int attempts) {
    int step = attempts < 50 ? 1 : 5;
    if (gCallWaitedMs + step > kBusyTimeoutMs) return 0;
    gCallWaitedMs += step;
    int64_t start = SteadyUs();
    sqlite3_sleep(step);
    gCallWaitedUs += SteadyUs() - start;
    return 1;
}

/*
** The connections whose call read transaction is open (under the library lock). Reaching
** it allocates nothing: EndCallReads runs as every public call ends.
*/
std::vector<Database *> &Reading() { return Immortal<std::vector<Database *>>(); }

}  // namespace

Database::~Database() {
    endRead();
    for (auto &entry : statements_) sqlite3_finalize(entry.second);
    sqlite3_close(db_);
}

/* The slot is made before the statement: a statement never exists without its owner. */
Database::Prepared Database::prepared(const std::string &sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end() && found->second != nullptr) return {found->second, SQLITE_OK};
    if (found == statements_.end()) found = statements_.emplace(sql, nullptr).first;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &found->second, nullptr);
    if (rc == SQLITE_OK && found->second != nullptr) return {found->second, SQLITE_OK};
    sqlite3_finalize(found->second);
    statements_.erase(found);
    return {nullptr, rc != SQLITE_OK ? rc : SQLITE_ERROR};
}

Database::Prepared Database::prepared(const char *sql) {
    auto found = byAddress_.find(sql);
    if (found != byAddress_.end() && std::strcmp(sqlite3_sql(found->second), sql) == 0) return {found->second, SQLITE_OK};
    Prepared made = prepared(std::string(sql));
    if (made.rc == SQLITE_OK) byAddress_[sql] = made.stmt;
    return made;
}

OSStatus Database::run(const char *sql) { return Run(Statement(prepared(sql))); }

/*
** A call's reads share one transaction; inside a change they are part of it already. The
** read transaction is held by the opener, the kept statement "PRAGMA data_version" stepped
** to its row and left unreset: SQLite keeps the file's shared lock while any statement is
** under way, so the reads that follow see the same moment, and resetting the opener ends
** the transaction (no BEGIN or COMMIT is run). Its row is the file's data version as of
** that moment. The connection is on the reading list, and marked so, before the opener
** runs: however it ends, endRead takes it off the list again. One open longer than
** kReadSliceMs is ended and begun again, so writers are let in.
*/
OSStatus Database::beginRead() {
    OSStatus lost = heldStatus();
    if (lost != errSecSuccess) return lost;
    if (!sqlite3_get_autocommit(db_)) return errSecSuccess;   /* inside a change */
    if (reading_ && SteadyMs() - readSince_ <= kReadSliceMs) return errSecSuccess;
    if (reading_) {
        sqlite3_reset(opener_);   /* the slice is over: writers get in before the next read */
        settingsCurrent_ = false;
    } else {
        Reading().push_back(this);   /* first, so nothing is begun when there is no room */
        reading_ = true;
    }
    int rc = sqlite3_step(opener_);
    if (rc != SQLITE_ROW) {
        endRead();
        OSStatus status = StatusOf(rc);
        return status != errSecSuccess ? status : errSecIO;
    }
    readVersion_ = sqlite3_column_int64(opener_, 0);
    readSince_ = SteadyMs();
    return errSecSuccess;
}

/* Allocates nothing: it runs as a call ends. */
void Database::endRead() {
    settingsCurrent_ = false;
    if (!reading_) return;
    reading_ = false;
    sqlite3_reset(opener_);
    auto &reading = Reading();
    for (size_t i = 0; i < reading.size(); i++)
        if (reading[i] == this) reading.erase(reading.begin() + static_cast<std::ptrdiff_t>(i));
}

void Database::EndCallReads() {
    while (!Reading().empty()) Reading().back()->endRead();
}

void Database::BeginCallWaits() {
    gCallWaitedMs = 0;
    gCallWaitedUs = 0;
}

int64_t Database::CallWaitedUs() { return gCallWaitedUs; }

OSStatus Database::Open(const std::string &path, std::unique_ptr<Database> &out, bool readOnly) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return errSecNoSuchKeychain;
    if (!S_ISREG(info.st_mode)) return errSecInvalidKeychain;
    std::unique_ptr<Database> db(new Database());
    db->device_ = info.st_dev;
    db->inode_ = info.st_ino;
    db->writable_ = !readOnly && access(path.c_str(), W_OK) == 0;
    /* no mutex of SQLite's own: every use of a connection is under the library's one lock */
    int flags = (db->writable_ ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db->db_, flags, CheckedVfsName()) != SQLITE_OK) return errSecInvalidKeychain;
    sqlite3_busy_handler(db->db_, WaitWhileBusy, nullptr);
    sqlite3_extended_result_codes(db->db_, 0);
    /* The file is not trusted: no schema code runs, no schema change by a statement. */
    sqlite3_db_config(db->db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db->db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    OSStatus status = db->readHeader();
    /* A file that ends inside a page was cut short: damaged, however much of it still reads. */
    int pageSize = 0;
    if (status == errSecSuccess && (PragmaValue(db->db_, "PRAGMA page_size", pageSize) != SQLITE_OK ||
                                    pageSize <= 0 || info.st_size % pageSize != 0))
        status = errSecInvalidKeychain;
    if (status == errSecSuccess && db->writable_) status = Exec(db->db_, "PRAGMA secure_delete = ON");
    const char *sync = std::getenv("KC_SECURITY_SYNC");
    if (status == errSecSuccess && sync != nullptr && std::strcmp(sync, "off") == 0)
        status = Exec(db->db_, "PRAGMA synchronous = OFF");
    Prepared opener = db->prepared("PRAGMA data_version");
    if (status == errSecSuccess) status = StatusOf(opener.rc);
    db->opener_ = opener.stmt;
    Prepared rollback = db->prepared("ROLLBACK");
    if (status == errSecSuccess) status = StatusOf(rollback.rc);
    db->rollback_ = rollback.stmt;
    if (status == errSecSuccess) out = std::move(db);
    return status;
}

OSStatus Database::readHeader() {
    int appId = 0, version = 0;
    int rc = PragmaValue(db_, "PRAGMA application_id", appId);
    if (rc != SQLITE_OK) return rc == SQLITE_BUSY ? errSecIO : errSecInvalidKeychain;
    if (appId != kApplicationId) return errSecInvalidKeychain;
    if (PragmaValue(db_, "PRAGMA user_version", version) != SQLITE_OK) return errSecInvalidKeychain;
    if (version < kOldestVersion || version > kSchemaVersion)
        return version > 0 ? errSecWrongSecVersion : errSecInvalidKeychain;
    /* a file of this layout whose pages carry no checks has lost them: damaged */
    if (version == kSchemaVersion && !PagesChecked(db_)) return errSecInvalidKeychain;
    oldLayout_ = version < kSchemaVersion;
    OSStatus status = CheckSchema(db_);
    if (status != errSecSuccess) return status;

    /* Only the header's own rows, each of a bounded size, are read before the password is known. */
    Statement stmt(db_, "SELECT name, value FROM meta WHERE length(value) <= 64 AND name IN "
                        "('keychain_id', 'kdf_ops', 'kdf_mem', 'kdf_salt', 'check_nonce', 'check_sealed', "
                        "'reference_key')");
    int found = 0;
    uint64_t ops = 0, mem = 0;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        std::string name = stmt.blob(0), value = stmt.blob(1);
        if (name == "keychain_id") header_.keychainId = value, found++;
        else if (name == "kdf_ops" && BytesNumber(value, ops)) found++;
        else if (name == "kdf_mem" && BytesNumber(value, mem)) found++;
        else if (name == "kdf_salt") header_.kdf.salt = value, found++;
        else if (name == "check_nonce") header_.checkNonce = value, found++;
        else if (name == "check_sealed") header_.checkSealed = value, found++;
        else if (name == "reference_key") header_.referenceKey = value, found++;
    }
    if (rc != SQLITE_DONE || found != 7) return errSecInvalidKeychain;
    header_.kdf.opsLimit = ops;
    header_.kdf.memLimit = mem;
    bool sane = header_.keychainId.size() == kUidBytes && KdfParamsAllowed(header_.kdf) &&
                header_.checkNonce.size() == kNonceBytes && header_.referenceKey.size() == kKeyBytes;
    return sane ? errSecSuccess : errSecInvalidKeychain;
}

OSStatus Database::Create(const std::string &path, const KeychainHeader &header,
                          const StoredSettings &settings) {
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) return errSecDuplicateKeychain;
    MakeParentFolders(path);
    std::string temp = path + ".new-" + std::to_string(getpid());
    unlink(temp.c_str());
    OSStatus status = WriteNewFile(temp, header, settings);
    if (status == errSecSuccess && link(temp.c_str(), path.c_str()) != 0)
        status = errno == EEXIST ? errSecDuplicateKeychain : errno == EACCES ? errSecWrPerm : errSecIO;
    unlink(temp.c_str());
    unlink((temp + "-journal").c_str());
    return status;
}

bool Database::sameFileAs(const std::string &path) const {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
}

/*
** A change's transaction: its own, or a savepoint inside the held transaction. A read
** transaction open for the call is ended first: a write transaction begun as one waits
** for other writers, where a read turned into a write could only fail.
*/
OSStatus Database::begin() {
    settingsKept_ = false;   /* the change may write them; read again after it */
    OSStatus lost = heldStatus();
    if (lost != errSecSuccess) return lost;
    if (!heldOpen_) endRead();
    if (oldLayout_ && !heldOpen_) {
        OSStatus migrated = migrate();
        if (migrated != errSecSuccess && migrated != errSecIO) return migrated;   /* busy: next time */
    }
    if (!held_) return run("BEGIN IMMEDIATE");
    OSStatus status = heldOpen_ ? errSecSuccess : run("BEGIN IMMEDIATE");
    heldOpen_ = status == errSecSuccess;
    return status == errSecSuccess ? run("SAVEPOINT change") : status;
}

/*
** Brings a file of layout 2 to this one, in two steps each all-or-nothing, so a process that
** dies between or inside them loses nothing: a VACUUM rewrites every page with its check and
** sets incremental auto-vacuum (the file is then still of layout 2, and reads as one), then
** the layout's number is written. A step already done (by this or another process) is
** skipped. The VACUUM waits for other connections to the file like a change does; busy, it
** gives errSecIO and the change goes ahead in the old layout.
*/
OSStatus Database::migrate() {
    int version = 0, autoVacuum = 0;
    if (PragmaValue(db_, "PRAGMA user_version", version) != SQLITE_OK) return errSecIO;
    OSStatus status = errSecSuccess;
    if (version == kOldestVersion) {
        if (PragmaValue(db_, "PRAGMA auto_vacuum", autoVacuum) != SQLITE_OK) return errSecIO;
        if (!PagesChecked(db_) || autoVacuum != kIncrementalVacuum) {
            ReserveCheckBytes(db_);
            status = Exec(db_, "PRAGMA auto_vacuum = INCREMENTAL");
            if (status == errSecSuccess) status = Exec(db_, "VACUUM");
        }
        if (status == errSecSuccess && !PagesChecked(db_)) status = errSecIO;
        if (status == errSecSuccess) status = Exec(db_, "PRAGMA user_version = 3");
    }
    if (status == errSecSuccess) oldLayout_ = false;
    return status;
}

OSStatus Database::finish(OSStatus status) {
    if (held_) {
        if (status != errSecSuccess) run("ROLLBACK TO change");
        OSStatus released = run("RELEASE change");
        return status != errSecSuccess ? status : released;
    }
    if (status == errSecSuccess) status = run("COMMIT");
    if (status != errSecSuccess) run("ROLLBACK");
    return status;
}

/*
** SQLite undoes a transaction on its own after some errors (out of memory, I/O, a full
** disk): the changes held so far are then lost, and nothing may run outside the held
** transaction as if it stood. The status of that error (I/O when SQLite no longer tells it).
*/
OSStatus Database::heldStatus() const {
    if (!heldOpen_ || !sqlite3_get_autocommit(db_)) return errSecSuccess;
    OSStatus status = StatusOf(sqlite3_errcode(db_));
    return status != errSecSuccess ? status : errSecIO;
}

/* Undoing allocates nothing (the rollback is prepared at the open): a batch's destructor ends here. */
OSStatus Database::endHeldChanges(bool commit) {
    OSStatus status = heldStatus();
    if (heldOpen_ && commit && status == errSecSuccess) status = run("COMMIT");
    if (heldOpen_ && (!commit || status != errSecSuccess)) Run(Statement(Prepared{rollback_, SQLITE_OK}));
    held_ = heldOpen_ = false;
    settingsKept_ = false;
    return status;
}

void Database::undoUnfinished() {
    if (!held_ && sqlite3_get_autocommit(db_) == 0) Exec(db_, "ROLLBACK");
}

OSStatus Database::readSettings(StoredSettings &out) {
    if (settingsKept_ && settingsCurrent_) {   /* already checked in this read transaction */
        out = settings_;
        return errSecSuccess;
    }
    OSStatus status = beginRead();
    if (status != errSecSuccess) return status;
    int64_t version = readVersion_;
    int rc;
    if (!reading_) {   /* inside a change: the opener reads the version and is done */
        rc = sqlite3_step(opener_);
        if (rc == SQLITE_ROW) version = sqlite3_column_int64(opener_, 0);
        sqlite3_reset(opener_);
        if (rc != SQLITE_ROW) return StatusOf(rc);
    }
    settingsCurrent_ = reading_;
    if (settingsKept_ && version == settingsVersion_) {
        out = settings_;
        return errSecSuccess;
    }
    Statement stmt(prepared("SELECT name, value FROM meta WHERE name IN "
                            "('lock_on_sleep', 'use_lock_interval', 'lock_interval')"));
    uint64_t v = 0;
    StoredSettings read;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        std::string name = stmt.blob(0);
        if (!BytesNumber(stmt.blob(1), v)) return errSecInvalidKeychain;
        if (name == "lock_on_sleep") read.lockOnSleep = v != 0;
        else if (name == "use_lock_interval") read.useLockInterval = v != 0;
        else read.lockInterval = static_cast<uint32_t>(v);
    }
    if (rc != SQLITE_DONE) return StatusOf(rc);
    settings_ = out = read;
    settingsVersion_ = version;
    settingsKept_ = !held_;   /* held changes may yet be undone */
    return errSecSuccess;
}

OSStatus Database::writeSettings(const StoredSettings &s) {
    OSStatus status = begin();
    if (status == errSecSuccess) status = PutMeta(db_, "lock_on_sleep", NumberBytes(s.lockOnSleep));
    if (status == errSecSuccess) status = PutMeta(db_, "use_lock_interval", NumberBytes(s.useLockInterval));
    if (status == errSecSuccess) status = PutMeta(db_, "lock_interval", NumberBytes(s.lockInterval));
    return finish(status);
}

OSStatus Database::putAttribute(int64_t item, Tag tag, const std::string &value) {
    return Run(std::move(Statement(prepared("INSERT OR REPLACE INTO attrs(item, tag, value) VALUES(?1, ?2, ?3)"))
                             .bind(1, item).bind(2, static_cast<int64_t>(tag)).bind(3, value)));
}

OSStatus Database::insertItem(StoredItem &item, const std::string &primaryKey) {
    OSStatus status = begin();
    if (status == errSecSuccess)
        status = Run(std::move(Statement(prepared("INSERT INTO items(uid, class, pkey, nonce, secret) "
                                                  "VALUES(?1, ?2, ?3, ?4, ?5)"))
                                   .bind(1, item.uid).bind(2, static_cast<int64_t>(item.itemClass))
                                   .bind(3, primaryKey).bind(4, item.nonce).bind(5, item.sealed)));
    if (status == errSecSuccess) item.rowId = sqlite3_last_insert_rowid(db_);
    for (const auto &attribute : item.attributes)
        if (status == errSecSuccess) status = putAttribute(item.rowId, attribute.first, attribute.second);
    return finish(status);
}

OSStatus Database::updateItem(const std::string &uid, const AttributeMap &changed, const Resealer &reseal) {
    StoredItem current, after;
    OSStatus status = begin();
    if (status == errSecSuccess) status = loadItem(uid, current);
    const ClassInfo *info = status == errSecSuccess ? FindClass(current.itemClass) : nullptr;
    if (status == errSecSuccess && info == nullptr) status = errSecNoSuchClass;
    if (status == errSecSuccess) {
        after = current;
        for (const auto &attribute : changed) after.attributes[attribute.first] = attribute.second;
        if (reseal) status = reseal(current, after);
    }
    if (status == errSecSuccess)
        status = Run(std::move(Statement(prepared("UPDATE items SET pkey = ?1 WHERE id = ?2"))
                                   .bind(1, PrimaryKey(*info, after.attributes)).bind(2, current.rowId)));
    if (status == errSecSuccess && (after.nonce != current.nonce || after.sealed != current.sealed))
        status = Run(std::move(Statement(prepared("UPDATE items SET nonce = ?1, secret = ?2 WHERE id = ?3"))
                                   .bind(1, after.nonce).bind(2, after.sealed).bind(3, current.rowId)));
    for (const auto &attribute : changed)
        if (status == errSecSuccess) status = putAttribute(current.rowId, attribute.first, attribute.second);
    return finish(status);
}

OSStatus Database::deleteItem(const std::string &uid) {
    OSStatus status = begin();
    int64_t rowId = 0;
    int rc;
    if (status == errSecSuccess) {
        Statement find(prepared("SELECT id FROM items WHERE uid = ?1"));
        rc = find.bind(1, uid).step();
        status = rc == SQLITE_ROW ? errSecSuccess : rc == SQLITE_DONE ? errSecItemNotFound : StatusOf(rc);
        if (rc == SQLITE_ROW) rowId = find.integer(0);
    }
    if (status == errSecSuccess)
        status = Run(std::move(Statement(prepared("DELETE FROM attrs WHERE item = ?1")).bind(1, rowId)));
    if (status == errSecSuccess)
        status = Run(std::move(Statement(prepared("DELETE FROM items WHERE id = ?1")).bind(1, rowId)));
    if (status == errSecSuccess) status = run("PRAGMA incremental_vacuum");   /* the freed pages leave the file */
    return finish(status);
}

OSStatus Database::loadItem(const std::string &uid, StoredItem &out) {
    OSStatus status = beginRead();
    if (status != errSecSuccess) return status;
    int rc;
    Statement item(prepared("SELECT id, class, nonce, secret FROM items WHERE uid = ?1"));
    rc = item.bind(1, uid).step();
    if (rc == SQLITE_DONE) return errSecItemNotFound;
    if (rc != SQLITE_ROW) return StatusOf(rc);
    out.rowId = item.integer(0);
    out.uid = uid;
    out.itemClass = static_cast<SecItemClass>(item.integer(1));
    out.nonce = item.blob(2);
    out.sealed = item.blob(3);
    out.attributes.clear();
    Statement attrs(prepared("SELECT tag, value FROM attrs WHERE item = ?1"));
    attrs.bind(1, out.rowId);
    while ((rc = attrs.step()) == SQLITE_ROW)
        out.attributes[static_cast<Tag>(attrs.integer(0))] = attrs.blob(1);
    return StatusOf(rc);
}

OSStatus Database::newestItemId(int64_t &id) {
    OSStatus status = beginRead();
    if (status != errSecSuccess) return status;
    Statement stmt(prepared("SELECT max(id) FROM items"));
    int rc = stmt.step();
    id = rc == SQLITE_ROW ? stmt.integer(0) : 0;
    return StatusOf(rc);
}

namespace {

/*
** The search of items of class ?1 meeting criteria, oldest first, returning columns of
** items AS i. Criteria with a value that an unset attribute would not count as become
** joins on the attribute index; the others (value equal to the unset value) match an item
** that either lacks the attribute or holds that value. Criterion n binds its tag to
** ?(2+2n) and its value to ?(3+2n); with ranged, the row ids above ?p and up to ?(p+1)
** follow (p the first after the criteria's); limitParam receives the number of the
** limit's parameter, the last.
*/
std::string MatchSql(const char *columns, const std::vector<Criterion> &criteria, int &limitParam,
                     bool ranged = false) {
    std::string sql = std::string("SELECT ") + columns + " FROM items AS i";
    /* a ranged search walks the items by id; the key index (class first) would not keep that order */
    std::string where = ranged ? " WHERE +i.class = ?1" : " WHERE i.class = ?1";
    std::string order = "i.id";
    int param = 2;
    for (size_t n = 0; n < criteria.size(); n++) {
        std::string a = "a" + std::to_string(n), t = std::to_string(param), v = std::to_string(param + 1);
        if (criteria[n].value != UnsetValue(criteria[n].tag)) {
            sql += " JOIN attrs AS " + a + " ON " + a + ".item = i.id AND " + a + ".tag = ?" + t +
                   " AND " + a + ".value = ?" + v;
            /* the value index holds a tag and value's items in id order: read in that order, no sort */
            if (ranged && order == "i.id") order = a + ".item";
        } else
            where += " AND NOT EXISTS (SELECT 1 FROM attrs AS " + a + " WHERE " + a + ".item = i.id AND " +
                     a + ".tag = ?" + t + " AND " + a + ".value <> ?" + v + ")";
        param += 2;
    }
    if (ranged) {
        where += " AND i.id > ?" + std::to_string(param) + " AND i.id <= ?" + std::to_string(param + 1);
        param += 2;
    }
    limitParam = param;
    return sql + where + " ORDER BY " + order + " LIMIT ?" + std::to_string(param);
}

void BindCriteria(Statement &stmt, SecItemClass itemClass, const std::vector<Criterion> &criteria) {
    stmt.bind(1, static_cast<int64_t>(itemClass));
    for (size_t n = 0; n < criteria.size(); n++)
        stmt.bind(static_cast<int>(2 + 2 * n), static_cast<int64_t>(criteria[n].tag))
            .bind(static_cast<int>(3 + 2 * n), criteria[n].value);
}

}  // namespace

namespace {

/*
** The row of an item (as f) with the values of its attributes of the given tags beside it,
** each found by its own key (tag n bound at parameter first + n): "SELECT id, uid, class,
** nonce, secret, value of each tag FROM ..." for a WHERE on f (without sealed, nonce and
** secret are NULL). An absent attribute gives NULL.
*/
std::string ItemWithSomeAttributes(const std::vector<Tag> &tags, int first, bool sealed = true) {
    std::string columns = sealed ? "SELECT f.id, f.uid, f.class, f.nonce, f.secret" : "SELECT f.id, f.uid, f.class, NULL, NULL",
                joins;
    for (size_t n = 0; n < tags.size(); n++) {
        std::string t = "t" + std::to_string(n);
        columns += ", " + t + ".value";
        joins += " LEFT JOIN attrs AS " + t + " ON " + t + ".item = f.id AND " + t + ".tag = ?" +
                 std::to_string(first + static_cast<int>(n));
    }
    return columns + " FROM items AS f" + joins;
}

/* Reads the next row of ItemWithSomeAttributes(tags, ...): errSecItemNotFound after the last. */
OSStatus ReadItemRow(Statement &stmt, const std::vector<Tag> &tags, StoredItem &out) {
    int rc = stmt.step();
    if (rc == SQLITE_DONE) return errSecItemNotFound;
    if (rc != SQLITE_ROW) return StatusOf(rc);
    out.rowId = stmt.integer(0);
    out.uid = stmt.blob(1);
    out.itemClass = static_cast<SecItemClass>(stmt.integer(2));
    out.nonce = stmt.blob(3);
    out.sealed = stmt.blob(4);
    out.attributes.clear();
    for (size_t n = 0; n < tags.size(); n++)
        if (stmt.type(5 + static_cast<int>(n)) != SQLITE_NULL) out.attributes[tags[n]] = stmt.blob(5 + static_cast<int>(n));
    return errSecSuccess;
}

}  // namespace

/* The find by primary key with attributes of tags beside it; its text depends on their count alone. */
Database::Prepared Database::findByKeyStatement(const std::vector<Tag> &tags) {
    size_t n = tags.size();
    if (n < byKeyFinds_.size() && byKeyFinds_[n] != nullptr) return {byKeyFinds_[n], SQLITE_OK};
    Prepared made = prepared(ItemWithSomeAttributes(tags, 3) + " WHERE f.class = ?1 AND f.pkey = ?2");
    if (made.rc != SQLITE_OK) return made;
    if (byKeyFinds_.size() <= n) byKeyFinds_.resize(n + 1, nullptr);
    byKeyFinds_[n] = made.stmt;
    return made;
}

OSStatus Database::findSealed(SecItemClass itemClass, const std::vector<Criterion> &criteria,
                              const std::string *primaryKey, const std::vector<Tag> &tags, StoredItem &out) {
    OSStatus status = beginRead();
    if (status != errSecSuccess) return status;
    int limitParam = 2;
    std::string match = primaryKey != nullptr ? std::string() : MatchSql("i.id", criteria, limitParam);
    Statement stmt(primaryKey != nullptr ? findByKeyStatement(tags)
                                         : prepared(ItemWithSomeAttributes(tags, limitParam + 1) + " WHERE f.id = (" +
                                                    match + ")"));
    if (primaryKey != nullptr) {
        stmt.bind(1, static_cast<int64_t>(itemClass)).bindStatic(2, *primaryKey);
    } else {
        BindCriteria(stmt, itemClass, criteria);
        stmt.bind(limitParam, 1);
    }
    for (size_t n = 0; n < tags.size(); n++)
        stmt.bind(limitParam + 1 + static_cast<int>(n), static_cast<int64_t>(tags[n]));
    return ReadItemRow(stmt, tags, out);
}

OSStatus Database::listItems(SecItemClass itemClass, const std::vector<Criterion> &criteria, int64_t afterId,
                             int64_t lastId, size_t limit, std::vector<StoredItem> &out) {
    OSStatus status = beginRead();
    if (status != errSecSuccess) return status;
    std::vector<Tag> tags;
    for (const Criterion &c : criteria) tags.push_back(c.tag);
    int limitParam;
    std::string match = MatchSql("i.id", criteria, limitParam, true);
    Statement stmt(prepared(criteria.empty() ? "SELECT i.id, i.uid, i.class, NULL, NULL FROM items AS i WHERE +i.class = ?1 "
                                               "AND i.id > ?2 AND i.id <= ?3 ORDER BY i.id LIMIT ?4"
                                             : ItemWithSomeAttributes(tags, limitParam + 1, false) + " WHERE f.id IN (" +
                                                   match + ") ORDER BY f.id"));
    BindCriteria(stmt, itemClass, criteria);
    stmt.bind(limitParam - 2, afterId).bind(limitParam - 1, lastId).bind(limitParam, static_cast<int64_t>(limit));
    for (size_t n = 0; n < tags.size(); n++) stmt.bind(limitParam + 1 + static_cast<int>(n), static_cast<int64_t>(tags[n]));
    StoredItem row;
    while ((status = ReadItemRow(stmt, tags, row)) == errSecSuccess) out.push_back(std::move(row));
    return status == errSecItemNotFound ? errSecSuccess : status;
}

}  // namespace kcstore
