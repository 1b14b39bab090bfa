#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/AcisSvr.h"
#include "engine/SqlFunctions.h"
#include "engine/UiServices.h"
#include "engine/UpdateRun.h"
#include "engine/acdb.h"
#include "engine/options.h"
#include "platform/cp932.h"
#include "support/testserver.h"
#include "support/enginefixture.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using namespace cp932::literals;
using qmtest::MTime;
using qmtest::TempDir;
using qmtest::TestServer;
using qmtest::WriteFile;

namespace {

constexpr long long kT0 = 1780000000;

struct Lines : ILogTarget {
  std::vector<std::string> lines;
  void AddLine(const std::string &line) override { lines.push_back(cp932::ToUtf8(line)); }
  bool Has(const std::string &utf8) const {
    return std::find(lines.begin(), lines.end(), utf8) != lines.end();
  }
};

class RefreshTest : public ::testing::Test {
 protected:
  TestServer server;
  TempDir home;
  qmtest::ScopedEngineState state;
  TScopedRecordingUi ui;
  Lines log;

  void SetUp() override {
    OptionData->DbFolder = home.str() + "DB";
    OptionData->DownloadFolder = home.str() + "Download";
    OptionData->BuiltFromSite = 0;
    OptionData->UseLAN = false;
    OptionData->DownSiteTorvDB = 2;
    fs::create_directories(home / "DB");
    fs::create_directories(home / "Download");
    for (int i = 0; i < 4; ++i) DataSites().TorvMirror[i] = server.Url("/m" + std::to_string(i) + "/");
    InstallReferenceRefresh();
    TSQLiteDb::FunctionRegistrar = &RegisterSqlFunctions;
  }
  // A script as the data service publishes it: CP932, or UTF-8 when its name says so.
  void Script(const std::string &name, const std::string &utf8_sql, long long mtime = kT0) {
    bool utf8 = name.find(".utf8.") != std::string::npos;
    server.Put("/m2/" + name, utf8 ? utf8_sql : cp932::FromUtf8(utf8_sql), mtime);
  }
  std::unique_ptr<TAcisDB> Open() {
    log.lines.clear();
    return std::make_unique<TAcisDB>(cp932::FromUtf8((home / "DB" / "acis.db").string()), &log);
  }
  std::string Value(TAcisDB &db, const std::string &sql) {
    auto t = db.Db().GetTable(sql);
    return t->Eof() ? std::string("<none>") : cp932::ToUtf8(t->FieldAsString(0));
  }
  int Requests(const std::string &path) {
    int n = 0;
    for (const std::string &l : server.Requests()) n += l.find("\t" + path + "\t") != std::string::npos;
    return n;
  }
};

}  // namespace

TEST_F(RefreshTest, ScriptsRunWhenNewOrTheirTableIsMissing) {
  Script("spec.bunrui.txt", "drop table if exists spec.bunrui;\r\ncreate table spec.bunrui (seibun, kokaid);\r\n");
  // The one UTF-8 script, with characters CP932 holds only in its NEC and IBM rows.
  Script("spec.cvo.utf8.txt", "drop table if exists spec.cvo;\ncreate table spec.cvo (name);\n"
                              "insert into spec.cvo values ('①㍑ソ');\n");
  auto db = Open();
  EXPECT_TRUE(log.Has("spec.bunrui 更新"));
  EXPECT_TRUE(log.Has("spec.cvo 更新"));
  EXPECT_TRUE(log.Has(server.Url("/m2/spec.bunrui.txt")));
  EXPECT_TRUE(log.Has("200 OK"));
  EXPECT_EQ(Value(*db, "select name from spec.cvo"), "①㍑ソ");
  EXPECT_EQ(MTime(home / "Download" / "spec.cvo.utf8.txt"), kT0);

  // Current copies and tables present: nothing runs.
  db.reset();
  db = Open();
  EXPECT_FALSE(log.Has("spec.bunrui 更新"));
  EXPECT_FALSE(log.Has("spec.cvo 更新"));
  EXPECT_TRUE(log.Has("304 Not Modified"));

  // A missing table runs its script again from the local copy.
  db->ExecSQL("drop table spec.cvo;");
  db.reset();
  db = Open();
  EXPECT_TRUE(log.Has("spec.cvo 更新"));
  EXPECT_FALSE(log.Has("spec.bunrui 更新"));
  EXPECT_EQ(Value(*db, "select name from spec.cvo"), "①㍑ソ");
}

TEST_F(RefreshTest, AFailedScriptRunsAgainAtTheNextOpen) {
  // Fails part-way: the table exists afterwards, so a present table alone would never
  // bring the script back.
  Script("acis.seizai.txt", "create table if not exists seizai (a);\r\ninsert into nowhere values (1);\r\n");
  auto db = Open();
  ASSERT_EQ(ui.reports.size(), 1u);
  EXPECT_EQ(cp932::ToUtf8(ui.reports[0].caption), "SQL エラー");
  EXPECT_NE(cp932::ToUtf8(ui.reports[0].title).find("acis.seizai.txt SQL実行"), std::string::npos);
  EXPECT_FALSE(log.Has("acis.seizai 更新"));
  db.reset();

  server.ClearRequests();
  db = Open();
  EXPECT_EQ(Requests("/m2/acis.seizai.txt"), 1);
  EXPECT_EQ(ui.reports.size(), 2u) << "fetched and run again";
  db.reset();

  Script("acis.seizai.txt", "create table if not exists seizai (a);\r\ninsert into seizai values (1);\r\n");
  db = Open();
  EXPECT_TRUE(log.Has("acis.seizai 更新"));
  db.reset();
  db = Open();
  EXPECT_FALSE(log.Has("acis.seizai 更新"));
}

