#include "platform/core/blocking_wait.h"
#include "platform/store/key_value_store.h"

#include "platform/core/log.h"
#include "platform/store/store_testing.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif
#include <utility>
#include <variant>

namespace engine {
namespace fs = std::filesystem;
namespace {

using Value = std::variant<std::int32_t, std::string>;
using ValueMap = std::map<std::string, Value, std::less<>>;
using Write = WriteBatch::Write;

// The value column has no declared type, so each value keeps the storage class
// it was written with (an int stays an int, the text "12" stays text).
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID";
constexpr const char* kSelect = "SELECT key, value FROM kv";
constexpr const char* kUpsert =
    "INSERT INTO kv (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value";

std::string describe(const fs::path& file) { return "Store file " + file.string(); }

fs::path folderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// What went wrong as a player would say it, naming the data folder. `rc` is
// SQLite's result (0 when the error came from the system alone), `systemError`
// the errno behind it, `detail` SQLite's own wording for anything else.
std::string inPlayersWords(int rc, int systemError, const std::string& detail, const fs::path& folder) {
  const std::string dir = folder.string();
  const int primary = rc & 0xff;
  if (primary == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT) {
    return "the disk is full (free some space on the disk that holds " + dir + ")";
  }
  if (primary == SQLITE_READONLY || systemError == EROFS || systemError == EACCES || systemError == EPERM) {
    return "the data folder " + dir + " is read-only";
  }
  if (systemError == EISDIR) return "a folder is in the way of the store file in " + dir;
  if (systemError == ENOTDIR || systemError == EEXIST) return "a file is in the way of the data folder " + dir;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return "another program is using the store in " + dir;
  if (primary == SQLITE_IOERR || systemError == EIO) return "the disk failed to read or write in " + dir;
  if (primary == SQLITE_CANTOPEN) return "the data folder " + dir + " cannot be opened";
  return detail;
}

std::string inPlayersWords(sqlite3* db, int rc, const fs::path& folder) {
  return inPlayersWords(rc, sqlite3_system_errno(db), sqlite3_errmsg(db), folder);
}

// One running game per store: an advisory lock on "<file>.lock", held while
// the store is open and let go by the system when the process ends however it
// ends. Two games on one store would each save over the other's progress.
class LockFile {
 public:
  LockFile() = default;
  explicit LockFile(int fd) : fd_(fd) {}
  LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  LockFile& operator=(LockFile&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~LockFile() {
    if (fd_ >= 0) close(fd_);
  }

  static Result<LockFile> take(const fs::path& file) {
    fs::path path = file;
    path += ".lock";
    const fs::path folder = folderOf(file);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      int error = errno;
      return fail(describe(file) + " could not be opened: " + inPlayersWords(0, error, std::strerror(error), folder));
    }
    LockFile lock(fd);
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return fail(describe(file) + " could not be opened: another Ambletown is using " + folder.string());
      int error = errno;
      return fail(describe(file) + " could not be opened: " + inPlayersWords(0, error, std::strerror(error), folder));
    }
    return lock;
  }

