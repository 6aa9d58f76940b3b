/*
 * Tests a key-value store kept in a SQLite file, mostly by writing, closing and opening the same
 * file again, so that what is read back comes from the disk and not from memory. Writes show in
 * reads at once and return a ticket; waitDurable() and flush() tell whether they have reached the
 * file. Test hooks pause the writer, shorten timeouts or limit the file's size, while forked
 * children and second SQLite connections play the part of crashed or competing programs. A file
 * belongs to one store at a time, so a test must close its store before it opens the file again.
 */
#include "platform/store/key_value_store.h"

#include "platform/core/log.h"
#include "platform/store/store_testing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace engine {
namespace {

namespace fs = std::filesystem;
using StorePtr = std::unique_ptr<KeyValueStore>;

// A missing file reads as an empty string, because the failed stream yields no characters. Binary
// mode keeps the bytes exact for comparison.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces what was there; an empty string still leaves a file of zero bytes behind.
void writeAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// += adds to the name itself, giving "save.db-wal"; the / operator would give "save.db/-wal".
fs::path withSuffix(fs::path p, const char* suffix) {
  p += suffix;
  return p;
}

// A folder of its own per test, so that stores can be closed and opened again.
class StoreFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "store-test-XXXXXX").string();
    // mkdtemp() replaces the X's in the buffer, so pattern holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "save.db";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A failed open is recorded as a test failure and comes back as null, so check the pointer
  // before using it. Tests that expect an error call KeyValueStore::open() or
  // KeyValueStoreTesting::open() themselves.
  StorePtr open(const StoreTestHooks& hooks = {}) {
    auto store = KeyValueStoreTesting::open(file_, hooks);
    EXPECT_TRUE(store.ok()) << (store.ok() ? "" : store.error());
    return store.ok() ? std::move(store).value() : nullptr;
  }

  // Another connection to the same file, as a second process would have.
  sqlite3* rawConnection() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    // The caller owns the connection and has to close it with sqlite3_close().
    return db;
  }

  fs::path dir_;
  fs::path file_;
};

using Value = std::variant<std::int32_t, std::string>;

void put(KeyValueStore& store, const std::string& key, const Value& v) {
  if (const auto* n = std::get_if<std::int32_t>(&v)) {
    store.setInt(key, *n);
  } else {
    store.setString(key, std::get<std::string>(v));
  }
}

// Reads the key as both types: the right one must give the value, the other one its fallback.
// hasKey() comes first because a stored -7 or "fallback" would look the same as a missing value.
void expectHolds(const KeyValueStore& store, const std::string& key, const Value& v, const char* when) {
  ASSERT_TRUE(store.hasKey(key)) << when << ": key '" << key << "'";
  if (const auto* n = std::get_if<std::int32_t>(&v)) {
    EXPECT_EQ(store.getInt(key, -7), *n) << when << ": key '" << key << "'";
    EXPECT_EQ(store.getString(key, "not text"), "not text") << when << ": key '" << key << "'";
  } else {
    EXPECT_EQ(store.getString(key, "fallback"), std::get<std::string>(v)) << when << ": key '" << key << "'";
    EXPECT_EQ(store.getInt(key, -7), -7) << when << ": key '" << key << "'";
  }
}

TEST_F(StoreFileTest, ValuesRoundTripInMemoryAndThroughTheFile) {
  // The length is needed: built from the literal alone, the string would stop at the NUL and be
  // just "a".
  const std::string nul("a\0b", 3);
  struct Case {
    const char* name;
    std::string key;
    Value value;
  } cases[] = {
      {"zero", "zero", 0},
      {"negative", "negative", -1},
      {"largest", "largest", std::numeric_limits<std::int32_t>::max()},
      {"smallest", "smallest", std::numeric_limits<std::int32_t>::min()},
      {"empty text", "empty", std::string()},
      {"text of digits stays text", "digits", std::string("12")},
      {"unicode", "Ümlaut ☃", std::string("naïve ☕")},
      {"embedded NUL in key and value", nul, nul},
      {"empty key", "", 42},
      {"SQL in key and value is data", "'); DROP TABLE kv; --", std::string("' OR 1=1 --")},
      {"long text", "long", std::string(200000, 'x')},
  };
  auto store = open();
  ASSERT_TRUE(store);
  // All cases go into one store before the first is checked, so if the SQL text were ever run as a
  // statement, the other values would suffer as well.
  for (const auto& c : cases) put(*store, c.key, c.value);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectHolds(*store, c.key, c.value, "in memory");
  }
  // Close first: in "store = open()" the right side runs while the old store still exists, and
  // that store's hold on the file would make the new open fail.
  store.reset();

  store = open();
  ASSERT_TRUE(store);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectHolds(*store, c.key, c.value, "after reopening");
  }
}

