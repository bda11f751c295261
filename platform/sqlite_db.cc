#include "platform/sqlite_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr char kHeader[] = "SQLite format 3";  // and its NUL: 16 bytes

[[noreturn]] void Fail(sqlite3* db, int code) {
  throw SqliteError(db ? sqlite3_errmsg(db) : sqlite3_errstr(code), db ? sqlite3_extended_errcode(db) : code);
}

}  // namespace

bool FileExists(const std::string& hostPath) {
  struct stat st;
  return ::stat(hostPath.c_str(), &st) == 0;
}

bool IsForeignFile(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return true;  // a directory or a device is no database
  }
  char head[sizeof kHeader] = {};
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(sizeof head)) {
    ssize_t n = ::read(fd, head + got, sizeof head - static_cast<std::size_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  if (got == 0) return false;  // an empty file: nothing to lose
  return got < static_cast<ssize_t>(sizeof head) || std::memcmp(head, kHeader, sizeof head) != 0;
}

SqliteDb::~SqliteDb() { Close(); }

void SqliteDb::Open(const std::string& hostPath, SqliteOpen mode, int busyTimeoutMs) {
  Close();
  int flags = SQLITE_OPEN_NOMUTEX;
  if (mode == SqliteOpen::kReadOnly) flags |= SQLITE_OPEN_READONLY;
  if (mode == SqliteOpen::kReadWrite) flags |= SQLITE_OPEN_READWRITE;
  if (mode == SqliteOpen::kReadWriteCreate) flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(hostPath.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw SqliteError(reason);
  }
  db_ = db;
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyTimeoutMs);
}

void SqliteDb::Close() {
  if (!db_) return;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void SqliteDb::Exec(const char* sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  if (rc == SQLITE_OK) return;
  std::string reason = error ? error : sqlite3_errstr(rc);
  sqlite3_free(error);
  throw SqliteError(reason, rc);
}

void SqliteDb::UseWalAndFullSync(int busyTimeoutMs) {
  constexpr int kPauseMs = 10;
  for (int waited = 0;; waited += kPauseMs) {
    try {
      SqliteStatement wal(*this, "PRAGMA journal_mode=WAL");
      if (wal.Step() && wal.Text(0) != "wal") throw SqliteError("the write-ahead log cannot be used here");
      break;
    } catch (const SqliteError& e) {
      if (!e.Busy() || waited >= busyTimeoutMs) throw;
      sqlite3_sleep(kPauseMs);
    }
  }
  Exec("PRAGMA synchronous=FULL");
  // The log file stays between runs, and a run's end leaves its pages for
  // a later commit to check in (at 1,000 pages): no run makes, checks in
  // and syncs it anew. Every commit is on the disk all the same.
  int persist = 1;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

int64_t SqliteDb::Changes() const { return sqlite3_changes64(db_); }

std::string SqliteDb::LastError() const { return db_ ? sqlite3_errmsg(db_) : "not open"; }

SqliteStatement::SqliteStatement(SqliteDb& db, std::string_view sql) : db_(db) {
  const int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) Fail(db.handle(), rc);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  const int rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) Fail(db_.handle(), rc);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t number) {
  const int rc = sqlite3_bind_int64(stmt_, index, number);
  if (rc != SQLITE_OK) Fail(db_.handle(), rc);
  return *this;
}

bool SqliteStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string reason = sqlite3_errmsg(db_.handle());
  const int code = sqlite3_extended_errcode(db_.handle());
  sqlite3_reset(stmt_);
  throw SqliteError(reason, code);
}

void SqliteStatement::Run() {
  while (Step()) {
  }
  Reset();
}

void SqliteStatement::Reset() { sqlite3_reset(stmt_); }

int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string SqliteStatement::Text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool SqliteStatement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

SqliteTransaction::SqliteTransaction(SqliteDb& db, bool immediate) : db_(db) {
  db_.Exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction() {
  if (!open_) return;
  try {
    db_.Exec("ROLLBACK");
  } catch (const SqliteError&) {
    // A failed statement may have rolled it back already.
  }
}

void SqliteTransaction::Commit() {
  db_.Exec("COMMIT");
  open_ = false;
}

}  // namespace platform
