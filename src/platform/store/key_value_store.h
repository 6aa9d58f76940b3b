#pragma once
// The key-value store: 32-bit integers and strings by key, kept in one SQLite
// file. Reads come from memory (the whole table is loaded at open). Writes change
// memory at once and are queued to the store's own writer thread, which commits
// them to the file in order, so a save never stalls a frame. Call a store from
// one thread (the game thread); only the writer runs on its own.
#include "platform/core/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class KeyValueStore;
struct StoreTestHooks;

// Names one queued commit. Tickets grow in commit order; a commit is durable
// once it and every commit before it are in the file.
struct CommitTicket {
  std::uint64_t sequence = 0;
};

// Writes committed together in one transaction: after a crash the file holds
// all of them or none. Nothing is visible to reads until the batch is committed.
class WriteBatch {
 public:
  WriteBatch() = default;

  WriteBatch& setInt(std::string_view key, std::int32_t value);
  WriteBatch& setString(std::string_view key, std::string_view value);
  WriteBatch& deleteKey(std::string_view key);
  // Removes every key, including those set earlier in this batch.
  WriteBatch& deleteAll();

  // Commits to the store that made this batch (KeyValueStore::batch()).
  CommitTicket commit();

  std::size_t size() const { return writes_.size(); }
  bool empty() const { return writes_.empty(); }

  struct Write {
    enum class Kind : std::uint8_t { kSetInt, kSetString, kDelete, kDeleteAll };
    Kind kind;
    std::string key;
    std::int32_t number = 0;
    std::string text;
  };

 private:
  friend class KeyValueStore;
  explicit WriteBatch(KeyValueStore* store) : store_(store) {}

  KeyValueStore* store_ = nullptr;
  std::vector<Write> writes_;
};

class KeyValueStore {
 public:
  // Opens or creates the store at `file` (its folder is created if missing).
  // A file that is not a readable store is never wiped: it is renamed, with its
  // -wal and -shm, to "<name>.corrupt-<YYYYMMDD-HHMMSS>", one line is logged,
  // and a fresh store opens in its place (see recovery()). Errors that moving
  // aside would not mend (no permission, a folder in the way, the file locked
  // by another process) fail with a message naming the file.
  static Result<std::unique_ptr<KeyValueStore>> open(std::filesystem::path file);
  // A store in a fresh temporary folder, removed when the store is destroyed.
  // Same file format and writer as open().
  static Result<std::unique_ptr<KeyValueStore>> openTemporary();

  // Waits as flush() does, then closes the file.
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // A key holding the other type reads as the fallback.
  std::int32_t getInt(std::string_view key, std::int32_t fallback = 0) const;
  std::string getString(std::string_view key, std::string_view fallback = {}) const;
  bool hasKey(std::string_view key) const;

  // Each is a one-write commit.
  CommitTicket setInt(std::string_view key, std::int32_t value);
  CommitTicket setString(std::string_view key, std::string_view value);
  CommitTicket deleteKey(std::string_view key);
  CommitTicket deleteAll();

  WriteBatch batch() { return WriteBatch(this); }
  // Applies the batch to memory now and queues it as one transaction.
  CommitTicket commit(WriteBatch batch);

  bool isDurable(CommitTicket ticket) const;
  // Blocks until the writer has tried the commit; the error if it is not in the
  // file (it stays queued and goes in with the next commit or flush()).
  Status waitDurable(CommitTicket ticket) const;
  // Blocks until everything queued is durable, retrying a failed write once.
  Status flush();

  // Ok while the file keeps up with memory; otherwise the latest write error.
  // The first failure of a run of them is logged once.
  Status writeStatus() const;

  const std::filesystem::path& file() const;

  struct Recovery {
    std::filesystem::path movedTo;  // where the unreadable file went
    std::string reason;             // why it could not be read, naming the file
  };
  // Set when open() found an unreadable file and started a fresh store.
  const std::optional<Recovery>& recovery() const;

 private:
  struct Impl;
  friend struct KeyValueStoreTesting;

  explicit KeyValueStore(std::unique_ptr<Impl> impl);
  static Result<std::unique_ptr<KeyValueStore>> openWith(std::filesystem::path file,
                                                         std::filesystem::path tempDir,
                                                         const StoreTestHooks& hooks);
  CommitTicket queue(std::vector<WriteBatch::Write> writes);

  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