TEST_F(StoreFileTest, MissingKeysAndKeysOfTheOtherTypeReadAsTheFallback) {
  auto store = open();
  ASSERT_TRUE(store);
  store->setInt("number", 5);
  store->setString("text", "five");

  EXPECT_FALSE(store->hasKey("missing"));
  // Without a second argument the fallback is 0 for numbers and empty text for strings.
  EXPECT_EQ(store->getInt("missing"), 0);
  EXPECT_EQ(store->getInt("missing", 9), 9);
  EXPECT_EQ(store->getString("missing"), "");
  EXPECT_EQ(store->getString("missing", "x"), "x");
  EXPECT_EQ(store->getInt("text", 9), 9);
  EXPECT_EQ(store->getString("number", "x"), "x");

  // Writing the other type replaces the value and its type.
  store->setString("number", "now text");
  store->setInt("text", 3);
  EXPECT_EQ(store->getString("number"), "now text");
  EXPECT_EQ(store->getInt("text"), 3);
}

TEST_F(StoreFileTest, DeletesReachTheFile) {
  auto store = open();
  ASSERT_TRUE(store);
  store->setInt("a", 1);
  store->setInt("b", 2);
  store->setString("c", "three");
  store->deleteKey("b");
  // Deleting a key that does not exist must leave the other values and later writes undisturbed.
  store->deleteKey("never there");
  EXPECT_TRUE(store->hasKey("a"));
  EXPECT_FALSE(store->hasKey("b"));
  store.reset();

  store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->getInt("a"), 1);
  EXPECT_FALSE(store->hasKey("b"));
  EXPECT_EQ(store->getString("c"), "three");
  store->deleteAll();
  EXPECT_FALSE(store->hasKey("a"));
  EXPECT_FALSE(store->hasKey("c"));
  // Written after deleteAll(), so it must survive the reopening; it would be lost if the two
  // reached the file in the other order.
  store->setInt("after", 1);
  store.reset();

  store = open();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->hasKey("a"));
  EXPECT_FALSE(store->hasKey("c"));
  EXPECT_EQ(store->getInt("after"), 1);
}

TEST_F(StoreFileTest, ABatchIsInvisibleUntilCommittedAndAppliesInOrder) {
  auto store = open();
  ASSERT_TRUE(store);
  store->setInt("old", 1);
  auto batch = store->batch();
  // Traced in order: x=1 and y="one" are set, deleteAll() drops both along with "old", x becomes
  // 2, and z is set and deleted again, which leaves x=2 alone. size() counts the six operations,
  // not the keys.
  batch.setInt("x", 1).setString("y", "one").deleteAll().setInt("x", 2).setInt("z", 3).deleteKey("z");
  EXPECT_EQ(batch.size(), 6u);
  EXPECT_FALSE(store->hasKey("x"));
  EXPECT_TRUE(store->hasKey("old"));

  CommitTicket ticket = batch.commit();
  EXPECT_TRUE(store->waitDurable(ticket).ok());
  EXPECT_TRUE(store->isDurable(ticket));
  EXPECT_EQ(store->getInt("x"), 2);
  EXPECT_FALSE(store->hasKey("y"));
  EXPECT_FALSE(store->hasKey("z"));
  EXPECT_FALSE(store->hasKey("old"));

  // A default-made batch goes through commit() just the same.
  WriteBatch loose;
  loose.setString("loose", "yes");
  store->commit(std::move(loose));
  // An empty batch queues nothing and is durable with what came before.
  CommitTicket empty = store->commit(WriteBatch());
  EXPECT_TRUE(store->waitDurable(empty).ok());
  store.reset();

  store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->getInt("x"), 2);
  EXPECT_EQ(store->getString("loose"), "yes");
  EXPECT_FALSE(store->hasKey("old"));
  EXPECT_FALSE(store->hasKey("y"));
}

