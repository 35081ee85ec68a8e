/*
** raw_listing.h: the base the listing benchmarks are measured against: one statement that
** reads every generic password's uid in id order straight from a keychain file, copying each
** uid as a listing of the store hands out one per item.
*/
#ifndef BENCH_RAW_LISTING_H
#define BENCH_RAW_LISTING_H

#include <Security/Security.h>
#include <sqlite3.h>

#include <string>

namespace bench {

/* The statement, for sqlite3_prepare_v2 on a connection to a keychain file. */
inline constexpr const char kEveryGenericUid[] = "SELECT id, uid FROM items WHERE class = ?1 ORDER BY id";

/* Runs stmt (prepared from kEveryGenericUid) over every row and resets it; how many rows. */
inline int ReadEveryGenericUid(sqlite3_stmt *stmt) {
    sqlite3_bind_int64(stmt, 1, kSecGenericPasswordItemClass);
    int rows = 0;
    std::string uid;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        uid.assign(static_cast<const char *>(sqlite3_column_blob(stmt, 1)),
                   static_cast<size_t>(sqlite3_column_bytes(stmt, 1)));
        rows++;
    }
    sqlite3_reset(stmt);
    return rows;
}

}  // namespace bench

#endif
