// How a finished acis.db takes the place of the one in use, a built one and a ready-made one
// alike (TDatabaseSwap): the old file is held (TDatabaseHold), what the user made in it is
// carried into the new one (CarryUsersOwn), the new one is checked against what the old one
// holds, and it replaces it in one rename (ReplaceDatabaseFile) with the old one's journal
// mode. Another program's write to the old file in between waits, and then fails or goes into
// the new file: none is lost with the old file, in WAL mode as with a rollback journal.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;
class ILogTarget;

// The write lock of a database file, held from the carry of what is to replace it until it is
// replaced: another program's write meanwhile waits, and then fails, since SQLite writes no
// more through a rollback journal to a file that is no longer at its path; a write that starts
// after the replacement goes to the new file. Nothing is lost between the two.
//
// SQLite makes that check with a rollback journal only: a file in WAL mode is taken out of it
// first (and put back when it stays), which SQLite allows only while no other connection has
// the file open in WAL mode. One that has is waited for, and then the file is taken as held by
// another program. Putting it back waits for other programs' reads and writes as long; one
// that outlasts that leaves the file with a rollback journal, which the log says. Once the
// file is replaced, another program's connection opened on the old file would take the new
// file's WAL (beside it, by the same name) for its own, and write the old file's pages into
// the new one: a file that was in WAL mode has its pages cleared once replaced, so that such a
// connection fails instead.
class TDatabaseHold {
 public:
  // log (may be null) learns of a file left out of WAL mode.
  explicit TDatabaseHold(ILogTarget *log = nullptr) : log_(log) {}
  ~TDatabaseHold() { Release(); }
  TDatabaseHold(const TDatabaseHold &) = delete;
  TDatabaseHold &operator=(const TDatabaseHold &) = delete;
  // Takes the lock of the file at path, waiting kDatabaseWaitMs in all for another program's
  // transactions and WAL connections. False with why (program text) when one did not end in
  // that time (InUseText), or SQLite refused the file for another cause, which why names: a
  // full disk (NoSpaceText) where leaving WAL mode writes the WAL into the file, a file that
  // is read only, unreadable or no database.
  bool Take(const std::string &path, std::string &why);
  // Whether the file was in WAL mode when it was taken.
  bool Wal() const { return wal_; }
  // Gives the lock back. replaced: the file is no longer at its path (another has taken its
  // place); otherwise a file that was in WAL mode is put back in it.
  void Release(bool replaced = false);

 private:
  ILogTarget *log_;
  std::string path_;
  sqlite3 *db_ = nullptr;
  // When the waits of the connection end: the one time the hold has, or putting it back.
  std::chrono::steady_clock::time_point until_;
  bool wal_ = false;
  int fd_ = -1;  // the file itself, to clear once replaced (WAL mode only)
};

// Called just before a checked database replaces the one in place (the target's path as
// given), with the old one's lock held; none by default. Tests hold the placement there.
extern std::function<void(const std::string &target)> BeforeDatabaseReplaced;

// Puts the finished database file fresh in the place of target (a link there is written
// through, the mode of the file there kept: ReplaceFile), trying once more after a moment
// when the first rename is refused. False with the reason (program text) in why.
bool ReplaceDatabaseFile(const std::string &fresh, const std::string &target, std::string &why);

// The sequence by which the finished acis.db at fresh takes the place of the one at target,
// for a build and for the ready-made file: Ready holds the old file, carries the user's own
// objects from it into fresh and checks fresh; Replace puts fresh in place and lets the old
// file go. Between the two nothing may write to fresh (a ready-made spec.db may be placed).
// Without an old file nothing is held or carried, and fresh is only checked.
class TDatabaseSwap {
 public:
  // log (may be null) learns of an old file left out of WAL mode (TDatabaseHold).
  TDatabaseSwap(std::string fresh, std::string target, ILogTarget *log = nullptr)
      : fresh_(std::move(fresh)), target_(std::move(target)), hold_(log) {}

  // Holds the old file (TDatabaseHold), carries the user's own objects into fresh through a
  // connection of its own with spec.db and jpp.db attached as the program attaches them (tables:
  // the tables and views too, as CarryUsersOwn), then asks check why fresh cannot take the old
  // one's place (it reads the old file as it is, still held). Returns why not (program text):
  // why the old file cannot be held (TDatabaseHold::Take); the carry's failure (a full disk
  // said as such), or the check's answer when the carry passed or failed on fresh itself (a
  // file that is no database fails both: the check says why); empty when fresh is ready.
  std::string Ready(bool tables, const std::function<std::string()> &check);
  // The user's objects carried (log lines).
  const std::vector<std::string> &Carried() const { return carried_; }
  // Gives fresh the old file's WAL mode, if it had it, and puts it in target's place
  // (ReplaceDatabaseFile), then lets the old file go. False with the reason in why.
  bool Replace(std::string &why);

 private:
  std::string fresh_, target_;
  TDatabaseHold hold_;
  bool ready_ = false;
  std::vector<std::string> carried_;
};