// A long random history of single writes and batches on a few keys: memory and,
// after reopening, the file must equal a plain map that applied it in order.
TEST_F(StoreFileTest, CommitsApplyInOrderSoTheLastWriteWins) {
  std::map<std::string, Value> expected;
  std::mt19937 random(1234);
  // Eight keys for 300 rounds make overwrites and deletes of existing keys frequent, and the fixed
  // seed repeats the same history on each run.
  auto key = [&] { return "k" + std::to_string(random() % 8); };
  auto store = open();
  ASSERT_TRUE(store);
  for (int round = 0; round < 300; ++round) {
    const unsigned kind = random() % 10;
    if (kind < 4) {
      std::string k = key();
      auto n = static_cast<std::int32_t>(random());
      store->setInt(k, n);
      expected[k] = n;
    } else if (kind < 5) {
      std::string k = key();
      store->deleteKey(k);
      expected.erase(k);
    } else if (kind < 6 && round % 50 == 0) {
      // Reached when kind is 5 in rounds 0, 50, 100 and so on to 250, so at most six times;
      // otherwise kind 5 makes a batch. More frequent wipes would leave little history to compare.
      store->deleteAll();
      expected.clear();
    } else {
      auto batch = store->batch();
      // n is drawn once, in the loop's initializer, and lies between 1 and 6. A key may come up
      // twice in a batch, in which case the later text must win.
      for (unsigned i = 0, n = 1 + random() % 6; i < n; ++i) {
        std::string k = key();
        // The text names its origin: "r12.3" is round 12, write 3, so a mismatch shows which write
        // won.
        std::string text = "r" + std::to_string(round) + "." + std::to_string(i);
        batch.setString(k, text);
        expected[k] = text;
      }
      batch.commit();
    }
  }
  auto check = [&](const KeyValueStore& s, const char* when) {
    // Goes over all eight possible keys instead of the map's entries, so that a deleted key which
    // came back is noticed too.
    for (int i = 0; i < 8; ++i) {
      std::string k = "k" + std::to_string(i);
      auto it = expected.find(k);
      if (it == expected.end()) {
        EXPECT_FALSE(s.hasKey(k)) << when << ": " << k;
      } else {
        expectHolds(s, k, it->second, when);
      }
    }
  };
  check(*store, "in memory");
  EXPECT_TRUE(store->flush().ok());
  store.reset();
  store = open();
  ASSERT_TRUE(store);
  check(*store, "after reopening");
}

TEST_F(StoreFileTest, TheFileIsInWriteAheadLogMode) {
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->waitDurable(store->setInt("a", 1)).ok());
  sqlite3* db = rawConnection();
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
  // The statement has to go first: sqlite3_close() refuses to close a connection that still has
  // unfinalized statements.
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// The log's first stretch is on the disk before the first save, so a session's
// saves overwrite it in place instead of growing the file with each commit;
// the zeros after the last frame are never read back as saves.
TEST_F(StoreFileTest, SavesWriteTheLogInPlaceAndReadBackAfterReopening) {
  const fs::path log = withSuffix(file_, "-wal");
  {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->waitDurable(store->setInt("first", 1)).ok());
    std::error_code ec;
    // Measured after the first durable save, so it includes whatever opening and that save laid
    // out; it is the size the hundred saves must not change.
    const std::uintmax_t laidOut = fs::file_size(log, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_GE(laidOut, 100u * 4096u) << "room for at least a hundred one-page commits";
    for (int i = 0; i < 100; ++i) {
      auto batch = store->batch();
      for (int k = 0; k < 16; ++k) batch.setInt("k" + std::to_string(k), i);
      // Waiting for each ticket before making the next batch keeps the saves as a hundred separate
      // commits; queued together, they could share one transaction and prove less.
      ASSERT_TRUE(store->waitDurable(batch.commit()).ok());
    }
    EXPECT_EQ(fs::file_size(log, ec), laidOut) << "a hundred saves grew the log";
  }
  auto store = open();
  ASSERT_TRUE(store);
  // An empty recovery() shows that the unused rest of the log was not mistaken for damage.
  EXPECT_FALSE(store->recovery());
  EXPECT_EQ(store->getInt("first"), 1);
  // The last of the hundred rounds wrote i = 99 to all 16 keys.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(store->getInt("k" + std::to_string(k), -1), 99) << "k" << k;
}