TEST_F(RefreshTest, OldFracTablesGoAndReadyMadeDatabasesAreLeftAlone) {
  {
    auto db = Open();
    db->ExecSQL("create table spec.frac_code (a); create table spec.frac_sayoten (a);");
  }
  auto db = Open();
  EXPECT_EQ(Value(*db, "select count(*) from spec.sqlite_master where name like 'frac%'"), "0");
  db.reset();

  OptionData->BuiltFromSite = 3;
  server.ClearRequests();
  db = Open();
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(RefreshTest, BunruiRefreshRecomputesProductEffects) {
  Script("spec.bunrui.txt",
         "drop table if exists spec.bunrui;\r\n"
         "create table spec.bunrui (seibun, kokaid);\r\n"
         "insert into spec.bunrui values ('A', 1), ('B', 4);\r\n"
         "drop table if exists spec.koka;\r\n"
         "create table spec.koka (kokaid, koka);\r\n"
         "insert into spec.koka values (1, '殺虫'), (4, '殺菌'), (8, '展着');\r\n");
  {
    TSQLiteDb raw(cp932::FromUtf8((home / "DB" / "acis.db").string()));
    raw.MultiStatement = true;
    raw.ExecSQL("create table m_kihon (bango, seibun1, seibun2, seibun3, seibun4, seibun5, koka);"
                "insert into m_kihon values (1, 'A', 'B', null, null, null, null);"
                "insert into m_kihon values (2, 'Z', null, null, null, null, null);");
  }
  auto db = Open();
  EXPECT_TRUE(log.Has("m_kihon koka 更新"));
  EXPECT_EQ(Value(*db, "select koka from m_kihon where bango = 2"), "展着");
  std::string k1 = Value(*db, "select koka from m_kihon where bango = 1");
  EXPECT_NE(k1.find("殺虫"), std::string::npos) << k1;
  EXPECT_NE(k1.find("殺菌"), std::string::npos) << k1;
}

// A newer copy that is damaged never costs a table its rows: the script runs as one
// transaction, and a statement that fails, a table it leaves missing, or one it leaves empty
// where it had rows rolls back everything it did (its own BEGIN and COMMIT included), in
// acis.db and in spec.db alike. The failure is logged with the script and the cause, and the
// next open fetches and runs the script again; the sound copy then goes through.
TEST_F(RefreshTest, AFailedRefreshKeepsItsTableAndRows) {
  struct Case {
    const char *what, *file, *table, *damaged, *cause;
  } cases[] = {
      {"cut inside a statement", "sakumotsu.txt", "m_sakumotsu",
       "drop table if exists m_sakumotsu;\r\ncreate table m_sakumotsu (a);\r\ninsert into m_sakumotsu values (1),(",
       "最後の文が途中で切れています"},
      {"cut at a statement's end", "acis.seizai.txt", "seizai",
       "drop table if exists seizai;\r\ncreate table seizai (a);\r\n", "実行後の seizai が空です(実行前 3 行)"},
      {"the table dropped and not made again", "kwlists.txt", "kwlists", "drop table if exists kwlists;\r\n",
       "実行後に kwlists がありません"},
      {"not SQL at all", "kwlists.txt", "kwlists", "this is not sql;\r\n", "SQL実行失敗"},
      {"its own transaction committed before the failure", "acis.seizai.txt", "seizai",
       "begin transaction;\r\ndrop table if exists seizai;\r\ncommit;\r\ncreate table seizai (a);\r\n"
       "insert into nowhere values (1);\r\n",
       "SQL実行失敗"},
      {"a table of spec.db cut", "spec.iso.txt", "iso",
       "drop table if exists spec.iso;\r\ncreate table spec.iso (a);\r\ninsert into spec.iso values (1),(",
       "最後の文が途中で切れています"},
  };
  // m_sakumotsu and m_byochu are refreshed at the open only where the applications are.
  {
    TSQLiteDb raw(cp932::FromUtf8((home / "DB" / "acis.db").string()));
    raw.ExecSQL("create table m_tekiyo (bango);");
  }
  long long t = kT0;  // each copy newer than the one before
  qmtest::EachCase(cases, [&](const Case &c) {
    SCOPED_TRACE(c.what);
    const std::string table = std::string(c.file).rfind("spec.", 0) == 0 ? std::string("spec.") + c.table : c.table;
    const std::string sound = "drop table if exists " + table + ";\r\ncreate table " + table + " (a);\r\ninsert into " +
                              table + " values (1),(2),(3);\r\n";
    Script(c.file, sound, t += 60);
    Open().reset();
    Script(c.file, c.damaged, t += 60);
    ui.reports.clear();
    auto db = Open();
    EXPECT_EQ(Value(*db, "select count(*) from " + table), "3");
    EXPECT_EQ(Value(*db, "select group_concat(a) from " + table), "1,2,3");
    ASSERT_EQ(db->RefreshFailures().size(), 1u);
    const std::string failure = cp932::ToUtf8(db->RefreshFailures()[0]);
    EXPECT_NE(failure.find(c.file), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.cause), std::string::npos) << failure;
    EXPECT_TRUE(log.Has(failure));
    EXPECT_FALSE(db->Db().InTransaction());
    db.reset();

    // Tried again at the next open, and taken once the copy is sound.
    server.ClearRequests();
    Open().reset();
    EXPECT_EQ(Requests(std::string("/m2/") + c.file), 1);
    Script(c.file, "drop table if exists " + table + ";\r\ncreate table " + table + " (a);\r\ninsert into " + table +
                       " values (4);\r\n",
           t += 60);
    db = Open();
    EXPECT_TRUE(db->RefreshFailures().empty());
    EXPECT_EQ(Value(*db, "select group_concat(a) from " + table), "4");
  });
}

