// What the user made in acis.db through the SQL pane or another SQLite tool: the tables with
// their rows, the views, indexes and triggers that no build or reference script makes. A new
// acis.db takes them over exactly as the old one holds them: definitions and names in the
// database's own text (UTF-8), each run by SQLite alone as the one statement it is, the rows
// with their rowids, the counters of AUTOINCREMENT, and a virtual table (full text, R*Tree)
// whole, with the tables it keeps its data in; but a full-text index of the rows of a table of
// the data or of a view (external content), which the new file holds anew, is made again from
// them there. Program text (CP932) serves the log lines and messages only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TSQLiteDb;

// A name as the database holds it (UTF-8), as program text for the log and the messages, never
// shown as another name: a character CP932 shows as it is stays; one it cannot hold or would
// turn into another (U+2212 into U+FF0D), and "<" itself, is written <U+XXXX>; a byte that is
// no UTF-8 is written <0xNN>. "notes_é" reads "notes_<U+00E9>".
std::string ShownName(std::string_view utf8);

// Carries the user's own objects of the acis.db at old_path (program text) into the main
// database of db, a new acis.db: with tables, each table with its rows, view, index and
// trigger that no build or reference script makes; without, the indexes and triggers alone
// (on the tables of the new file). An index or trigger whose name the new file holds as one of
// its own kind is the data's, made again. Each one carried gets a line (program text) in
// carried. Returns why one cannot be carried (its name is now the data's, it does not fit or
// read in the new file, an index cannot be made again from what it indexes there, its
// definition is more than one statement), naming it (ShownName),
// with what the user can do; empty when all were. On a failure the new file holds part of them
// and is not to be used.
struct TCarryFault {
  int code = 0;       // SQLite's primary result code (SQLITE_FULL, SQLITE_NOTADB ...); 0: the carry's own refusal
  bool data = false;  // it was an index or trigger on one of the data's tables, which the new file may lack
};
std::string CarryUsersOwn(TSQLiteDb &db, const std::string &old_path, bool tables, std::vector<std::string> &carried,
                          TCarryFault *fault = nullptr);

// The first of the user's own tables and views of the acis.db at old_path that the one at
// fresh lacks (the makers' ready-made acis.db takes none of them), as a sentence naming it
// (ShownName) with what the user can do; empty when there is none.
std::string UsersOwnLeftBehind(const std::string &old_path, const std::string &fresh);
