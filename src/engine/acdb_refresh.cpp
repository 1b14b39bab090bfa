// The reference tables of acis.db and spec.db, refreshed from the script files that the
// makers' data service publishes: each script is fetched into the download folder (from
// the shared folder or the data service) and run when the copy changed or its table is
// missing.

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/AcisSvr.h"
#include "engine/DbCheck.h"
#include "engine/UiServices.h"
#include "engine/TextHelpers.h"
#include "engine/acdb.h"
#include "engine/options.h"
#include "platform/FileReplace.h"
#include "platform/cp932.h"
#include "platform/fspath.h"

using namespace cp932::literals;
namespace fs = std::filesystem;

namespace {

// A name of a row's list, "spec.bunrui": the database and the table or view in it.
struct TRowName {
  std::string schema, name;
  explicit TRowName(const char *entry) {
    const char *dot = std::strchr(entry, '.');
    schema = dot ? std::string(entry, static_cast<std::size_t>(dot - entry)) : "main";
    name = dot ? dot + 1 : entry;
  }
  std::string Qualified() const { return schema + "." + name; }
};

// A table of that name in any attached database (the lookup "PRAGMA table_info" makes
// without a schema), so that "bunrui" is found in spec.db.
bool TableAnywhere(TSQLiteDb &db, const std::string &name) {
  try {
    return db.GetTable("PRAGMA table_info(" + name + ")")->Count() > 0;
  } catch (const ESQLiteException &) {
    return false;
  }
}
bool TableAnywhere(TAcisDB &db, const std::string &name) { return TableAnywhere(db.Db(), name); }

// A row's table in the database its name gives.
bool TableIn(TSQLiteDb &db, const TRowName &t) {
  try {
    return db.GetTable("PRAGMA " + t.schema + ".table_info(" + t.name + ")")->Count() > 0;
  } catch (const ESQLiteException &) {
    return false;
  }
}

// The rows of a table found as above; -1 when there is none.
long long TableRows(TSQLiteDb &db, const std::string &name, bool found) {
  if (!found) return -1;
  try {
    const auto t = db.GetTable("SELECT count(*) FROM " + name);
    return t->Eof() ? 0 : t->FieldAsInteger(0);
  } catch (const ESQLiteException &) {
    return -1;
  }
}
long long TableRows(TSQLiteDb &db, const std::string &name) { return TableRows(db, name, TableAnywhere(db, name)); }
long long TableRows(TSQLiteDb &db, const TRowName &t) { return TableRows(db, t.Qualified(), TableIn(db, t)); }

// One refresh script as one transaction: what the script did stays only when it is
// committed; otherwise it is rolled back, and the tables are as they were (the file too, byte
// for byte, when no transaction was open before). While it lasts, a lock that another
// program holds is waited for, for a bounded time (kDatabaseWaitMs). The write lock is taken
// at the start: a transaction that reads first and then would write is refused at once by
// another program's writer, without the wait.
class TScriptTransaction {
 public:
  explicit TScriptTransaction(TSQLiteDb &db) : db_(db), outer_(sqlite3_get_autocommit(db.Handle()) != 0) {
    sqlite3_busy_timeout(db_.Handle(), kDatabaseWaitMs);
    try {
      db_.ExecSQL(outer_ ? "BEGIN IMMEDIATE TRANSACTION;" : "SAVEPOINT refresh_script;");
    } catch (const ESQLiteException &) {
      sqlite3_busy_timeout(db_.Handle(), 0);
      throw;
    }
  }
  ~TScriptTransaction() {
    sqlite3_busy_timeout(db_.Handle(), 0);
    if (committed_) return;
    try {
      // A failure of the disk may have rolled the transaction back already.
      if (!outer_) {
        db_.ExecSQL("ROLLBACK TO refresh_script;");
        db_.ExecSQL("RELEASE refresh_script;");
      } else if (sqlite3_get_autocommit(db_.Handle()) == 0) {
        db_.ExecSQL("ROLLBACK TRANSACTION;");
      }
    } catch (const ESQLiteException &) {
      // The failure that ended the script is the one reported.
    }
  }
  TScriptTransaction(const TScriptTransaction &) = delete;
  TScriptTransaction &operator=(const TScriptTransaction &) = delete;
  // Raises when the commit fails; the script is then rolled back.
  void Commit() {
    db_.ExecSQL(outer_ ? "COMMIT TRANSACTION;" : "RELEASE refresh_script;");
    committed_ = true;
  }

 private:
  TSQLiteDb &db_;
  const bool outer_;
  bool committed_ = false;
};

// Every name of a row gives its database ("spec.ryutsu"): a table of that name in another
// database is not the row's. One made in acis.db would shadow spec.db's for every statement
// that does not name the database.
struct TRefreshRow {
  const char *file;
  std::initializer_list<const char *> tables;  // a missing one forces a run
  const char *done;                             // the log line after a successful run
  // The other tables and views the script makes, besides those tested: with the tested
  // ones, all that it may create, fill, change or drop (and their indexes).
  std::initializer_list<const char *> also = {};
  bool utf8 = false;

