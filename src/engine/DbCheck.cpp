#include "engine/DbCheck.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <set>
#include <system_error>
#include <thread>

#include "engine/AcisSvr.h"
#include "engine/OutputFile.h"
#include "engine/SQLite.h"
#include "platform/FileReplace.h"
#include "platform/cp932.h"
#include "platform/fspath.h"

using namespace cp932::literals;
namespace fs = std::filesystem;

const std::vector<const char *> &AcisDbTables() {
  static const std::vector<const char *> tables{"m_sakumotsu", "m_byochu", "seibun", "m_kihon", "m_tekiyo"};
  return tables;
}

const std::vector<const char *> &SpecDbTables() {
  static const std::vector<const char *> tables{"bunrui", "koka", "cvo", "cvo2", "beppyo1n", "tekiyosakumotsu"};
  return tables;
}

namespace {

// A read-only connection that runs one statement at a time; a failure leaves its text in
// Error (program text).
class TReader {
 public:
  explicit TReader(const std::string &path) {
    if (sqlite3_open_v2(cp932::ToUtf8(path).c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Fail();
  }
  ~TReader() { sqlite3_close(db_); }
  TReader(const TReader &) = delete;
  TReader &operator=(const TReader &) = delete;

  // The first column of each row in turn, until row gives false; false when the
  // statement failed. The statement is program text, as the names it reads back are.
  bool Rows(const std::string &sql, const std::function<bool(const std::string &)> &row) {
    if (!Error.empty()) return false;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db_, cp932::ToUtf8(sql).c_str(), -1, &st, nullptr) != SQLITE_OK) {
      Fail();
      return false;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char *text = sqlite3_column_text(st, 0);
      if (!row(text ? cp932::FromUtf8(reinterpret_cast<const char *>(text)) : std::string())) {
        rc = SQLITE_DONE;
        break;
      }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) Fail();
    return rc == SQLITE_DONE;
  }
  // Forgets the last failure, for a statement that may fail without ending the reading.
  void Clear() {
    Error.clear();
    Code = SQLITE_OK;
  }
  // The first value of the first row; none: the empty text.
  std::string One(const std::string &sql) {
    std::string value;
    Rows(sql, [&](const std::string &v) {
      value = v;
      return false;
    });
    return value;
  }

  std::string Error;
  int Code = SQLITE_OK;