// Every table and view of a script's row that had rows before it ran has rows after it, not
// only the tested one: a script that drops one, is cut right after dropping it, or lacks its
// rows is rolled back. The copy that failed does not take the download folder's place, so
// the next open fetches it again and it fails again; a sound newer copy is then taken.
TEST_F(RefreshTest, EveryTableOfTheRowKeepsItsRows) {
  const std::string masters =
      "drop table if exists main.m_byochu;\r\ncreate table main.m_byochu (a);\r\n"
      "insert into main.m_byochu values (1),(2);\r\n";
  const std::string cbyochu = "drop table if exists main.cbyochu;\r\ncreate table main.cbyochu (c);\r\n";
  const std::string crops =
      "drop table if exists main.m_sakumotsu;\r\ncreate table main.m_sakumotsu (a);\r\n"
      "insert into main.m_sakumotsu values (1);\r\ndrop view if exists main.vg_sakumotsu;\r\n";
  struct Case {
    const char *what, *file, *sound, *damaged, *cause;
  } cases[] = {
      {"a table of the row dropped at the end", "byochu.txt", "",
       "drop table main.cbyochu;\r\n", "実行後に cbyochu がありません"},
      {"cut right after a table's drop", "byochu.txt", "", "", "実行後に cbyochu がありません"},
      {"a table of the row without its rows", "byochu.txt", "", "create table main.cbyochu (c);\r\n",
       "実行後の cbyochu が空です(実行前 2 行)"},
      {"a view of the row dropped", "sakumotsu.txt", "", "", "実行後に vg_sakumotsu がありません"},
  };
  {
    TSQLiteDb raw(cp932::FromUtf8((home / "DB" / "acis.db").string()));
    raw.ExecSQL("create table m_tekiyo (bango);");
  }
  long long t = kT0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const bool pests = std::string(c.file) == "byochu.txt";
    const std::string sound = pests ? masters + cbyochu + "insert into main.cbyochu values (1),(2);\r\n"
                                    : crops + "create view main.vg_sakumotsu as select a from main.m_sakumotsu;\r\n";
    const std::string damaged = pests ? masters + cbyochu.substr(0, cbyochu.find("create")) +
                                            (std::string(c.damaged).empty() ? "" : c.damaged)
                                      : crops;
    // The first case drops the table after a sound script; the others replace its making.
    const std::string served = std::string(c.what).find("at the end") != std::string::npos ? sound + c.damaged : damaged;
    Script(c.file, sound, t += 60);
    Open().reset();
    const long long sound_time = t;
    Script(c.file, served, t += 60);
    for (int open = 0; open < 2; ++open) {
      ui.reports.clear();
      auto db = Open();
      ASSERT_EQ(db->RefreshFailures().size(), 1u) << "open " << open;
      const std::string failure = cp932::ToUtf8(db->RefreshFailures()[0]);
      EXPECT_NE(failure.find(c.cause), std::string::npos) << failure;
      EXPECT_EQ(Value(*db, pests ? "select count(*) from cbyochu" : "select count(*) from vg_sakumotsu"),
                pests ? "2" : "1");
      EXPECT_EQ(qmtest::ReadFile(home / "Download" / c.file), cp932::FromUtf8(sound));
      EXPECT_EQ(MTime(home / "Download" / c.file), sound_time);
    }
    Script(c.file, sound, t += 60);
    auto db = Open();
    EXPECT_TRUE(db->RefreshFailures().empty());
    EXPECT_EQ(MTime(home / "Download" / c.file), t);
  }
}