  bool Owns(const char *name, const char *schema) const { return Entry(name, schema) != nullptr; }
  // The row's own name of a table or view in a database ("main.sakuhojo"); null when it is
  // not the row's.
  const char *Entry(const char *name, const char *schema) const {
    if (!name || !schema) return nullptr;
    for (const auto *list : {&tables, &also})
      for (const char *entry : *list) {
        const TRowName own(entry);
        if (strcasecmp(own.name.c_str(), name) == 0 && strcasecmp(own.schema.c_str(), schema) == 0) return entry;
      }
    return nullptr;
  }
};

// Keeps a script to its own row while it runs: SQLite asks before each statement is
// prepared, and a statement that would reach another table, another database file, a
// setting of the connection or the transaction the script runs in (a ROLLBACK or RELEASE of
// its own) does not prepare, which fails the script. A script's own BEGIN, COMMIT or
// SAVEPOINT does nothing, as it always did: the script already runs in a transaction of
// ours. Reading any table stays free. A rename of one of the row's own tables or columns
// prepares, and is judged by what it made (OutsideChange).
class TScriptBounds {
 public:
  TScriptBounds(TSQLiteDb &db, const TRefreshRow &row) : db_(db), row_(row) {
    sqlite3_set_authorizer(db_.Handle(), &TScriptBounds::Authorize, this);
  }
  ~TScriptBounds() { sqlite3_set_authorizer(db_.Handle(), nullptr, nullptr); }
  TScriptBounds(const TScriptBounds &) = delete;
  TScriptBounds &operator=(const TScriptBounds &) = delete;
  // The first statement refused, as SQLite named it ("DROP TABLE main.m_kihon"); empty
  // when none was.
  const std::string &Refused() const { return refused_; }
  // The first ALTER TABLE of the script ("ALTER TABLE main.m_byochu"); empty when none.
  const std::string &Altered() const { return altered_; }
  // Whether a statement of the script makes or writes a table or view of the row.
  bool Wrote() const { return wrote_; }
  // What the statements reach of the row, by its own names: made or written (created,
  // filled, changed, emptied, altered), or dropped.
  enum : unsigned { kWrites = 1, kDrops = 2 };
  const std::map<const char *, unsigned> &Reached() const { return reached_; }
  // Between two statements read one at a time: a drop's removal of the rows belongs to its
  // own statement.
  void NextStatement() { dropping_ = nullptr; }