 private:
  void Fail() {
    Error = db_ ? cp932::FromUtf8(sqlite3_errmsg(db_)) : std::string("out of memory");
    Code = db_ ? sqlite3_errcode(db_) : SQLITE_NOMEM;
  }
  sqlite3 *db_ = nullptr;
};

// Table names are ASCII, and SQLite matches them without case.
bool SameName(const std::string &a, const std::string &b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A name in lower case, as SQLite compares names (ASCII only).
std::string Lower(std::string name) {
  for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// A table name as SQL reads it whatever it holds (a double quote cannot be the second byte
// of a CP932 character, so the bytes are doubled as they stand).
std::string Identifier(const std::string &name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

bool IsInteger(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 9;
}

// The tables the search schema keeps in acis.db at an open: the application table and its
// key, made again wherever they are missing or out of date.
bool MadeAtOpen(const std::string &table) { return SameName(table, "t_tekiyo") || SameName(table, "t_tekiyoKey"); }

// Whether the database file at path may be used now: another connection holding it for
// writing (a transaction under way, past the wait) or locked altogether answers busy. The
// probe takes the write lock a script takes and gives it back at once, writing nothing.
bool HeldByAnother(const std::string &path) {
  sqlite3 *db = nullptr;
  bool held = false;
  if (sqlite3_open_v2(cp932::ToUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // Another program's write transaction is waited for as a script waits for it: one that
    // ends within the wait holds nothing.
    sqlite3_busy_timeout(db, kDatabaseWaitMs);
    const auto busy = [](int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; };
    const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    else
      // A file that cannot take the write lock for another cause (read only) is held when it
      // cannot even be read.
      held = busy(rc) || busy(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr));
  }
  sqlite3_close(db);
  return held;
}

}  // namespace

TRowCounts PreviousRowCounts(const std::string &path) {
  std::error_code ec;
  if (!fs::exists(FsPath(path), ec)) return {};
  try {
    TSQLiteDb old(path);
    return ReferenceRowCounts(old);
  } catch (const ESQLiteException &) {
    return {};
  }
}

TRowCounts TableRowCounts(const std::string &path) {
  std::error_code ec;
  if (!fs::exists(FsPath(path), ec)) return {};
  TReader db(path);
  std::vector<std::string> tables;
  db.Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
          [&](const std::string &table) {
            if (!MadeAtOpen(table)) tables.push_back(table);
            return true;
          });
  TRowCounts counts;
  for (const std::string &table : tables) {
    db.Clear();
    const std::string rows = db.One("SELECT count(*) FROM " + Identifier(table));
    if (db.Error.empty()) counts[table] = std::atoll(rows.c_str());
  }
  return counts;
}

std::vector<std::string> ViewNames(const std::string &path) {
  std::error_code ec;
  if (!fs::exists(FsPath(path), ec)) return {};
  TReader db(path);
  std::vector<std::string> views;
  db.Rows("SELECT name FROM sqlite_master WHERE type = 'view'", [&](const std::string &view) {
    views.push_back(view);
    return true;
  });
  return views;
}

std::string DatabaseDefect(const std::string &path, const std::string &name, const TRowCounts &kept,
                           const std::vector<std::string> &views) {
  TReader db(path);
  // The integrity check reads every page of the file and also compares each index with its
  // table: an index that disagrees passes the quick check, and a search through it then
  // returns another column's values. A file that is no database fails at its first page.
  std::vector<std::string> problems;
  db.Rows("PRAGMA integrity_check(3)", [&](const std::string &line) {
    problems.push_back(line);
    return true;
  });
  // A page that cannot be read at all stops the check with SQLite's word for it.
  if (db.Code == SQLITE_CORRUPT) return name + " は壊れています ("_sj + db.Error + ")";
  if (!db.Error.empty()) return name + " はデータベースとして開けません ("_sj + db.Error + ")";
  if (problems.size() != 1 || problems[0] != "ok") {
    std::string text;
    for (const std::string &p : problems) text += (text.empty() ? "" : " / ") + p;
    return name + " は壊れています (integrity_check: "_sj + text + ")";
  }
  // The tables every database of the name holds, then those the old one held with rows:
  // nothing restores a table that the new one lacks or holds empty.
  const std::vector<const char *> none;
  const std::vector<const char *> &tables = name == "acis.db" ? AcisDbTables() : name == "spec.db" ? SpecDbTables() : none;
  std::vector<std::pair<std::string, long long>> required;
  if (name == "acis.db") required.emplace_back("info", 0);
  for (const char *t : tables) required.emplace_back(t, 0);
  for (const auto &[table, rows] : kept) {
    // A structured binding is named in the capture: not every compiler captures one implicitly.
    const auto same = [&kept_table = table](const auto &r) { return SameName(r.first, kept_table); };
    if (rows > 0 && std::none_of(required.begin(), required.end(), same)) required.emplace_back(table, rows);
  }
  for (const auto &[table, rows_before] : required) {
    const std::string before = rows_before > 0 ? "(更新前は "_sj + std::to_string(rows_before) + " 行)"_sj : "";
    const std::string found =
        db.One("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = " + SqlQuoted(table) +
               " COLLATE NOCASE");
    if (found.empty()) return name + " にテーブル "_sj + table + " がありません"_sj + before;
    const std::string any = db.One("SELECT 1 FROM " + Identifier(found) + " LIMIT 1");
    if (!db.Error.empty()) return name + " のテーブル "_sj + table + " が読めません ("_sj + db.Error + ")";
    if (any.empty()) return name + " のテーブル "_sj + table + " にレコードがありません"_sj + before;
  }
  // A view the old file had is read by the searches (the crop view, the resistance classes)
  // or by the user; one that is missing, or that names what is not there, fails them.
  for (const std::string &view : views) {
    const std::string found = db.One("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = " +
                                     SqlQuoted(view) + " COLLATE NOCASE");
    if (found.empty()) return name + " にビュー "_sj + view + " がありません"_sj;
    db.One("SELECT 1 FROM " + Identifier(found) + " LIMIT 1");
    if (!db.Error.empty()) return name + " のビュー "_sj + view + " が読めません ("_sj + db.Error + ")";
  }
  if (name == "acis.db") {
    // The schema version decides at start-up whether the database must be built again.
    const std::string version = db.One("SELECT Value FROM info WHERE Item = 'Version'");
    if (!db.Error.empty() || !IsInteger(version))
      return name + " の info に読める Version がありません"_sj + (version.empty() ? "" : " ('" + version + "')");
  }
  return {};
}

bool MadeForAcisDb(const std::string &name) {
  // The build's tables and views, and the application table the search schema keeps.
  static const char *const kBuilt[] = {"info",  "m_tekiyo", "m_kihon",       "seibun",   "tekiyo",
                                       "vTekiyo", "vTsushoTekiyo", "t_tekiyo", "t_tekiyoKey"};
  if (name.size() >= 7 && SameName(name.substr(0, 7), "sqlite_")) return true;
  return std::any_of(std::begin(kBuilt), std::end(kBuilt), [&](const char *t) { return SameName(t, name); }) ||
         ReferenceScriptMakes("main", name);
}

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

std::string HeldDatabase(const std::string &db_folder) {
  for (const char *name : {"acis.db", "spec.db", "jpp.db"}) {
    const std::string path = JoinPath(db_folder, name);
    std::error_code ec;
    if (fs::is_regular_file(FsPath(path), ec) && HeldByAnother(path)) return path;
  }
  return {};
}

std::string InUseText(const std::string &path) {
  return "データベースは他のプログラムが使用中です。"_sj + "\r\n" + path + "\r\n" +
         "しばらくしてからもう一度お試しください。"_sj;
}

std::string NoSpaceText(const std::string &path) {
  const std::string folder = FromFsPath(FsPath(path).parent_path());
  struct statvfs st {};
  std::string left;
  if (::statvfs(FsPath(folder).c_str(), &st) == 0)
    left = "(空き "_sj + std::to_string(static_cast<unsigned long long>(st.f_bavail) * st.f_frsize / 1024) +
           " KB)";
  return folder + " の空き容量が足りません"_sj + left;
}

bool OutOfSpace(const ESQLiteException &e) { return e.ErrorCode == SQLITE_FULL; }

// ---------------------------------------------------------------- staging

TDatabaseStaging::TDatabaseStaging(const std::string &db_folder, const std::string &name)
    : db_folder_(db_folder),
      name_(name),
      // Beside the file the name stands for (a link is followed), which it is to replace in
      // one rename.
      folder_(FromFsPath(ReplacedFile(FsPath(JoinPath(db_folder, name))))) {}

namespace {

// The first of the user's own tables and views of the old acis.db that the new one at fresh
// lacks, as a sentence with what the user can do; empty when there is none.
std::string UsersOwnMissing(const std::string &fresh, const TRowCounts &tables, const std::vector<std::string> &views) {
  std::set<std::string> present;
  TReader db(fresh);
  db.Rows("SELECT lower(name) FROM sqlite_master WHERE type IN ('table','view')", [&](const std::string &n) {
    present.insert(n);
    return true;
  });
  auto missing = [&](const std::string &n) { return !present.count(Lower(n)); };
  std::string what;
  for (const auto &[table, rows] : tables)
    if (what.empty() && missing(table))
      what = "テーブル "_sj + table + (rows > 0 ? "(" + std::to_string(rows) + " 行)"_sj : "(空)"_sj);
  for (const std::string &view : views)
    if (what.empty() && missing(view)) what = "ビュー "_sj + view;
  if (what.empty()) return {};
  return "acis.db の"_sj + what + " は利用者が作成したもので、データ提供元の acis.db にはありません。"_sj +
         "置き換えると失われるため更新しませんでした。別のデータベースへ移すか削除してから再実行してください"_sj;
}

}  // namespace

std::string TDatabaseStaging::Defect() {
  const std::string fetch_again = "。取り直してから再実行してください"_sj;
  if (!folder_.Holds(name_)) return MissingEntryText(name_) + fetch_again;
  const std::string old = JoinPath(db_folder_, name_), fresh = FromFsPath(folder_.Path() / FsPath(name_));
  // What the old file holds is read under its write lock, so that nothing written to it
  // after this check is lost with it.
  std::error_code ec;
  if (name_ == "acis.db" && fs::exists(FsPath(old), ec) && !hold_.Take(old)) return InUseText(old);
  // The data service's tables and views, and (in acis.db) the user's own.
  TRowCounts tables = TableRowCounts(old), own_tables;
  std::vector<std::string> views = ViewNames(old), own_views;
  if (name_ == "acis.db") {
    for (auto t = tables.begin(); t != tables.end();)
      if (MadeForAcisDb(t->first)) {
        ++t;
      } else {
        own_tables.insert(*t);
        t = tables.erase(t);
      }
    const auto own = std::stable_partition(views.begin(), views.end(), MadeForAcisDb);
    own_views.assign(own, views.end());
    views.erase(own, views.end());
  }
  if (const std::string defect = DatabaseDefect(fresh, name_, tables, views); !defect.empty())
    return defect + fetch_again;
  if (std::string missing = UsersOwnMissing(fresh, own_tables, own_views); !missing.empty()) return missing;
  if (name_ != "acis.db" || !fs::exists(FsPath(old), ec)) return {};
  try {
    TSQLiteDb db(fresh);
    return CarryUsersOwn(db, old, false, carried_);
  } catch (const ESQLiteException &e) {
    return name_ + ": " + SqliteCause(e);
  }
}

std::vector<std::string> TDatabaseStaging::Unplaced(const std::string &archive) const {
  std::vector<std::string> lines;
  std::error_code ec;
  for (fs::directory_iterator it(folder_.Path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = FromFsPath(it->path().filename());
    if (entry != name_)
      lines.push_back(archive + ": " + entry + " は置きません(この書庫から置くのは "_sj + name_ + " だけです)"_sj);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool TDatabaseStaging::Place(std::string &why) {
  const bool placed = ReplaceDatabaseFile(FromFsPath(folder_.Path() / FsPath(name_)), JoinPath(db_folder_, name_), why);
  hold_.Release();
  return placed;
}

// ---------------------------------------------------------------- the old file held

bool TDatabaseHold::Take(const std::string &path) {
  Release();
  if (sqlite3_open_v2(cp932::ToUtf8(path).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db_, kDatabaseWaitMs);
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  }
  Release();
  return false;
}

void TDatabaseHold::Release() {
  if (!db_) return;
  // Nothing was written: the lock goes with the transaction.
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
  db_ = nullptr;
}

// ---------------------------------------------------------------- the user's own objects

namespace {

// The kinds of object in the words the log uses.
std::string KindWord(const std::string &type) {
  if (type == "table") return "テーブル"_sj;
  if (type == "view") return "ビュー"_sj;
  if (type == "index") return "インデックス"_sj;
  return "トリガー"_sj;
}

}  // namespace

std::string CarryUsersOwn(TSQLiteDb &db, const std::string &old_path, bool tables, std::vector<std::string> &carried) {
  const std::string old_schema = "carried_from";
  db.ExecSQL("ATTACH DATABASE " + SqlQuoted(old_path) + " AS " + old_schema + ";");
  struct TDetach {
    TSQLiteDb &db;
    ~TDetach() {
      try {
        db.ExecSQL("DETACH DATABASE carried_from;");
      } catch (const ESQLiteException &) {
        // The connection is about to be closed, and the old file is left as it was.
      }
    }
  } detach{db};
  struct TObject {
    std::string type, name, table, sql;
  };
  // In the order they were made, so that what one names is there before it.
  std::vector<TObject> objects;
  for (auto t = db.GetTable("SELECT type, name, tbl_name, sql FROM " + old_schema +
                            ".sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
       !t->Eof(); t->Next())
    objects.push_back({t->FieldAsString(0), t->FieldAsString(1), t->FieldAsString(2), t->FieldAsString(3)});
  // The type of the new file's object of that name; empty when it has none.
  auto in_new = [&db](const std::string &name) {
    auto t = db.GetTable("SELECT type FROM main.sqlite_master WHERE name = " + SqlQuoted(name) + " COLLATE NOCASE");
    return t->Eof() ? std::string() : t->FieldAsString(0);
  };
  const std::string where = "acis.db の"_sj, own = " は利用者が作成したもので、"_sj,
                    kept = "。データベースは置き換えていません。"_sj;
  auto names_in_new = [&db] {
    std::set<std::string> names;
    for (auto t = db.GetTable("SELECT name FROM main.sqlite_master"); !t->Eof(); t->Next())
      names.insert(Lower(t->FieldAsString(0)));
    return names;
  };
  // What a table brought with it (the tables a virtual table keeps its data in), which comes
  // with it and not on its own.
  std::set<std::string> came_along;
  std::vector<std::string> views;
  for (const TObject &o : objects) {
    if (o.name.size() >= 7 && SameName(o.name.substr(0, 7), "sqlite_")) continue;
    if (came_along.count(Lower(o.name))) continue;
    const bool table_or_view = o.type == "table" || o.type == "view";
    if (table_or_view && (MadeForAcisDb(o.name) || !tables)) continue;
    const std::string there = in_new(o.name);
    if (!table_or_view && there == o.type) continue;  // the data's, made again
    // One on a table of the user's own goes with that table, which only a build carries.
    if (!table_or_view && !tables && !MadeForAcisDb(o.table)) continue;
    const std::string what = KindWord(o.type) + " " + o.name;
    if (!there.empty())
      return where + what + own + "新しいデータに同じ名前の"_sj + KindWord(there) + "があるため移せません"_sj + kept +
             "名前を変えるか削除してから再実行してください"_sj;
    std::string rows;
    try {
      const std::set<std::string> names_before = o.type == "table" ? names_in_new() : std::set<std::string>();
      db.ExecSQL(o.sql);
      if (o.type == "table") {
        for (const std::string &n : names_in_new())
          if (!names_before.count(n) && n != Lower(o.name)) came_along.insert(n);
        // The columns that hold values (a generated one is computed again).
        std::string columns;
        for (auto c = db.GetTable("PRAGMA " + old_schema + ".table_info(" + Identifier(o.name) + ")"); !c->Eof(); c->Next())
          columns += (columns.empty() ? "" : ", ") + Identifier(c->FieldAsString(1));
        db.ExecSQL("INSERT INTO main." + Identifier(o.name) + " (" + columns + ") SELECT " + columns + " FROM " +
                   old_schema + "." + Identifier(o.name) + ";");
        rows = " (" + std::to_string(sqlite3_changes(db.Handle())) + " 行)"_sj;
      }
    } catch (const ESQLiteException &e) {
      return where + what + own + "新しい acis.db に作れません ("_sj + SqliteCause(e) + ")" + kept +
             "直すか削除してから再実行してください"_sj;
    }
    if (o.type == "view") views.push_back(o.name);
    carried.push_back("利用者が作成した"_sj + what + rows + " を新しい acis.db に移しました"_sj);
  }
  // A view reads what the new file holds, which may no longer be what it names.
  for (const std::string &view : views) {
    try {
      db.GetTable("SELECT 1 FROM main." + Identifier(view) + " LIMIT 1");
    } catch (const ESQLiteException &e) {
      return where + "ビュー "_sj + view + own + "新しい acis.db では読めません ("_sj + SqliteCause(e) + ")" + kept +
             "直すか削除してから再実行してください"_sj;
    }
  }
  return {};
}