 private:
  int fd_ = -1;
};

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// One open file with the statements the writer needs. The database member comes
// first so that it closes after the statements are finalised.
struct Connection {
  DbPtr db;
  StatementPtr begin, commit, rollback, upsert, erase, eraseAll;
};

// Garbage, a damaged page or a table that is not ours: the file's content is
// the problem, so moving it aside and starting fresh mends it. Anything else
// (permissions, locks, I/O) would fail again on a fresh file.
bool contentIsUnreadable(int rc) {
  int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

struct OpenFailure {
  bool unreadable;
  std::string reason;
};
struct Loaded {
  Connection connection;
  ValueMap values;
};

// Runs a statement to the end; the first column of each row goes to `rows`.
int execute(sqlite3* db, const char* sql, std::vector<std::string>* rows = nullptr) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  StatementPtr statement(raw);
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    if (rows == nullptr) continue;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    rows->emplace_back(text != nullptr ? text : "");
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Switching the journal to the write-ahead log needs the file to itself and
// answers busy at once, without the busy timeout: try again until it is spent.
int switchToWal(sqlite3* db, std::vector<std::string>& rows, const StoreTestHooks& hooks) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(hooks.busyTimeoutMs);
  for (;;) {
    rows.clear();
    int rc = execute(db, "PRAGMA journal_mode=WAL", &rows);
    if ((rc & 0xff) != SQLITE_BUSY || Clock::now() >= until) return rc;
    if (hooks.whileBusy) hooks.whileBusy();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::variant<Loaded, OpenFailure> load(const fs::path& file, const StoreTestHooks& hooks) {
  Loaded loaded;
  const fs::path folder = folderOf(file);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  loaded.connection.db.reset(raw);
  if (rc != SQLITE_OK) {
    return OpenFailure{false, raw != nullptr ? inPlayersWords(raw, rc, folder)
                                             : inPlayersWords(rc, 0, sqlite3_errstr(rc), folder)};
  }
  sqlite3_busy_timeout(raw, hooks.busyTimeoutMs);
  if (hooks.maxPages > 0) {
    std::string limit = "PRAGMA max_page_count=" + std::to_string(hooks.maxPages);
    sqlite3_exec(raw, limit.c_str(), nullptr, nullptr, nullptr);
  }
  // Closing would checkpoint the log into the main file and delete it: not
  // before the file has proved readable.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  auto failed = [&](int code, bool unreadable) {
    // A damaged file keeps SQLite's wording: the file is moved aside and the reason kept with it.
    if (unreadable || contentIsUnreadable(code)) return OpenFailure{true, sqlite3_errmsg(raw)};
    return OpenFailure{false, inPlayersWords(raw, code, folder)};
  };

  // Check before changing anything, so that a file moved aside keeps every
  // byte it had. The first statement reads the header: garbage shows up here.
  std::vector<std::string> rows;
  if ((rc = execute(raw, "PRAGMA quick_check(1)", &rows)) != SQLITE_OK) return failed(rc, false);
  if (rows.size() != 1 || rows.front() != "ok") {
    return OpenFailure{true, "integrity check failed: " + (rows.empty() ? std::string("no answer") : rows.front())};
  }
  rows.clear();
  if ((rc = execute(raw, "SELECT name FROM sqlite_master WHERE name = 'kv'", &rows)) != SQLITE_OK) {
    return failed(rc, false);
  }
  // A table named kv must have our columns and key; an SQL error says it has not.
  for (const char* sql : {kSelect, kUpsert}) {
    if (rows.empty()) break;
    sqlite3_stmt* probe = nullptr;
    rc = sqlite3_prepare_v2(raw, sql, -1, &probe, nullptr);
    sqlite3_finalize(probe);
    if (rc != SQLITE_OK) return failed(rc, rc == SQLITE_ERROR);
  }

  sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

  if ((rc = switchToWal(raw, rows, hooks)) != SQLITE_OK) return failed(rc, false);
  if (rows.empty() || rows.front() != "wal") {
    // Still atomic with a rollback journal, only slower; better than no saves.
    log(describe(file) + " cannot use a write-ahead log; using journal mode " +
        (rows.empty() ? std::string("unknown") : rows.front()));
  }
  if ((rc = execute(raw, "PRAGMA synchronous=FULL")) != SQLITE_OK) return failed(rc, false);
  if ((rc = execute(raw, kSchema)) != SQLITE_OK) return failed(rc, false);

  sqlite3_stmt* select = nullptr;
  rc = sqlite3_prepare_v2(raw, kSelect, -1, &select, nullptr);
  StatementPtr selectOwner(select);
  if (rc != SQLITE_OK) return failed(rc, false);
  int skipped = 0;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    std::string key(keyText != nullptr ? keyText : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
    switch (sqlite3_column_type(select, 1)) {
      case SQLITE_INTEGER: {
        sqlite3_int64 n = sqlite3_column_int64(select, 1);
        if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) {
          ++skipped;
        } else {
          loaded.values.insert_or_assign(std::move(key), Value(static_cast<std::int32_t>(n)));
        }
        break;
      }
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
        loaded.values.insert_or_assign(
            std::move(key),
            Value(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(select, 1)))));
        break;
      }
      default:
        ++skipped;
    }
  }
  if (rc != SQLITE_DONE) return failed(rc, false);
  if (skipped > 0) {
    log(describe(file) + ": skipped " + std::to_string(skipped) +
        " entries that are neither 32-bit integers nor text");
  }

  struct Prepared {
    StatementPtr* slot;
    const char* sql;
  } statements[] = {
      {&loaded.connection.begin, "BEGIN IMMEDIATE"},
      {&loaded.connection.commit, "COMMIT"},
      {&loaded.connection.rollback, "ROLLBACK"},
      {&loaded.connection.upsert, kUpsert},
      {&loaded.connection.erase, "DELETE FROM kv WHERE key = ?1"},
      {&loaded.connection.eraseAll, "DELETE FROM kv"},
  };
  for (const auto& p : statements) {
    sqlite3_stmt* statement = nullptr;
    rc = sqlite3_prepare_v3(raw, p.sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    p.slot->reset(statement);
    if (rc != SQLITE_OK) return failed(rc, false);
  }
  return loaded;
}