 private:
  static int Authorize(void *self, int action, const char *a1, const char *a2, const char *schema,
                       const char *) {
    auto &bounds = *static_cast<TScriptBounds *>(self);
    if (OpensOrEndsOurTransaction(action, a1)) return SQLITE_IGNORE;
    if (bounds.Allowed(action, a1, a2, schema)) return SQLITE_OK;
    if (bounds.refused_.empty()) bounds.refused_ = Describe(action, a1, a2, schema);
    return SQLITE_DENY;
  }
  // BEGIN, COMMIT (END) and SAVEPOINT of the script become no-ops inside our transaction;
  // only ROLLBACK and RELEASE would undo or end it.
  static bool OpensOrEndsOurTransaction(int action, const char *a1) {
    if (!a1) return false;
    if (action == SQLITE_TRANSACTION) return strcasecmp(a1, "BEGIN") == 0 || strcasecmp(a1, "COMMIT") == 0;
    return action == SQLITE_SAVEPOINT && strcasecmp(a1, "BEGIN") == 0;
  }
  bool Allowed(int action, const char *a1, const char *a2, const char *schema) {
    switch (action) {
      case SQLITE_SELECT:
      case SQLITE_READ:
      case SQLITE_FUNCTION:
      case SQLITE_RECURSIVE:
        return true;
      case SQLITE_INSERT:
      case SQLITE_UPDATE:
      case SQLITE_DELETE:
      case SQLITE_CREATE_TABLE:
        // Making or dropping a table writes its line of the schema (and of the counters of
        // AUTOINCREMENT); SQLite itself refuses a statement that would write the schema.
        if (IsSchemaTable(a1)) return true;
        [[fallthrough]];
      case SQLITE_CREATE_VIEW: {
        const bool own = Owns(a1, schema);
        wrote_ = wrote_ || own;
        // SQLite empties a table or view it drops: that is the drop, not a write.
        const char *entry = row_.Entry(a1, schema);
        Reach(entry, action == SQLITE_DELETE && entry && entry == dropping_ ? kDrops : kWrites);
        return own;
      }
      case SQLITE_DROP_TABLE:
      case SQLITE_DROP_VIEW:
        dropping_ = row_.Entry(a1, schema);
        Reach(dropping_, kDrops);
        return dropping_ != nullptr;
      case SQLITE_CREATE_TEMP_TABLE:
      case SQLITE_DROP_TEMP_TABLE:
      case SQLITE_CREATE_TEMP_VIEW:
      case SQLITE_DROP_TEMP_VIEW:
      case SQLITE_ANALYZE:
        return Owns(a1, schema);
      case SQLITE_CREATE_INDEX:
      case SQLITE_CREATE_TEMP_INDEX:
        // An index belongs where its table does; SQLite fills the new one as a REINDEX.
        if (!Owns(a2, schema)) return false;
        made_indexes_.insert(AsciiLower(a1 ? a1 : ""));
        return true;
      case SQLITE_REINDEX:
        return a1 && made_indexes_.count(AsciiLower(a1)) > 0;
      case SQLITE_DROP_INDEX:
      case SQLITE_DROP_TEMP_INDEX:
        return Owns(a2, schema);
      case SQLITE_ALTER_TABLE:
        // SQLite names the table as it was; what a rename makes of it, and of the views,
        // triggers and indexes that name it, is judged once the script has run.
        if (!Owns(a2, a1)) return false;
        if (altered_.empty()) altered_ = Describe(action, a1, a2, a1);
        Reach(row_.Entry(a2, a1), kWrites);
        return true;
      default:
        // Triggers (they would act later, outside these bounds), ATTACH, DETACH, PRAGMA,
        // the transaction and savepoints, REINDEX, virtual tables.
        return false;
    }
  }
  static bool IsSchemaTable(const char *name) {
    return name && (strcasecmp(name, "sqlite_master") == 0 || strcasecmp(name, "sqlite_temp_master") == 0 ||
                    strcasecmp(name, "sqlite_sequence") == 0);
  }
  bool Owns(const char *name, const char *schema) const { return row_.Owns(name, schema); }
  void Reach(const char *entry, unsigned how) {
    if (entry) reached_[entry] |= how;
  }
  static std::string Describe(int action, const char *a1, const char *a2, const char *schema) {
    static const std::map<int, const char *> kWords = {
        {SQLITE_CREATE_INDEX, "CREATE INDEX"},     {SQLITE_CREATE_TABLE, "CREATE TABLE"},
        {SQLITE_CREATE_TEMP_INDEX, "CREATE INDEX"}, {SQLITE_CREATE_TEMP_TABLE, "CREATE TABLE"},
        {SQLITE_CREATE_TEMP_TRIGGER, "CREATE TRIGGER"}, {SQLITE_CREATE_TEMP_VIEW, "CREATE VIEW"},
        {SQLITE_CREATE_TRIGGER, "CREATE TRIGGER"}, {SQLITE_CREATE_VIEW, "CREATE VIEW"},
        {SQLITE_DELETE, "DELETE FROM"},            {SQLITE_DROP_INDEX, "DROP INDEX"},
        {SQLITE_DROP_TABLE, "DROP TABLE"},         {SQLITE_DROP_TEMP_INDEX, "DROP INDEX"},
        {SQLITE_DROP_TEMP_TABLE, "DROP TABLE"},    {SQLITE_DROP_TEMP_TRIGGER, "DROP TRIGGER"},
        {SQLITE_DROP_TEMP_VIEW, "DROP VIEW"},      {SQLITE_DROP_TRIGGER, "DROP TRIGGER"},
        {SQLITE_DROP_VIEW, "DROP VIEW"},           {SQLITE_INSERT, "INSERT INTO"},
        {SQLITE_PRAGMA, "PRAGMA"},                 {SQLITE_TRANSACTION, ""},
        {SQLITE_UPDATE, "UPDATE"},                 {SQLITE_ATTACH, "ATTACH"},
        {SQLITE_DETACH, "DETACH"},                 {SQLITE_ALTER_TABLE, "ALTER TABLE"},
        {SQLITE_REINDEX, "REINDEX"},               {SQLITE_ANALYZE, "ANALYZE"},
        {SQLITE_CREATE_VTABLE, "CREATE VIRTUAL TABLE"}, {SQLITE_DROP_VTABLE, "DROP VIRTUAL TABLE"},
        {SQLITE_SAVEPOINT, "SAVEPOINT"}};
    const auto word = kWords.find(action);
    std::string text = word == kWords.end() ? std::to_string(action) : word->second;
    auto add = [&text](const std::string &part) { text += text.empty() ? part : " " + part; };
    if (action == SQLITE_ALTER_TABLE) {
      add(std::string(a1 ? a1 : "") + "." + (a2 ? a2 : ""));
      return text;
    }
    const bool object = action != SQLITE_PRAGMA && action != SQLITE_TRANSACTION && action != SQLITE_SAVEPOINT &&
                        action != SQLITE_ATTACH && action != SQLITE_DETACH;
    if (a1) add(object && schema ? std::string(schema) + "." + a1 : std::string(a1));
    if (a2 && action != SQLITE_UPDATE) add(a2);
    return text;
  }

  TSQLiteDb &db_;
  const TRefreshRow &row_;
  std::string refused_, altered_;
  bool wrote_ = false;
  std::set<std::string> made_indexes_;  // by this script, on its own tables
  std::map<const char *, unsigned> reached_;
  const char *dropping_ = nullptr;  // the row's table or view the statement drops
};

// The end of the statement that starts at p, as SQLite reads statements (string literals,
// quoted names, comments and trigger bodies stepped over): just past its semicolon, or the
// end of the text.
const char *StatementEnd(const char *p) {
  std::string statement;
  for (const char *semicolon = std::strchr(p, ';'); semicolon; semicolon = std::strchr(semicolon + 1, ';')) {
    statement.assign(p, semicolon + 1);
    if (sqlite3_complete(statement.c_str())) return semicolon + 1;
  }
  return p + std::strlen(p);
}

// Whether the text ends with a whole statement, closed by its ";" (comments and blanks may
// follow), as SQLite reads it. SQLite runs a last statement without its ";" as readily, so a
// copy cut inside its last statement runs what is left of it: an INSERT's first rows, a view
// without its WHERE.
bool EndsWhole(const std::string &text) { return sqlite3_complete(TSQLiteDb::SqlTextFilter(text).c_str()) != 0; }

// What a script's text would reach of its row (TScriptBounds::Reached), read by SQLite as the
// run reads it and never run: each statement is prepared against the databases as they are
// now, within the row's bounds, and thrown away. Preparing a statement whose table an earlier
// one makes fails, but only after SQLite has named what the statement makes or writes; the
// next statement is then read from the end of that one.
std::map<const char *, unsigned> ScriptReach(TSQLiteDb &db, const TRefreshRow &row, const std::string &text) {
  const std::string sql = TSQLiteDb::SqlTextFilter(text);
  TScriptBounds bounds(db, row);
  for (const char *p = sql.c_str(); *p;) {
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db.Handle(), p, -1, &statement, &tail);
    sqlite3_finalize(statement);
    const char *next = rc == SQLITE_OK ? tail : StatementEnd(p);
    if (!next || next <= p) break;
    p = next;
    bounds.NextStatement();
  }
  return bounds.Reached();
}