// A newer copy that no longer makes, writes or drops a table or view of its row that the copy
// it replaces makes or writes is refused before it runs, naming what it lacks: the kit's
// scripts of several tables and views cut after each one's last statement, and a cut whose
// tail names the rest only in a string literal and in comments (with a character whose second
// byte is "\"). acis.db, spec.db and the local copy stay byte for byte, and no SQL error is
// shown. A newer copy that makes everything, its views in another order, is taken.
TEST_F(RefreshTest, ANewerCopyMustMakeWhatItsCopyMade) {
  {
    TSQLiteDb raw(cp932::FromUtf8((home / "DB" / "acis.db").string()));
    raw.ExecSQL("create table m_tekiyo (bango);");
  }
  const fs::path kit = qmtest::SmallKit() / "scripts";
  const char *const files[] = {"sakumotsu.txt", "byochu.txt", "spec.beppyo1.txt"};
  for (const char *file : files) server.Put(std::string("/m2/") + file, qmtest::ReadFile(kit / file), kT0);
  Open().reset();
  struct Cut {
    std::string file, text;             // the text CP932
    std::vector<std::string> lacking;   // what the cut leaves out, sorted
  };
  std::vector<Cut> cuts;
  for (const char *file : files)
    for (const qmtest::KitScriptCut &cut : qmtest::KitScriptCuts(file)) cuts.push_back({file, cut.text, cut.lacking});
  ASSERT_EQ(cuts.size(), 10u) << "the kit's scripts have changed";
  Cut named = cuts.front();
  named.text += cp932::FromUtf8(
      "SELECT 'ソ'';DROP TABLE IF EXISTS main.sakuhojo;CREATE TABLE main.sakuhojo (a);';\r\n"
      "-- CREATE TABLE main.sakumotsu_ex (a);\r\n/* ソ; CREATE VIEW main.vg_sakumotsu AS SELECT 1; */\r\n");
  cuts.push_back(named);
  long long t = kT0;
  for (const Cut &c : cuts) {
    SCOPED_TRACE(c.file + " cut " + std::to_string(&c - &cuts[0]) + (&c == &cuts.back() ? ", named in its tail" : ""));
    const std::string acis = qmtest::ReadFile(home / "DB" / "acis.db"), spec = qmtest::ReadFile(home / "DB" / "spec.db");
    server.Put("/m2/" + c.file, c.text, t += 60);
    ui.reports.clear();
    auto db = Open();
    ASSERT_EQ(db->RefreshFailures().size(), 1u);
    const std::string failure = cp932::ToUtf8(db->RefreshFailures()[0]);
    EXPECT_NE(failure.find(c.file + ": "), std::string::npos) << failure;
    EXPECT_EQ(qmtest::NamesLacking(failure), c.lacking) << failure;
    EXPECT_TRUE(ui.reports.empty());
    db.reset();
    EXPECT_TRUE(qmtest::ReadFile(home / "DB" / "acis.db") == acis) << "acis.db changed";
    EXPECT_TRUE(qmtest::ReadFile(home / "DB" / "spec.db") == spec) << "spec.db changed";
    EXPECT_TRUE(qmtest::ReadFile(home / "Download" / c.file) == qmtest::ReadFile(kit / c.file)) << "the copy changed";
    server.Put("/m2/" + c.file, qmtest::ReadFile(kit / c.file), kT0);
  }

  // The kit's crop script with its last view made first and a row more: all of it is there.
  const std::string crops = qmtest::ReadFile(kit / "sakumotsu.txt");
  const std::size_t views = crops.find("DROP VIEW"), last = crops.rfind("DROP VIEW");
  const std::string reordered = crops.substr(0, views) + crops.substr(last) + crops.substr(views, last - views) +
                                "INSERT INTO main.sakuhojo VALUES ('9900000000000000',NULL,NULL,NULL);\r\n";
  server.Put("/m2/sakumotsu.txt", reordered, t += 60);
  auto db = Open();
  EXPECT_TRUE(db->RefreshFailures().empty()) << cp932::ToUtf8(db->RefreshFailures().front());
  EXPECT_TRUE(log.Has("m_sakumotsu 更新"));
  EXPECT_EQ(Value(*db, "select count(*) from sakuhojo where idsaku = '9900000000000000'"), "1");
  EXPECT_TRUE(qmtest::ReadFile(home / "Download" / "sakumotsu.txt") == reordered);
}