std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

fs::path withSuffix(const fs::path& file, const std::string& suffix) {
  fs::path p = file;
  p += suffix;
  return p;
}

// Renames the file and its -wal and -shm so that SQLite can still open the set
// for a look at what went wrong. Never overwrites an earlier set.
Result<fs::path> moveAside(const fs::path& file) {
  const std::string stem = ".corrupt-" + timestamp();
  fs::path target = withSuffix(file, stem);
  std::error_code ec;
  for (int n = 2; fs::exists(target, ec) || fs::exists(withSuffix(target, "-wal"), ec) ||
                  fs::exists(withSuffix(target, "-shm"), ec);
       ++n) {
    target = withSuffix(file, stem + "-" + std::to_string(n));
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path from = withSuffix(file, suffix);
    if (!fs::exists(from, ec)) continue;
    fs::rename(from, withSuffix(target, suffix), ec);
    if (ec) return fail("cannot rename " + from.string() + ": " + ec.message());
  }
  return target;
}

// The net effect of writes not yet in the file. Whatever has queued up (or
// failed and waits for a retry) goes into the next transaction together, so the
// file always holds the commits up to some point, never a later one without an
// earlier one.
struct PendingWrites {
  bool clearFirst = false;
  std::map<std::string, std::optional<Value>, std::less<>> changes;

  void apply(std::vector<Write>&& writes) {
    for (auto& w : writes) {
      switch (w.kind) {
        case Write::Kind::kSetInt:
          changes.insert_or_assign(std::move(w.key), Value(w.number));
          break;
        case Write::Kind::kSetString:
          changes.insert_or_assign(std::move(w.key), Value(std::move(w.text)));
          break;
        case Write::Kind::kDelete:
          changes.insert_or_assign(std::move(w.key), std::nullopt);
          break;
        case Write::Kind::kDeleteAll:
          clearFirst = true;
          changes.clear();
          break;
      }
    }
  }
  bool empty() const { return !clearFirst && changes.empty(); }
  void clear() {
    clearFirst = false;
    changes.clear();
  }
};

void applyToMemory(ValueMap& values, const Write& w) {
  switch (w.kind) {
    case Write::Kind::kSetInt:
      values.insert_or_assign(w.key, Value(w.number));
      break;
    case Write::Kind::kSetString:
      values.insert_or_assign(w.key, Value(w.text));
      break;
    case Write::Kind::kDelete:
      if (auto it = values.find(w.key); it != values.end()) values.erase(it);
      break;
    case Write::Kind::kDeleteAll:
      values.clear();
      break;
  }
}

struct Job {
  std::uint64_t sequence;
  std::vector<Write> writes;
};

// Copies the write-ahead log back into the file on a thread and connection of
// its own. SQLite would do it inside the commit that fills the log, and that
// one save in a few hundred would wait for several more syncs. A passive copy
// never holds the writer up; the log starts again from its beginning with the
// first commit after a complete copy.
class Checkpointer {
 public:
  static constexpr int kFrames = 256;       // log pages (4 KiB each) before a copy
  static constexpr int kMostFrames = 4096;  // the log's most, 16 MiB

