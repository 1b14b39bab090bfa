#include "engine/DatabaseHold.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "engine/DbCheck.h"
#include "engine/FillTargets.h"
#include "engine/SQLite.h"
#include "engine/UserObjects.h"
#include "platform/FileReplace.h"
#include "platform/cp932.h"
#include "platform/fspath.h"

using namespace cp932::literals;
namespace fs = std::filesystem;

namespace {

// Runs one statement on db with a text bound to ?1 when given; the first column of its first
// row (SQLite's text), empty when it has none. rc: SQLITE_OK, or SQLite's result where it failed.
std::string Statement(sqlite3 *db, const char *sql, const std::string *value, int &rc) {
  sqlite3_stmt *st = nullptr;
  std::string first;
  rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    if (value) sqlite3_bind_text(st, 1, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      if (first.empty() && sqlite3_column_text(st, 0))
        first = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(st);
  return first;
}

std::string Statement(sqlite3 *db, const char *sql) {
  int rc;
  return Statement(db, sql, nullptr, rc);
}

bool Busy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

using Clock = std::chrono::steady_clock;

// Waits a moment for another program while time is left before until; false once none is, and
// then nothing more is tried. SQLite's own busy timeout counts the moments it slept, not the
// time that passed, and so waits longer than it was given on a busy machine. The moment is
// SQLite's sleep, which a test can learn of (SignalDatabaseWaits).
bool WaitTill(Clock::time_point until) {
  if (Clock::now() >= until) return false;
  sqlite3_sleep(5);
  return Clock::now() < until;
}

// The busy handler of the hold's connection: every lock it meets is waited for until the one
// time the hold has.
int BusyTill(void *until, int) { return WaitTill(*static_cast<const Clock::time_point *>(until)) ? 1 : 0; }

// A full disk where the old file or the new one is written: nothing the user made is at fault.
std::string FullDiskText(const std::string &path) {
  return NoSpaceText(path) +
         "。データベースは置き換えていません。データベースのフォルダの空き容量を確かめてから再実行してください"_sj;
}

// Clears the pages of a database file that no name leads to any more (another file has taken
// its place, and no other link holds it): a connection still open on it then finds no database
// there, in its own file or through the WAL file of the one now at its path, and fails.
void ClearUnlinked(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_nlink != 0 || st.st_size <= 0) return;
  // The size stays: SQLite takes an empty file for a new database, and deletes the WAL file
  // at its path.
  if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, st.st_size) == 0) return;
  static const char zeros[1 << 16] = {};
  for (off_t at = 0; at < st.st_size;) {
    const ssize_t n = ::pwrite(fd, zeros, static_cast<std::size_t>(std::min<off_t>(sizeof zeros, st.st_size - at)), at);
    if (n <= 0) return;
    at += n;
  }
}

}  // namespace

// ---------------------------------------------------------------- the old file held

bool TDatabaseHold::Take(const std::string &path, std::string &why) {
  Release();
  why.clear();
  path_ = path;
  const std::string file = cp932::ToUtf8(path);
  // Why the file cannot be held, from SQLite's result rc: another program's transaction or WAL
  // connection that did not end within the wait, or the cause SQLite names (a full disk, read
  // only, an I/O error, no database).
  auto refused = [&](int rc) {
    const std::string words = db_ ? sqlite3_errmsg(db_) : "out of memory";
    why = Busy(rc)                      ? InUseText(path)
          : (rc & 0xFF) == SQLITE_FULL ? FullDiskText(path)
                                        : path + " に書き込めません ("_sj + cp932::FromUtf8(words) + ")";
    Release();
    return false;
  };
  until_ = Clock::now() + std::chrono::milliseconds(kDatabaseWaitMs);
  if (const int rc = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr); rc != SQLITE_OK)
    return refused(rc);
  // Leaving WAL mode and taking the lock wait kDatabaseWaitMs in all.
  sqlite3_busy_handler(db_, BusyTill, &until_);
  for (;;) {
    int rc;
    const std::string mode = Statement(db_, "PRAGMA main.journal_mode", nullptr, rc);
    if (rc == SQLITE_OK && mode == "wal") {
      wal_ = true;
      // SQLite leaves WAL mode only while no other connection has the file open in it, and
      // says busy at once (no busy handler waits for it): the wait is here.
      Statement(db_, "PRAGMA main.journal_mode = DELETE", nullptr, rc);
    }
    if (rc == SQLITE_OK) {
      rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      // Another program may have put the file back in WAL mode in between.
      if (rc == SQLITE_OK && Statement(db_, "PRAGMA main.journal_mode") == "wal") {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        rc = SQLITE_BUSY;
      }
      if (rc == SQLITE_OK) break;
    }
    if (!Busy(rc) || !WaitTill(until_)) return refused(rc);
  }
  if (wal_) fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  return true;
}

