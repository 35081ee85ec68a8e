/*
** store_vfs.h: the page checks of keychain files, an SQLite VFS of our own over the
** platform's default one.
**
** A keychain file whose header reserves kCheckBytes at the end of every page (byte 20 of the
** file) has each page's check written there as the page is written, and compared as a
** whole page is read: a page whose check does not match reads as SQLITE_CORRUPT, so the
** statement that met it fails (errSecInvalidKeychain) instead of reading damaged rows
** (a damaged index page would otherwise hide an item, or give another). The check covers the
** page's bytes and its number, so a page moved to another place fails too; an all-zero page
** never passes. It finds damage, not forgery: anyone who can write the file can write a
** matching check (the secrets' sealing guards against that). A file that reserves no bytes
** (the older layout) is read and written unchecked.
**
** Only the main database file is checked; its rollback journal holds page images that are
** checked again when they are written back.
*/
#ifndef SECURITY_STORE_VFS_H
#define SECURITY_STORE_VFS_H

namespace kcstore {

/* Bytes reserved at the end of every page of a checked file. */
constexpr int kCheckBytes = 8;

/*
** A file control of the checking VFS (sqlite3_file_control on the main file): sets the
** int it is given to 1 when the file's header, as last read or written, reserves the
** check's bytes on every page, else 0.
*/
constexpr int kFileControlPagesChecked = 0x4B435301;

/*
** The name of the checking VFS, registered (not as the default) at the first call; under
** the library lock, or before any thread can reach it.
*/
const char *CheckedVfsName();

/*
** Test control: from now on the process ends (SIGKILL) at the n-th change it makes to any
** file through the checking VFS (a write, truncation, sync or deletion), n counted from 0;
** a negative n stops counting.
*/
void KillAtFileChange(long n);

}  // namespace kcstore

#endif