// The child saves one batch, waits until it is durable, then starts a second
// batch large enough to spill pages into the log and is killed while the writer
// is inside that transaction.
[[noreturn]] void saveThenDieMidBatch(const fs::path& file, int reportFd) {
  constexpr int kBig = 4000;
  constexpr int kStopAfter = kBig + 8;  // all new keys and half the overwrites written
  StoreTestHooks hooks;
  hooks.afterStatement = [reportFd](int n) {
    // The first batch has just 17 writes, so it runs past this check untouched; the second has
    // 4000 + 16 + 1 = 4017 and stops at 4008, before its commit.
    if (n != kStopAfter) return;
    char paused = 'P';
    if (write(reportFd, &paused, 1) != 1) _exit(3);
    // pause() returns after a handled signal, hence the loop: the transaction has to stay open
    // until the parent's SIGKILL.
    for (;;) pause();
  };
  auto opened = KeyValueStoreTesting::open(file, hooks);
  // The exit codes tell the parent how far the child came: 1 for a failed open, 2 for a first
  // batch that never became durable, 3 for a failed pipe write, 4 for a hook that never stopped
  // the writer.
  if (!opened) _exit(1);
  auto& store = *opened.value();
  auto first = store.batch();
  for (int i = 0; i < 16; ++i) first.setInt("k" + std::to_string(i), i);
  first.setString("name", "first");
  if (!store.waitDurable(first.commit()).ok()) _exit(2);
  std::error_code ec;
  std::uint64_t walAfterFirst = fs::file_size(withSuffix(file, "-wal"), ec);
  // Sent before the second batch starts, so the parent always reads these eight bytes first and
  // the single 'P' after them.
  if (write(reportFd, &walAfterFirst, sizeof walAfterFirst) != sizeof walAfterFirst) _exit(3);

  auto second = store.batch();
  // About 4 MB of values. The start of the log is laid out ahead of time, so a small batch would
  // leave the file size, which the parent compares, unchanged.
  for (int i = 0; i < kBig; ++i) second.setString("big" + std::to_string(i), std::string(1000, 'b'));
  for (int i = 0; i < 16; ++i) second.setInt("k" + std::to_string(i), 1000 + i);
  second.setString("name", "second");
  (void)store.waitDurable(second.commit());
  _exit(4);  // only if the hook never stopped the writer
}

// Fills the whole buffer even if the pipe delivers it in pieces. The timeout counts anew for each
// piece, not for the whole read. A timeout, an error or the writer's end closing gives false, and
// out may then be partly filled.
bool readWithin(int fd, void* out, std::size_t size, int timeoutMs) {
  auto* bytes = static_cast<char*>(out);
  while (size > 0) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    ssize_t n = read(fd, bytes, size);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

TEST_F(StoreFileTest, AProcessKilledInsideABatchLeavesThePreviousValues) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    saveThenDieMidBatch(file_, fds[1]);
  }
  // With the parent's copy of the write end closed, a child that dies early gives end-of-file at
  // once instead of making the reads wait out their 30 seconds.
  close(fds[1]);
  std::uint64_t walAfterFirst = 0;
  char paused = 0;
  bool reported = readWithin(fds[0], &walAfterFirst, sizeof walAfterFirst, 30000) &&
                  readWithin(fds[0], &paused, 1, 30000);
  std::error_code ec;
  // Taken while the child stands still in its transaction; after the kill, opening the store again
  // may change the log.
  std::uint64_t walAtKill = fs::file_size(withSuffix(file_, "-wal"), ec);
  kill(child, SIGKILL);
  int status = 0;
  // The child must be gone, and its lock on the store with it, before open() below. The checks
  // wait until after the kill, so a failing one does not leave a paused child behind.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(fds[0]);
  ASSERT_TRUE(reported) << "child ended before pausing mid-batch, exit status " << status;
  ASSERT_EQ(paused, 'P');
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Part of the second transaction really reached the file before the kill.
  EXPECT_GT(walAtKill, walAfterFirst);

  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->recovery());
  // The child stopped at 4008, after the 4000 big keys and 8 overwrites, so k0 to k7 had already
  // been given 1000 to 1007 inside the open transaction. They must read 0 to 7 again.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(store->getInt("k" + std::to_string(i), -1), i) << "k" << i;
  EXPECT_EQ(store->getString("name"), "first");
  EXPECT_FALSE(store->hasKey("big0"));
  EXPECT_FALSE(store->hasKey("big3999"));
}

