#pragma once

// The store's SQLite VFS: the platform's own, except that the frames a transaction appends
// to the write-ahead log are gathered in memory and reach the file in one write, just
// before the log is synced. SQLite writes each frame as two writes (its header, then the
// page), and on this kind of disk the sync at commit costs more the more separate writes it
// follows: a commit of a dozen pages in one write syncs about as fast as a commit of one.
//
// What a commit promises is unchanged: the gathered frames are written before the sync
// that makes the commit durable, and before the log's index tells any reader they are
// there. Frames of a transaction not yet committed may sit in memory; a crash loses them
// as it would lose the transaction.

namespace orlind::store::sql {

// Registers the VFS once per process (later calls do nothing) and gives its name, for
// sqlite3_open_v2.
const char* wal_vfs();

}  // namespace orlind::store::sql