  // Null when the second connection cannot be had: SQLite's own copying stays.
  static std::unique_ptr<Checkpointer> start(const fs::path& file, sqlite3* writer, int busyTimeoutMs) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) return nullptr;
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    // A connection learns that the file has a log when it first reads it.
    std::vector<std::string> mode;
    if (execute(raw, "PRAGMA journal_mode", &mode) != SQLITE_OK || mode.empty() || mode.front() != "wal") return nullptr;
    auto checkpointer = std::unique_ptr<Checkpointer>(new Checkpointer(std::move(db)));
    sqlite3_wal_hook(writer, &Checkpointer::committed, checkpointer.get());  // replaces SQLite's copying
    return checkpointer;
  }

  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  explicit Checkpointer(DbPtr db) : db_(std::move(db)), thread_([this] { run(); }) {}

  // On the writer thread, after each commit. Once per kFrames of new log: a
  // copy syncs the file, and the commit after a complete one starts the log
  // again with a synced header, so more would only cost syncs.
  static int committed(void* self, sqlite3* writer, const char*, int frames) {
    auto* c = static_cast<Checkpointer*>(self);
    if (frames < c->askedAt_) c->askedAt_ = 0;  // the log started again
    if (frames >= kMostFrames) {
      // Saves without a pause keep the copy from ever being complete, and the
      // log from starting again: copy it here, as SQLite itself would.
      sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      return SQLITE_OK;
    }
    const bool due = frames - c->askedAt_ >= kFrames;
    if (due) c->askedAt_ = frames;
    {
      std::lock_guard lock(c->mutex_);
      ++c->commits_;
      c->due_ = c->due_ || due;
    }
    if (due) c->wake_.notify_one();
    return SQLITE_OK;
  }

  void run() {
    bool overtaken = false;  // a save came in while the last copy ran
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (overtaken) {
          // The log starts again only after a copy with no save during it:
          // try again as soon as the saves pause, rather than a whole
          // stretch of log later (by then the log has outgrown the part
          // laid out on the disk, and saves append again).
          for (;;) {
            const std::uint64_t seen = commits_;
            wake_.wait_for(lock, kPause, [&] { return stop_ || due_; });
            if (stop_ || due_ || (commits_ == seen && !writing_)) break;
          }
        } else {
          wake_.wait(lock, [&] { return stop_ || due_; });
        }
        if (stop_) return;
        due_ = false;
      }
      // Failed for another reason than a save: the log only grows, and the
      // next stretch of log asks again.
      int logFrames = 0, copied = 0;
      const int rc = sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
      overtaken = (rc == SQLITE_OK && copied < logFrames) || (rc & 0xff) == SQLITE_BUSY;
    }
  }

  // No save for this long: a copy (two syncs) is likely to finish before the next.
  static constexpr std::chrono::milliseconds kPause{1};

 public:
  // Writer thread, around each transaction: a commit waiting on a slow sync
  // is no pause, and a copy then would only add its syncs to the wait.
  void writing(bool now) {
    std::lock_guard lock(mutex_);
    writing_ = now;
  }

 private:

  DbPtr db_;
  int askedAt_ = 0;  // log frames at the last request; the writer thread's
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stop_ = false;
  std::uint64_t commits_ = 0;  // every commit, for telling a pause between saves
  bool writing_ = false;
  std::thread thread_;  // last: starts once the rest exists
};

// Lays out the log's first stretch on the disk before the first save. A
// commit that appends to the log also changes the file's size, and its sync
// then waits for the file system's journal as well: about twice the sync of a
// commit written in place. The log restarts from its beginning after each
// complete copy, so with two copies' worth of pages already there (zeros,
// which no log reader takes for frames) the saves of a session write in place.
// Only bytes past the end are written, before the writer's first commit; on
// failure the file goes back to its old length.
void layOutLog(const fs::path& file, sqlite3* db) {
#ifndef __EMSCRIPTEN__
  std::vector<std::string> rows;
  if (execute(db, "PRAGMA page_size", &rows) != SQLITE_OK || rows.empty()) return;
  const off_t pageSize = std::atoll(rows.front().c_str());
  if (pageSize <= 0) return;
  constexpr off_t kLogHeader = 32, kFrameHeader = 24;
  const off_t wanted = kLogHeader + 2 * off_t(Checkpointer::kFrames) * (kFrameHeader + pageSize);
  const fs::path log = withSuffix(file, "-wal");
  const int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const off_t had = lseek(fd, 0, SEEK_END);
  bool ok = had >= 0;
  if (ok && had < wanted) {
    const std::vector<char> zeros(1 << 16, 0);
    for (off_t at = had; ok && at < wanted; at += off_t(zeros.size())) {
      const std::size_t piece = std::size_t(std::min<off_t>(off_t(zeros.size()), wanted - at));
      ok = pwrite(fd, zeros.data(), piece, at) == ssize_t(piece);
    }
    ok = ok && fdatasync(fd) == 0;
    if (!ok && ftruncate(fd, had) != 0) {
      // Left longer than it was: the zeros past the log's end are still no frames.
    }
  }
  close(fd);
#else
  (void)file;
  (void)db;
#endif
}

}  // namespace