// A newer copy cut inside its last statement fails no statement: SQLite runs what is left of
// it, an INSERT's first rows or a view without its WHERE. Where the copy it replaces ends with a
// whole statement closed by ";", one that does not is refused before it runs, naming the file:
// acis.db, spec.db and the local copy stay byte for byte and no SQL error is shown. A copy cut
// right after a ";" is judged by what it still makes and fills. A copy whose statements are
// whole is taken, and so is one without its ";" where the copy before it had none or where
// there is no copy before it.
TEST_F(RefreshTest, ACopyCutInsideAStatementIsRefusedWhereItsCopyEndedWhole) {
  {
    TSQLiteDb raw(cp932::FromUtf8((home / "DB" / "acis.db").string()));
    raw.ExecSQL("create table m_tekiyo (bango);");
  }
  const fs::path kit = qmtest::SmallKit() / "scripts";
  auto text = [&](const char *file) { return cp932::ToUtf8(qmtest::ReadFile(kit / file)); };
  const std::string kwlists = text("kwlists.txt"), pests = text("byochu.txt"), crops = text("sakumotsu.txt");
  // The text (UTF-8) up to the end of mark, or up to its start; CP932.
  auto cut = [](const std::string &utf8, const std::string &mark, bool keep_mark, std::size_t from = 0) {
    const std::size_t at = utf8.find(mark, from);
    if (at == std::string::npos) throw std::runtime_error("the kit's script has no " + mark);
    return cp932::FromUtf8(utf8.substr(0, at + (keep_mark ? mark.size() : 0)));
  };
  // Right after the first row that the INSERT into table gives.
  auto first_row = [&](const std::string &utf8, const std::string &table) {
    return cut(utf8, "),(", false, utf8.find("INSERT INTO main." + table)) + ")";
  };
  const std::string kit_kwlists = cp932::FromUtf8(kwlists);
  const std::string no_semicolon = cp932::FromUtf8(kwlists.substr(0, kwlists.rfind(';')) + "\r\n");
  const std::string cut_inside = "最後の文が途中で切れています";
  struct Case {
    const char *what, *file;
    std::string copy;     // the download folder's copy (CP932); empty: there is none
    std::string offered;  // the newer copy (CP932)
    std::string cause;    // UTF-8, on the failure; empty: taken
    const char *count = nullptr;  // SQL counting what a taken copy left
    const char *rows = nullptr;
  } cases[] = {
      {"inside an INSERT, after its first row", "kwlists.txt", kit_kwlists, first_row(kwlists, "kwlists"), cut_inside},
      {"inside the last table's INSERT", "byochu.txt", cp932::FromUtf8(pests), first_row(pests, "gbyochu"), cut_inside},
      {"inside a view, before its WHERE", "sakumotsu.txt", cp932::FromUtf8(crops),
       cut(crops, "WHERE", false, crops.rfind("CREATE VIEW")), cut_inside},
      {"after the ; of the table's CREATE", "kwlists.txt", kit_kwlists,
       cut(kwlists, ";", true, kwlists.find("CREATE TABLE")), "実行後の kwlists が空です(実行前 48 行)"},
      {"after the ; of a table's INSERT, the next table lost", "byochu.txt", cp932::FromUtf8(pests),
       cut(pests, ";", true, pests.find("INSERT INTO main.cbyochu")), "gbyochu を作る文がありません"},
      {"after the last ;, a trailing comment lost", "kwlists.txt", kit_kwlists + cp932::FromUtf8("-- 以上\r\n"),
       cut(kwlists, ";", true, kwlists.rfind(';')), "", "select count(*) from kwlists", "48"},
      {"inside an INSERT, where the copy had no ; either", "kwlists.txt", no_semicolon, first_row(kwlists, "kwlists"),
       "", "select count(*) from kwlists", "1"},
      {"inside an INSERT, with no copy before it", "kwlists.txt", "", first_row(kwlists, "kwlists"), "",
       "select count(*) from kwlists", "1"},
  };
  for (const char *file : {"kwlists.txt", "byochu.txt", "sakumotsu.txt"})
    server.Put(std::string("/m2/") + file, qmtest::ReadFile(kit / file), kT0);
  Open().reset();
  long long t = kT0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path local = home / "Download" / c.file;
    if (c.copy.empty()) {
      fs::remove(local);
    } else {
      qmtest::WriteFile(local, c.copy);
      qmtest::SetMTime(local, t += 60);
    }
    server.Put(std::string("/m2/") + c.file, c.offered, t += 60);
    const std::string acis = qmtest::ReadFile(home / "DB" / "acis.db"), spec = qmtest::ReadFile(home / "DB" / "spec.db");
    ui.reports.clear();
    auto db = Open();
    if (c.cause.empty()) {
      EXPECT_TRUE(db->RefreshFailures().empty()) << cp932::ToUtf8(db->RefreshFailures().front());
      EXPECT_EQ(Value(*db, c.count), c.rows);
      EXPECT_TRUE(qmtest::ReadFile(local) == c.offered) << "the copy not taken";
    } else {
      EXPECT_EQ(db->RefreshFailures().size(), 1u);
      const std::string failure = db->RefreshFailures().empty() ? "" : cp932::ToUtf8(db->RefreshFailures()[0]);
      EXPECT_NE(failure.find(std::string(c.file) + ": "), std::string::npos) << failure;
      EXPECT_NE(failure.find(c.cause), std::string::npos) << failure;
      EXPECT_TRUE(ui.reports.empty());
      db.reset();
      EXPECT_TRUE(qmtest::ReadFile(home / "DB" / "acis.db") == acis) << "acis.db changed";
      EXPECT_TRUE(qmtest::ReadFile(home / "DB" / "spec.db") == spec) << "spec.db changed";
      EXPECT_TRUE(qmtest::ReadFile(local) == c.copy) << "the copy changed";
    }
    db.reset();
    // The kit's copy again, for the next case.
    server.Put(std::string("/m2/") + c.file, qmtest::ReadFile(kit / c.file), t += 60);
    db = Open();
    ASSERT_TRUE(db->RefreshFailures().empty()) << cp932::ToUtf8(db->RefreshFailures().front());
  }
}

