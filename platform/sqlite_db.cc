/*
 * Wraps SQLite's C interface, reaching the library through one table of function pointers that is
 * filled on first use. A connection is opened, statements are prepared on it, bound and stepped,
 * and a transaction sends its BEGIN, COMMIT or ROLLBACK through the same connection. Errors in
 * opening, preparing, binding, stepping and executing are thrown as SqliteError, the message
 * copied before the handle is closed or reset. Statements and transactions keep a reference to
 * their SqliteDb, which must outlive them. The file checks use system calls alone and do not load
 * the library.
 */
#include "platform/sqlite_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/loaded_library.h"

namespace platform {
namespace {

constexpr char kHeader[] = "SQLite format 3";  // and its NUL: 16 bytes

// The library's calls, taken from it when a database is first opened: a
// run that keeps no history never loads it.
constexpr char kLibrary[] = "libsqlite3.so.0";
// decltype takes each exact signature from sqlite3.h without evaluating the name, so the program
// needs no link to the library. A new member also needs its Take line in LoadCalls, or it stays
// null.
struct Calls {
  decltype(&sqlite3_open_v2) open_v2;
  decltype(&sqlite3_close) close;
  decltype(&sqlite3_close_v2) close_v2;
  decltype(&sqlite3_errmsg) errmsg;
  decltype(&sqlite3_errstr) errstr;
  decltype(&sqlite3_extended_errcode) extended_errcode;
  decltype(&sqlite3_extended_result_codes) extended_result_codes;
  decltype(&sqlite3_busy_timeout) busy_timeout;
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_free) free;
  decltype(&sqlite3_sleep) sleep;
  decltype(&sqlite3_file_control) file_control;
  decltype(&sqlite3_db_config) db_config;
  decltype(&sqlite3_changes64) changes64;
  decltype(&sqlite3_prepare_v2) prepare_v2;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_bind_text) bind_text;
  decltype(&sqlite3_bind_int64) bind_int64;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_reset) reset;
  decltype(&sqlite3_column_int64) column_int64;
  decltype(&sqlite3_column_text) column_text;
  decltype(&sqlite3_column_bytes) column_bytes;
  decltype(&sqlite3_column_type) column_type;
};

// The calls, or nullptr with `why` when the library or one of them is
// missing.
const Calls* LoadCalls(std::string& why) {
  // Static, because the returned pointer is kept for the rest of the run.
  static Calls c;
  LoadedLibrary library(kLibrary);
  library.Take("sqlite3_open_v2", c.open_v2);
  library.Take("sqlite3_close", c.close);
  library.Take("sqlite3_close_v2", c.close_v2);
  library.Take("sqlite3_errmsg", c.errmsg);
  library.Take("sqlite3_errstr", c.errstr);
  library.Take("sqlite3_extended_errcode", c.extended_errcode);
  library.Take("sqlite3_extended_result_codes", c.extended_result_codes);
  library.Take("sqlite3_busy_timeout", c.busy_timeout);
  library.Take("sqlite3_exec", c.exec);
  library.Take("sqlite3_free", c.free);
  library.Take("sqlite3_sleep", c.sleep);
  library.Take("sqlite3_file_control", c.file_control);
  library.Take("sqlite3_db_config", c.db_config);
  library.Take("sqlite3_changes64", c.changes64);
  library.Take("sqlite3_prepare_v2", c.prepare_v2);
  library.Take("sqlite3_finalize", c.finalize);
  library.Take("sqlite3_bind_text", c.bind_text);
  library.Take("sqlite3_bind_int64", c.bind_int64);
  library.Take("sqlite3_step", c.step);
  library.Take("sqlite3_reset", c.reset);
  library.Take("sqlite3_column_int64", c.column_int64);
  library.Take("sqlite3_column_text", c.column_text);
  library.Take("sqlite3_column_bytes", c.column_bytes);
  library.Take("sqlite3_column_type", c.column_type);
  if (library.Found()) return &c;
  why = library.Failure();
  return nullptr;
}