// The row's tables and views that the script it replaces makes or writes and the new script
// neither makes, writes nor drops, by name in the row's order, "、" between them; empty when
// it lacks none.
std::string LackingOfReplaced(const TRefreshRow &row, const std::map<const char *, unsigned> &replaced,
                              const std::map<const char *, unsigned> &fresh) {
  std::string lacking;
  for (const auto *list : {&row.tables, &row.also})
    for (const char *entry : *list) {
      const auto was = replaced.find(entry);
      if (was == replaced.end() || !(was->second & TScriptBounds::kWrites) || fresh.count(entry)) continue;
      lacking += (lacking.empty() ? "" : "、"_sj) + TRowName(entry).name;
    }
  return lacking;
}

// Every table, view, index and trigger of the connection that is not the row's (an index
// goes with its table), by database and name, with what it is, its table and its SQL: what a
// script must leave as it found them. A rename of the row's own table or column passes the
// bounds, which see the old name only, and SQLite then rewrites each view, trigger and index
// that names it, wherever it lies (the build's view "tekiyo" would read the renamed copy
// for good); a rename to a name outside the row makes a table that is no row's.
using TSchemaObjects = std::map<std::string, std::string>;

TSchemaObjects ObjectsOutside(TSQLiteDb &db, const TRefreshRow &row) {
  std::vector<std::string> schemas{"temp"};
  for (auto list = db.GetTable("PRAGMA database_list"); !list->Eof(); list->Next())
    if (const std::string name = list->FieldAsString(1); name != "temp") schemas.push_back(name);
  TSchemaObjects objects;
  for (const std::string &schema : schemas) {
    for (auto t = db.GetTable("SELECT type, name, tbl_name, sql FROM \"" + schema + "\".sqlite_master"); !t->Eof();
         t->Next()) {
      const std::string type = t->FieldAsString(0), name = t->FieldAsString(1), table = t->FieldAsString(2);
      // SQLite's own tables (the AUTOINCREMENT counters, the statistics of ANALYZE).
      if (type == "table" && strncasecmp(name.c_str(), "sqlite_", 7) == 0) continue;
      if (row.Owns((type == "index" ? table : name).c_str(), schema.c_str())) continue;
      objects[schema + "." + name] = type + "\t" + table + "\t" + t->FieldAsString(3);
    }
  }
  return objects;
}

// What became of the objects outside the row ("view main.tekiyo が書き換わります"); empty
// when nothing did.
std::string OutsideChange(const TSchemaObjects &before, const TSchemaObjects &after) {
  auto type = [](const std::string &value) { return value.substr(0, value.find('\t')) + " "; };
  for (const auto &[name, value] : after) {
    const auto was = before.find(name);
    if (was == before.end()) return type(value) + name + " ができます"_sj;
    if (was->second != value) return type(value) + name + " が書き換わります"_sj;
  }
  for (const auto &[name, value] : before)
    if (!after.count(name)) return type(value) + name + " がなくなります"_sj;
  return {};
}

// The text of a script file as ExecSQLFile runs it: its lines joined with CRLF, from UTF-8
// when the file is (a leading byte-order mark dropped). False when the file is missing or is
// not text of its encoding; failure then says where (empty for a missing file). Bytes that are
// no character would reach the tables as "?" and pass for a sound copy.
bool ReadScript(const std::string &path, bool utf8, std::string &text, std::string &failure) {
  std::ifstream f(FsPath(path), std::ios::binary);
  if (!f) return false;
  std::string line;
  text.clear();
  while (std::getline(f, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += line + "\r\n";
  }
  std::size_t bad = text.size();
  if (utf8) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    // A malformed sequence does not come back whole from UTF-16.
    const std::string back = cp932::Utf16ToUtf8(cp932::Utf8ToUtf16(text));
    bad = static_cast<std::size_t>(std::mismatch(text.begin(), text.end(), back.begin(), back.end()).first -
                                   text.begin());
  } else {
    for (std::size_t i = 0, n = 0; i < text.size() && bad == text.size(); i += n)
      if (cp932::DecodeChar(text, i, &n) == U'?' && text[i] != '?') bad = i;
  }
  if (bad < text.size()) {
    failure = (utf8 ? "UTF-8" : "CP932") + " のテキストとして読めません("_sj + std::to_string(bad + 1) +
              " バイト目)"_sj;
    return false;
  }
  if (utf8) text = cp932::FromUtf8(text);
  return true;
}

