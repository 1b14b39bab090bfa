#include "engine/DbCheck.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <system_error>

#include "engine/AcisSvr.h"
#include "engine/OutputFile.h"
#include "engine/SQLite.h"
#include "engine/UserObjects.h"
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

bool IsInteger(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 9;
}

// The tables the search schema keeps in acis.db at an open: the application table and its
// key, made again wherever they are missing or out of date.
bool MadeAtOpen(const std::string &table) { return SameName(table, "t_tekiyo") || SameName(table, "t_tekiyoKey"); }

// Whether the database file at path may be used now: another connection holding it for
// writing (a transaction under way, past the wait) or locked altogether answers busy. The
// probe takes the write lock a script takes and gives it back at once, writing nothing.
bool HeldByAnother(const std::string &path, const std::function<void()> &waiting) {
  sqlite3 *db = nullptr;
  bool held = false;
  if (sqlite3_open_v2(cp932::ToUtf8(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    // Another program's write transaction is waited for as a script waits for it: one that
    // ends within the wait holds nothing.
    TLockWait wait(db, kDatabaseWaitMs, waiting);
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
    const std::string rows = db.One("SELECT count(*) FROM " + SqlIdentifier(table));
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
    const std::string any = db.One("SELECT 1 FROM " + SqlIdentifier(found) + " LIMIT 1");
    if (!db.Error.empty()) return name + " のテーブル "_sj + table + " が読めません ("_sj + db.Error + ")";
    if (any.empty()) return name + " のテーブル "_sj + table + " にレコードがありません"_sj + before;
  }
  // A view the old file had is read by the searches (the crop view, the resistance classes)
  // or by the user; one that is missing, or that names what is not there, fails them.
  for (const std::string &view : views) {
    const std::string found = db.One("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = " +
                                     SqlQuoted(view) + " COLLATE NOCASE");
    if (found.empty()) return name + " にビュー "_sj + view + " がありません"_sj;
    db.One("SELECT 1 FROM " + SqlIdentifier(found) + " LIMIT 1");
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

std::string HeldDatabase(const std::string &db_folder, const std::function<void()> &waiting) {
  for (const char *name : {"acis.db", "spec.db", "jpp.db"}) {
    const std::string path = JoinPath(db_folder, name);
    std::error_code ec;
    if (fs::is_regular_file(FsPath(path), ec) && HeldByAnother(path, waiting)) return path;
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

TDatabaseStaging::TDatabaseStaging(const std::string &db_folder, const std::string &name, ILogTarget *log)
    : db_folder_(db_folder),
      name_(name),
      // Beside the file the name stands for (a link is followed), which it is to replace in
      // one rename.
      folder_(FromFsPath(ReplacedFile(FsPath(JoinPath(db_folder, name))))),
      swap_(FromFsPath(folder_.Path() / FsPath(name)), JoinPath(db_folder, name), log) {}

std::string TDatabaseStaging::Defect() {
  const std::string fetch_again = "。取り直してから再実行してください"_sj;
  if (!folder_.Holds(name_)) return MissingEntryText(name_) + fetch_again;
  const std::string old = JoinPath(db_folder_, name_), fresh = FromFsPath(folder_.Path() / FsPath(name_));
  // The data service's tables and views of the old file; in acis.db the user's own are not
  // the new one's to hold, and are named if it lacks them.
  auto check = [&]() -> std::string {
    TRowCounts tables = TableRowCounts(old);
    std::vector<std::string> views = ViewNames(old);
    if (name_ == "acis.db") {
      for (auto t = tables.begin(); t != tables.end();) t = MadeForAcisDb(t->first) ? std::next(t) : tables.erase(t);
      views.erase(std::stable_partition(views.begin(), views.end(), MadeForAcisDb), views.end());
    }
    if (const std::string defect = DatabaseDefect(fresh, name_, tables, views); !defect.empty())
      return defect + fetch_again;
    return name_ == "acis.db" ? UsersOwnLeftBehind(old, fresh) : std::string();
  };
  return name_ == "acis.db" ? swap_.Ready(false, check) : check();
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
  if (name_ == "acis.db") return swap_.Replace(why);
  return ReplaceDatabaseFile(FromFsPath(folder_.Path() / FsPath(name_)), JoinPath(db_folder_, name_), why);
}