// An unreadable file is moved aside whole (never wiped) and a fresh store opens.
TEST_F(StoreFileTest, AnUnreadableFileIsMovedAsideAndAFreshStoreOpens) {
  // A fixed pattern, starting with the bytes 11, 48, 85, that lacks the header of a SQLite file,
  // so the file cannot be taken for a database at all.
  auto garbage = [] {
    std::string bytes;
    for (int i = 0; i < 8192; ++i) bytes.push_back(static_cast<char>((i * 37 + 11) & 0xff));
    return bytes;
  };
  // The inner scope closes the store before its file is read. Bytes 8192 to 12287 are then
  // overwritten while the start of the file keeps its valid header, so the damage lies deeper than
  // a look at the header goes.
  auto validStoreWithDamagedPages = [this] {
    {
      auto store = open();
      auto batch = store->batch();
      for (int i = 0; i < 500; ++i) batch.setString("key" + std::to_string(i), std::string(100, 'v'));
      batch.commit();
    }
    std::string bytes = readAll(file_);
    for (std::size_t i = 4096 * 2; i < 4096 * 3 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
    return bytes;
  };
  // A sound SQLite database, so it is the table's shape and not file damage that must make the
  // store set it aside.
  auto foreignTableNamedKv = [this] {
    sqlite3* db = rawConnection();
    sqlite3_exec(db, "CREATE TABLE kv (a, b); INSERT INTO kv VALUES (1, 2);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return readAll(file_);
  };
  struct Case {
    const char* name;
    std::function<std::string()> makeFile;
    bool withLogFiles;
  } cases[] = {
      {"garbage bytes", garbage, false},
      {"garbage with -wal and -shm beside it", garbage, true},
      {"a store with damaged pages", validStoreWithDamagedPages, false},
      {"a database whose kv table is not ours", foreignTableNamedKv, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from an empty folder, because the store, lock and moved files of the case before
    // would still be there.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string bytes = c.makeFile();
    writeAll(file_, bytes);
    // makeFile() may have used file_ itself and left logs behind. They must not stay beside the
    // damaged copy, where SQLite could read pages from them instead.
    fs::remove(withSuffix(file_, "-wal"));
    fs::remove(withSuffix(file_, "-shm"));
    if (c.withLogFiles) {
      writeAll(withSuffix(file_, "-wal"), "wal bytes");
      writeAll(withSuffix(file_, "-shm"), "shm bytes");
    }

    std::vector<std::string> lines;
    // Locals go in reverse order: the store closes first, then the guard, then lines, so a message
    // logged while closing still finds its vector.
    LogSinkGuard guard([&](std::string_view l) { lines.emplace_back(l); }, false);
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->recovery());
    const fs::path aside = store->recovery()->movedTo;
    EXPECT_EQ(aside.parent_path(), dir_);
    EXPECT_EQ(aside.filename().string().rfind("save.db.corrupt-", 0), 0u) << aside;
    EXPECT_NE(store->recovery()->reason.find(file_.string()), std::string::npos) << store->recovery()->reason;
    // Compared inside EXPECT_TRUE so that a failure does not print kilobytes of binary data.
    EXPECT_TRUE(readAll(aside) == bytes) << "the moved file must keep every byte";
    if (c.withLogFiles) {
      EXPECT_EQ(readAll(withSuffix(aside, "-wal")), "wal bytes");
      // SQLite rebuilds the -shm index on open; it holds no data, but it moves with the set.
      EXPECT_TRUE(fs::exists(withSuffix(aside, "-shm")));
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Store file " + file_.string() + " was unreadable and was moved to " + aside.string());

    // key0 was in the store with damaged pages; the new store starts empty and does not salvage
    // what was still readable.
    EXPECT_FALSE(store->hasKey("key0"));
    EXPECT_TRUE(store->waitDurable(store->setInt("fresh", 1)).ok());
    store.reset();
    store = open();
    ASSERT_TRUE(store);
    // recovery() describes this opening alone: the second one finds a sound file and reports
    // nothing.
    EXPECT_FALSE(store->recovery());
    EXPECT_EQ(store->getInt("fresh"), 1);
  }
}

TEST_F(StoreFileTest, AnEmptyFileIsAFreshStoreNotACorruptOne) {
  writeAll(file_, "");
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->recovery());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4)
      << "only the store, its -wal and -shm, and its lock";
}

TEST_F(StoreFileTest, AFileThatCannotBeOpenedIsAnErrorAndIsLeftAlone) {
  fs::create_directories(file_);  // a folder where the file should be
  std::vector<std::string> lines;
  LogSinkGuard guard([&](std::string_view l) { lines.emplace_back(l); }, false);
  // Called directly, because the fixture's open() would count the expected error as a test
  // failure.
  auto store = KeyValueStore::open(file_);
  ASSERT_FALSE(store.ok());
  EXPECT_NE(store.error().find("Store file " + file_.string()), std::string::npos) << store.error();
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "the folder and the store's lock";
  EXPECT_TRUE(lines.empty());
}

TEST_F(StoreFileTest, OpenMakesTheDataFolder) {
  file_ = dir_ / "data" / "nested" / "save.db";
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->waitDurable(store->setInt("a", 1)).ok());
  EXPECT_TRUE(fs::exists(file_));
}

