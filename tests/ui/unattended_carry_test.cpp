// What "/u" carries of the user's own objects into a new acis.db, and another program's writes
// through it: the real program in a process of its own (ProgramHome), the small kit, the
// makers' set (kind 2) with a newer day offered, so that the run builds; and the ready-made
// databases (kind 3). Each object is made in the old acis.db with the test's own SQL (UTF-8),
// and read back the same way afterwards: its definition byte for byte, its rows with their
// rowids, what a full-text MATCH finds.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/cp932.h"
#include "support/enginefixture.h"
#include "support/testutil.h"
#include "support/unattended_fixture.h"

using namespace qmtest::unattended;
using qmtest::ReadFile;
using qmtest::ExecSql;
using qmtest::TempDir;

namespace {

// Every row of a query, each value with its storage class ("i:10", "t:abc", "n"), rows one per
// line; the error when it fails. Values bound to ?1, ?2 ...
std::string Rows(const fs::path &db, const std::string &sql, const std::vector<std::string> &values = {}) {
  sqlite3 *h = nullptr;
  sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    out = std::string("<error> ") + sqlite3_errmsg(h);
  } else {
    for (std::size_t i = 0; i < values.size(); ++i)
      sqlite3_bind_text(st, static_cast<int>(i + 1), values[i].data(), static_cast<int>(values[i].size()),
                        SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const int type = sqlite3_column_type(st, c);
        const unsigned char *t = sqlite3_column_text(st, c);
        out += type == SQLITE_NULL ? std::string("n")
                                   : std::string(type == SQLITE_INTEGER ? "i:" : type == SQLITE_FLOAT ? "f:" : "t:") +
                                         std::string(reinterpret_cast<const char *>(t),
                                                     static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
        out += "|";
      }
      out += "\n";
    }
    if (rc != SQLITE_DONE) out += std::string("<error> ") + sqlite3_errmsg(h);
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

// The definition of the object of that name, as sqlite_master holds it.
std::string Definition(const fs::path &db, const std::string &name) {
  return Rows(db, "SELECT type, sql FROM sqlite_master WHERE name = ?1", {name});
}

// What a database holds: its schema and every table's rows.
std::string Content(const fs::path &db) {
  std::string all = Rows(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
  std::istringstream tables(Rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
  for (std::string line; std::getline(tables, line);) {
    const std::string name = line.substr(2, line.size() - 3);  // t:NAME|
    all += name + "\n" + Rows(db, "SELECT * FROM \"" + name + "\"");
  }
  return all;
}

// The lines of a log (UTF-8) that hold every one of the parts.
bool HasLine(const std::string &log, std::initializer_list<std::string> parts) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (std::all_of(parts.begin(), parts.end(), [&](const std::string &p) { return line.find(p) != std::string::npos; }))
      return true;
  return false;
}

// acis.db and spec.db of the new data as the makers' service offers them ready-made (the old
// databases with the new data date), zipped into a shared folder.
void FillReadyMadeShare(const fs::path &share) {
  static const struct Made {
    TempDir dir;
    Made() {
      for (const char *f : {"acis.db", "spec.db"}) fs::copy_file(OldState() / "DB" / f, dir / f);
      One(dir / "acis.db", "UPDATE info SET Value = replace(Value, '10月31日', '11月30日') WHERE Item = 'LastUpdate'");
      Shell("cd '" + dir.path().string() + "' && python3 - <<'EOF'\n"
            "import zipfile\n"
            "for n in ('acis', 'spec'):\n"
            "    with zipfile.ZipFile(n + '.zip', 'w', compression=zipfile.ZIP_DEFLATED) as z: z.write(n + '.db')\n"
            "EOF");
    }
  } made;
  for (const char *f : {"acis.zip", "spec.zip"})
    fs::copy_file(made.dir / f, share / f, fs::copy_options::overwrite_existing);
}

// A shared folder with the makers' set of newer data (kind 2, a build), or the ready-made
// databases (kind 3); the reference scripts no newer than the program folder's copies.
void Offer(const fs::path &share, int kind) {
  if (kind == 3) {
    FillReadyMadeShare(share);
    return;
  }
  FillShare(share, false, kind);
  for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / "scripts"))
    qmtest::SetMTime(share / e.path().filename(), kOldPageTime);
}

// The rows a full-text table finds for a word, and the tables it keeps its index in, after a
// VACUUM has put their rows of sqlite_master before its own.
const char *const kVacuumed = "SELECT count(*) FROM sqlite_master s WHERE s.name LIKE ?1 || '\\_%' ESCAPE '\\' AND s.rowid < "
                              "(SELECT rowid FROM sqlite_master WHERE name = ?1)";

}  // namespace