struct KeyValueStore::Impl {
  fs::path file;
  fs::path tempDir;  // removed on close when set
  LockFile lock;     // let go after the file is closed
  std::optional<Recovery> recovery;
  StoreTestHooks hooks;
  Connection connection;  // the writer's alone once it runs
  std::unique_ptr<Checkpointer> checkpointer;  // closes before the writer's connection, the last

  // Game thread only.
  ValueMap values;
  std::uint64_t lastQueued = 0;

  // Shared with the writer.
  mutable std::mutex mutex;
  std::condition_variable workArrived;
  mutable std::condition_variable attemptDone;
  std::deque<Job> jobs;
  std::uint64_t attempted = 0;  // highest sequence the writer has tried
  std::uint64_t durable = 0;    // highest sequence in the file, with all before it
  std::optional<std::string> error;  // set while durable < attempted; the writer alone sets it
  bool stopping = false;
  std::thread writer;

  ~Impl() {
    if (writer.joinable()) {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      workArrived.notify_one();
      writer.join();
    }
    checkpointer.reset();
    connection = {};
    lock = {};
    if (!tempDir.empty()) {
      std::error_code ec;
      fs::remove_all(tempDir, ec);
    }
  }

  void run() {
    layOutLog(file, connection.db.get());
    PendingWrites pending;
    for (;;) {
      std::deque<Job> taken;
      {
        std::unique_lock lock(mutex);
        workArrived.wait(lock, [&] { return stopping || !jobs.empty(); });
        if (jobs.empty()) return;
        taken.swap(jobs);
      }
      const std::uint64_t last = taken.back().sequence;
      for (auto& job : taken) pending.apply(std::move(job.writes));
      if (checkpointer) checkpointer->writing(true);
      Status written = pending.empty() ? Status{} : write(pending);
      if (checkpointer) checkpointer->writing(false);
      if (written.ok()) pending.clear();

      // Only this thread changes `error`, so it may read it unlocked. The line
      // goes out before waiters wake, so a waiter that sees the result sees the log.
      if (written.ok() && error) log(describe(file) + " is written again");
      if (!written.ok() && !error) log(written.error());
      {
        std::lock_guard lock(mutex);
        attempted = last;
        if (written.ok()) {
          durable = last;
          error.reset();
#ifdef __EMSCRIPTEN__
          // The browser build's files live in memory: the page copies them to
          // the browser's storage, so a closed tab loses no save.
          MAIN_THREAD_ASYNC_EM_ASM({ if (Module.ambleSyncSave) Module.ambleSyncSave(); });
#endif
        } else {
          error = written.error();
        }
      }
      attemptDone.notify_all();
    }
  }

  // One transaction for everything pending; on failure the file is unchanged.
  Status write(const PendingWrites& pending) {
    sqlite3* db = connection.db.get();
    std::string message;
    auto step = [&](sqlite3_stmt* s) {
      int rc = sqlite3_step(s);
      if (rc != SQLITE_DONE) message = inPlayersWords(db, rc, folderOf(file));
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
      return rc == SQLITE_DONE;
    };
    auto bindText = [&](sqlite3_stmt* s, int index, const std::string& text) {
      int rc = sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
      if (rc == SQLITE_OK) return true;
      message = inPlayersWords(db, rc, folderOf(file));
      sqlite3_clear_bindings(s);
      return false;
    };
    auto failed = [&] {
      Status status = fail(describe(file) + " could not be written: " + message);
      // Some errors end the transaction themselves; roll back only what is left open.
      if (sqlite3_get_autocommit(db) == 0) step(connection.rollback.get());
      return status;
    };
    int statements = 0;
    auto wrote = [&] {
      if (hooks.afterStatement) hooks.afterStatement(++statements);
    };

    if (!step(connection.begin.get())) return failed();
    if (pending.clearFirst) {
      if (!step(connection.eraseAll.get())) return failed();
      wrote();
    }
    for (const auto& [key, value] : pending.changes) {
      sqlite3_stmt* s = value ? connection.upsert.get() : connection.erase.get();
      if (!bindText(s, 1, key)) return failed();
      if (value) {
        if (const auto* number = std::get_if<std::int32_t>(&*value)) {
          sqlite3_bind_int(s, 2, *number);
        } else if (!bindText(s, 2, std::get<std::string>(*value))) {
          return failed();
        }
      }
      if (!step(s)) return failed();
      wrote();
    }
    if (!step(connection.commit.get())) return failed();
    return {};
  }
};