// The store's own file is locked by another connection: writes fail, the first
// failure is logged once, reads still see the new values, and once the lock is
// gone the failed writes reach the file with the next attempt.
TEST_F(StoreFileTest, AFailedWriteIsLoggedOnceReportedAndRetried) {
  StoreTestHooks hooks;
  // No waiting for locks, so a write against the locked file fails at once.
  hooks.busyTimeoutMs = 0;
  auto store = open(hooks);
  ASSERT_TRUE(store);
  sqlite3* other = rawConnection();
  // BEGIN IMMEDIATE takes the write lock without changing anything. It comes after open(), which
  // needs to write to the file itself.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  std::vector<std::string> lines;
  LogSinkGuard guard([&](std::string_view l) { lines.emplace_back(l); }, false);
  CommitTicket a = store->setInt("a", 1);
  Status waited = store->waitDurable(a);
  ASSERT_FALSE(waited.ok());
  EXPECT_NE(waited.error().find("Store file " + file_.string() + " could not be written"), std::string::npos)
      << waited.error();
  CommitTicket b = store->batch().setInt("b", 2).setString("c", "three").commit();
  EXPECT_FALSE(store->waitDurable(b).ok());
  EXPECT_FALSE(store->isDurable(a));
  EXPECT_FALSE(store->writeStatus().ok());
  EXPECT_FALSE(store->flush().ok());
  EXPECT_EQ(store->getInt("a"), 1);
  EXPECT_EQ(store->getInt("b"), 2);
  // By now two commits and a flush have failed, yet there is one line, with the same text the
  // first waiter received.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], waited.error());

  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // No new write is made here: flush() alone must bring about another attempt, with the values of
  // both failed commits still kept.
  EXPECT_TRUE(store->flush().ok());
  EXPECT_TRUE(store->isDurable(a));
  EXPECT_TRUE(store->isDurable(b));
  EXPECT_TRUE(store->writeStatus().ok());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Store file " + file_.string() + " is written again");
  store.reset();

  store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->getInt("a"), 1);
  EXPECT_EQ(store->getInt("b"), 2);
  EXPECT_EQ(store->getString("c"), "three");
}

// The writer is held inside its first transaction while more commits queue up;
// destroying the store lets it go and must wait until all of them are in the file.
TEST_F(StoreFileTest, ClosingMakesEverythingQueuedDurable) {
  // entered tells the test that the writer is inside its transaction; release lets the writer go
  // on. The hooks refer to these locals, so they are declared before the store and outlive it.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> held{false};
  StoreTestHooks hooks;
  hooks.afterStatement = [&](int) {
    // Holds the first statement only. Without the flag the next one would call set_value() again,
    // which throws on a promise already fulfilled.
    if (held.exchange(true)) return;
    entered.set_value();
    released.wait();
  };
  // Closing waits for the writer and the writer waits for release, so without this the two would
  // block each other for good.
  hooks.onClose = [&] { release.set_value(); };
  auto store = open(hooks);
  ASSERT_TRUE(store);
  store->setInt("first", 1);
  // Once the writer is known to be held, the commits below must queue behind it, and the
  // isDurable() check cannot race with it.
  entered.get_future().wait();

  CommitTicket last;
  for (int i = 0; i < 50; ++i) {
    last = store->batch().setInt("k" + std::to_string(i), i).setString("latest", std::to_string(i)).commit();
  }
  EXPECT_FALSE(store->isDurable(last));
  store.reset();

  store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->getInt("first"), 1);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(store->getInt("k" + std::to_string(i), -1), i);
  EXPECT_EQ(store->getString("latest"), "49");
}

