// What a whole acis.db and a whole spec.db hold, and the check of a file against it. The
// ready-made databases are checked before they take the old ones' places; the start-up
// check asks the database in place for the same tables of acis.db.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/AcisSvr.h"
#include "engine/DatabaseHold.h"
#include "engine/acdb.h"

// How long a step that writes a database waits for another program's transaction there (a
// writer's, or a reader's that keeps a commit from writing) before it gives up as kept from
// the database.
constexpr int kDatabaseWaitMs = 10000;

// The tables the program reads from acis.db by that file's own name, and those it reads
// from spec.db as "spec.<table>". Every data set fills each of them. acis.db also holds
// "info", whose Version tells the schema the file was built for.
const std::vector<const char *> &AcisDbTables();
const std::vector<const char *> &SpecDbTables();

// The rows of the reference tables in the database file at path (ReferenceRowCounts); none
// when there is no file or it cannot be read, since it then holds nothing to keep.
TRowCounts PreviousRowCounts(const std::string &path);

// The rows of every table of the database file at path, but SQLite's own and the kept
// application table with its key, which the program makes again at the next open of a
// database without them; none when there is no file or it cannot be read.
TRowCounts TableRowCounts(const std::string &path);

// The views of the database file at path, by name; none when there is no file or it cannot
// be read.
std::vector<std::string> ViewNames(const std::string &path);

// Why the file at path cannot stand as the database of that name ("acis.db", "spec.db";
// any other name has only to open and pass SQLite's integrity check): one sentence of
// program text that names the database and the cause; empty when the file is whole. The
// file is opened read-only and left as it was. kept: the tables of the file it is to take
// the place of, with their rows: each one that held rows there must hold rows here too,
// besides the tables every database of that name holds. views: the views of that file,
// each of which must be here too and read without failing (the searches read them).
std::string DatabaseDefect(const std::string &path, const std::string &name, const TRowCounts &kept = {},
                           const std::vector<std::string> &views = {});

// Whether a build or a reference script makes the table or view of that name in acis.db;
// any other one there is the user's own, made through the SQL pane.
bool MadeForAcisDb(const std::string &name);

// The first of the databases of the folder (acis.db, spec.db, jpp.db, where there) that
// another program holds: one writing to it for longer than kDatabaseWaitMs (a shorter write
// is waited for), or one that keeps it locked altogether. Every
// open of acis.db attaches the other two and refreshes their tables, and an update replaces
// acis.db and spec.db, so none of that may start while one of them is held. Empty when none
// is held. Waiting, when given, is called on this thread every few milliseconds while the
// check waits for another program's transaction: a window lets its events run there.
std::string HeldDatabase(const std::string &db_folder, const std::function<void()> &waiting = {});
// What the user reads about a database at path that another program holds.
std::string InUseText(const std::string &path);
// What the user reads when a write to the database file at path found its disk full: the
// folder and the space left there.
std::string NoSpaceText(const std::string &path);
// Whether SQLite gave up a write of e for want of space.
bool OutOfSpace(const ESQLiteException &e);

// The archive of one ready-made database ("acis.db" from acis.zip, "spec.db" from
// spec.zip) unpacked into a folder of its own beside acis.db (a TUnpackFolder). Only that
// database, checked, ever leaves it: whatever else the archive holds goes with the folder.
// Nothing in the database folder changes until Place.
class TDatabaseStaging {
 public:
  // log (may be null) learns of an old acis.db left out of WAL mode (TDatabaseSwap).
  TDatabaseStaging(const std::string &db_folder, const std::string &name, ILogTarget *log = nullptr);

  // Unpacks the archive into the folder (ExtractArchive, with its output).
  bool Extract(const std::string &archive, std::string &output) { return folder_.Extract(archive, output); }
  // Why the database unpacked here cannot take the place of the one in the database folder,
  // with what the user can do about it; empty when it can. Missing from the archive, or
  // DatabaseDefect against every table and view the one it replaces holds (nothing brings
  // back a table of a ready-made database): the offer is to be fetched again. A table or
  // view of the user's own in acis.db that the new one lacks (UsersOwnLeftBehind) would go
  // with the old file: it is named as the user's, to be moved or dropped first. acis.db takes
  // the old one's place as a built one does (TDatabaseSwap): the old file held from here
  // until Place (or the end of the staging), the user's own indexes and triggers carried into
  // the new one, then the check. One held by another program past the wait is the defect.
  std::string Defect();
  // A log line for each other entry of the archive, which stays unplaced.
  std::vector<std::string> Unplaced(const std::string &archive) const;
  // Moves the database into the database folder in one rename (ReplaceDatabaseFile), and
  // gives the old file's lock back. False with the reason (program text) in why.
  bool Place(std::string &why);
  // A log line for each of the user's objects that Defect carried into the new acis.db.
  const std::vector<std::string> &Carried() const { return swap_.Carried(); }

 private:
  std::string db_folder_, name_;
  TUnpackFolder folder_;
  TDatabaseSwap swap_;
};
