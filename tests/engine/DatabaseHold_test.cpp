// The hold of the old acis.db through an update (TDatabaseHold) and the sequence that puts a
// new one in its place (TDatabaseSwap): how long the hold waits for other programs, why it says
// it cannot hold the file, putting the file back in WAL mode, and what the carry's failures
// say. Other programs are connections of this process and locks of the test's own; the hold
// tells of each wait through SQLite's sleep (SignalDatabaseWaits), where the test lets them go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/DatabaseHold.h"
#include "engine/DbCheck.h"
#include "engine/FillTargets.h"
#include "engine/SQLite.h"
#include "platform/cp932.h"
#include "support/smalldisk.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using qmtest::ExecSql;
using qmtest::TempDir;
using Clock = std::chrono::steady_clock;
using namespace cp932::literals;

namespace {

// The first column of the first row of a query.
std::string One(const fs::path &db, const std::string &sql) {
  sqlite3 *h = nullptr;
  sqlite3_open(db.c_str(), &h);
  sqlite3_stmt *st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    out = std::string("<error> ") + sqlite3_errmsg(h);
  else if (const int rc = sqlite3_step(st); rc == SQLITE_ROW && sqlite3_column_text(st, 0))
    out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
  else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
    out = std::string("<error> ") + sqlite3_errmsg(h);
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

// A database in WAL mode whose rows (blobs of 2000 bytes) are in its WAL file still, as a
// program that writes to it leaves them between checkpoints: leaving WAL mode writes them
// into the file, which grows by about that much.
void MakeWalDatabase(const fs::path &db, int rows) {
  sqlite3 *h = nullptr;
  sqlite3_open(db.c_str(), &h);
  const std::string sql =
      "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (a);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows) + ") INSERT INTO t SELECT randomblob(2000) FROM n;";
  EXPECT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(h);
}

// A connection of another program, open on a database (in WAL mode it keeps the file in that
// mode while it is open), optionally in a read transaction; it lets go when told or when it goes.
class Reader {
 public:
  Reader(const fs::path &db, bool reading) {
    sqlite3_open(db.c_str(), &h_);
    EXPECT_EQ(sqlite3_exec(h_, reading ? "BEGIN; SELECT count(*) FROM t;" : "SELECT count(*) FROM t;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(h_);
  }
  ~Reader() { LetGo(); }
  void LetGo() {
    sqlite3_close_v2(h_);  // an open read transaction ends with it
    h_ = nullptr;
  }
  bool Open() const { return h_ != nullptr; }

 private:
  sqlite3 *h_ = nullptr;
};

// Another program's lock on a database file, as SQLite takes it: a write lock on one of the
// bytes it locks, held by a lock of the open file itself, which the connections of this
// process meet as they would another process's. The descriptor stays open until the object
// goes: closing one lets go of every lock this process holds on the file.
class ByteLock {
 public:
  static constexpr off_t kPending = 0x40000000;   // a writer about to write: no new reader starts
  static constexpr off_t kReserved = 0x40000001;  // the one writer's
  ByteLock(const fs::path &db, off_t byte) : fd_(::open(db.c_str(), O_RDWR | O_CLOEXEC)), byte_(byte) {
    EXPECT_TRUE(Set(F_WRLCK));
  }
  ~ByteLock() { ::close(fd_); }
  void LetGo() { held_ = !Set(F_UNLCK); }
  bool Held() const { return held_; }

 private:
  bool Set(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte_;
    lock.l_len = 1;
    return fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  int fd_;
  off_t byte_;
  bool held_ = true;
};

// Calls on_wait at each moment the hold (or any connection) sleeps for a lock, with the time
// since the first one, until the object goes.
class Waits {
 public:
  explicit Waits(std::function<void(Clock::duration)> on_wait) {
    SignalDatabaseWaits([this, on_wait = std::move(on_wait)] {
      const auto now = Clock::now();
      if (!first_) first_ = now;
      on_wait(now - *first_);
    });
  }
  ~Waits() { SignalDatabaseWaits({}); }

 private:
  std::optional<Clock::time_point> first_;
};

struct Log : ILogTarget {
  std::vector<std::string> lines;
  void AddLine(const std::string &line) override { lines.push_back(cp932::ToUtf8(line)); }
};

const auto kWait = std::chrono::milliseconds(kDatabaseWaitMs);

}  // namespace

// The hold waits kDatabaseWaitMs in all, for each lock it meets: another program writing
// (which keeps new readers out) half that time, then another's transaction that keeps the
// write lock to its end, make it give up, saying the file is in use, after the whole wait and
// not before (the second lets go right then, so that a hold that waited anew for the lock
// takes it). The file stays as it was.
TEST(DatabaseHold, WaitsItsTimeInAllForEveryLockItMeets) {
  const TempDir dir;
  const fs::path db = dir / "acis.db";
  ASSERT_EQ(ExecSql(db, "CREATE TABLE t (a); INSERT INTO t VALUES (1);"), "");
  const std::string before = qmtest::ReadFile(db);
  ByteLock writing(db, ByteLock::kPending), transaction(db, ByteLock::kReserved);
  Log log;
  std::string why;
  bool taken;
  Clock::duration took;
  {
    const Waits waits([&](Clock::duration since) {
      if (since >= kWait / 2 && writing.Held()) writing.LetGo();
      if (since >= kWait && transaction.Held()) transaction.LetGo();
    });
    TDatabaseHold hold(&log);
    const auto start = Clock::now();
    taken = hold.Take(db.string(), why);
    took = Clock::now() - start;
    EXPECT_FALSE(writing.Held()) << "the hold did not wait for the first writer";
  }
  EXPECT_FALSE(taken);
  EXPECT_EQ(why, InUseText(db.string()));
  EXPECT_GE(took, kWait);
  EXPECT_EQ(qmtest::ReadFile(db), before);
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

// Putting the file back in WAL mode waits for another program's read the full time, however
// long the hold waited before: after a reader that kept the file in WAL mode three quarters of
// the hold's wait, another's read that goes on past the hold's time, and ends within the new
// wait, leaves the file in WAL mode. One that outlasts that wait leaves a rollback journal,
// which the log says. The data stay whole either way.
TEST(DatabaseHold, PuttingWalModeBackWaitsTheFullTimeAndSaysWhenItCannot) {
  for (const bool lets_go : {true, false}) {
    SCOPED_TRACE(lets_go ? "a read past the hold's time" : "a read past the whole wait");
    const TempDir dir;
    const fs::path db = dir / "acis.db";
    MakeWalDatabase(db, 10);
    Log log;
    std::optional<Reader> in_wal(std::in_place, db, false), reading;
    {
      const Waits waits([&](Clock::duration since) {
        if (lets_go && since >= kWait * 3 / 4 && in_wal->Open()) in_wal->LetGo();
        if (lets_go && since >= kWait && reading && reading->Open()) reading->LetGo();
      });
      TDatabaseHold hold(&log);
      std::string why;
      if (!lets_go) in_wal->LetGo();
      ASSERT_TRUE(hold.Take(db.string(), why)) << why;
      reading.emplace(db, true);
      ASSERT_TRUE(reading->Open());
      hold.Release();
    }
    reading->LetGo();
    EXPECT_EQ(One(db, "PRAGMA journal_mode"), lets_go ? "wal" : "delete");
    EXPECT_EQ(One(db, "SELECT count(*) FROM t"), "10");
    if (lets_go) {
      EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    } else {
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0], db.string() +
                                  " を WAL モードに戻せません (database is locked)。ジャーナルモードはロールバック "
                                  "(DELETE) のままです");
    }
  }
}

namespace {

// What Ready says of an old acis.db that cannot be held, and the old file afterwards: whole,
// in the mode it had.
struct Refusal {
  std::string why;
  std::string rows, mode;
};

Refusal ReadyOn(const fs::path &old, const std::function<void()> &around_hold = {},
                const std::function<void()> &after = {}) {
  const TempDir dir;
  const fs::path fresh = dir / "fresh.db";
  EXPECT_EQ(ExecSql(fresh, "CREATE TABLE info (Item, Value);"), "");
  bool checked = false;
  Refusal r;
  {
    TDatabaseSwap swap(fresh.string(), old.string());
    if (around_hold) around_hold();
    r.why = cp932::ToUtf8(swap.Ready(true, [&] {
      checked = true;
      return std::string();
    }));
    if (after) after();
  }
  EXPECT_FALSE(checked) << "a file not held was checked";
  r.rows = One(old, "SELECT count(*) FROM t");
  r.mode = One(old, "PRAGMA journal_mode");
  return r;
}

}  // namespace

// A file that cannot be held for another cause than another program is said with that cause,
// never as in use: one that is no database, and an I/O error where leaving WAL mode writes the
// WAL into the file (here a limit on the size of the files this process writes).
TEST(DatabaseHold, SaysWhyAFileCannotBeHeldBesidesBeingInUse) {
  {
    SCOPED_TRACE("no database");
    const TempDir dir;
    const fs::path old = dir / "acis.db";
    qmtest::WriteFile(old, std::string(8192, 'x'));
    const Refusal r = ReadyOn(old);
    EXPECT_EQ(r.why, old.string() + " に書き込めません (file is not a database)");
    EXPECT_EQ(qmtest::ReadFile(old), std::string(8192, 'x'));
  }
  {
    SCOPED_TRACE("an I/O error leaving WAL mode");
    const TempDir dir;
    const fs::path old = dir / "acis.db";
    MakeWalDatabase(old, 64);
    ASSERT_LT(fs::file_size(old), 64u * 1024);
    struct rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    void (*signalled)(int) = SIG_DFL;
    const Refusal r = ReadyOn(
        old,
        [&] {
          // Past 64 KB a write fails, as it does on a full disk, but with an error of its own.
          signalled = std::signal(SIGXFSZ, SIG_IGN);
          struct rlimit limit = before;
          limit.rlim_cur = 64 * 1024;
          ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        },
        [&] {
          setrlimit(RLIMIT_FSIZE, &before);
          std::signal(SIGXFSZ, signalled);
        });
    EXPECT_EQ(r.why, old.string() + " に書き込めません (disk I/O error)");
    EXPECT_EQ(r.rows, "64");
    EXPECT_EQ(r.mode, "wal");
  }
}

// On a small disk: a full disk where leaving WAL mode writes the WAL into the old file, and a
// read-only one, are said as such; a full disk where the carry writes the user's table into
// the new file is said as the disk's, and no check of the new file is asked for (nor after a
// carry that failed on the user's own view: only the carry can say which). The check is asked
// where the new file may lack what the carry failed on, and where the carry passed.
TEST(DatabaseSwap, SaysAFullDiskAsSuchAndAsksTheCheckOnlyWhereItKnowsBetter) {
  const std::string no_space = "の空き容量が足りません", kept = "データベースは置き換えていません";
  const TempDir dir;
  // The carry's failures, without a small disk.
  {
    const fs::path old = dir / "acis.db", fresh = dir / "fresh.db";
    struct Case {
      const char *what;
      std::string old_sql, fresh_sql;
      bool checked;
      std::string said;
    } cases[] = {
        {"the user's view no longer reads", "CREATE VIEW my_memos AS SELECT memo FROM m_tekiyo;",
         "CREATE TABLE m_tekiyo (bango);", false, "ビュー my_memos は利用者が作成したもので、新しい acis.db "},
        {"the user's index names a column the data lack", "CREATE INDEX my_index ON m_tekiyo (memo);",
         "CREATE TABLE m_tekiyo (bango);", true, "the check's answer"},
        {"the new file is no database", "CREATE INDEX my_index ON m_tekiyo (memo);", "", true, "the check's answer"},
        {"all carried", "CREATE TABLE notes (a); INSERT INTO notes VALUES (1);", "CREATE TABLE m_tekiyo (bango);", true,
         "the check's answer"},
    };
    qmtest::EachCase(cases, [&](const Case &c) {
      SCOPED_TRACE(c.what);
      fs::remove(old);
      fs::remove(fresh);
      ASSERT_EQ(ExecSql(old, "CREATE TABLE m_tekiyo (bango, memo);" + c.old_sql), "");
      if (c.fresh_sql.empty())
        qmtest::WriteFile(fresh, std::string(4096, 'x'));
      else
        ASSERT_EQ(ExecSql(fresh, c.fresh_sql), "");
      bool checked = false;
      TDatabaseSwap swap(fresh.string(), old.string());
      const std::string said = cp932::ToUtf8(swap.Ready(true, [&] {
        checked = true;
        return cp932::FromUtf8("the check's answer");
      }));
      EXPECT_EQ(checked, c.checked);
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    });
  }

  const fs::path small = dir / "small";
  qmtest::SmallDisk disk(small, 512);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here (tmpfs needs the superuser)";
  // Takes all the space of the small disk but about what a file of kb needs.
  auto leave = [&](long long kb) {
    const fs::path filler = small / "filler";
    const std::string block(4096, 'f');
    {
      std::FILE *f = std::fopen(filler.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
      }
      std::fclose(f);
    }
    fs::resize_file(filler, fs::file_size(filler) - static_cast<std::uintmax_t>(kb) * 1024);
  };
  {
    SCOPED_TRACE("the disk full leaving WAL mode");
    const fs::path old = small / "acis.db";
    MakeWalDatabase(old, 80);
    leave(32);
    const Refusal r = ReadyOn(old);
    EXPECT_EQ(r.why.rfind(small.string() + " " + no_space, 0), 0u) << r.why;
    EXPECT_NE(r.why.find(kept), std::string::npos) << r.why;
    EXPECT_EQ(r.rows, "80");
    EXPECT_EQ(r.mode, "wal");
    fs::remove_all(old);
    for (const char *end : {"-wal", "-shm", "-journal"}) fs::remove(small / ("acis.db" + std::string(end)));
    fs::remove(small / "filler");
  }
  {
    SCOPED_TRACE("the disk full in the carry");
    const fs::path old = dir / "acis.db", fresh = small / "fresh.db";
    fs::remove(old);
    ASSERT_EQ(ExecSql(old, "CREATE TABLE notes (a);"
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                        "INSERT INTO notes SELECT randomblob(2000) FROM n;"),
              "");
    ASSERT_EQ(ExecSql(fresh, "CREATE TABLE m_tekiyo (bango);"), "");
    bool checked = false;
    TDatabaseSwap swap(fresh.string(), old.string());
    const std::string said = cp932::ToUtf8(swap.Ready(true, [&] {
      checked = true;
      return cp932::FromUtf8("the check's answer");
    }));
    EXPECT_FALSE(checked);
    EXPECT_EQ(said.rfind(small.string() + " " + no_space, 0), 0u) << said;
    EXPECT_NE(said.find(kept), std::string::npos) << said;
    EXPECT_EQ(One(old, "SELECT count(*) FROM notes"), "400");
    fs::remove(fresh);
  }
  {
    SCOPED_TRACE("a read-only disk");
    const fs::path old = small / "acis.db";
    MakeWalDatabase(old, 4);
    if (!disk.ReadOnly()) GTEST_SKIP() << "cannot mount the small file system again read only";
    const Refusal r = ReadyOn(old);
    // SQLite cannot write the WAL into the file, which it says as an I/O error.
    EXPECT_EQ(r.why, old.string() + " に書き込めません (disk I/O error)");
    EXPECT_EQ(r.rows, "4");
  }
}