// A newer script that ran and was committed, whose copy then cannot take the download folder's
// place (a folder stands there), fails for it: the failure says the script ran and will run
// again, and nothing says the tables are as they were.
TEST_F(RefreshTest, AScriptWhoseCopyStaysOldSaysItRan) {
  fs::create_directories(home / "Download" / "acis.seizai.txt");
  Script("acis.seizai.txt", "drop table if exists seizai;\r\ncreate table seizai (a);\r\ninsert into seizai values (7);\r\n",
         std::time(nullptr) + 86400);
  auto db = Open();
  EXPECT_EQ(Value(*db, "select group_concat(a) from seizai"), "7");
  ASSERT_EQ(db->RefreshFailures().size(), 1u);
  const std::string failure = cp932::ToUtf8(db->RefreshFailures()[0]);
  EXPECT_NE(failure.find("acis.seizai.txt を置き換えられません("), std::string::npos) << failure;
  EXPECT_NE(failure.find("スクリプトは実行しましたが、次の更新でもう一度実行します"), std::string::npos) << failure;
  const std::string advice = cp932::ToUtf8(RefreshFailureAdvice(*db));
  EXPECT_EQ(advice.find("更新前のまま"), std::string::npos) << advice;
}

// Offline (the setting or "/f") the open reaches no network: nothing is asked of the data
// service, and only a missing table runs its script, from the copy at hand. An update run
// ("/u") fetches all the same, as its download step does.
TEST_F(RefreshTest, OfflineOpensAskNothingOfTheNetwork) {
  Script("acis.seizai.txt", "drop table if exists seizai;\r\ncreate table seizai (a);\r\ninsert into seizai values (1);\r\n");
  Script("kwlists.txt", "drop table if exists kwlists;\r\ncreate table kwlists (a);\r\ninsert into kwlists values (1);\r\n");
  Open().reset();
  const struct {
    const char *what;
    bool setting, f_switch, u_switch;
    bool asks;
  } cases[] = {
      {"the setting", true, false, false, false},
      {"/f", false, true, false, false},
      {"/u with the setting", true, false, true, true},
  };
  long long t = kT0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Newer copies at the service, and one table gone.
    Script("acis.seizai.txt", "drop table if exists seizai;\r\ncreate table seizai (a);\r\ninsert into seizai values (2);\r\n",
           t += 60);
    Script("kwlists.txt", "drop table if exists kwlists;\r\ncreate table kwlists (a);\r\ninsert into kwlists values (2);\r\n",
           t);
    TSQLiteDb(cp932::FromUtf8((home / "DB" / "acis.db").string())).ExecSQL("drop table kwlists;");
    OptionData->OffLine = c.setting;
    OfflineSwitch = c.f_switch;
    AutoUpdateSwitch = c.u_switch;
    server.ClearRequests();
    auto db = Open();
    OptionData->OffLine = OfflineSwitch = AutoUpdateSwitch = false;
    EXPECT_EQ(!server.Requests().empty(), c.asks);
    EXPECT_EQ(Value(*db, "select a from kwlists"), c.asks ? "2" : "1");
    EXPECT_EQ(Value(*db, "select a from seizai"), c.asks ? "2" : "1");
    db.reset();
    // Back online: the newer copies come (and the next case starts from the old ones).
    Open().reset();
    Script("acis.seizai.txt", "drop table if exists seizai;\r\ncreate table seizai (a);\r\ninsert into seizai values (1);\r\n",
           t += 60);
    Script("kwlists.txt", "drop table if exists kwlists;\r\ncreate table kwlists (a);\r\ninsert into kwlists values (1);\r\n",
           t);
    Open().reset();
  }
}

// A download that fails after its status line (cut short, empty, stalled) or never gets one
// (redirected in a loop) is logged with the service's reason, never as "200 OK" or a blank
// line; the copy at hand stays and nothing runs.
TEST_F(RefreshTest, AFailedDownloadSaysWhy) {
  const std::string sound = "drop table if exists seizai;\r\ncreate table seizai (a);\r\ninsert into seizai values (1);\r\n";
  Script("acis.seizai.txt", sound);
  Open().reset();
  OptionData->ReceiveTimeout = qmtest::ReceiveTimeoutMs();
  const struct {
    std::string fault;
    const char *why;
  } cases[] = {
      {"truncate", "受信が途中で止まりました"},
      {"empty", "応答の本体が空です"},
      {qmtest::Stall(), "受信が途中で止まりました"},
      {"redirect /m2/acis.seizai.txt", "応答がありません"},
  };
  long long t = kT0;
  qmtest::EachCase(cases, [&](const auto &c) {
    SCOPED_TRACE(c.fault);
    Script("acis.seizai.txt", sound + "insert into seizai values (2);\r\n", t += 60);
    server.SetFaults(std::string("/m2/acis.seizai.txt ") + c.fault + "\n");
    auto db = Open();
    server.SetFaults("");
    const auto url = std::find(log.lines.begin(), log.lines.end(), server.Url("/m2/acis.seizai.txt"));
    ASSERT_NE(url, log.lines.end());
    ASSERT_NE(url + 1, log.lines.end());
    EXPECT_NE(url[1].find(c.why), std::string::npos) << url[1];
    EXPECT_FALSE(log.Has("acis.seizai 更新"));
    EXPECT_EQ(Value(*db, "select count(*) from seizai"), "1");
    EXPECT_EQ(MTime(home / "Download" / "acis.seizai.txt"), kT0);
  });
}