// WriteBatch ---------------------------------------------------------------

WriteBatch& WriteBatch::setInt(std::string_view key, std::int32_t value) {
  writes_.push_back({Write::Kind::kSetInt, std::string(key), value, {}});
  return *this;
}

WriteBatch& WriteBatch::setString(std::string_view key, std::string_view value) {
  writes_.push_back({Write::Kind::kSetString, std::string(key), 0, std::string(value)});
  return *this;
}

WriteBatch& WriteBatch::deleteKey(std::string_view key) {
  writes_.push_back({Write::Kind::kDelete, std::string(key), 0, {}});
  return *this;
}

WriteBatch& WriteBatch::deleteAll() {
  writes_.push_back({Write::Kind::kDeleteAll, {}, 0, {}});
  return *this;
}

CommitTicket WriteBatch::commit() {
  assert(store_ != nullptr && "WriteBatch::commit() needs a batch from KeyValueStore::batch(); "
                              "pass a default-made batch to KeyValueStore::commit() instead");
  return store_->commit(std::move(*this));
}

// KeyValueStore ------------------------------------------------------------

KeyValueStore::KeyValueStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KeyValueStore::~KeyValueStore() {
  if (impl_->hooks.onClose) impl_->hooks.onClose();
  // A failure here was already logged by the writer.
  (void)flush();
}

Result<std::unique_ptr<KeyValueStore>> KeyValueStore::open(fs::path file) {
  return openWith(std::move(file), {}, StoreTestHooks{});
}

Result<std::unique_ptr<KeyValueStore>> KeyValueStore::openTemporary() {
  return KeyValueStoreTesting::openTemporary(StoreTestHooks{});
}

Result<std::unique_ptr<KeyValueStore>> KeyValueStoreTesting::open(fs::path file, const StoreTestHooks& hooks) {
  return KeyValueStore::openWith(std::move(file), {}, hooks);
}

Result<std::unique_ptr<KeyValueStore>> KeyValueStoreTesting::openTemporary(const StoreTestHooks& hooks) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail("Temporary store: no temporary folder: " + ec.message());
  std::string pattern = (base / "ambletown-store-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return fail("Temporary store: cannot make a folder in " + base.string() + ": " + std::strerror(errno));
  }
  fs::path dir = pattern;
  auto store = KeyValueStore::openWith(dir / "store.db", dir, hooks);
  if (!store) fs::remove_all(dir, ec);
  return store;
}

Result<std::unique_ptr<KeyValueStore>> KeyValueStore::openWith(fs::path file, fs::path tempDir,
                                                               const StoreTestHooks& hooks) {
  std::error_code ec;
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
      return fail(describe(file) + " could not be opened: cannot make the data folder: " +
                  inPlayersWords(0, ec.value(), ec.message(), file.parent_path()));
    }
  }
  Result<LockFile> lock = LockFile::take(file);
  if (!lock) return fail(lock.error());

  std::optional<Recovery> recovery;
  auto opened = load(file, hooks);
  if (const auto* failure = std::get_if<OpenFailure>(&opened)) {
    if (!failure->unreadable) return fail(describe(file) + " could not be opened: " + failure->reason);
    std::string reason = describe(file) + " could not be read: " + failure->reason;
    auto moved = moveAside(file);
    if (!moved) return fail(reason + "; moving it aside failed: " + moved.error());
    log(describe(file) + " was unreadable and was moved to " + moved.value().string());
    recovery = Recovery{moved.value(), std::move(reason)};
    opened = load(file, hooks);
    if (const auto* again = std::get_if<OpenFailure>(&opened)) {
      return fail(describe(file) + " could not be opened after moving the unreadable one to " +
                  moved.value().string() + ": " + again->reason);
    }
  }

  auto impl = std::make_unique<Impl>();
  auto& loaded = std::get<Loaded>(opened);
  impl->file = std::move(file);
  impl->tempDir = std::move(tempDir);
  impl->lock = std::move(lock).value();
  impl->recovery = std::move(recovery);
  impl->hooks = hooks;
  impl->connection = std::move(loaded.connection);
  impl->values = std::move(loaded.values);
  impl->checkpointer = Checkpointer::start(impl->file, impl->connection.db.get(), hooks.busyTimeoutMs);
  Impl* writerState = impl.get();
  impl->writer = std::thread([writerState] { writerState->run(); });
  return std::unique_ptr<KeyValueStore>(new KeyValueStore(std::move(impl)));
}