// One game per store: a second one, in this process or another, is told
// plainly, and gets the store once the first has closed it.
TEST_F(StoreFileTest, AStoreInUseByAnotherGameIsRefusedPlainly) {
  const std::string inUse = "Store file " + file_.string() + " could not be opened: another Ambletown is using " +
                            dir_.string();
  {
    auto first = open();
    ASSERT_TRUE(first);
    first->setInt("a", 1);
    auto second = KeyValueStore::open(file_);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), inUse);
  }

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // held stays in scope because the loop below never ends, so the child keeps the store until it
    // is killed.
    auto held = KeyValueStore::open(file_);
    char c = held ? 'H' : 'F';
    if (write(ready[1], &c, 1) != 1) _exit(3);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  // The parent must hear from the child first, or it could get the store before the child does.
  bool reported = readWithin(ready[0], &c, 1, 30000);
  auto refused = KeyValueStore::open(file_);
  // The child is ended before the results are checked, since a failing ASSERT leaves the test at
  // once and would let it run on.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  ASSERT_TRUE(reported && c == 'H');
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), inUse);

  auto after = open();  // the killed game's lock went with it
  ASSERT_TRUE(after);
  EXPECT_EQ(after->getInt("a"), 1);
}

// Switching a fresh file to the write-ahead log while another connection is
// writing it answers busy at once, whatever the busy timeout: the store tries
// again within that timeout.
TEST_F(StoreFileTest, OpeningWaitsForABusyFileWithinTheTimeout) {
  // CREATE TABLE commits by itself, so the file is a real database; the INSERT then stays in an
  // open transaction, which holds the write lock until the caller commits or closes.
  auto writing = [](const fs::path& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t (x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    return db;
  };
  sqlite3* other = writing(file_);
  int waits = 0;
  StoreTestHooks hooks;
  hooks.whileBusy = [&] {
    // The third wait ends the other transaction, so the attempt after it must succeed; that is why
    // exactly 3 waits are expected below.
    if (++waits == 3) sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  };
  {
    auto store = open(hooks);
    ASSERT_TRUE(store);
    EXPECT_EQ(waits, 3);
    EXPECT_TRUE(store->waitDurable(store->setInt("a", 1)).ok());
  }
  sqlite3_close(other);
  sqlite3* check = rawConnection();
  sqlite3_stmt* mode = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(check, "PRAGMA journal_mode", -1, &mode, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
  sqlite3_finalize(mode);
  sqlite3_close(check);

  // Busy for longer than the timeout: a plain error.
  const fs::path second = dir_ / "second.db";
  other = writing(second);
  // Now nobody commits, so the 20 ms run out. The holder is a bare SQLite connection without the
  // store's own lock, which is why the message says "another program" and not "another Ambletown".
  hooks.whileBusy = nullptr;
  hooks.busyTimeoutMs = 20;
  auto busy = KeyValueStoreTesting::open(second, hooks);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), "Store file " + second.string() + " could not be opened: another program is using the store in " +
                              dir_.string());
  sqlite3_close(other);
}