// The calls; SqliteError when the library cannot be loaded, in the loader's
// words ("libsqlite3.so.0: cannot open shared object file: No such file or
// directory"), short enough for the error log's line.
const Calls& Sql() {
  // Both are initialised once, so the load is tried a single time; after a failure each later call
  // throws the same reason. `why` must come first, as LoadCalls fills it.
  static std::string why;
  static const Calls* calls = LoadCalls(why);
  if (!calls) throw SqliteError(why);
  return *calls;
}

// With a connection the message and extended code are its latest ones, so call this right after
// the failing call, before another replaces them.
[[noreturn]] void Fail(sqlite3* db, int code) {
  const Calls& sql = Sql();
  throw SqliteError(db ? sql.errmsg(db) : sql.errstr(code), db ? sql.extended_errcode(db) : code);
}

}  // namespace

bool FileExists(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0;
}

FileKey KeyOfFile(const std::string& hostPath) {
  struct stat st;
  // The empty key is {0, 0}, so two missing files compare equal.
  if (::stat(hostPath.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool IsForeignFile(const std::string& hostPath) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; O_CLOEXEC keeps the
  // descriptor out of started programs.
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return true;  // a directory or a device is no database
  }
  char head[sizeof kHeader] = {};
  ssize_t got = 0;
  // A read may return fewer bytes than asked for, so it is repeated until 16 are there or the file
  // ends.
  while (got < static_cast<ssize_t>(sizeof head)) {
    ssize_t n = ::read(fd, head + got, sizeof head - static_cast<std::size_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  if (got == 0) return false;  // an empty file: nothing to lose
  // A file of 1 to 15 bytes is foreign without a comparison, since it cannot hold the header.
  return got < static_cast<ssize_t>(sizeof head) || std::memcmp(head, kHeader, sizeof head) != 0;
}

SqliteDb::~SqliteDb() { Close(); }

void SqliteDb::Open(const std::string& hostPath, SqliteOpen mode, int busyTimeoutMs) {
  Close();
  // SQLite then does no locking on the connection, so two threads must not use it at the same
  // time.
  int flags = SQLITE_OPEN_NOMUTEX;
  if (mode == SqliteOpen::kReadOnly) flags |= SQLITE_OPEN_READONLY;
  if (mode == SqliteOpen::kReadWrite) flags |= SQLITE_OPEN_READWRITE;
  if (mode == SqliteOpen::kReadWriteCreate) flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  const int rc = Sql().open_v2(hostPath.c_str(), &db, flags, nullptr);
  // SQLite usually hands back a handle even when opening fails. It carries the message and must
  // still be closed; closing a null one does nothing. db_ stays null.
  if (rc != SQLITE_OK) {
    std::string reason = db ? Sql().errmsg(db) : Sql().errstr(rc);
    Sql().close(db);
    throw SqliteError(reason);
  }
  db_ = db;
  // Extended codes keep the basic code in the low byte, which is why Busy() masks: 261 & 0xFF is
  // 5.
  Sql().extended_result_codes(db_, 1);
  Sql().busy_timeout(db_, busyTimeoutMs);
}

void SqliteDb::Close() {
  if (!db_) return;
  // With statements still unfinalized, close_v2 defers the release until the last one is
  // finalized, where plain close would refuse.
  Sql().close_v2(db_);
  db_ = nullptr;
}

void SqliteDb::Exec(const char* sql) {
  char* error = nullptr;
  const int rc = Sql().exec(db_, sql, nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return;
  // The message belongs to SQLite's allocator, so it is copied and then released with SQLite's own
  // free.
  std::string reason = error ? error : Sql().errstr(rc);
  Sql().free(error);
  throw SqliteError(reason, rc);
}

void SqliteDb::UseWalAndFullSync(int busyTimeoutMs) {
  constexpr int kPauseMs = 10;
  // `waited` counts the pauses only. With a timeout of 25 the tries come at 0, 10, 20 and 30, and
  // the fourth failure is thrown.
  for (int waited = 0;; waited += kPauseMs) {
    try {
      SqliteStatement wal(*this, "PRAGMA journal_mode=WAL");
      if (wal.Step() && wal.Text(0) != "wal") throw SqliteError("the write-ahead log cannot be used here");
      break;
    } catch (const SqliteError& e) {
      if (!e.Busy() || waited >= busyTimeoutMs) throw;
      Sql().sleep(kPauseMs);
    }
  }
  // In WAL mode, FULL syncs the log at each commit, where NORMAL would leave that to the
  // checkpoints.
  Exec("PRAGMA synchronous=FULL");
  // The log file stays between runs, and a run's end leaves its pages for
  // a later commit to check in (at 1,000 pages): no run makes, checks in
  // and syncs it anew. Every commit is on the disk all the same.
  KeepLogAtClose();
}

void SqliteDb::KeepLogAtClose() {
  // The first setting keeps the log file from being deleted, the second skips the checkpoint;
  // either alone would leave the other work to be done at close.
  int persist = 1;
  Sql().file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  Sql().db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void SqliteDb::SetBusyTimeout(int busyTimeoutMs) { Sql().busy_timeout(db_, busyTimeoutMs); }

// Counts the rows of the latest INSERT, UPDATE or DELETE; other statements leave the number as it
// was.
int64_t SqliteDb::Changes() const { return Sql().changes64(db_); }

std::string SqliteDb::LastError() const { return db_ ? Sql().errmsg(db_) : "not open"; }

SqliteStatement::SqliteStatement(SqliteDb& db, std::string_view sql) : db_(db) {
  // The length is passed, so the view needs no NUL at its end. Only the first statement in the
  // text is compiled. On failure stmt_ is null, so nothing is left to finalize.
  const int rc = Sql().prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) Fail(db.handle(), rc);
}

SqliteStatement::~SqliteStatement() {
  if (stmt_) Sql().finalize(stmt_);
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's may go away after the call. A
  // statement already stepped must be Reset first, or binding fails.
  const int rc = Sql().bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) Fail(db_.handle(), rc);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t number) {
  const int rc = Sql().bind_int64(stmt_, index, number);
  if (rc != SQLITE_OK) Fail(db_.handle(), rc);
  return *this;
}

bool SqliteStatement::Step() {
  const int rc = Sql().step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Reason and code are taken before the reset, which ends the failed run so that the statement
  // can be bound and run again.
  std::string reason = Sql().errmsg(db_.handle());
  const int code = Sql().extended_errcode(db_.handle());
  Sql().reset(stmt_);
  throw SqliteError(reason, code);
}

void SqliteStatement::Run() {
  while (Step()) {
  }
  // Ends the run, so that the statement holds no lock and can be bound anew. If Step throws, it
  // has already reset.
  Reset();
}

void SqliteStatement::Reset() { Sql().reset(stmt_); }

int64_t SqliteStatement::Int(int column) const { return Sql().column_int64(stmt_, column); }

std::string SqliteStatement::Text(int column) const { return std::string(TextView(column)); }

std::string_view SqliteStatement::TextView(int column) const {
  // The text must be fetched before its size, since fetching may convert the value: an integer 42
  // becomes "42", 2 bytes. NULL gives an empty view.
  const unsigned char* text = Sql().column_text(stmt_, column);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(Sql().column_bytes(stmt_, column))};
}

// Ask before Int or Text on the same column, as the type is undefined after a conversion.
bool SqliteStatement::IsNull(int column) const { return Sql().column_type(stmt_, column) == SQLITE_NULL; }

SqliteTransaction::SqliteTransaction(SqliteDb& db, bool immediate) : db_(db) {
  // If this throws, the destructor does not run, so no ROLLBACK is sent for a transaction that
  // never began.
  db_.Exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction() {
  if (!open_) return;
  // The destructor may run while another exception unwinds, so nothing may escape from it.
  try {
    db_.Exec("ROLLBACK");
  } catch (const SqliteError&) {
    // A failed statement may have rolled it back already.
  }
}

void SqliteTransaction::Commit() {
  db_.Exec("COMMIT");
  // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
  open_ = false;
}

}  // namespace platform
