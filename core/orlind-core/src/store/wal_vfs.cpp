#include "store/wal_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace orlind::store::sql {

namespace {

// Beyond this a transaction's frames go to the file in parts: the platform's VFS writes
// less than 128 KiB in one call (it reports the rest of a longer write as a full disk),
// and a large transaction gains little from fewer writes.
constexpr std::size_t gather_limit = std::size_t{120} << 10;

sqlite3_vfs* platform = nullptr;
sqlite3_vfs store_vfs{};

// A database file or its log, opened through the platform's VFS into `real`, which
// follows this header in the memory SQLite gives the file.
struct File {
  sqlite3_file base;
  bool is_log = false;
  const char* name = nullptr;
  File* log = nullptr;       // a database's log, while it is open
  File* database = nullptr;  // a log's database
  // The log's frames not yet written: `used` bytes meant for offset `at`.
  unsigned char* pending = nullptr;
  std::size_t used = 0;
  std::size_t capacity = 0;
  sqlite3_int64 at = 0;
  // A write the barrier could not report; every later call on the log reports it.
  int lost = SQLITE_OK;
};

constexpr std::size_t real_offset = (sizeof(File) + alignof(std::max_align_t) - 1) /
                                    alignof(std::max_align_t) * alignof(std::max_align_t);

sqlite3_file* real(sqlite3_file* f) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + real_offset);
}
File* self(sqlite3_file* f) {
  return reinterpret_cast<File*>(f);
}

// Open databases, for a log to find the database it belongs to. Never destroyed: a
// worker thread may still close its store while the process exits and runs the
// destructors of statics.
struct Databases {
  std::mutex mutex;
  std::vector<File*> files;
};

Databases& databases() {
  static auto* const open = new Databases;
  return *open;
}

int flush(File* f) {
  if (f->lost != SQLITE_OK) return f->lost;
  if (f->used == 0) return SQLITE_OK;
  sqlite3_file* r = real(&f->base);
  const int rc = r->pMethods->xWrite(r, f->pending, static_cast<int>(f->used), f->at);
  f->used = 0;
  return rc;
}

int flush_log(sqlite3_file* f) {
  return self(f)->is_log ? flush(self(f)) : SQLITE_OK;
}