// Two games started together on a fresh data folder: each either has the
// store or is told another game has it, never a database error.
TEST_F(StoreFileTest, TwoGamesStartedTogetherNeverSeeADatabaseError) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(dir_);
    // The pipe is a starting gate: both children block on reading it and are let go together when
    // the last write end closes.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (pid_t& child : children) {
      child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // Needed in each child: as long as a child held a write end itself, its read would never
        // see the end of the pipe.
        close(go[1]);
        char c;
        (void)!read(go[0], &c, 1);  // returns when the parent closes its end
        auto store = KeyValueStore::open(file_);
        // 0 means the child had the store and saved to it, 2 that it was told of the other game, 1
        // any other error.
        if (!store) _exit(store.error().find("another Ambletown is using") != std::string::npos ? 2 : 1);
        _exit(store.value()->waitDurable(store.value()->setInt("started", 1)).ok() ? 0 : 1);
      }
    }
    close(go[0]);
    close(go[1]);
    int opened = 0;
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_NE(WEXITSTATUS(status), 1) << "a child saw another error than the plain one";
      opened += WEXITSTATUS(status) == 0;
    }
    // Both may succeed, when one child finishes and exits before the other opens, so the count can
    // be 1 or 2.
    EXPECT_GE(opened, 1);
  }
}

// A folder nobody may write in, root included (which read-only modes do not stop).
bool makeUnwritable(const fs::path& dir) {
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  // Enough for an ordinary user. Root still passes access(), so the folder is then given the
  // immutable flag, which holds for root as well.
  if (access(dir.c_str(), W_OK) != 0) return true;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  // The flags are read first so that the others are kept; the comma expression adds the immutable
  // one before writing them back. A file system without such flags makes this false.
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  close(fd);
  return done;
}

void makeWritable(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    int flags = 0;
    // The flag goes before the mode: permissions of an immutable folder cannot be changed, and
    // fs::permissions() would throw.
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
  }
  fs::permissions(dir, fs::perms::owner_all);
}

// Store errors name the data folder and say what is wrong in the player's words.
TEST_F(StoreFileTest, ErrorsSayWhatIsWrongWithTheDataFolder) {
  std::vector<std::string> lines;
  LogSinkGuard guard([&](std::string_view l) { lines.emplace_back(l); }, false);
  const std::string prefix = "Store file " + file_.string();

  {
    StoreTestHooks hooks;
    hooks.maxPages = 8;  // the disk fills up after eight pages
    auto store = open(hooks);
    ASSERT_TRUE(store);
    // 200000 bytes need about 49 pages of 4096 bytes, far more than the eight allowed.
    Status written = store->waitDurable(store->setString("big", std::string(200000, 'x')));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), prefix + " could not be written: the disk is full (free some space on the disk that holds " +
                                   dir_.string() + ")");
  }

  const fs::path blocker = dir_ / "blocker";
  writeAll(blocker, "a file where the data folder should be");
  auto blocked = KeyValueStore::open(blocker / "save.db");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Store file " + (blocker / "save.db").string() +
                                 " could not be opened: cannot make the data folder: a file is in the way of the data folder " +
                                 blocker.string());

  const fs::path folder = dir_ / "in the way";
  fs::create_directories(folder / "save.db");
  auto inTheWay = KeyValueStore::open(folder / "save.db");
  ASSERT_FALSE(inTheWay.ok());
  EXPECT_EQ(inTheWay.error(), "Store file " + (folder / "save.db").string() +
                                  " could not be opened: a folder is in the way of the store file in " + folder.string());

  const fs::path locked = dir_ / "read-only";
  fs::create_directories(locked);
  if (!makeUnwritable(locked)) {
    // Even a failed attempt has changed the folder's mode, so it is put back before skipping.
    makeWritable(locked);
    GTEST_SKIP() << "no way to make a folder read-only here";
  }
  auto readOnly = KeyValueStore::open(locked / "save.db");
  // Undone before the checks: if one failed first, TearDown() could not remove the locked folder.
  makeWritable(locked);
  ASSERT_FALSE(readOnly.ok());
  EXPECT_EQ(readOnly.error(),
            "Store file " + (locked / "save.db").string() + " could not be opened: the data folder " + locked.string() +
                " is read-only");
}

TEST(TemporaryStore, WorksLikeAFileStoreAndRemovesItsFolder) {
  auto opened = KeyValueStore::openTemporary();
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto store = std::move(opened).value();
  // Noted while the store exists, because it cannot be asked for its path after reset().
  const fs::path folder = store->file().parent_path();
  EXPECT_TRUE(store->waitDurable(store->batch().setInt("a", 1).setString("b", "two").commit()).ok());
  EXPECT_TRUE(fs::exists(store->file()));
  EXPECT_EQ(store->getInt("a"), 1);
  store.reset();
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace engine