void TDatabaseHold::Release(bool replaced) {
  if (db_) {
    // Still under the lock, so that no write of another program is under way on it.
    if (replaced && wal_ && fd_ >= 0) ClearUnlinked(fd_);
    // Nothing was written: the lock goes with the transaction.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // The file stays the user's, in the mode it had: another program's reads and writes are
    // waited for as the hold waits for them, the full time again whatever the hold took.
    if (!replaced && wal_) {
      until_ = Clock::now() + std::chrono::milliseconds(kDatabaseWaitMs);
      int rc;
      std::string mode;
      while ((mode = Statement(db_, "PRAGMA main.journal_mode = WAL", nullptr, rc)) != "wal" && Busy(rc) &&
             WaitTill(until_)) {
      }
      if (mode != "wal" && log_) {
        const std::string words = rc == SQLITE_OK ? "journal_mode " + mode : std::string(sqlite3_errmsg(db_));
        log_->AddLine(path_ + " を WAL モードに戻せません ("_sj + cp932::FromUtf8(words) +
                      ")。ジャーナルモードはロールバック (DELETE) のままです"_sj);
      }
    }
    sqlite3_close(db_);
    db_ = nullptr;
  }
  // Closed after the connection: closing a descriptor of the file lets go of every lock this
  // process holds on it.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  wal_ = false;
}

// ---------------------------------------------------------------- the replacement

std::function<void(const std::string &target)> BeforeDatabaseReplaced;

bool ReplaceDatabaseFile(const std::string &fresh, const std::string &target, std::string &why) {
  if (BeforeDatabaseReplaced) BeforeDatabaseReplaced(target);
  std::error_code ec;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Another program may hold the file for a moment.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ReplaceFile(FsPath(fresh), FsPath(target), &ec)) return true;
  }
  why = target + " を置けません: "_sj + cp932::FromUtf8(ec.message());
  return false;
}

std::string TDatabaseSwap::Ready(bool tables, const std::function<std::string()> &check) {
  ready_ = false;
  carried_.clear();
  hold_.Release();
  std::error_code ec;
  if (!fs::exists(FsPath(target_), ec)) {
    std::string defect = check();
    ready_ = defect.empty();
    return defect;
  }
  // What the old file holds is read under its write lock, so that nothing written to it after
  // this is lost with it.
  std::string failure;
  if (!hold_.Take(target_, failure)) return failure;
  TCarryFault fault;
  try {
    TSQLiteDb db(fresh_);
    // The user's views may read the reference tables of the other databases, as the program
    // attaches them.
    for (const char *other : {"spec", "jpp"}) {
      const std::string path = FromFsPath(FsPath(target_).parent_path() / (std::string(other) + ".db"));
      if (!fs::is_regular_file(FsPath(path), ec)) continue;
      const std::string utf8 = cp932::ToUtf8(path);
      int rc;
      Statement(db.Handle(), (std::string("ATTACH ?1 AS ") + other).c_str(), &utf8, rc);
    }
    failure = CarryUsersOwn(db, target_, tables, carried_, &fault);
  } catch (const ESQLiteException &e) {
    failure = "acis.db: " + SqliteCause(e);
    fault.code = e.ErrorCode & 0xFF;
  }
  const int code = fault.code;
  if (code == SQLITE_FULL) {
    failure = FullDiskText(fresh_);
  } else if (failure.empty() || fault.data || code == SQLITE_NOTADB || code == SQLITE_CORRUPT ||
             code == SQLITE_CANTOPEN || code == SQLITE_IOERR) {
    // The check says why a new file that is not whole, or lacks a table of the data, fails (a
    // carry into it fails too, with less to say); after a carry that failed on the user's own
    // table or view it would only miss what did not come.
    if (std::string defect = check(); !defect.empty()) failure = std::move(defect);
  }
  ready_ = failure.empty();
  if (!ready_) hold_.Release();
  return failure;
}

bool TDatabaseSwap::Replace(std::string &why) {
  if (!ready_) {
    why = fresh_ + " は確かめられていません"_sj;
    return false;
  }
  ready_ = false;
  if (hold_.Wal()) {
    // The user's journal mode stays with the file. No connection is left open on it, so none
    // leaves a WAL file beside it.
    sqlite3 *db = nullptr;
    std::string mode;
    if (sqlite3_open_v2(cp932::ToUtf8(fresh_).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
      mode = Statement(db, "PRAGMA main.journal_mode = WAL");
    const std::string error = db ? cp932::FromUtf8(sqlite3_errmsg(db)) : std::string("out of memory");
    sqlite3_close(db);
    if (mode != "wal") {
      why = fresh_ + " を WAL モードにできません ("_sj + error + ")";
      hold_.Release();
      return false;
    }
  }
  const bool placed = ReplaceDatabaseFile(fresh_, target_, why);
  hold_.Release(placed);
  return placed;
}