// Offline (the setting or "/f"), opening a database reaches no network and no shared folder;
// the update run ("/u") fetches all the same, as its download step does.
bool Offline() { return !AutoUpdateSwitch && (OptionData->OffLine || OfflineSwitch); }

// Marks a local copy whose script failed as older than any copy the source holds, so that
// the next open fetches it again and runs it once more.
void MarkForRetry(const std::string &local) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  utimensat(AT_FDCWD, FsPath(local).c_str(), times, 0);
}

// The refresh family in its order. What each script may change is spelled out here, and
// only here: its tested tables and the rest of what it makes.
const TRefreshRow kBunrui{"spec.bunrui.txt", {"spec.bunrui"}, "spec.bunrui 更新", {"spec.koka"}};
const TRefreshRow kRyutsu{"spec.ryutsu.txt", {"spec.ryutsu"}, "spec.ryutsu 更新"};
const TRefreshRow kIdshurui{"spec.idshurui.txt", {"spec.idshurui"}, "spec.idshurui 更新"};
const TRefreshRow kIso{"spec.iso.txt", {"spec.iso"}, "spec.iso 更新"};
const TRefreshRow kFrac{"spec.frac.txt", {"spec.frac_mg"}, "spec.frac 更新"};
const TRefreshRow kIrac{"spec.irac.txt", {"spec.irac_mg"}, "spec.irac 更新"};
const TRefreshRow kHrac{"spec.hrac.txt", {"spec.hrac_mg"}, "spec.hrac 更新", {"spec.rac", "spec.rac2", "spec.raccode"}};
const TRefreshRow kKwlists{"kwlists.txt", {"main.kwlists"}, "kwlists 更新"};
const TRefreshRow kBeppyo1{"spec.beppyo1.txt", {"spec.beppyo1"}, "spec.beppyo1 更新",
                           {"spec.beppyo1n", "spec.tekiyosakumotsu"}};
const TRefreshRow kFeedrice{"spec.feedrice.txt", {"spec.feedrice"}, "spec.feedrice 更新"};
const TRefreshRow kTsushoruby{"tsushoruby.txt", {"main.tsushoruby"}, "tsushoruby 更新"};
const TRefreshRow kCvo{"spec.cvo.utf8.txt", {"spec.cvo"}, "spec.cvo 更新", {"spec.cvo2"}, true};
const TRefreshRow kRakuyokaju{"spec.rakuyokaju.txt", {"spec.rakuyokaju"}, "spec.rakuyokaju 更新"};
const TRefreshRow kSeizai{"acis.seizai.txt", {"main.seizai"}, "acis.seizai 更新"};
const TRefreshRow kDokusei{"acis.dokusei.txt", {"main.m_dokusei", "main.dokusei"}, "m_dokusei 更新", {"spec.info"}};
const TRefreshRow kSuisan{"acis.suisan.txt", {"main.suisan"}, "suisan 更新"};
const TRefreshRow kOjas{"spec.ojas.txt", {"spec.ojas"}, "spec.ojas 更新",
                        {"spec.ojas_shurui", "spec.ojas_keito", "spec.ojas_seibun"}};
const TRefreshRow kMSakumotsu{"sakumotsu.txt", {"main.m_sakumotsu"}, "m_sakumotsu 更新",
                               {"main.sakuhojo", "main.sakumotsu_ex", "main.vg_sakumotsu", "main.vg_sakumotsu2",
                                "main.vs_sakumotsu2"}};
const TRefreshRow kMByochu{"byochu.txt", {"main.m_byochu"}, "m_byochu 更新",
                           {"main.byochu", "main.cbyochu", "main.gbyochu"}};

const TRefreshRow *const kFamily[] = {&kBunrui, &kRyutsu, &kIdshurui, &kIso, &kFrac, &kIrac, &kHrac,
                                      &kKwlists, &kBeppyo1, &kFeedrice, &kTsushoruby, &kCvo, &kRakuyokaju,
                                      &kSeizai, &kDokusei, &kSuisan, &kOjas, &kMSakumotsu, &kMByochu};

// The row whose script the file is, by its name; none for any other file.
const TRefreshRow *RowOfFile(const std::string &path) {
  const std::string name = FromFsPath(FsPath(path).filename());
  for (const TRefreshRow *row : kFamily)
    if (name == row->file) return row;
  return nullptr;
}