// Each of the user's own objects through a build (kind 2) or the ready-made databases
// (kind 3): the run's exit, a line of its log naming it (as the user wrote it; a character the
// log's code page cannot show as <U+XXXX>), and afterwards its definition byte for byte, its
// rows with their rowids and what a full-text MATCH finds, as they were in the old acis.db;
// where the run fails, acis.db byte for byte as it was. The rows run side by side.
TEST_F(UnattendedTest, TheUsersObjectsArriveAsTheyWere) {
  const std::string tekiyo_indexes =
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'm_tekiyo' ORDER BY name";
  const std::string memo = "ALTER TABLE m_tekiyo ADD COLUMN memo;";
  // The user's journal mode stays with acis.db, whatever the run ends with.
  const std::string wal = "PRAGMA journal_mode = WAL;";
  const auto in_wal_mode = [](const ProgramHome &h) { EXPECT_EQ(One(h.Db(), "PRAGMA journal_mode"), "wal"); };
  struct Row {
    const char *what;
    int kind;
    std::string sql;                   // made in the old acis.db
    std::vector<std::string> objects;  // their definitions, byte for byte after
    std::vector<std::string> probes;   // the same rows before and after
    int code;
    std::vector<std::string> line;     // the parts of one line of the log
    std::function<void(const ProgramHome &)> also = nullptr;
  };
  // An index made by another tool, its name a preconv(...) of the program's SQL: the width
  // flag turns ＂ into ", and a name read through that would close itself and run what follows.
  const std::string statements_name =
      "preconv('＂ ON m_tekiyo(bango);DELETE FROM m_tekiyo WHERE rowid%2=0;CREATE INDEX ＂z','w')";
  // One that, read so, would attach (and so make) a database file where it says.
  const TempDir elsewhere;
  const fs::path attached = elsewhere / "made_by_a_name.db";
  const std::string attach_name =
      "preconv('＂ ON m_tekiyo(bango);ATTACH ＂" + attached.string() + "＂ AS e;CREATE INDEX ＂z','w')";
  // A product renamed by the publisher between two offers, as the old acis.db holds it after a
  // full-text index of the names was made over it: the old name at rowid 2.
  const std::string renamed = "UPDATE m_kihon SET meisho = '旧名称粒剤' WHERE rowid = 2;";
  // A full-text index of the new data, made again from them: rowid 2's new name finds it, the
  // old one nothing, and the module's own check of the index against its content passes.
  const auto of_the_new_data = [](const std::string &t, const std::string &check) {
    return [=](const ProgramHome &h) {
      const std::string name = One(h.Db(), "SELECT meisho FROM m_kihon WHERE rowid = 2");
      ASSERT_NE(name, "旧名称粒剤");
      EXPECT_EQ(Rows(h.Db(), "SELECT rowid FROM " + t + " WHERE " + t + " MATCH ?1", {"\"" + name + "\""}), "i:2|\n")
          << name;
      EXPECT_EQ(Rows(h.Db(), "SELECT rowid FROM " + t + " WHERE " + t + " MATCH '旧名称粒剤'"), "");
      EXPECT_EQ(ExecSql(h.Db(), check), "");
    };
  };
  std::vector<Row> rows = {
      {"an index whose name reads as statements", 2,
       "CREATE INDEX \"" + statements_name + "\" ON m_tekiyo (sakumotsu);",
       {statements_name},
       {"SELECT count(*) FROM m_tekiyo", tekiyo_indexes},
       1,
       {"利用者が作成したインデックス " + statements_name + " を新しい acis.db に移しました"}},
      {"an index whose name would attach a file", 2,
       "CREATE INDEX \"" + attach_name + "\" ON m_tekiyo (byochu);",
       {attach_name},
       {tekiyo_indexes},
       1,
       {"利用者が作成したインデックス " + attach_name + " を新しい acis.db に移しました"},
       [&](const ProgramHome &) { EXPECT_FALSE(fs::exists(attached)) << attached; }},
      {"a table of names and a default beyond CP932", 2,
       "CREATE TABLE memo2 (\"期間〜\" TEXT, \"naïve\" TEXT DEFAULT 'é');"
       "INSERT INTO memo2 VALUES ('四月〜六月', 'x'), ('七月', 'café'); INSERT INTO memo2 (\"期間〜\") VALUES ('八月');",
       {"memo2"},
       {"SELECT rowid, * FROM memo2 ORDER BY rowid"},
       1,
       {"利用者が作成したテーブル memo2 (3 行) を新しい acis.db に移しました"},
       [](const ProgramHome &h) {
         EXPECT_EQ(ExecSql(h.Db(), "INSERT INTO memo2 (\"期間〜\") VALUES ('九月');"), "");
         EXPECT_EQ(One(h.Db(), "SELECT \"naïve\" FROM memo2 WHERE \"期間〜\" = '九月'"), "é");
       }},
      {"views of '−5' and of 'café'", 2,
       "CREATE VIEW v_minus AS SELECT '−5' AS v;"
       "CREATE TABLE cafes (n TEXT); INSERT INTO cafes VALUES ('café'), ('tea');"
       "CREATE VIEW v_cafe AS SELECT n FROM cafes WHERE n = 'café';",
       {"v_minus", "cafes", "v_cafe"},
       {"SELECT * FROM v_minus", "SELECT * FROM v_cafe", "SELECT rowid, * FROM cafes"},
       1,
       {"利用者が作成したビュー v_cafe を新しい acis.db に移しました"}},
      {"a table named notes_é", 2, "CREATE TABLE notes_é (a); INSERT INTO notes_é VALUES (1), (2);",
       {"notes_é"},
       {"SELECT rowid, * FROM notes_é"},
       1,
       {"利用者が作成したテーブル notes_<U+00E9> (2 行) を新しい acis.db に移しました"}},
      {"a view named vé that no longer reads", 2, memo + "CREATE VIEW \"vé\" AS SELECT memo FROM m_tekiyo;", {}, {}, 3,
       {"acis.db のビュー v<U+00E9> は利用者が作成したもので、新しい acis.db では読めません"}},
      {"an index whose definition has a statement after it", 2,
       "CREATE INDEX my_index ON m_tekiyo (byochu); PRAGMA writable_schema = ON;"
       "UPDATE sqlite_master SET sql = sql || '; DELETE FROM m_tekiyo' WHERE name = 'my_index';",
       {}, {}, 3,
       {"acis.db のインデックス my_index は利用者が作成したもので、新しい acis.db に作れません (定義の文のあとに別の文があります)"}},
      {"ready-made: an index named ïdx", 3, "CREATE INDEX \"ïdx\" ON m_tekiyo (byochu);",
       {"ïdx"},
       {"SELECT count(*) FROM m_tekiyo INDEXED BY \"ïdx\" WHERE byochu > ''"},
       1,
       {"利用者が作成したインデックス <U+00EF>dx を新しい acis.db に移しました"}},
      {"a table's rowids after a deletion", 2,
       "CREATE TABLE plain (a); INSERT INTO plain VALUES ('x'), ('y'), ('z'); DELETE FROM plain WHERE a = 'y';",
       {"plain"},
       {"SELECT rowid, a FROM plain ORDER BY rowid"},
       1,
       {"利用者が作成したテーブル plain (2 行) を新しい acis.db に移しました"}},
      {"an external-content full-text table with ids 10 and 20", 2,
       "CREATE TABLE src (id INTEGER PRIMARY KEY, body TEXT);"
       "INSERT INTO src VALUES (10, 'alpha beta'), (20, 'gamma alpha');"
       "CREATE VIRTUAL TABLE fe USING fts5(body, content='src', content_rowid='id');"
       "INSERT INTO fe (fe) VALUES ('rebuild');",
       {"src", "fe"},
       {"SELECT rowid, body FROM fe WHERE fe MATCH 'alpha' ORDER BY rowid",
        "SELECT rowid, body FROM fe WHERE fe MATCH 'gamma'"},
       1,
       {"利用者が作成したテーブル fe (2 行) を新しい acis.db に移しました"}},
      {"FTS5 of the data's products, one renamed", 2,
       renamed + "CREATE VIRTUAL TABLE kfts USING fts5(meisho, content='m_kihon', content_rowid='rowid');"
                 "INSERT INTO kfts (kfts) VALUES ('rebuild');",
       {"kfts"},
       {},
       1,
       {"利用者が作成したテーブル kfts (", "行) を新しい acis.db に移しました (索引は新しい m_kihon から作り直しました)"},
       of_the_new_data("kfts", "INSERT INTO kfts (kfts, rank) VALUES ('integrity-check', 1)")},
      {"FTS4 of the data's products named in capitals, one renamed", 2,
       renamed + "CREATE VIRTUAL TABLE k4 USING fts4(meisho, content=\"M_KIHON\");"
                 "INSERT INTO k4 (k4) VALUES ('rebuild');",
       {"k4"},
       {},
       1,
       {"利用者が作成したテーブル k4 (", "(索引は新しい M_KIHON から作り直しました)"},
       of_the_new_data("k4", "INSERT INTO k4 (k4) VALUES ('integrity-check')")},
      {"FTS5 of a view of the user's over the products, one renamed", 2,
       renamed + "CREATE VIEW my_names AS SELECT rowid AS id, meisho FROM m_kihon;"
                 "CREATE VIRTUAL TABLE kv USING fts5(meisho, content=[my_names], content_rowid=id);"
                 "INSERT INTO kv (kv) VALUES ('rebuild');",
       {"my_names", "kv"},
       {},
       1,
       {"利用者が作成したテーブル kv (", "(索引は新しい my_names から作り直しました)"},
       of_the_new_data("kv", "INSERT INTO kv (kv, rank) VALUES ('integrity-check', 1)")},
      {"FTS5 of a column of the applications the new data lack", 2,
       memo + "CREATE VIRTUAL TABLE km USING fts5(memo, content='m_tekiyo');", {}, {}, 3,
       {"acis.db のテーブル km は利用者が作成したもので、新しい acis.db では m_tekiyo から作り直せません"}},
      {"an AUTOINCREMENT table whose last row was deleted", 2,
       "CREATE TABLE counted (id INTEGER PRIMARY KEY AUTOINCREMENT, v);"
       "INSERT INTO counted (v) VALUES ('a'), ('b'), ('c'); DELETE FROM counted WHERE id = 3;",
       {"counted"},
       {"SELECT rowid, * FROM counted", "SELECT seq FROM sqlite_sequence WHERE name = 'counted'"},
       1,
       {"利用者が作成したテーブル counted (2 行) を新しい acis.db に移しました"},
       [](const ProgramHome &h) {
         EXPECT_EQ(ExecSql(h.Db(), "INSERT INTO counted (v) VALUES ('d');"), "");
         EXPECT_EQ(One(h.Db(), "SELECT id FROM counted WHERE v = 'd'"), "4");
       }},
      {"FTS5 after VACUUM", 2,
       "CREATE VIRTUAL TABLE ft2 USING fts5(body);"
       "INSERT INTO ft2 (rowid, body) VALUES (4, 'mildew on leaves'), (11, 'rust and mildew'), (12, 'aphids');"
       "DELETE FROM ft2 WHERE rowid = 12; VACUUM;",
       {"ft2"},
       {"SELECT rowid, body FROM ft2 WHERE ft2 MATCH 'mildew' ORDER BY rowid", "SELECT count(*) FROM ft2_data"},
       1,
       {"利用者が作成したテーブル ft2 (2 行) を新しい acis.db に移しました"}},
      {"FTS4 after VACUUM", 2,
       "CREATE VIRTUAL TABLE ft4 USING fts4(body);"
       "INSERT INTO ft4 (docid, body) VALUES (7, 'blight of tomato'), (30, 'tomato mosaic');"
       "VACUUM;",
       {"ft4"},
       {"SELECT docid, body FROM ft4 WHERE ft4 MATCH 'tomato' ORDER BY docid"},
       1,
       {"利用者が作成したテーブル ft4 (2 行) を新しい acis.db に移しました"}},
      {"an R*Tree after VACUUM", 2,
       "CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1); INSERT INTO boxes VALUES (5, 1, 2), (8, 3, 4); VACUUM;",
       {"boxes"},
       {"SELECT id FROM boxes WHERE x0 >= 2"},
       1,
       {"利用者が作成したテーブル boxes (2 行) を新しい acis.db に移しました"}},
      {"a contentless FTS5 table", 2,
       "CREATE VIRTUAL TABLE fc USING fts5(body, content='');"
       "INSERT INTO fc (rowid, body) VALUES (3, 'hello world'), (9, 'other text');",
       {"fc"},
       {"SELECT rowid FROM fc WHERE fc MATCH 'hello'", "SELECT rowid FROM fc WHERE fc MATCH 'text'"},
       1,
       {"利用者が作成したテーブル fc (2 行) を新しい acis.db に移しました"}},
      {"acis.db in WAL mode", 2, wal + "CREATE TABLE notes_wal (a); INSERT INTO notes_wal VALUES ('w');",
       {"notes_wal"},
       {"SELECT rowid, * FROM notes_wal"},
       1,
       {"利用者が作成したテーブル notes_wal (1 行) を新しい acis.db に移しました"},
       in_wal_mode},
      {"acis.db in WAL mode, a view that no longer reads", 2,
       wal + memo + "CREATE VIEW my_memos AS SELECT memo FROM m_tekiyo;", {}, {}, 3,
       {"acis.db のビュー my_memos は利用者が作成したもので、新しい acis.db では読めません"},
       in_wal_mode},
      {"ready-made: acis.db in WAL mode", 3, wal + "CREATE INDEX my_wal_index ON m_tekiyo (byochu);",
       {"my_wal_index"},
       {tekiyo_indexes},
       1,
       {"利用者が作成したインデックス my_wal_index を新しい acis.db に移しました"},
       in_wal_mode},
  };
  Homes homes;
  std::vector<std::unique_ptr<TempDir>> shares;
  std::vector<std::string> before;
  std::vector<std::vector<std::string>> probed, defined;
  for (const Row &r : rows) {
    auto home = std::make_unique<ProgramHome>();
    auto dir = std::make_unique<TempDir>();
    Offer(dir->path(), r.kind);
    home->Settings(dir->path(), r.kind);
    StartFromOldState(*home, r.kind == 2 ? 2 : 0);
    ASSERT_EQ(ExecSql(home->Db(), r.sql), "");
    for (const char *vacuumed : {"ft2", "ft4", "boxes"}) {
      if (r.objects.size() == 1 && r.objects[0] == vacuumed) {
        ASSERT_NE(Rows(home->Db(), kVacuumed, {vacuumed}), "i:0|\n") << "the VACUUM left " << vacuumed << " first";
      }
    }
    std::vector<std::string> p, d;
    for (const std::string &q : r.probes) {
      p.push_back(Rows(home->Db(), q));
      EXPECT_EQ(p.back().find("<error>"), std::string::npos) << r.what << ": " << q << "\n" << p.back();
    }
    for (const std::string &o : r.objects) d.push_back(Definition(home->Db(), o));
    probed.push_back(p);
    defined.push_back(d);
    before.push_back(r.sql.rfind(wal, 0) == 0 ? Content(home->Db()) : ReadFile(home->Db()));
    homes.push_back(std::move(home));
    shares.push_back(std::move(dir));
  }
  const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row &r = rows[i];
    SCOPED_TRACE(r.what);
    const ProgramHome &h = *homes[i];
    const std::string log = cp932::ToUtf8(h.Log("DB/autoupdate.log"));
    EXPECT_FALSE(results[i].hung);
    EXPECT_EQ(results[i].code, r.code) << log << h.Stderr();
    bool named = false;
    {
      std::istringstream lines(log);
      for (std::string line; std::getline(lines, line);)
        named = named || std::all_of(r.line.begin(), r.line.end(),
                                     [&](const std::string &part) { return line.find(part) != std::string::npos; });
    }
    EXPECT_TRUE(named) << log;
    if (r.code != 1) {
      if (r.also) r.also(h);
      // In WAL mode what the file holds (its WAL written into it while the run held it).
      if (r.sql.rfind(wal, 0) == 0)
        EXPECT_TRUE(Content(h.Db()) == before[i]) << "acis.db changed";
      else
        EXPECT_TRUE(ReadFile(h.Db()) == before[i]) << "acis.db changed";
      EXPECT_EQ(log.find("データ更新完了"), std::string::npos) << log;
      continue;
    }
    EXPECT_EQ(h.Data(), "new");
    EXPECT_EQ(One(h.Db(), "PRAGMA integrity_check"), "ok");
    for (std::size_t k = 0; k < r.objects.size(); ++k)
      EXPECT_EQ(Definition(h.Db(), r.objects[k]), defined[i][k]) << r.objects[k];
    for (std::size_t k = 0; k < r.probes.size(); ++k) EXPECT_EQ(Rows(h.Db(), r.probes[k]), probed[i][k]) << r.probes[k];
    if (r.also) r.also(h);
  }
}

