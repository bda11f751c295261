// A small wrapper around the embedded database's C interface: a connection
// opened with flags, prepared statements with bind, step and column, a
// transaction that rolls back unless committed. Every failure raises
// SqliteError with the reason as words ("database is locked", "file is not
// a database", ...). The library is loaded at the first Open, so that a run
// without a database never loads it; when it cannot be loaded, that Open
// raises SqliteError in the loader's words ("libsqlite3.so.0: cannot open
// shared object file: No such file or directory").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class SqliteError : public std::runtime_error {
 public:
  explicit SqliteError(const std::string& reason, int code = 0) : std::runtime_error(reason), code_(code) {}
  // Another connection holds the lock that was wanted.
  bool Busy() const { return (code_ & 0xFF) == 5; }

 private:
  int code_;
};

enum class SqliteOpen {
  kReadOnly,         // never creates, never writes
  kReadWrite,        // an existing file only
  kReadWriteCreate,  // made when missing
};

// The file at `hostPath` exists and is neither empty nor an SQLite database
// (its first 16 bytes are not the format's header): such a file is never
// opened for writing, so that nothing of it is overwritten.
bool IsForeignFile(const std::string& hostPath);
// The file exists (of any kind).
bool FileExists(const std::string& hostPath);
// The device and inode of the file at `hostPath`, to tell whether a name
// still names the file that a connection opened; {0, 0} when there is none.
struct FileKey {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileKey&) const = default;
};
FileKey KeyOfFile(const std::string& hostPath);

class SqliteDb {
 public:
  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Opens `hostPath` (":memory:" for a database in memory) and sets the busy
  // timeout: a locked database is waited for up to `busyTimeoutMs`.
  void Open(const std::string& hostPath, SqliteOpen mode, int busyTimeoutMs);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }

  // Runs statements without results.
  void Exec(const char* sql);
  // Write-ahead log and a sync at every commit, so that a reader and other
  // writers meanwhile neither fail nor see half a transaction. The switch
  // of a new database to the log is tried again while another connection
  // holds it, for up to `busyTimeoutMs` (it waits for no busy timeout).
  void UseWalAndFullSync(int busyTimeoutMs);
  // Closing this connection leaves the write-ahead log as it is: no check
  // in, no removal (set before the first read, a connection that only
  // reads changes no file when it is closed).
  void KeepLogAtClose();
  void SetBusyTimeout(int busyTimeoutMs);
  int64_t Changes() const;
  sqlite3* handle() { return db_; }
  // The reason of the last failure on this connection.
  std::string LastError() const;

 private:
  sqlite3* db_ = nullptr;
};

class SqliteStatement {
 public:
  SqliteStatement(SqliteDb& db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters are 1-based, as in the SQL text (?1, ?2 ...).
  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& Bind(int index, int64_t number);
  // True when a row is there to read; false at the end.
  bool Step();
  // Runs a statement without rows to its end.
  void Run();
  // Ready to run again, bindings kept.
  void Reset();

  // Columns are 0-based.
  int64_t Int(int column) const;
  std::string Text(int column) const;
  // The same, valid until the next Step or Reset.
  std::string_view TextView(int column) const;
  bool IsNull(int column) const;

 private:
  SqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE (the write lock at once, waited for as the busy timeout
// says) or a deferred BEGIN; rolled back when it ends without Commit.
class SqliteTransaction {
 public:
  SqliteTransaction(SqliteDb& db, bool immediate);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void Commit();

 private:
  SqliteDb& db_;
  bool open_ = true;
};

}  // namespace platform