// One row of the refresh family. extra_run forces a run as a missing table would;
// after_run runs after the script whatever its result. A newer copy is fetched into a
// folder of its own and takes the place of the download folder's copy only once its script
// is committed: a run killed or failed before that leaves the old copy, older than the
// source's, so the next open fetches it and runs it again.
bool RefreshTable(TAcisDB &db, const TRefreshRow &row, bool extra_run = false,
                  const std::function<void()> &after_run = nullptr) {
  // Another program kept an earlier script from its database: the rest would wait as long.
  if (!db.RefreshHeld().empty()) return false;
  std::string file = row.file;
  std::string local = JoinPath(OptionData->DownloadFolder, file);
  std::optional<TUnpackFolder> fetched;
  std::string fresh;
  auto fetch_into = [&] {
    fetched.emplace(JoinPath(OptionData->DownloadFolder, "unpack"));
    fresh = FromFsPath(fetched->Path() / FsPath(file));
    return fresh;
  };
  bool changed = false;
  if (Offline()) {
    // Only a missing table runs its script, from the copy at hand.
  } else if (OptionData->UseLAN) {
    std::string shared = JoinPath(OptionData->dirLAN, file);
    db.Log("共有フォルダ確認: "_sj + shared);
    std::string message;
    changed = IsNewerFile(shared, local, message) && CopyFileToFolder(shared, fetch_into());
    db.Log("比較結果: "_sj + message);
  } else {
    changed = db.FetchDataFile(file, fetch_into(), local);
  }
  bool missing = extra_run;
  for (const char *t : row.tables) missing = missing || !TableIn(db.Db(), TRowName(t));
  if (!changed && !missing) return false;
  const std::size_t failures = db.RefreshFailures().size();
  bool result = db.ExecSQLFile(changed ? fresh : local, row.utf8, local);
  // The copy in the download folder may be a link to another disk: it is written through.
  // Where it cannot be replaced at all, the next open would find it older than the source's
  // and run the script again, but this one must not pass for done. Its script is committed by
  // then, and the failure must not let it pass for undone either.
  if (std::error_code why; changed && result && !ReplaceFileAcross(FsPath(fresh), FsPath(local), &why)) {
    db.MarkRefreshUnreplaced();
    db.AddRefreshFailure(local + " を置き換えられません("_sj + cp932::FromUtf8(why.message()) +
                         ")。スクリプトは実行しましたが、次の更新でもう一度実行します。"_sj +
                         "ダウンロードフォルダに書き込めるか確かめてから再実行してください"_sj);
    result = false;
  }
  if (!changed && db.RefreshFailures().size() > failures) MarkForRetry(local);
  if (result) db.Log(cp932::FromUtf8(row.done));
  if (after_run) after_run();
  return result;
}

// The file of an attached database ("main", "spec").
std::string DatabaseFile(TSQLiteDb &db, const std::string &schema) {
  for (auto list = db.GetTable("PRAGMA database_list"); !list->Eof(); list->Next())
    if (strcasecmp(list->FieldAsString(1).c_str(), schema.c_str()) == 0) return list->FieldAsString(2);
  return schema;
}

}  // namespace

bool TAcisDB::ExecSQLFile(const std::string &Path, bool Utf8, const std::string &ShownAs) {
  std::string text, failure;
  bool result = ReadScript(Path, Utf8, text, failure);
  const std::string &shown = ShownAs.empty() ? Path : ShownAs;
  // A missing file runs nothing and changes nothing.
  if (!result && failure.empty()) return false;
  if (!failure.empty()) failure = shown + ": "_sj + failure;
  const TRefreshRow *row = RowOfFile(shown);
  if (result && !row) {
    failure = shown + ": 参照表のスクリプトではありません"_sj;
    result = false;
  }
  // The copy this newer one is to replace, as it reads; none when there is none, or when it
  // is no longer text (the newer one is then judged on its own, as a first copy is).
  std::optional<std::string> replaced;
  if (std::string text_before, unreadable; result && !ShownAs.empty() && ShownAs != Path &&
                                           ReadScript(ShownAs, Utf8, text_before, unreadable))
    replaced = std::move(text_before);
  // A statement that failed is shown once everything the script did is undone.
  std::optional<ESQLiteException> error;
  // Another program's transaction kept the script from its database past the wait: that is
  // what the user reads, not the script's fault.
  bool held = false;
  auto kept_from = [&](const ESQLiteException &e) {
    if (!e.Busy()) return;
    held = true;
    FRefreshHeld = DatabaseFile(*FDb, TRowName(*row->tables.begin()).schema);
    failure = InUseText(FRefreshHeld);
    error.reset();
  };
  // A disk that filled is no fault of the script: the failure says where space is wanting,
  // without the statement.
  auto out_of_space = [&](const ESQLiteException &e) {
    if (!OutOfSpace(e)) return;
    FRefreshOutOfSpace = true;
    failure = shown + " SQL実行失敗: "_sj + NoSpaceText(DatabaseFile(*FDb, TRowName(*row->tables.begin()).schema));
    error.reset();
  };
  if (result) {
    // A script cut short at a statement's end, or emptied, fails no statement: what it left
    // is what tells. Each table and view of its row that has rows now (or had them in the
    // database this one replaces) must have rows after it, and the tested tables must be
    // there.
    struct TKept {
      TRowName name;
      long long rows;
    };
    std::vector<TKept> kept;
    for (const auto *list : {&row->tables, &row->also})
      for (const char *t : *list) {
        const TRowName name(t);
        kept.push_back({name, RowsBefore(name.name, TableRows(*FDb, name))});
      }
    std::optional<TScriptTransaction> transaction;
    bool wrote = false;
    try {
      transaction.emplace(*FDb);
      const TSchemaObjects outside = ObjectsOutside(*FDb, *row);
      // A newer copy cut short after one of its tables is complete fails no statement and
      // leaves what it no longer makes as it was, to pass for sound and take the place of the
      // copy that made it; the build would then find those missing. It must still make, write
      // or drop each table and view of the row that the copy it replaces makes or writes, or
      // it does not run. One that reaches nothing of its row is refused as it always was.
      // Only the copy it replaces can tell that a newer one was cut inside its last statement:
      // where that one ends whole, this one must too, or it does not run. A publisher whose
      // scripts never end with ";" is judged as before, and so is a first copy.
      if (replaced) {
        const auto fresh = ScriptReach(*FDb, *row, text);
        if (!fresh.empty() && EndsWhole(*replaced) && !EndsWhole(text)) {
          failure = shown + ": 最後の文が途中で切れています(; で終わっていません。置き換える前のスクリプトは ; で終わっています)"_sj;
          result = false;
        } else if (const std::string lacking = LackingOfReplaced(*row, ScriptReach(*FDb, *row, *replaced), fresh);
                   !fresh.empty() && !lacking.empty()) {
          failure = shown + ": "_sj + lacking + " を作る文がありません(置き換える前のスクリプトにはあります)"_sj;
          result = false;
        }
      }
      std::string refused, altered;
      if (result) {
        TBusyCursor busy;
        TScriptBounds bounds(*FDb, *row);
        SetMultiStatement(true);
        try {
          FDb->ExecSQL(text);
        } catch (const ESQLiteException &e) {
          if (bounds.Refused().empty()) throw;
          refused = "このスクリプトに許されない操作です: "_sj + bounds.Refused();
          failure = shown + " SQL実行失敗: "_sj + refused;
          error.emplace(e.Message() + "\r\n" + refused);
          result = false;
        }
        altered = bounds.Altered();
        wrote = bounds.Wrote();
      }
      const std::string change = result ? OutsideChange(outside, ObjectsOutside(*FDb, *row)) : std::string();
      if (!change.empty()) {
        failure =
            shown + ": このスクリプトに許されない操作です: "_sj + (altered.empty() ? "" : altered + " で "_sj) + change;
        result = false;
      }
    } catch (const ESQLiteException &e) {
      failure = shown + " SQL実行失敗: "_sj + SqliteCause(e);
      error.emplace(e);
      kept_from(e);
      out_of_space(e);
      result = false;
    }
    std::size_t i = 0;
    for (const TKept &k : kept) {
      if (!result) break;
      const bool tested = i++ < row->tables.size();
      const long long rows = TableRows(*FDb, k.name);
      if (rows < 0 && (tested || k.rows > 0))
        failure = shown + ": 実行後に "_sj + k.name.name + " がありません"_sj;
      else if (rows == 0 && k.rows > 0)
        failure = shown + ": 実行後の "_sj + k.name.name + " が空です(実行前 "_sj + std::to_string(k.rows) + " 行)"_sj;
      result = failure.empty();
    }
    // An empty copy, or one of comments alone, leaves the tables as they were and would pass
    // for a sound one, taking the place of the copy that made them.
    if (result && !wrote) {
      failure = shown + ": "_sj + TRowName(*row->tables.begin()).name + " を作る文がありません"_sj;
      result = false;
    }
    if (result) {
      try {
        transaction->Commit();
        FRefreshedScripts.push_back(row->file);
      } catch (const ESQLiteException &e) {
        failure = shown + " SQL実行失敗: "_sj + SqliteCause(e);
        kept_from(e);
        out_of_space(e);
        result = false;
      }
    }
  }
  if (error) ShowSqlErrorReport(shown + " SQL実行"_sj, *error);
  if (held && !AutoUpdateSwitch && !DownloadCheckSwitch)
    UiServices().MessageBox(failure, "Quillmar", MB_OK | MB_ICONWARNING);
  if (!failure.empty()) AddRefreshFailure(failure);
  return result;
}