namespace {

// Another program that commits a row into a table of the user's own in acis.db, again and
// again, every 3 ms, from the moment the build's file shows beside it (the run's own first
// reads of acis.db are done then) until it is told to stop, or (past_replacement false) until
// acis.db is another file: on one connection held open throughout, or on a new connection for
// each row; each waits for a lock up to 10 s. The rows it saw committed, and how many commits
// failed.
class Writer {
 public:
  Writer(const fs::path &db, bool one_connection, bool past_replacement)
      : db_(db), one_(one_connection), past_(past_replacement) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~Writer() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<long long> &Committed() const { return committed_; }
  int Failed() const { return failed_; }

 private:
  static bool Building(const fs::path &folder) {
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".acis.db.", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
        return true;
    }
    return false;
  }
  static ino_t Inode(const fs::path &file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  void Loop() {
    while (!stop_ && !Building(db_.parent_path())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const ino_t old = Inode(db_);
    sqlite3 *held = nullptr;
    if (one_) Open(held);
    for (long long id = 1; !stop_ && (past_ || Inode(db_) == old); ++id) {
      sqlite3 *h = held;
      if (!one_) Open(h);
      const std::string sql = "INSERT INTO written (id) VALUES (" + std::to_string(id) + ")";
      if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
        committed_.push_back(id);
      else
        ++failed_;
      if (!one_) sqlite3_close(h);
      // The writer's pace, as a program that writes now and then.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    sqlite3_close(held);
  }
  void Open(sqlite3 *&h) {
    sqlite3_open_v2(db_.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(h, 10000);
  }
  fs::path db_;
  bool one_, past_;
  std::atomic<bool> stop_{false};
  std::vector<long long> committed_;
  int failed_ = 0;
  std::thread thread_;
};

}  // namespace

// Another program writes into acis.db while a build runs and until its file takes acis.db's
// place, in WAL mode and with a rollback journal, on one connection or a new one for each row:
// no row it saw committed is lost. Each is in the new acis.db, or the run ends with 3 saying
// the database is in use and acis.db holds them (a WAL connection held open keeps the run from
// taking the file out of WAL mode). The new acis.db keeps the user's journal mode, and is whole.
TEST_F(UnattendedTest, AnotherProgramsWritesThroughABuildAreNeverLost) {
  struct Row {
    const char *what;
    bool wal, one_connection;
    int code;
  } rows[] = {
      {"WAL, one connection held open", true, true, 3},
      {"WAL, a connection for each row", true, false, 1},
      {"rollback journal, one connection held open", false, true, 1},
      {"rollback journal, a connection for each row", false, false, 1},
  };
  // Until the run ends, but on a new connection for each row with a rollback journal: there
  // each commit into the new file keeps the run's own reads of it from the file for a moment,
  // which is not what this test is about.
  auto past_replacement = [](const Row &r) { return r.wal || r.one_connection; };
  Homes homes;
  std::vector<std::unique_ptr<TempDir>> shares;
  for (const Row &r : rows) {
    auto home = std::make_unique<ProgramHome>();
    auto dir = std::make_unique<TempDir>();
    Offer(dir->path(), 2);
    home->Settings(dir->path(), 2);
    StartFromOldState(*home, 2);
    ASSERT_EQ(ExecSql(home->Db(), std::string(r.wal ? "PRAGMA journal_mode = WAL;" : "") +
                                   "CREATE TABLE written (id INTEGER PRIMARY KEY);"),
              "");
    homes.push_back(std::move(home));
    shares.push_back(std::move(dir));
  }
  std::vector<std::unique_ptr<Writer>> writers;
  std::vector<ProgramHome::Process> running;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    writers.push_back(std::make_unique<Writer>(homes[i]->Db(), rows[i].one_connection, past_replacement(rows[i])));
    running.push_back(homes[i]->Start({"/u"}));
  }
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row &r = rows[i];
    SCOPED_TRACE(r.what);
    const ProgramHome &h = *homes[i];
    const RunResult result = ProgramHome::Wait(running[i]);
    writers[i]->Stop();
    const std::string log = cp932::ToUtf8(h.Log("DB/autoupdate.log"));
    EXPECT_FALSE(result.hung);
    EXPECT_EQ(result.code, r.code) << log << h.Stderr();
    EXPECT_EQ(h.Data(), r.code == 1 ? "new" : "old");
    if (r.code == 3) {
      EXPECT_TRUE(HasLine(log, {"他のプログラムが使用中"})) << log;
    }
    EXPECT_EQ(One(h.Db(), "PRAGMA journal_mode"), r.wal ? "wal" : "delete");
    EXPECT_EQ(One(h.Db(), "PRAGMA integrity_check"), "ok");
    const std::string present = Rows(h.Db(), "SELECT id FROM written ORDER BY id");
    std::set<long long> have;
    std::istringstream in(present);
    for (std::string line; std::getline(in, line);) have.insert(std::atoll(line.c_str() + 2));
    int lost = 0;
    for (const long long id : writers[i]->Committed()) lost += !have.count(id);
    EXPECT_EQ(lost, 0) << "of " << writers[i]->Committed().size() << " committed, " << writers[i]->Failed()
                       << " refused";
    EXPECT_GT(writers[i]->Committed().size(), 0u);
  }
}