// A write that is not gathered goes to the file at once, after the frames gathered before it.
int write_now(sqlite3_file* f, const void* data, int n, sqlite3_int64 offset) {
  if (const int rc = flush_log(f); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xWrite(real(f), data, n, offset);
}

int do_close(sqlite3_file* f) {
  File* file = self(f);
  const int flushed = flush_log(f);
  {
    Databases& open = databases();
    std::lock_guard lock(open.mutex);
    if (file->is_log) {
      if (file->database != nullptr) file->database->log = nullptr;
    } else {
      if (file->log != nullptr) file->log->database = nullptr;
      std::erase(open.files, file);
    }
  }
  sqlite3_file* r = real(f);
  const int closed = r->pMethods->xClose(r);
  sqlite3_free(file->pending);
  file->pending = nullptr;
  return flushed != SQLITE_OK ? flushed : closed;
}

int do_read(sqlite3_file* f, void* out, int n, sqlite3_int64 offset) {
  if (const int rc = flush_log(f); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xRead(real(f), out, n, offset);
}

int do_write(sqlite3_file* f, const void* data, int n, sqlite3_int64 offset) {
  File* file = self(f);
  // Without its database the log would have no barrier to flush it before a commit
  // without a sync is shown to readers: such a log is written as it comes.
  if (!file->is_log || file->database == nullptr) return write_now(f, data, n, offset);
  if (file->lost != SQLITE_OK) return file->lost;
  const auto size = static_cast<std::size_t>(n);
  if (file->used > 0) {
    const sqlite3_int64 end = file->at + static_cast<sqlite3_int64>(file->used);
    // A frame of this transaction written again (SQLite does so for a page changed after
    // its frame went out) lands in the buffer.
    if (offset >= file->at && offset + n <= end) {
      std::memcpy(file->pending + (offset - file->at), data, size);
      return SQLITE_OK;
    }
    if (offset != end || file->used + size > gather_limit) {
      if (const int rc = flush(file); rc != SQLITE_OK) return rc;
    }
  }
  if (size > gather_limit) return write_now(f, data, n, offset);
  if (file->used + size > file->capacity) {
    const std::size_t wanted =
        std::min(std::max(file->capacity * 2, file->used + size), gather_limit);
    auto* grown = static_cast<unsigned char*>(sqlite3_realloc64(file->pending, wanted));
    if (grown == nullptr) return write_now(f, data, n, offset);  // no memory to gather in
    file->pending = grown;
    file->capacity = wanted;
  }
  if (file->used == 0) file->at = offset;
  std::memcpy(file->pending + file->used, data, size);
  file->used += size;
  return SQLITE_OK;
}

int do_truncate(sqlite3_file* f, sqlite3_int64 size) {
  if (const int rc = flush_log(f); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xTruncate(real(f), size);
}

int do_sync(sqlite3_file* f, int flags) {
  if (const int rc = flush_log(f); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xSync(real(f), flags);
}

int do_file_size(sqlite3_file* f, sqlite3_int64* size) {
  if (const int rc = flush_log(f); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xFileSize(real(f), size);
}

int do_lock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xLock(real(f), level);
}
int do_unlock(sqlite3_file* f, int level) {
  return real(f)->pMethods->xUnlock(real(f), level);
}
int do_check_reserved(sqlite3_file* f, int* out) {
  return real(f)->pMethods->xCheckReservedLock(real(f), out);
}

int do_file_control(sqlite3_file* f, int op, void* arg) {
  if (const int rc = flush_log(f); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}

int do_sector_size(sqlite3_file* f) {
  return real(f)->pMethods->xSectorSize(real(f));
}
int do_device_characteristics(sqlite3_file* f) {
  return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

int do_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
// Frames still gathered when a lock of the log changes are those of a transaction that
// did not commit (a commit flushes them at its barrier). They go to the file now, as they
// would have gone without the gathering, while this connection still holds the log: written
// later they could land over frames another connection has committed since. A write that
// fails on the way out of the lock loses only those frames, and the lock is let go still.
int do_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  if (File* log = self(f)->log; log != nullptr && log->used > 0) {
    const int rc = flush(log);
    if (rc != SQLITE_OK && (flags & SQLITE_SHM_LOCK) != 0) return rc;
  }
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}

// SQLite passes this barrier between writing a commit's frames and showing them to readers
// in the log's index: the frames must be in the file by then. A commit at synchronous FULL
// has already flushed them with its sync, so this writes only for a commit without one,
// and a write that fails here, where it can't be reported, fails the log from then on.
void do_shm_barrier(sqlite3_file* f) {
  if (File* log = self(f)->log; log != nullptr && log->lost == SQLITE_OK) {
    if (const int rc = flush(log); rc != SQLITE_OK) log->lost = rc;
  }
  real(f)->pMethods->xShmBarrier(real(f));
}

int do_shm_unmap(sqlite3_file* f, int remove) {
  return real(f)->pMethods->xShmUnmap(real(f), remove);
}

int do_fetch(sqlite3_file* f, sqlite3_int64 offset, int n, void** out) {
  sqlite3_file* r = real(f);
  if (r->pMethods->iVersion < 3) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return r->pMethods->xFetch(r, offset, n, out);
}

int do_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  sqlite3_file* r = real(f);
  if (r->pMethods->iVersion < 3) return SQLITE_OK;
  return r->pMethods->xUnfetch(r, offset, p);
}

const sqlite3_io_methods methods = {
    3,
    do_close,
    do_read,
    do_write,
    do_truncate,
    do_sync,
    do_file_size,
    do_lock,
    do_unlock,
    do_check_reserved,
    do_file_control,
    do_sector_size,
    do_device_characteristics,
    do_shm_map,
    do_shm_lock,
    do_shm_barrier,
    do_shm_unmap,
    do_fetch,
    do_unfetch,
};

int do_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags) {
  const bool is_log = (flags & SQLITE_OPEN_WAL) != 0;
  const bool is_database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  // Journals and temporary files are the platform's own, opened in place.
  if (name == nullptr || (!is_log && !is_database))
    return platform->xOpen(platform, name, f, flags, out_flags);

  File* file = new (f) File{};
  const int rc = platform->xOpen(platform, name, real(f), flags, out_flags);
  if (rc != SQLITE_OK) {
    file->base.pMethods = nullptr;
    return rc;
  }
  file->base.pMethods = &methods;
  file->is_log = is_log;
  file->name = name;
  Databases& open = databases();
  std::lock_guard lock(open.mutex);
  if (is_database) {
    open.files.push_back(file);
  } else {
    const char* database = sqlite3_filename_database(name);
    for (File* d : open.files) {
      if (d->name == database && d->log == nullptr) {
        d->log = file;
        file->database = d;
        break;
      }
    }
  }
  return SQLITE_OK;
}

}  // namespace

const char* wal_vfs() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform = sqlite3_vfs_find(nullptr);
    store_vfs = *platform;
    store_vfs.pNext = nullptr;
    store_vfs.zName = "orlind-store";
    store_vfs.szOsFile = static_cast<int>(real_offset) + platform->szOsFile;
    store_vfs.xOpen = do_open;
    sqlite3_vfs_register(&store_vfs, 0);
  });
  return store_vfs.zName;
}

}  // namespace orlind::store::sql