long long TAcisDB::RowsBefore(const std::string &Table, long long Here) const {
  const auto previous = FPrevious.find(Table);
  return previous == FPrevious.end() ? Here : std::max(Here, previous->second);
}

void TAcisDB::AddRefreshFailure(const std::string &Line) {
  Log(Line);
  FRefreshFailures.push_back(Line);
}

bool TAcisDB::FetchDataFile(const std::string &FileName, const std::string &LocalPath, const std::string &Since) {
  TBusyCursor busy;
  TAcisSvr svr;
  svr.LogMemo = FLog;
  std::string url = GetTorvSiteUrl(OptionData->DownSiteTorvDB) + FileName;
  Log(url);
  if (!IsInternetConnected()) {
    Log("インターネット接続なし。更新確認省略..."_sj);
    return false;
  }
  bool result = svr.Download(url, LocalPath, Since);
  if (const std::string outcome = svr.DownloadOutcome(result); !outcome.empty())
    Log(outcome);
  else
    Log("Status -> " + InetErrorName(svr.LastError) + " サーバー接続失敗!"_sj);
  return result;
}

bool TAcisDB::UpdateBunrui() {
  return RefreshTable(*this, kBunrui, false, [this] {
    if (TableExists("m_kihon")) UpdateKoka();
  });
}
bool TAcisDB::UpdateRyutsu() { return RefreshTable(*this, kRyutsu); }
bool TAcisDB::UpdateIdshurui() { return RefreshTable(*this, kIdshurui); }
bool TAcisDB::UpdateIso() { return RefreshTable(*this, kIso); }

bool TAcisDB::UpdateFrac() {
  bool result = RefreshTable(*this, kFrac);
  // The tables of the former FRAC layout go, whether or not the script ran.
  ExecSQL("drop view if exists vFracbunrui;");
  for (const char *old : {"frac_code", "frac_codelist", "frac_sayoten", "frac_sayokiko"})
    if (TableAnywhere(*this, old)) ExecSQL(std::string("drop table if exists ") + old + ";");
  return result;
}

