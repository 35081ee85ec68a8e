/*
** store_vfs.cpp: the checking VFS (store_vfs.h). Each file opened through it is the
** default VFS's file with a small record of ours in front: whether it is a main database,
** its page size and whether its pages carry checks, as its header (page 1) last read or
** written said. Page writes come sorted by page number, so page 1 (dirty in every commit,
** first in a rollback's journal) sets the record before the other pages of a change.
*/
#include "store_vfs.h"

#include <Security/SecurityTestControl.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdint>
#include <cstring>

namespace kcstore {
namespace {

struct alignas(8) CheckedFile {
    sqlite3_file  base;       /* methods: kCheckedMethods */
    sqlite3_file *real;       /* the default VFS's file, right after this record */
    bool          mainDb;
    bool          checked;    /* the header reserves kCheckBytes per page */
    int           pageSize;
};

long gKillAt = -1;

/* The default VFS as it was when the checking one was made: what every method passes on to. */
sqlite3_vfs *gReal = nullptr;

sqlite3_vfs *Real() { return gReal; }

sqlite3_file *RealOf(sqlite3_file *file) { return reinterpret_cast<CheckedFile *>(file)->real; }

/* Test control: a change to a file ends the process when the count says so. */
void ChangePoint() {
    if (gKillAt >= 0 && gKillAt-- == 0) raise(SIGKILL);
}

/*
** The check of one page of size bytes, numbered pageNumber, over all but its last
** kCheckBytes: two running sums of its little-endian 32-bit words (the second of the
** first's values, so words exchanged change it), both started from the page's number.
*/
void PageCheck(const unsigned char *page, int size, uint32_t pageNumber, unsigned char out[kCheckBytes]) {
    uint32_t a = 0x9E3779B9u ^ pageNumber, b = pageNumber;
    for (int i = 0; i < size - kCheckBytes; i += 4) {
        a += static_cast<uint32_t>(page[i]) | static_cast<uint32_t>(page[i + 1]) << 8 |
             static_cast<uint32_t>(page[i + 2]) << 16 | static_cast<uint32_t>(page[i + 3]) << 24;
        b += a;
    }
    for (int i = 0; i < 4; i++) {
        out[i] = static_cast<unsigned char>(a >> (8 * i));
        out[4 + i] = static_cast<unsigned char>(b >> (8 * i));
    }
}

/* Takes the page size and the reserved bytes from a database header (page 1's first 100 bytes). */
void NoteHeader(CheckedFile *f, const unsigned char *header) {
    if (std::memcmp(header, "SQLite format 3", 16) != 0) return;
    int size = header[16] << 8 | header[17];
    f->pageSize = size == 1 ? 65536 : size;
    f->checked = header[20] == kCheckBytes;
}

/* The page number of a whole-page access at offset, or 0 when it is none. */
uint32_t PageAt(const CheckedFile *f, int amount, sqlite3_int64 offset) {
    if (!f->mainDb || !f->checked || f->pageSize < 512 || amount != f->pageSize || offset % amount != 0) return 0;
    return static_cast<uint32_t>(offset / amount + 1);
}

int CheckedClose(sqlite3_file *file) {
    sqlite3_file *real = RealOf(file);
    return real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
}

/* A whole page read short (beyond the end) is zeros, which never pass. */
int CheckedRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset) {
    auto *f = reinterpret_cast<CheckedFile *>(file);
    int rc = f->real->pMethods->xRead(f->real, buffer, amount, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    auto *bytes = static_cast<unsigned char *>(buffer);
    if (f->mainDb && offset == 0 && amount >= 100) NoteHeader(f, bytes);
    uint32_t page = PageAt(f, amount, offset);
    if (page == 0) return rc;
    unsigned char check[kCheckBytes];
    PageCheck(bytes, amount, page, check);
    return std::memcmp(check, bytes + amount - kCheckBytes, kCheckBytes) == 0 ? rc : SQLITE_CORRUPT;
}

/* The check goes into the page's reserved bytes, which SQLite leaves to the VFS. */
int CheckedWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset) {
    auto *f = reinterpret_cast<CheckedFile *>(file);
    auto *bytes = static_cast<unsigned char *>(const_cast<void *>(buffer));
    if (f->mainDb && offset == 0 && amount >= 100) NoteHeader(f, bytes);
    uint32_t page = PageAt(f, amount, offset);
    if (page != 0) PageCheck(bytes, amount, page, bytes + amount - kCheckBytes);
    ChangePoint();
    return f->real->pMethods->xWrite(f->real, buffer, amount, offset);
}

int CheckedTruncate(sqlite3_file *file, sqlite3_int64 size) {
    ChangePoint();
    return RealOf(file)->pMethods->xTruncate(RealOf(file), size);
}

int CheckedSync(sqlite3_file *file, int flags) {
    ChangePoint();
    return RealOf(file)->pMethods->xSync(RealOf(file), flags);
}

int CheckedFileSize(sqlite3_file *file, sqlite3_int64 *size) {
    return RealOf(file)->pMethods->xFileSize(RealOf(file), size);
}
int CheckedLock(sqlite3_file *file, int level) { return RealOf(file)->pMethods->xLock(RealOf(file), level); }
int CheckedUnlock(sqlite3_file *file, int level) { return RealOf(file)->pMethods->xUnlock(RealOf(file), level); }
int CheckedReservedLock(sqlite3_file *file, int *out) {
    return RealOf(file)->pMethods->xCheckReservedLock(RealOf(file), out);
}
int CheckedFileControl(sqlite3_file *file, int op, void *arg) {
    auto *f = reinterpret_cast<CheckedFile *>(file);
    if (op != kFileControlPagesChecked) return f->real->pMethods->xFileControl(f->real, op, arg);
    *static_cast<int *>(arg) = f->mainDb && f->checked;
    return SQLITE_OK;
}
int CheckedSectorSize(sqlite3_file *file) { return RealOf(file)->pMethods->xSectorSize(RealOf(file)); }
int CheckedDevice(sqlite3_file *file) { return RealOf(file)->pMethods->xDeviceCharacteristics(RealOf(file)); }

/* Version 1: no shared memory (keychains keep a rollback journal) and no memory map, so every read comes here. */
const sqlite3_io_methods kCheckedMethods = {
    1,
    CheckedClose,
    CheckedRead,
    CheckedWrite,
    CheckedTruncate,
    CheckedSync,
    CheckedFileSize,
    CheckedLock,
    CheckedUnlock,
    CheckedReservedLock,
    CheckedFileControl,
    CheckedSectorSize,
    CheckedDevice,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int CheckedOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags) {
    auto *f = reinterpret_cast<CheckedFile *>(file);
    std::memset(f, 0, sizeof *f);
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    f->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    int rc = Real()->xOpen(Real(), name, f->real, flags, outFlags);
    file->pMethods = f->real->pMethods != nullptr ? &kCheckedMethods : nullptr;   /* closed through us, if at all */
    return rc;
}

int CheckedDelete(sqlite3_vfs *, const char *name, int syncDir) {
    ChangePoint();
    return Real()->xDelete(Real(), name, syncDir);
}
int CheckedAccess(sqlite3_vfs *, const char *name, int flags, int *out) { return Real()->xAccess(Real(), name, flags, out); }
int CheckedFullPathname(sqlite3_vfs *, const char *name, int size, char *out) {
    return Real()->xFullPathname(Real(), name, size, out);
}
void *CheckedDlOpen(sqlite3_vfs *, const char *name) { return Real()->xDlOpen(Real(), name); }
void CheckedDlError(sqlite3_vfs *, int size, char *out) { Real()->xDlError(Real(), size, out); }
void (*CheckedDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void) {
    return Real()->xDlSym(Real(), handle, symbol);
}
void CheckedDlClose(sqlite3_vfs *, void *handle) { Real()->xDlClose(Real(), handle); }
int CheckedRandomness(sqlite3_vfs *, int size, char *out) { return Real()->xRandomness(Real(), size, out); }
int CheckedSleep(sqlite3_vfs *, int microseconds) { return Real()->xSleep(Real(), microseconds); }
int CheckedCurrentTime(sqlite3_vfs *, double *out) { return Real()->xCurrentTime(Real(), out); }
int CheckedLastError(sqlite3_vfs *, int size, char *out) {
    return Real()->xGetLastError != nullptr ? Real()->xGetLastError(Real(), size, out) : 0;
}
int CheckedCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out) { return Real()->xCurrentTimeInt64(Real(), out); }