// A rename passes the check before its statement under the table's old name; SQLite then
// rewrites every view that names the table or column, wherever it lies. A rename whose new
// name is outside the script's row, or that rewrites something outside it (the build's view
// "tekiyo"), fails the script and is rolled back whole, as does a table of the row made in
// another database than the row names (acis.db's "ryutsu" would shadow spec.db's). A rename
// and a new column within the row go through.
TEST_F(RefreshTest, RenamesAndNamesKeepToTheirRow) {
  const std::string byochu =
      "drop table if exists main.m_byochu;\r\ncreate table main.m_byochu (idbyochu, byochu);\r\n"
      "insert into main.m_byochu values ('B1', 'ウンカ類');\r\n"
      "drop table if exists main.byochu;\r\ncreate table main.byochu (a);\r\ninsert into main.byochu values (1);\r\n"
      "drop table if exists main.gbyochu;\r\ncreate table main.gbyochu (a);\r\n";
  const std::string bunrui =
      "drop table if exists spec.bunrui;\r\ncreate table spec.bunrui (seibun, kokaid);\r\n"
      "insert into spec.bunrui values ('A', 1);\r\n"
      "drop table if exists spec.koka;\r\ncreate table spec.koka (kokaid, koka);\r\n"
      "insert into spec.koka values (1, '殺虫');\r\n";
  const std::string ryutsu =
      "drop table if exists spec.ryutsu;\r\ncreate table spec.ryutsu (a);\r\ninsert into spec.ryutsu values (1);\r\n";
  long long t = kT0;
  // acis.db with the sound scripts' tables, and the build's view that reads the pest master
  // (which is refreshed at the open where the applications are).
  auto start_over = [&] {
    for (const char *dir : {"DB", "Download"}) {
      fs::remove_all(home / dir);
      fs::create_directories(home / dir);
    }
    Script("byochu.txt", byochu, t += 60);
    Script("spec.bunrui.txt", bunrui, t);
    Script("spec.ryutsu.txt", ryutsu, t);
    TSQLiteDb(cp932::FromUtf8((home / "DB" / "acis.db").string())).ExecSQL("create table m_tekiyo (bango, byochu);");
    Open().reset();
    TSQLiteDb(cp932::FromUtf8((home / "DB" / "acis.db").string()))
        .ExecSQL(
            "create view tekiyo as select a.bango, c.idbyochu as idbyochu, a.byochu "
            "from m_tekiyo as a left join m_byochu as c using (byochu);");
  };
  const struct {
    const char *what, *file;
    std::string script;
    const char *why;  // on the failure line; empty: the script keeps to its row
  } cases[] = {
      {"its table renamed out of the row", "byochu.txt", "ALTER TABLE m_byochu RENAME TO m_byochu_old;\r\n" + byochu,
       "ALTER TABLE main.m_byochu で table main.m_byochu_old ができます"},
      {"a column of its table renamed under the build's view", "byochu.txt",
       byochu + "ALTER TABLE main.m_byochu RENAME COLUMN idbyochu TO zz;\r\n",
       "ALTER TABLE main.m_byochu で view main.tekiyo が書き換わります"},
      {"a table of its row in spec.db renamed out of it", "spec.bunrui.txt",
       bunrui + "ALTER TABLE spec.koka RENAME TO zz_outside;\r\n", "table spec.zz_outside ができます"},
      {"its table made in acis.db", "spec.ryutsu.txt", ryutsu + "CREATE TABLE main.ryutsu (a);\r\n",
       "このスクリプトに許されない操作です: CREATE TABLE main.ryutsu"},
      {"its table made without naming the database", "spec.ryutsu.txt",
       "drop table if exists spec.ryutsu;\r\ncreate table ryutsu (a);\r\ninsert into ryutsu values (1);\r\n",
       "このスクリプトに許されない操作です: CREATE TABLE main.ryutsu"},
      {"a rename and a new column within its row", "byochu.txt",
       byochu + "DROP TABLE main.gbyochu;\r\nALTER TABLE main.byochu RENAME TO gbyochu;\r\n"
                "CREATE TABLE main.byochu AS SELECT * FROM main.gbyochu;\r\n"
                "ALTER TABLE main.m_byochu ADD COLUMN ruby;\r\n",
       ""},
  };
  // A failed check reads as such, not as an exception that ends the test.
  auto value = [&](TAcisDB &db, const std::string &sql) {
    try {
      return Value(db, sql);
    } catch (const ESQLiteException &e) {
      return "<error> " + cp932::ToUtf8(e.Message());
    }
  };
  const std::string objects =
      "select group_concat(n, ' ') from (select type || ':' || name || ':' || tbl_name || ':' || ifnull(sql, '') as n "
      "from %s.sqlite_master order by name)";
  auto schema = [&](TAcisDB &db, const char *name) {
    char sql[512];
    std::snprintf(sql, sizeof sql, objects.c_str(), name);
    return value(db, sql);
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    start_over();
    std::string main_before, spec_before;
    {
      auto db = Open();
      main_before = schema(*db, "main");
      spec_before = schema(*db, "spec");
    }
    Script(c.file, c.script, t += 60);
    auto db = Open();
    if (!*c.why) {
      EXPECT_TRUE(db->RefreshFailures().empty()) << cp932::ToUtf8(db->RefreshFailures().front());
      EXPECT_EQ(value(*db, "select count(*) from main.gbyochu"), "1");
      EXPECT_EQ(value(*db, "select count(*) from pragma_table_info('m_byochu') where name = 'ruby'"), "1");
      continue;
    }
    EXPECT_EQ(db->RefreshFailures().size(), 1u);
    const std::string failure = db->RefreshFailures().empty() ? "" : cp932::ToUtf8(db->RefreshFailures()[0]);
    EXPECT_NE(failure.find(c.file), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.why), std::string::npos) << failure;
    EXPECT_EQ(schema(*db, "main"), main_before);
    EXPECT_EQ(schema(*db, "spec"), spec_before);
    EXPECT_EQ(value(*db, "select idbyochu from tekiyo"), "<none>");  // the view still reads
    EXPECT_EQ(value(*db, "select idbyochu from m_byochu"), "B1");
    EXPECT_EQ(value(*db, "select koka from spec.koka"), "殺虫");
    EXPECT_EQ(value(*db, "select a from spec.ryutsu"), "1");
  }
}