bool TAcisDB::UpdateIrac() { return RefreshTable(*this, kIrac); }
bool TAcisDB::UpdateHrac() { return RefreshTable(*this, kHrac); }
bool TAcisDB::UpdateKwlists() { return RefreshTable(*this, kKwlists); }
bool TAcisDB::UpdateBeppyo1() { return RefreshTable(*this, kBeppyo1); }
bool TAcisDB::UpdateFeedrice() { return RefreshTable(*this, kFeedrice); }
bool TAcisDB::UpdateTsushoruby() { return RefreshTable(*this, kTsushoruby); }
bool TAcisDB::UpdateCvo() { return RefreshTable(*this, kCvo); }
bool TAcisDB::UpdateRakuyokaju() { return RefreshTable(*this, kRakuyokaju); }
bool TAcisDB::UpdateSeizai() { return RefreshTable(*this, kSeizai); }

bool TAcisDB::UpdateDokusei() {
  // The data service notes in spec.info whether its toxicity data are in place.
  auto HasDokuseiInfo = [this] {
    try {
      return FDb->GetTable("select value from spec.info where item = 'm_dokusei'")->Count() > 0;
    } catch (const std::exception &) {
      return false;
    }
  };
  return RefreshTable(*this, kDokusei, !HasDokuseiInfo());
}

bool TAcisDB::UpdateSuisan() { return RefreshTable(*this, kSuisan); }
bool TAcisDB::UpdateOjas() { return RefreshTable(*this, kOjas); }
bool TAcisDB::UpdateMSakumotsu() { return RefreshTable(*this, kMSakumotsu); }
bool TAcisDB::UpdateMByochu() { return RefreshTable(*this, kMByochu); }

void TAcisDB::UpdateKoka() {
  std::string sql =
      "--/d\r\n"
      "-- テンポラリ効果テーブル\r\n"_sj +
      "drop table if exists t_koka;\r\n"
      "create temp table t_koka as select\r\n"
      "  bango,\r\n";
  for (int n = 1; n <= 5; ++n)
    sql += "  (select kokaid from spec.bunrui where seibun" + std::to_string(n) +
           " = seibun) as koka" + std::to_string(n) + (n < 5 ? ",\r\n" : "\r\n");
  sql +=
      "from m_kihon;\r\n"
      "alter table t_koka add column idkoka integer;\r\n"
      "alter table t_koka add column koka varchar;\r\n"
      "update t_koka set idkoka = ifnull(koka1, 0) | ifnull(koka2, 0) | ifnull(koka3, 0) | "
      "ifnull(koka4, 0) | ifnull(koka5, 0);\r\n" +
      "update t_koka set idkoka = (select kokaid from spec.koka where koka = '展着') where idkoka = 0;\r\n"_sj +
      "update t_koka set koka = concat('・',\r\n"_sj;
  static const int kMasks[] = {3,    4,    8,    16,   32,    64,    128,  256,
                               512, 1024, 2048, 4096, 8192, 16384, 32768};
  for (std::size_t i = 0; i < std::size(kMasks); ++i)
    sql += "  (select koka from spec.koka where kokaid = idkoka & " + std::to_string(kMasks[i]) +
           ")" + (i + 1 < std::size(kMasks) ? ",\r\n" : "\r\n");
  sql += ");\r\n" +
         "-- m_kihon 更新\r\n"_sj +
         "update m_kihon set koka = (select koka from t_koka where bango = m_kihon.bango);\r\n"
         "drop table if exists t_koka;\r\n";
  try {
    SetMultiStatement(true);
    FDb->ExecSQL(sql);
    Log("m_kihon koka 更新"_sj);
  } catch (const ESQLiteException &e) {
    ShowSqlErrorReport("m_kihon koka 更新 SQL実行"_sj, e);
  }
}

void TAcisDB::RefreshReferenceTables() {
  if (Offline()) Log("オフラインモード 参照表の更新確認省略"_sj);
  UpdateBunrui();
  UpdateRyutsu();
  UpdateIdshurui();
  UpdateIso();
  UpdateFrac();
  UpdateIrac();
  UpdateHrac();
  UpdateKwlists();
  UpdateBeppyo1();
  UpdateFeedrice();
  UpdateTsushoruby();
  UpdateCvo();
  UpdateRakuyokaju();
  UpdateSeizai();
  UpdateDokusei();
  UpdateSuisan();
  UpdateOjas();
  // The crop and pest masters of a database still being built come from the build.
  if (TableExists("m_tekiyo")) {
    UpdateMSakumotsu();
    UpdateMByochu();
  }
}

TRowCounts ReferenceRowCounts(TSQLiteDb &Db) {
  TRowCounts counts;
  for (const TRefreshRow *row : kFamily)
    for (const char *t : row->tables) {
      // By the table's name alone: the file is often one opened by itself, spec.db as main.
      const std::string name = TRowName(t).name;
      if (const long long rows = TableRows(Db, name); rows >= 0) counts[name] = rows;
    }
  return counts;
}

bool ReferenceScriptMakes(const std::string &Schema, const std::string &Name) {
  return std::any_of(std::begin(kFamily), std::end(kFamily),
                     [&](const TRefreshRow *row) { return row->Owns(Name.c_str(), Schema.c_str()); });
}

void InstallReferenceRefresh() {
  TAcisDB::ReferenceRefresh = [](TAcisDB &db) { db.RefreshReferenceTables(); };
}