sqlite3_vfs MakeCheckedVfs() {
    sqlite3_vfs *real = gReal = sqlite3_vfs_find(nullptr);
    sqlite3_vfs vfs;
    std::memset(&vfs, 0, sizeof vfs);
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(CheckedFile)) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = "kcstore-checked";
    vfs.xOpen = CheckedOpen;
    vfs.xDelete = CheckedDelete;
    vfs.xAccess = CheckedAccess;
    vfs.xFullPathname = CheckedFullPathname;
    vfs.xDlOpen = CheckedDlOpen;
    vfs.xDlError = CheckedDlError;
    vfs.xDlSym = CheckedDlSym;
    vfs.xDlClose = CheckedDlClose;
    vfs.xRandomness = CheckedRandomness;
    vfs.xSleep = CheckedSleep;
    vfs.xCurrentTime = CheckedCurrentTime;
    vfs.xGetLastError = CheckedLastError;
    vfs.xCurrentTimeInt64 = CheckedCurrentTimeInt64;
    return vfs;
}

}  // namespace

const char *CheckedVfsName() {
    static sqlite3_vfs vfs = MakeCheckedVfs();
    static const int registered = sqlite3_vfs_register(&vfs, 0);
    (void)registered;
    return vfs.zName;
}

void KillAtFileChange(long n) { gKillAt = n < 0 ? -1 : n; }

}  // namespace kcstore

namespace SecTest {

const char *KeychainFileVfs() { return kcstore::CheckedVfsName(); }

void KillAtFileChange(long n) { kcstore::KillAtFileChange(n); }

}  // namespace SecTest