// ExecSQLFile is the one way a script file runs: a file of the family runs within its row's
// bounds as the refresh runs it, wherever it lies; a file of any other name runs nothing; a
// missing one is no failure.
TEST_F(RefreshTest, ExecSQLFileRunsOnlyTheFamilyWithinItsRow) {
  auto db = Open();
  db->ExecSQL("create table m_kihon (meisho); insert into m_kihon values ('A');");
  TempDir elsewhere;
  const struct {
    const char *what, *name, *sql;
    bool result;
    const char *failure;  // on the failure line; empty: none
  } cases[] = {
      {"a script of the family", "spec.ryutsu.txt",
       "drop table if exists spec.ryutsu;\r\ncreate table spec.ryutsu (a);\r\ninsert into spec.ryutsu values (1);\r\n",
       true, ""},
      {"a script of the family reaching past its row", "spec.ryutsu.txt",
       "drop table if exists spec.ryutsu;\r\ncreate table spec.ryutsu (a);\r\ninsert into spec.ryutsu values (2);\r\n"
       "update main.m_kihon set meisho = 'X';\r\n",
       false, "UPDATE main.m_kihon"},
      {"a file of another name", "other.txt", "update main.m_kihon set meisho = 'X';\r\n", false,
       "参照表のスクリプトではありません"},
      {"a missing file", "spec.iso.txt", nullptr, false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = elsewhere / c.name;
    fs::remove(file);
    if (c.sql) WriteFile(file, cp932::FromUtf8(c.sql));
    const std::size_t failures = db->RefreshFailures().size();
    ui.reports.clear();
    EXPECT_EQ(db->ExecSQLFile(cp932::FromUtf8(file.string()), false), c.result);
    EXPECT_EQ(Value(*db, "select meisho from m_kihon"), "A");
    EXPECT_EQ(Value(*db, "select a from spec.ryutsu"), "1");
    EXPECT_FALSE(db->Db().InTransaction());
    if (!*c.failure) {
      EXPECT_EQ(db->RefreshFailures().size(), failures);
      continue;
    }
    EXPECT_EQ(db->RefreshFailures().size(), failures + 1);
    const std::string failure =
        db->RefreshFailures().size() > failures ? cp932::ToUtf8(db->RefreshFailures().back()) : "";
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
  }
  EXPECT_EQ(Value(*db, "select count(*) from sqlite_master where name = 'ryutsu'"), "0");
}

// Another program's write transaction ("BEGIN IMMEDIATE") on the database of a newer script
// is waited for as a reader's is: the script runs once the writer lets go, which it does as
// soon as the script is seen waiting for it, and nothing says the database is in use.
// acis.db and spec.db.
TEST_F(RefreshTest, ANewerScriptWaitsForAnotherProgramsWriter) {
  Open().reset();
  std::atomic<bool> waiting{false};
  SignalDatabaseWaits([&waiting] { waiting = true; });
  struct Unsignal {
    ~Unsignal() { SignalDatabaseWaits({}); }
  } unsignal;
  struct Case {
    const char *file, *db, *sql, *done;
  } cases[] = {
      {"acis.seizai.txt", "acis.db", "drop table if exists seizai;\r\ncreate table seizai (a);\r\ninsert into seizai values (1);\r\n",
       "acis.seizai 更新"},
      {"spec.iso.txt", "spec.db", "drop table if exists spec.iso;\r\ncreate table spec.iso (a);\r\ninsert into spec.iso values (1);\r\n",
       "spec.iso 更新"},
  };
  qmtest::EachCase(cases, [&](const Case &c) {
    SCOPED_TRACE(c.file);
    Script(c.file, c.sql);
    sqlite3 *writer = nullptr;
    sqlite3_open((home / "DB" / c.db).c_str(), &writer);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    waiting = false;
    std::atomic<bool> opened{false};
    std::thread release([&] {
      EXPECT_TRUE(qmtest::WaitUntil([&] { return waiting || opened; }));
      sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr);
    });
    auto db = Open();
    opened = true;
    release.join();
    sqlite3_close(writer);
    EXPECT_TRUE(waiting) << "the script did not meet the writer's lock";
    EXPECT_TRUE(log.Has(c.done)) << ::testing::PrintToString(log.lines);
    EXPECT_TRUE(db->RefreshFailures().empty()) << cp932::ToUtf8(db->RefreshFailures().front());
  });
}