std::int32_t KeyValueStore::getInt(std::string_view key, std::int32_t fallback) const {
  auto it = impl_->values.find(key);
  if (it == impl_->values.end()) return fallback;
  const auto* number = std::get_if<std::int32_t>(&it->second);
  return number != nullptr ? *number : fallback;
}

std::string KeyValueStore::getString(std::string_view key, std::string_view fallback) const {
  auto it = impl_->values.find(key);
  if (it == impl_->values.end()) return std::string(fallback);
  const auto* text = std::get_if<std::string>(&it->second);
  return text != nullptr ? *text : std::string(fallback);
}

bool KeyValueStore::hasKey(std::string_view key) const { return impl_->values.find(key) != impl_->values.end(); }

CommitTicket KeyValueStore::setInt(std::string_view key, std::int32_t value) {
  return commit(std::move(WriteBatch().setInt(key, value)));
}

CommitTicket KeyValueStore::setString(std::string_view key, std::string_view value) {
  return commit(std::move(WriteBatch().setString(key, value)));
}

CommitTicket KeyValueStore::deleteKey(std::string_view key) { return commit(std::move(WriteBatch().deleteKey(key))); }

CommitTicket KeyValueStore::deleteAll() { return commit(std::move(WriteBatch().deleteAll())); }

CommitTicket KeyValueStore::commit(WriteBatch batch) {
  assert((batch.store_ == nullptr || batch.store_ == this) && "a batch from one store was committed to another");
  if (batch.writes_.empty()) return CommitTicket{impl_->lastQueued};
  for (const auto& w : batch.writes_) applyToMemory(impl_->values, w);
  return queue(std::move(batch.writes_));
}

CommitTicket KeyValueStore::queue(std::vector<WriteBatch::Write> writes) {
  CommitTicket ticket{++impl_->lastQueued};
  {
    std::lock_guard lock(impl_->mutex);
    impl_->jobs.push_back({ticket.sequence, std::move(writes)});
  }
  impl_->workArrived.notify_one();
  return ticket;
}

bool KeyValueStore::isDurable(CommitTicket ticket) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->durable >= ticket.sequence;
}

Status KeyValueStore::waitDurable(CommitTicket ticket) const {
  assert(ticket.sequence <= impl_->lastQueued && "waitDurable() got a ticket from another store");
  std::unique_lock lock(impl_->mutex);
  waitServingWorkers(impl_->attemptDone, lock, [&] { return impl_->attempted >= ticket.sequence; });
  if (impl_->durable >= ticket.sequence) return {};
  return fail(*impl_->error);
}

Status KeyValueStore::flush() {
  bool retry = false;
  {
    std::lock_guard lock(impl_->mutex);
    // Nothing queued would carry the failed writes again: queue an empty commit.
    if (impl_->error && impl_->jobs.empty()) {
      impl_->jobs.push_back({++impl_->lastQueued, {}});
      retry = true;
    }
  }
  if (retry) impl_->workArrived.notify_one();
  return waitDurable(CommitTicket{impl_->lastQueued});
}

Status KeyValueStore::writeStatus() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->error) return fail(*impl_->error);
  return {};
}

const fs::path& KeyValueStore::file() const { return impl_->file; }

const std::optional<KeyValueStore::Recovery>& KeyValueStore::recovery() const { return impl_->recovery; }

}  // namespace engine
