// The unattended update ("/u") and download check ("/r") as a scheduler runs them: the real
// program in a process of its own, on a program folder of its own, against a shared folder
// or the local test server holding the small sample kit. Exit codes, log files, and what
// acis.db holds afterwards, read with the test's own SQL; a run that hangs is killed and
// fails its test. The fault-injection test kills updates part-way (SIGKILL) and checks that
// the next run always brings the new data.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "engine/DbCheck.h"
#include "engine/SqlFunctions.h"
#include "engine/UiServices.h"
#include "engine/acdb.h"
#include "engine/options.h"
#include "platform/cp932.h"
#include "support/enginefixture.h"
#include "support/testserver.h"
#include "support/smalldisk.h"
#include "support/testutil.h"
#include "support/unattended_fixture.h"
#include "support/workbook.h"
#include "ui/Mutex.h"

using namespace qmtest::unattended;
using qmtest::ReadFile;
using qmtest::Stall;
using qmtest::TempDir;
using qmtest::TestServer;
using qmtest::WriteFile;

// An update killed at any moment leaves a sound acis.db with the old or the new data, and
// the next run always brings the new data and leaves no build file behind: the saved page,
// already copied by the killed run, no longer hides that the database is older.
TEST_F(UnattendedTest, KilledUpdatesConvergeOnTheNextRun) {
  FillShare(share.path(), false);
  p.Settings(share.path());
  StartFromOldState(p);
  const RunResult whole = p.Run({"/u"});
  ASSERT_EQ(whole.code, 1) << p.Log("DB/autoupdate.log");
  ASSERT_EQ(p.Data(), "new");

  const int kKills = 4;
  int interrupted = 0;
  for (int k = 1; k <= kKills; ++k) {
    const double at = whole.seconds * k / (kKills + 1);
    SCOPED_TRACE("killed at " + std::to_string(at) + " s");
    StartFromOldState(p);
    const RunResult killed = p.Run({"/u"}, KillAfter{at});
    if (killed.code >= 0) continue;  // it ended before the kill came
    EXPECT_EQ(One(p.Db(), "PRAGMA integrity_check"), "ok");
    const std::string after_kill = p.Data();
    EXPECT_TRUE(after_kill == "old" || after_kill == "new") << after_kill;
    interrupted += after_kill == "old";
    const RunResult next = p.Run({"/u"});
    // Only a kill after the new database took its place leaves nothing to do.
    EXPECT_EQ(next.code, after_kill == "new" ? 0 : 1) << p.Log("DB/autoupdate.log");
    EXPECT_EQ(p.Data(), "new");
    EXPECT_EQ(One(p.Db(), "PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(p.BuildFiles().empty()) << p.BuildFiles().front();
  }
  EXPECT_GT(interrupted, 0);
  // Converged: one more run finds nothing to do.
  EXPECT_EQ(p.Run({"/u"}).code, 0);
}

// A check that cannot read the update page is a failure with its log, never "up to date",
// and never a box that waits for an answer. The cases run side by side, each program folder
// with a publisher of its own on the one test server.
TEST_F(UnattendedTest, FailedPageChecksExitWithTheFailureCode) {
  TestServer server;
  struct Case {
    std::string fault;
    bool update;              // "/u", else "/r"
    const char *status_line;  // in the log
  } cases[] = {
      {"status 403", true, "StatusCode: 403"},
      {"status 404", true, "StatusCode: 404"},
      {"status 500", true, "StatusCode: 500"},
      {"status 502", true, "StatusCode: 502"},
      {"status 503", true, "StatusCode: 503"},
      {"status 504", true, "StatusCode: 504"},
      {"truncate", true, "インターネット接続不可(INET_ERROR_READ_FILE)"},
      {"empty", true, "インターネット接続不可(INET_ERROR_READ_FILE)"},
      {Stall(), true, "インターネット接続不可(INET_ERROR_READ_FILE)"},
      {"truncate", false, "インターネット接続不可(INET_ERROR_READ_FILE)"},
      {"status 404", false, "StatusCode: 404"},
  };
  const std::size_t n = std::size(cases);
  Homes homes;
  std::string faults;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string site = "/site" + std::to_string(i);
    for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / "publisher")) {
      const std::string name = e.path().filename().string();
      server.Put(site + (name == "update2.htm" ? "/ddata/index2.htm" : "/ddata/datacsv/" + name), ReadFile(e.path()),
                 kNewPageTime);
    }
    faults += site + "/ddata/index2.htm " + cases[i].fault + "\n";
    auto home = std::make_unique<ProgramHome>();
    home->env["QUILLMAR_PUBLISHER_HOST"] = server.Url(site);
    home->env["QUILLMAR_TORV_MIRRORS"] = server.Url("/torv/data/");
    home->Settings({});
    StartFromOldState(*home);
    homes.push_back(std::move(home));
  }
  for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / "scripts"))
    server.Put("/torv/data/" + e.path().filename().string(), ReadFile(e.path()));
  server.SetFaults(faults);
  const std::vector<RunResult> results =
      RunSideBySide(homes, [&](std::size_t i) { return Args{cases[i].update ? "/u" : "/r"}; });
  for (std::size_t i = 0; i < n; ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.fault + (c.update ? " /u" : " /r"));
    const ProgramHome &p = *homes[i];
    const RunResult &r = results[i];
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.code, 3);
    const std::string log = cp932::ToUtf8(p.Log(c.update ? "DB/autoupdate.log" : "Download/autodown.log"));
    EXPECT_NE(log.find("データ更新の確認ができません\r\nFAMIC CSVダウンロードページへ接続できません"), std::string::npos) << log;
    EXPECT_NE(log.find(c.status_line), std::string::npos) << log;
    EXPECT_NE(log.find(c.update ? "データ更新中止!" : "ダウンロード更新確認終了:"), std::string::npos) << log;
    EXPECT_EQ(p.Data(), "old");
  }
  // With the page back, the same program folder updates.
  server.SetFaults("");
  EXPECT_EQ(homes[0]->Run({"/u"}).code, 1) << homes[0]->Log("DB/autoupdate.log");
  EXPECT_EQ(homes[0]->Data(), "new");
}

// An application file cut right after a lead byte fails the build with the file and line
// named in the log; the old database stays whole.
TEST_F(UnattendedTest, CutApplicationFileFailsTheUpdate) {
  FillShare(share.path(), false);
  // The second application part with its last entry cut after a lead byte inside quotes.
  RewriteSecondApplicationPart(share.path(),
                               "last = data.rstrip(b'\\r\\n').rfind(b'\\n') + 1\n"
                               "cut = data.find(b'\"', last) + 1\n"
                               "while data[cut] < 0x81: cut += 1\n"
                               "data = data[:cut + 1]\n");
  p.Settings(share.path());
  StartFromOldState(p);
  const RunResult r = p.Run({"/u"});
  EXPECT_EQ(r.code, 3);
  const std::string log = cp932::ToUtf8(p.Log("DB/autoupdate.log"));
  EXPECT_NE(log.find("RunAutoUpdate Error EInOutError"), std::string::npos) << log;
  EXPECT_NE(log.find("行目: 引用符で囲まれた項目の途中でファイルが終わっています"), std::string::npos) << log;
  EXPECT_NE(log.find("データ更新中止!"), std::string::npos) << log;
  EXPECT_EQ(log.find("データ更新完了\r\n"), std::string::npos) << log;
  EXPECT_EQ(p.Data(), "old");
  EXPECT_EQ(One(p.Db(), "PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(p.BuildFiles().empty());
}

namespace {

// An "/u" that failed as it should: 3, acis.db byte for byte as before, one line of the log
// naming the file and saying what was wrong (UTF-8), the error output saying it too with
// what to do, and a log that ends with the abort and never says the update was done.
// Returns the log (UTF-8).
std::string ExpectFailedUpdate(const ProgramHome &p, const RunResult &r, const std::string &db_before,
                               const std::string &file, const std::string &why) {
  EXPECT_FALSE(r.hung);
  const std::string log = cp932::ToUtf8(p.Log("DB/autoupdate.log"));
  EXPECT_EQ(r.code, 3) << log;
  EXPECT_TRUE(ReadFile(p.Db()) == db_before) << "acis.db changed";
  bool named = false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    named = named || (line.find(file) != std::string::npos && line.find(why) != std::string::npos);
  EXPECT_TRUE(named) << log;
  EXPECT_NE(p.Stderr().find(why), std::string::npos) << p.Stderr();
  EXPECT_NE(p.Stderr().find("再実行してください"), std::string::npos) << p.Stderr();
  EXPECT_EQ(log.find("データ更新完了"), std::string::npos) << log;
  const std::string abort_line = "データ更新中止:";
  const std::size_t last = log.size() < 3 ? std::string::npos : log.rfind("\r\n", log.size() - 3);
  EXPECT_EQ(log.compare(last == std::string::npos ? 0 : last + 2, abort_line.size(), abort_line), 0) << log;
  return log;
}

}  // namespace

// Damaged input never replaces the data: whatever the shared folder or the server hands
// over (a CSV file empty, with its header only, a column short on every line, a field too
// many on one record; an entry far larger than any published file; a web page in place of
// the update page; a disk too full to take a download), "/u" fails with 3, acis.db stays
// byte for byte as it was, and the log and the error output name the file and what was
// wrong; the log ends with the abort. The cases run side by side.
TEST_F(UnattendedTest, DamagedInputsLeaveTheDatabaseAsItWas) {
  const std::string entry_one = "登録適用部一_20261130.csv", entry_two = "登録適用部二_20261130.csv";
  struct Case {
    const char *what;
    std::function<void(const fs::path &share)> damage;  // none: served online, on a full disk
    std::string file, why;                              // UTF-8: on one line of the log
  } cases[] = {
      {"empty CSV", [](const fs::path &s) { RewritePartCsv(s, "登録基本部", "b''"); },
       "登録基本部_20261130.csv", "ファイルが空です"},
      {"header only", [](const fs::path &s) { RewritePartCsv(s, "登録適用部一", "lines[0] + b'\\r\\n'"); },
       entry_one, "見出し行だけでレコードがありません"},
      {"a column short on every line",
       [](const fs::path &s) {
         RewritePartCsv(s, "登録適用部一", "b''.join(l[:l.rfind(b',')] + b'\\r\\n' for l in lines)");
       },
       entry_one + " 1行目", "見出しの項目数が 24 です(25 項目のはず)"},
      {"a field too many on one record",
       [](const fs::path &s) {
         RewritePartCsv(s, "登録適用部一",
                        "b''.join(l + (b',\"x\"' if n == 4 else b'') + b'\\r\\n' for n, l in enumerate(lines))");
       },
       entry_one + " 5行目", "項目数が 26 です(25 項目のはず)"},
      {"an entry far past any published file's size",
       [&](const fs::path &s) {
         const fs::path zip = PartArchive(s, "登録適用部二");
         Shell("python3 '" + (qmtest::SourceDir() / "tests/support/oversized_zip.py").string() + "' '" + zip.string() +
               "' '" + entry_two + "' announce 1073741824");
       },
       entry_two, "展開すると上限の 805306368 バイトを超えます"},
      {"a web page in place of the update page",
       [](const fs::path &s) {
         WriteFile(s / "update2.htm", "<html><body><h1>メンテナンス中</h1><p>しばらくお待ちください</p></body></html>\r\n");
         qmtest::SetMTime(s / "update2.htm", kNewPageTime);
       },
       "update2.htm", "データの日付が書かれていません"},
      {"a disk too full for a download", nullptr, "登録適用部一_20261130.zip", "を保存できません: File too large"},
  };
  TestServer server;
  const long long later = std::time(nullptr) + 86400;  // newer than any file here
  for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / "publisher")) {
    const std::string name = e.path().filename().string();
    server.Put(name == "update2.htm" ? "/ddata/index2.htm" : "/ddata/datacsv/" + name, ReadFile(e.path()),
               name == "update2.htm" ? kNewPageTime : later);
  }
  // The reference scripts are no newer than the program folder's copies: their refresh,
  // which rewrites tables of acis.db whenever a script changed, has nothing to do.
  for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / "scripts"))
    server.Put("/torv/data/" + e.path().filename().string(), ReadFile(e.path()), kOldPageTime);
  std::vector<std::unique_ptr<ProgramHome>> homes;
  std::vector<std::unique_ptr<TempDir>> shares;
  std::vector<std::string> before;
  for (const Case &c : cases) {
    auto home = std::make_unique<ProgramHome>();
    auto dir = std::make_unique<TempDir>();
    if (c.damage) {
      FillShare(dir->path(), false);
      for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / "scripts"))
        qmtest::SetMTime(dir->path() / e.path().filename(), kOldPageTime);
      c.damage(dir->path());
      home->Settings(dir->path());
    } else {
      home->env["QUILLMAR_PUBLISHER_HOST"] = server.Url();
      home->env["QUILLMAR_TORV_MIRRORS"] = server.Url("/torv/data/");
      home->Settings({});
      // The page (844 bytes), the settings and the log fit; the first application part's
      // archive (5524 bytes) does not. A write past the limit fails as on a full disk (the
      // signal it would raise is ignored, and stays so in the program).
      signal(SIGXFSZ, SIG_IGN);
      home->wrapper = {"/usr/bin/prlimit", "--fsize=5000:5000", "--"};
    }
    StartFromOldState(*home);
    before.push_back(ReadFile(home->Db()));
    homes.push_back(std::move(home));
    shares.push_back(std::move(dir));
  }
  const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    const ProgramHome &p = *homes[i];
    ExpectFailedUpdate(p, results[i], before[i], c.file, c.why);
    // Nothing half-written or oversized is left in the data folder.
    for (const auto &e : fs::directory_iterator(p.home / "Download")) {
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
      EXPECT_LT(fs::file_size(e.path()), 1u << 20) << e.path();
    }
  }
}

namespace {

// Rewrites an archive: the Python statements change "entries", a list of (name, bytes)
// pairs, which then make up the archive again (names stored as CP932, as published).
void RewriteArchive(const fs::path &zip, const std::string &python) {
  Shell("python3 - '" + zip.string() + "' '" + (qmtest::SourceDir() / "scripts/samplekit").string() +
        "' <<'EOF'\n"
        "import sys, zipfile\n"
        "sys.path.insert(0, sys.argv[2])\n"
        "from make import Cp932ZipInfo\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    entries = [(i.filename if i.flag_bits & 0x800 else i.filename.encode('cp437').decode('cp932'), z.read(i))\n"
        "               for i in z.infolist()]\n" +
        python +
        "with zipfile.ZipFile(sys.argv[1], 'w', compression=zipfile.ZIP_DEFLATED) as z:\n"
        "    for name, data in entries:\n"
        "        z.writestr(Cp932ZipInfo(name, (2026, 11, 30, 0, 0, 0)), data)\n"
        "EOF");
}

// A shared folder with the sound offer of the kind: the reference scripts are no newer than
// the program folder's copies, so their refresh leaves acis.db alone.
void SoundShare(const fs::path &share, int kind) {
  for (const auto &e : fs::directory_iterator(share)) fs::remove_all(e.path());
  FillShare(share, false, kind);
  for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / "scripts"))
    qmtest::SetMTime(share / e.path().filename(), kOldPageTime);
}

// The names in a folder that begin with ".": what a fetch, copy, unpack or build writes
// before it is whole, and the page that waits for its data.
std::vector<std::string> HiddenFiles(const fs::path &folder) {
  std::vector<std::string> found;
  for (const auto &e : fs::directory_iterator(folder))
    if (e.path().filename().string().front() == '.') found.push_back(e.path().filename().string());
  return found;
}

}  // namespace

// An update whose source fails it in any way ends with 3 and leaves everything as it was:
// an archive that cannot be fetched or copied (gone, a folder of its name, 404, a server
// that stalls), an archive without a file of the form or with it in a folder, a data-as-of
// page that is empty or tells no date, an application line without its registration number,
// an archive stopped at the unpack limit. Whatever the data folder holds from the last run is
// never taken in its place. Each row: the exit code, acis.db byte for byte, the log line and
// the error output naming the file and the cause, nothing half-done left in Download/ or
// DB/, and the next run on the sound offer brings the new data. The publisher's CSV set and
// the makers' set, from the shared folder and online; the rows run side by side.
TEST_F(UnattendedTest, FailedSourcesNeverPassAsAnUpdate) {
  const std::string part_one = "登録適用部一_20261130";
  struct Row {
    const char *what;
    int kind;                                     // 0 the publisher's CSV set, 2 the makers' set
    std::function<void(const fs::path &)> damage;  // to the shared folder; none: online
    std::string fault;                            // online: the fault of the row's site, "<path> <switch>"
    std::string file, why;                        // UTF-8: on one line of the log
    bool page;                                    // the data-as-of page: the check fails
    const char *unpack_limit = nullptr;           // the program's, lowered (bytes)
  } rows[] = {
      {"makers' archive gone", 2, [](const fs::path &s) { fs::remove(s / "toroku.zip"); }, "", "toroku.zip",
       "コピーできません", false},
      {"a folder in the makers' archive's place", 2,
       [](const fs::path &s) {
         fs::remove(s / "toroku.zip");
         fs::create_directories(s / "toroku.zip" / "x");
       },
       "", "toroku.zip", "コピーできません", false},
      {"makers' archive without tekiyo.csv", 2,
       [](const fs::path &s) {
         RewriteArchive(s / "toroku.zip", "entries = [e for e in entries if e[0] != 'tekiyo.csv']\n");
       },
       "", "toroku.zip", "tekiyo.csv が書庫に入っていません", false},
      {"makers' files in a folder of the archive", 2,
       [](const fs::path &s) { RewriteArchive(s / "toroku.zip", "entries = [('data/' + n, d) for n, d in entries]\n"); },
       "", "toroku.zip", "kihon.csv が書庫に入っていません", false},
      {"empty update text", 2, [](const fs::path &s) { WriteFile(s / "update.txt", ""); }, "", "update.txt",
       "ファイルが空です", true},
      {"a web page for the update text", 2,
       [](const fs::path &s) { WriteFile(s / "update.txt", "<html><body>メンテナンス中</body></html>\r\n"); }, "",
       "update.txt", "データの日付が書かれていません", true},
      {"makers' archive 404", 2, nullptr, "/torv/toroku.zip status 404", "toroku.zip", "404", false},
      {"makers' archive times out", 2, nullptr, "/torv/toroku.zip " + Stall(), "toroku.zip", "受信が途中で止まりました", false},
      {"publisher's archive gone", 0, [&](const fs::path &s) { fs::remove(PartArchive(s, "登録適用部一")); }, "",
       part_one + ".zip", "コピーできません", false},
      {"publisher's CSV in a folder of its archive", 0,
       [&](const fs::path &s) {
         RewriteArchive(PartArchive(s, "登録適用部一"), "entries = [('csv/' + n, d) for n, d in entries]\n");
       },
       "", part_one + ".zip", part_one + ".csv が書庫に入っていません", false},
      {"empty publisher's page", 0, [](const fs::path &s) { WriteFile(s / "update2.htm", ""); }, "", "update2.htm",
       "ファイルが空です", true},
      {"publisher's archive 404", 0, nullptr, "/ddata/datacsv/" + part_one + ".zip status 404", part_one + ".zip",
       "404", false},
      {"an application line without its number", 0,
       [](const fs::path &s) {
         RewritePartCsv(s, "登録適用部一",
                        "b''.join((l[l.find(b','):] if n == 2 else l) + b'\\r\\n' for n, l in enumerate(lines))");
       },
       "", part_one + ".csv 3行目", "登録番号がありません", false},
      {"a makers' application line numbered NULL", 2,
       [](const fs::path &s) {
         RewriteArchive(s / "toroku.zip",
                        "def unnumbered(data):\n"
                        "    lines = data.split(b'\\r\\n')\n"
                        "    lines[1] = b'NULL' + lines[1][lines[1].find(b','):]\n"
                        "    return b'\\r\\n'.join(lines)\n"
                        "entries = [(n, unnumbered(d) if n == 'tekiyo.csv' else d) for n, d in entries]\n");
       },
       "", "tekiyo.csv 2行目", "登録番号がありません", false},
      // The files of the form come whole, then entries past the unpack limit (lowered to
      // 4 MiB, which the kit's files stay far below): 3 MiB are written before the limit
      // stops the second one.
      {"an archive stopped at the unpack limit", 2,
       [](const fs::path &s) {
         Shell("python3 - '" + (s / "toroku.zip").string() + "' <<'EOF'\n"
               "import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
               "    for name in ('a.bin', 'b.bin'):\n"
               "        info = zipfile.ZipInfo(name, (2026, 11, 30, 0, 0, 0))\n"
               "        info.compress_type = zipfile.ZIP_DEFLATED\n"
               "        with z.open(info, 'w') as f:\n"
               "            for _ in range(3): f.write(bytes(1 << 20))\n"
               "EOF");
       },
       "", "toroku.zip", "展開すると上限の 4194304 バイトを超えます", false, "4194304"},
  };
  TestServer server;
  const long long later = std::time(nullptr) + 86400;  // newer than any file here
  std::vector<std::unique_ptr<ProgramHome>> homes;
  std::vector<std::unique_ptr<TempDir>> shares;
  std::vector<std::string> before;
  std::string faults;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row &r = rows[i];
    auto home = std::make_unique<ProgramHome>();
    auto dir = std::make_unique<TempDir>();
    if (r.unpack_limit) home->env["QUILLMAR_UNPACK_LIMIT"] = r.unpack_limit;
    if (r.damage) {
      SoundShare(dir->path(), r.kind);
      r.damage(dir->path());
      home->Settings(dir->path(), r.kind);
    } else {
      // The row's own site: the publisher's pages below it, and a mirror with the makers' set
      // and the reference scripts.
      const std::string site = "/row" + std::to_string(i);
      for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / "publisher")) {
        const std::string name = e.path().filename().string();
        server.Put(site + (name == "update2.htm" ? "/ddata/index2.htm" : "/ddata/datacsv/" + name), ReadFile(e.path()),
                   name == "update2.htm" ? kNewPageTime : later);
      }
      for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / "makers")) {
        const std::string name = e.path().filename().string();
        server.Put(site + "/torv/" + name, ReadFile(e.path()), name == "update.txt" ? kNewPageTime : later);
      }
      for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / "scripts"))
        server.Put(site + "/torv/" + e.path().filename().string(), ReadFile(e.path()), kOldPageTime);
      faults += site + r.fault + "\n";
      home->env["QUILLMAR_PUBLISHER_HOST"] = server.Url(site);
      home->env["QUILLMAR_TORV_MIRRORS"] = server.Url(site + "/torv/");
      home->Settings({}, r.kind);
    }
    StartFromOldState(*home, r.kind);
    before.push_back(ReadFile(home->Db()));
    homes.push_back(std::move(home));
    shares.push_back(std::move(dir));
  }
  server.SetFaults(faults);
  const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row &r = rows[i];
    SCOPED_TRACE(r.what);
    const ProgramHome &p = *homes[i];
    const std::string log = ExpectFailedUpdate(p, results[i], before[i], r.file, r.why);
    if (r.page) {
      EXPECT_NE(log.find("データ更新の確認ができません"), std::string::npos) << log;
    }
    for (const char *sub : {"Download", "DB"}) {
      const std::vector<std::string> left = HiddenFiles(p.home / sub);
      EXPECT_TRUE(left.empty()) << sub << "/" << left.front();
    }
  }
  // The sound offer afterwards: the update is still due, and comes.
  server.SetFaults("");
  for (std::size_t i = 0; i < std::size(rows); ++i)
    if (rows[i].damage) SoundShare(shares[i]->path(), rows[i].kind);
  const std::vector<RunResult> sound = RunSideBySide(homes, {"/u"});
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::string(rows[i].what) + ", then sound");
    const ProgramHome &p = *homes[i];
    EXPECT_EQ(sound[i].code, 1) << p.Log("DB/autoupdate.log") << p.Stderr();
    EXPECT_EQ(p.Data(), "new");
    for (const char *sub : {"Download", "DB"}) {
      const std::vector<std::string> left = HiddenFiles(p.home / sub);
      EXPECT_TRUE(left.empty()) << sub << "/" << left.front();
    }
  }
}

namespace {

// The size of the database file without the tables, packed: what a build writes before it
// makes them.
std::uintmax_t SizeWithout(const fs::path &db, const std::vector<std::string> &tables) {
  TempDir dir;
  fs::copy_file(db, dir / "copy.db");
  std::string sql;
  for (const std::string &t : tables) sql += "DROP TABLE " + t + ";";
  sqlite3 *h = nullptr;
  sqlite3_open((dir / "copy.db").c_str(), &h);
  const bool ok = sqlite3_exec(h, (sql + "VACUUM;").c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(h);
  if (!ok) throw std::runtime_error("cannot drop " + sql);
  return fs::file_size(dir / "copy.db");
}

// The update text of the makers' set with its first line changed by a Python expression over
// its bytes ("line").
void RewriteMakersFirstLine(const fs::path &share, const std::string &expression) {
  Shell("python3 - '" + (share / "update.txt").string() + "' <<'EOF'\n"
        "import sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "line, rest = data.split(b'\\r\\n', 1)\n"
        "line = " + expression + "\n"
        "open(sys.argv[1], 'wb').write(line + b'\\r\\n' + rest)\n"
        "EOF");
  qmtest::SetMTime(share / "update.txt", kNewPageTime);
}

}  // namespace

// A build that does not come out whole never takes the database's place, and a data date
// compares as the database keeps it. "/u" on the small sample, the shared folder's offer a
// day on: a reference script emptied, cut in half or not SQL at all, and a disk that fills
// while the build writes its last table, each end with 3, acis.db byte for byte as it was,
// the log and the error output naming the script or step and the cause; a data date that
// cannot be read fails the check alike. A date with a character CP932 writes two ways, or
// with a lone lead byte at its end, brings the data once and then nothing. After each
// failure the sound offer still updates. The rows run side by side.
TEST_F(UnattendedTest, IncompleteBuildsAndDataDatesNeverPassAsAnUpdate) {
  // The build file holds everything but the kept application table at this size.
  const fs::path old_db = OldState() / "DB" / "acis.db";
  const std::uintmax_t whole = fs::file_size(old_db), before_last = SizeWithout(old_db, {"t_tekiyo", "t_tekiyoKey"});
  ASSERT_LT(before_last + 16384, whole);
  const std::string full_disk = "--fsize=" + std::to_string((before_last + whole) / 2);
  // A script of the shared folder replaced by one newer than any copy here.
  auto damage = [later = std::time(nullptr) + 86400](const fs::path &script, const std::string &text) {
    WriteFile(script, text);
    qmtest::SetMTime(script, later);
  };
  auto cut_in_half = [&](const fs::path &script) {
    const std::string text = ReadFile(script);
    damage(script, text.substr(0, text.size() / 2));
  };
  struct Row {
    const char *what;
    int kind;
    std::function<void(const fs::path &)> damage;  // to the shared folder
    std::string file, why;                        // UTF-8: on one line of the log; empty: no failure
    bool disk_full = false;
  } rows[] = {
      {"byochu.txt emptied", 0, [&](const fs::path &s) { damage(s / "byochu.txt", ""); }, "byochu.txt",
       "m_byochu を作る文がありません"},
      {"sakumotsu.txt cut in half", 0, [&](const fs::path &s) { cut_in_half(s / "sakumotsu.txt"); }, "sakumotsu.txt",
       "最後の文が途中で切れています"},
      {"kwlists.txt not SQL", 0, [&](const fs::path &s) { damage(s / "kwlists.txt", "this is not sql;\r\n"); },
       "kwlists.txt", "SQL実行失敗"},
      {"acis.seizai.txt cut in half", 0, [&](const fs::path &s) { cut_in_half(s / "acis.seizai.txt"); },
       "acis.seizai.txt", "最後の文が途中で切れています"},
      {"the disk full at the last table", 0, [](const fs::path &) {}, "検索用テーブル(t_tekiyo)作成", "disk I/O error",
       true},
      {"a date damaged on its way", 2,
       [](const fs::path &s) { RewriteMakersFirstLine(s, "line.replace('令和'.encode('cp932'), '令遭a'.encode('cp932'))"); },
       "update.txt", "データの日付が読めません"},
      {"an NEC-selected character", 2,
       [](const fs::path &s) { RewriteMakersFirstLine(s, "line + b'\\xee\\xe0'"); }, "", ""},
      {"an NEC-selected character of another row", 2,
       [](const fs::path &s) { RewriteMakersFirstLine(s, "line + b'\\xed\\x95'"); }, "", ""},
      {"a lone lead byte before the line's end", 2,
       [](const fs::path &s) { RewriteMakersFirstLine(s, "line + b'\\x81'"); }, "", ""},
  };
  std::vector<std::unique_ptr<ProgramHome>> homes;
  std::vector<std::unique_ptr<TempDir>> shares;
  std::vector<std::string> before;
  for (const Row &r : rows) {
    auto home = std::make_unique<ProgramHome>();
    auto dir = std::make_unique<TempDir>();
    SoundShare(dir->path(), r.kind);
    r.damage(dir->path());
    home->Settings(dir->path(), r.kind);
    if (r.disk_full) {
      signal(SIGXFSZ, SIG_IGN);
      home->wrapper = {"/usr/bin/prlimit", full_disk, "--"};
    }
    StartFromOldState(*home, r.kind);
    before.push_back(ReadFile(home->Db()));
    homes.push_back(std::move(home));
    shares.push_back(std::move(dir));
  }
  const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row &r = rows[i];
    SCOPED_TRACE(r.what);
    ProgramHome &p = *homes[i];
    const RunResult &result = results[i];
    p.wrapper.clear();
    if (r.why.empty()) {
      // The data come once; the date then compares equal, and nothing is left to do.
      EXPECT_EQ(result.code, 1) << p.Log("DB/autoupdate.log");
      EXPECT_EQ(p.Data(), "new");
      EXPECT_EQ(p.Run({"/u"}).code, 0) << p.Log("DB/autoupdate.log");
      continue;
    }
    ExpectFailedUpdate(p, result, before[i], r.file, r.why);
    EXPECT_EQ(p.Data(), "old");
    EXPECT_TRUE(p.BuildFiles().empty());
  }
  // The sound offer afterwards: the update is still due, and comes.
  const auto failed = [&](std::size_t i) { return !rows[i].why.empty(); };
  for (std::size_t i = 0; i < std::size(rows); ++i)
    if (failed(i)) SoundShare(shares[i]->path(), rows[i].kind);
  const std::vector<RunResult> sound =
      RunSideBySide(homes, [&](std::size_t i) { return failed(i) ? Args{"/u"} : Args{}; });
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    if (!failed(i)) continue;
    SCOPED_TRACE(std::string(rows[i].what) + ", then sound");
    const ProgramHome &p = *homes[i];
    EXPECT_EQ(sound[i].code, 1) << p.Log("DB/autoupdate.log") << p.Stderr();
    EXPECT_EQ(p.Data(), "new");
    for (const char *t : {"m_byochu", "m_sakumotsu", "kwlists", "seizai", "t_tekiyo"})
      EXPECT_NE(One(p.Db(), std::string("SELECT count(*) FROM ") + t), "0") << t;
  }
}

namespace {

// Records the reports, and whether the database was still locked for writing (a script's
// transaction open) when one was shown.
struct ReportAfterRollback : TScopedRecordingUi {
  fs::path db;
  int shown_locked = 0;
  void ShowReport(const std::string &caption, const std::string &title, const std::string &text) override {
    sqlite3 *h = nullptr;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr);
    if (sqlite3_exec(h, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) != SQLITE_OK) ++shown_locked;
    sqlite3_close(h);
    TScopedRecordingUi::ShowReport(caption, title, text);
  }
};

}  // namespace

// A reference script creates, fills, changes and drops only the tables, views and indexes
// of its own row, in the database the row names. A statement that reaches another table,
// another database file, a setting of the connection or the transaction, a rename that makes
// a name outside the row or rewrites what lies outside it (the build's view "tekiyo"), or a
// script that is not text of its encoding, fails the script: everything it did is rolled
// back. Each row: the kit's script with a statement added (a newer copy in the shared
// folder), run by "/u" on the old state with the data current and with a new data date (3,
// acis.db and spec.db byte for byte as they were, the log and the error output naming the
// script and the cause; 0 and 1 for a script that keeps to its own) and by the open of the
// query object on the old state (the failure kept, a failed statement shown only after the
// rollback, and tried again at the next open). What each row names answers the same before
// and after, in both.
TEST_F(UnattendedTest, ReferenceScriptsChangeOnlyTheirOwnTables) {
  TempDir elsewhere;
  const std::string zz = (elsewhere / "zz.db").string();
  const std::string tekiyo = "SELECT sql FROM sqlite_master WHERE name = 'tekiyo'";
  struct Row {
    const char *what, *file;
    std::string appended;           // UTF-8
    std::string why;                // UTF-8, on the failure line; empty: the script keeps to its own
    std::vector<std::string> same;  // queries on acis.db (spec.db as spec)
    bool reported = true;           // the open shows the failed statement in the SQL error report
    bool served_utf8 = false;       // the whole script in UTF-8 where CP932 is expected
    std::string head = {};          // UTF-8, before the script
  } rows[] = {
      {"another table dropped", "byochu.txt", "DROP TABLE main.m_kihon;", "DROP TABLE main.m_kihon",
       {"SELECT count(*) FROM m_kihon"}},
      {"another table emptied", "byochu.txt", "DELETE FROM main.m_tekiyo;", "DELETE FROM main.m_tekiyo",
       {"SELECT count(*) FROM m_tekiyo", "SELECT count(*) FROM t_tekiyo"}},
      {"acis.db changed by a script of spec.db", "spec.ryutsu.txt", "UPDATE main.m_kihon SET meisho = 'X';",
       "UPDATE main.m_kihon", {"SELECT count(*) FROM m_kihon WHERE meisho = 'X'"}},
      {"another database file", "kwlists.txt", "ATTACH '" + zz + "' AS zz; CREATE TABLE zz.t (a);", "ATTACH " + zz,
       {}},
      {"its own transaction", "byochu.txt", "BEGIN; DELETE FROM main.gbyochu; ROLLBACK;", ": ROLLBACK",
       {"SELECT count(*) FROM gbyochu"}},
      {"the transaction it runs in released", "byochu.txt", "DELETE FROM main.gbyochu; RELEASE refresh_script;",
       "SAVEPOINT RELEASE refresh_script", {"SELECT count(*) FROM gbyochu"}},
      {"a setting of the connection", "kwlists.txt", "PRAGMA main.user_version = 7;", "PRAGMA user_version",
       {"PRAGMA user_version"}},
      {"its table made in acis.db, where it would hide spec.db's", "spec.ryutsu.txt", "CREATE TABLE main.ryutsu (a);",
       "CREATE TABLE main.ryutsu", {"SELECT count(*) FROM main.sqlite_master WHERE name = 'ryutsu'"}},
      {"the pest master renamed out of its row", "byochu.txt", "", "main.m_byochu_old ができます",
       {tekiyo, "SELECT count(*) FROM sqlite_master WHERE name = 'm_byochu_old'"}, false, false,
       "ALTER TABLE m_byochu RENAME TO m_byochu_old;"},
      {"a column of the pest master renamed under the build's view", "byochu.txt",
       "ALTER TABLE main.m_byochu RENAME COLUMN idbyochu TO zz;", "view main.tekiyo が書き換わります",
       {tekiyo, "SELECT group_concat(name) FROM pragma_table_info('m_byochu')"}, false},
      {"a table of spec.db renamed out of its row", "spec.bunrui.txt", "ALTER TABLE spec.koka RENAME TO zz_outside;",
       "table spec.zz_outside ができます",
       {"SELECT count(*) FROM spec.koka", "SELECT count(*) FROM spec.sqlite_master WHERE name = 'zz_outside'"}, false},
      {"a script in UTF-8 where CP932 is expected", "spec.ojas.txt", "", "CP932 のテキストとして読めません",
       {"SELECT group_concat(name) FROM spec.ojas", "SELECT count(*) FROM spec.ojas_shurui"}, false, true},
      {"an index of its own table, in a BEGIN and COMMIT of its own", "byochu.txt",
       "BEGIN; CREATE INDEX IF NOT EXISTS gbyochu_gid ON gbyochu (gid); COMMIT;", "",
       {}, false},
  };
  const long long later = std::time(nullptr) + 86400;
  // The shared folder: the sound offer, with the data date of the old state (current) or the
  // new one, and the row's script newer than the program folder's copy.
  auto damage = [&](const fs::path &share, const Row &r, bool current) {
    SoundShare(share, 0);
    if (current) {
      WriteFile(share / "update2.htm", OldPage());
      qmtest::SetMTime(share / "update2.htm", kOldPageTime);
    }
    const fs::path script = share / r.file;
    std::string text = ReadFile(script);
    text = r.served_utf8 ? cp932::ToUtf8(text)
                         : cp932::FromUtf8(r.head) + "\r\n" + text + cp932::FromUtf8(r.appended) + "\r\n";
    WriteFile(script, text);
    qmtest::SetMTime(script, later);
  };
  auto answers = [](const fs::path &db, const Row &r) {
    std::vector<std::string> out;
    for (const std::string &q : r.same) out.push_back(One(db, q, true));
    return out;
  };
  const std::vector<std::string> old_answers = [&] {
    std::vector<std::string> all;
    for (const Row &r : rows)
      for (const std::string &a : answers(OldState() / "DB" / "acis.db", r)) all.push_back(a);
    return all;
  }();
  auto expect_same = [&](const fs::path &db, const Row &r) {
    std::size_t at = 0;
    for (const Row &before : rows) {
      if (&before == &r) break;
      at += before.same.size();
    }
    const std::vector<std::string> now = answers(db, r);
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i], old_answers[at + i]) << r.same[i];
  };

  // "/u", the rows side by side, each with the data current and with a new data date.
  struct Run {
    const Row *row;
    bool current;
    std::unique_ptr<TempDir> share;
    std::string acis_before, spec_before;
  };
  std::vector<Run> runs;
  Homes homes;
  for (const Row &r : rows)
    for (bool current : {true, false}) {
      Run run{&r, current, std::make_unique<TempDir>(), {}, {}};
      auto home = std::make_unique<ProgramHome>();
      damage(run.share->path(), r, current);
      home->Settings(run.share->path());
      StartFromOldState(*home);
      run.acis_before = ReadFile(home->Db());
      run.spec_before = ReadFile(home->home / "DB" / "spec.db");
      runs.push_back(std::move(run));
      homes.push_back(std::move(home));
    }
  const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run &run = runs[i];
    const Row &r = *run.row;
    SCOPED_TRACE(std::string(r.what) + (run.current ? ", /u with the data current" : ", /u with a new data date"));
    const ProgramHome &p = *homes[i];
    const RunResult &result = results[i];
    if (r.why.empty()) {
      EXPECT_EQ(result.code, run.current ? 0 : 1) << p.Log("DB/autoupdate.log");
      EXPECT_EQ(p.Data(), run.current ? "old" : "new");
      EXPECT_EQ(One(p.Db(), "SELECT count(*) FROM sqlite_master WHERE name = 'gbyochu_gid'"), "1");
      continue;
    }
    ExpectFailedUpdate(p, result, run.acis_before, r.file, r.why);
    EXPECT_TRUE(ReadFile(p.home / "DB" / "spec.db") == run.spec_before) << "spec.db changed";
    expect_same(p.Db(), r);
  }
  runs.clear();
  homes.clear();
  std::vector<std::unique_ptr<TempDir>> shares;
  for (std::size_t i = 0; i < std::size(rows); ++i) shares.push_back(std::make_unique<TempDir>());

  // The open of the query object, on the old state with the same shared folder.
  qmtest::ScopedEngineState state;
  ReportAfterRollback ui;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row &r = rows[i];
    SCOPED_TRACE(std::string(r.what) + ", open");
    ProgramHome p;
    StartFromOldState(p);
    damage(shares[i]->path(), r, false);
    OptionData->DbFolder = p.home.str() + "DB";
    OptionData->DownloadFolder = p.home.str() + "Download";
    OptionData->UseLAN = true;
    OptionData->dirLAN = shares[i]->path().string();
    OptionData->OffLine = false;
    OptionData->BuiltFromSite = 0;
    InstallReferenceRefresh();
    TSQLiteDb::FunctionRegistrar = &RegisterSqlFunctions;
    ui.db = p.Db();
    ui.reports.clear();
    ui.shown_locked = 0;
    for (int open = 0; open < 2; ++open) {
      qmtest::LogLines log;
      auto db = std::make_unique<TAcisDB>(p.Db().string(), &log);
      std::vector<std::string> failures;
      for (const std::string &f : db->RefreshFailures()) failures.push_back(cp932::ToUtf8(f));
      db.reset();
      if (r.why.empty()) {
        EXPECT_TRUE(failures.empty()) << failures.front();
        EXPECT_EQ(One(p.Db(), "SELECT count(*) FROM sqlite_master WHERE name = 'gbyochu_gid'"), "1");
        break;
      }
      // Tried again at the next open: the copy that failed is not taken as current.
      EXPECT_EQ(failures.size(), 1u) << "open " << open;
      if (failures.empty()) break;
      EXPECT_NE(failures[0].find(r.file), std::string::npos) << failures[0];
      EXPECT_NE(failures[0].find(r.why), std::string::npos) << failures[0];
      expect_same(p.Db(), r);
    }
    EXPECT_EQ(ui.shown_locked, 0) << "a failure shown while the script's changes were still there";
    EXPECT_EQ(ui.reports.size(), r.reported ? 2u : 0u);
  }
  EXPECT_FALSE(fs::exists(zz));
}

namespace {

// acis.db and spec.db of the new data as the makers' service offers them ready-made: the
// program folder's old databases with the new data date. Made once.
const fs::path &NewReadyMadeDatabases() {
  static const struct Made {
    TempDir dir;
    Made() {
      for (const char *f : {"acis.db", "spec.db"}) fs::copy_file(OldState() / "DB" / f, dir / f);
      One(dir / "acis.db", "UPDATE info SET Value = replace(Value, '10月31日', '11月30日') WHERE Item = 'LastUpdate'");
    }
  } made;
  return made.dir.path();
}

// A shared folder offering the ready-made databases: acis.zip and spec.zip, each holding
// its database as the statements of Python (over "acis" and "spec", the files' paths, with
// sqlite3 imported) leave it.
void FillReadyMadeShare(const fs::path &share, const std::string &python) {
  TempDir work;
  for (const char *f : {"acis.db", "spec.db"}) fs::copy_file(NewReadyMadeDatabases() / f, work / f);
  Shell("cd '" + work.path().string() + "' && python3 - <<'EOF'\n"
        "import sqlite3, zipfile\n"
        "acis, spec = 'acis.db', 'spec.db'\n" +
        python +
        "for n in ('acis', 'spec'):\n"
        "    with zipfile.ZipFile(n + '.zip', 'w', compression=zipfile.ZIP_DEFLATED) as z: z.write(n + '.db')\n"
        "EOF");
  for (const char *f : {"acis.zip", "spec.zip"})
    fs::copy_file(work / f, share / f, fs::copy_options::overwrite_existing);
}

}  // namespace

// Ready-made databases (from the shared folder) take the old ones' places only when each
// opens as a database, passes SQLite's quick check and holds what the program reads from
// it and every table the old one held with rows. Otherwise "/u" ends with 3, acis.db and
// spec.db stay byte for byte as they were (and with them the data date), the log and the
// error output name the archive, the database and the cause; the next run on a sound offer
// replaces them (1). The rows run side by side.
TEST_F(UnattendedTest, ReadyMadeDatabasesAreCheckedBeforeTheyReplaceTheOldOnes) {
  struct Row {
    const char *what;
    std::string python;      // leaves acis.db or spec.db damaged
    std::string file, why;   // UTF-8: on one line of the log
  } rows[] = {
      {"acis.db of junk text", "open(acis, 'w').write('not a database at all')\n", "acis.zip",
       "acis.db はデータベースとして開けません (file is not a database)"},
      {"acis.db holding a table x alone",
       "import os\nos.remove(acis)\nc = sqlite3.connect(acis)\nc.execute('CREATE TABLE x (a)')\nc.commit()\n", "acis.zip",
       "acis.db にテーブル info がありません"},
      {"acis.db with a damaged page",
       "c = sqlite3.connect(acis)\n"
       "size = c.execute('PRAGMA page_size').fetchone()[0]\n"
       "root = c.execute(\"SELECT rootpage FROM sqlite_master WHERE name = 'm_tekiyo'\").fetchone()[0]\n"
       "c.close()\n"
       "with open(acis, 'r+b') as f:\n"
       "    f.seek((root - 1) * size)\n"
       "    f.write(b'\\xff' * 16)\n",
       "acis.zip", "acis.db は壊れています ("},
      {"acis.db without applications",
       "c = sqlite3.connect(acis)\nc.execute('DELETE FROM m_tekiyo')\nc.commit()\nc.execute('VACUUM')\n", "acis.zip",
       "acis.db のテーブル m_tekiyo にレコードがありません"},
      {"acis.db whose version is no number",
       "c = sqlite3.connect(acis)\nc.execute(\"UPDATE info SET Value = 'x' WHERE Item = 'Version'\")\nc.commit()\n",
       "acis.zip", "acis.db の info に読める Version がありません"},
      {"spec.db of junk text", "open(spec, 'w').write('not a database at all')\n", "spec.zip",
       "spec.db はデータベースとして開けません (file is not a database)"},
      {"spec.db without the crop vocabulary", "c = sqlite3.connect(spec)\nc.execute('DROP TABLE cvo')\nc.commit()\n",
       "spec.zip", "spec.db にテーブル cvo がありません"},
      // Tables that the old databases hold with rows and that no refresh brings back to a
      // ready-made database.
      {"acis.db without the pest and crop tables beside the masters",
       "c = sqlite3.connect(acis)\n"
       "for t in ('cbyochu', 'sakuhojo', 'byochu', 'gbyochu'): c.execute('DROP TABLE ' + t)\n"
       "c.commit()\n",
       "acis.zip", "acis.db にテーブル byochu がありません(更新前は "},
      {"spec.db with the standard's types emptied",
       "c = sqlite3.connect(spec)\nc.execute('DELETE FROM ojas_shurui')\nc.commit()\n", "spec.zip",
       "spec.db のテーブル ojas_shurui にレコードがありません(更新前は "},
  };
  std::vector<std::unique_ptr<ProgramHome>> homes;
  std::vector<std::unique_ptr<TempDir>> shares;
  std::vector<std::string> acis_before, spec_before;
  for (const Row &r : rows) {
    auto home = std::make_unique<ProgramHome>();
    auto dir = std::make_unique<TempDir>();
    FillReadyMadeShare(dir->path(), r.python);
    home->Settings(dir->path(), 3);
    StartFromOldState(*home);
    acis_before.push_back(ReadFile(home->Db()));
    spec_before.push_back(ReadFile(home->home / "DB" / "spec.db"));
    homes.push_back(std::move(home));
    shares.push_back(std::move(dir));
  }
  const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    const ProgramHome &p = *homes[i];
    ExpectFailedUpdate(p, results[i], acis_before[i], rows[i].file, rows[i].why);
    EXPECT_EQ(p.Data(), "old");
    EXPECT_TRUE(ReadFile(p.home / "DB" / "spec.db") == spec_before[i]) << "spec.db changed";
    const std::vector<std::string> left = HiddenFiles(p.home / "DB");
    EXPECT_TRUE(left.empty()) << left.front();
  }
  // The sound offer afterwards replaces both.
  for (std::size_t i = 0; i < std::size(rows); ++i) FillReadyMadeShare(shares[i]->path(), "");
  const std::vector<RunResult> sound = RunSideBySide(homes, {"/u"});
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(std::string(rows[i].what) + ", then sound");
    const ProgramHome &p = *homes[i];
    EXPECT_EQ(sound[i].code, 1) << p.Log("DB/autoupdate.log") << p.Stderr();
    EXPECT_EQ(p.Data(), "new");
    EXPECT_TRUE(ReadFile(p.home / "DB" / "spec.db") == ReadFile(NewReadyMadeDatabases() / "spec.db"));
  }
}

// "/r" fetches the newer page and files; the "/u" after it still sees that the database is
// older and builds, and the one after that has nothing to do. Without a display both run
// all the same.
TEST_F(UnattendedTest, DownloadCheckThenUpdateBuilds) {
  FillShare(share.path(), false);
  p.Settings(share.path());
  StartFromOldState(p);
  EXPECT_EQ(p.Run({"/r"}).code, 2) << p.Log("Download/autodown.log");
  EXPECT_EQ(p.Data(), "old");
  EXPECT_EQ(qmtest::MTime(p.home / "Download" / "update2.htm"), kNewPageTime);
  for (const char *var : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) p.env[var] = std::nullopt;
  const RunResult r = p.Run({"/U"});
  EXPECT_EQ(r.code, 1) << p.Log("DB/autoupdate.log") << p.Stderr();
  EXPECT_EQ(p.Data(), "new");
  EXPECT_EQ(p.Run({"/u"}).code, 0) << p.Stderr();
}

namespace {

// The publisher's workbooks (kind 1), each in its archive, as the test server offers them:
// the basic part dated by its first sheet's cell A1 (the kit's date, or one month earlier),
// one product with one use in each application part.
void PutWorkbooks(TestServer &server, const std::string &site, bool old, long long mtime) {
  const std::string month = old ? "10月31日" : "11月30日";
  const std::vector<std::string> kihon_header = {"登録番号", "農薬の種類", "農薬の名称", "登録を有する者の名称",
                                                 "有効成分", "総使用回数における有効成分", "濃度", "混合数",
                                                 "用途", "剤型名", "登録年月日"};
  std::vector<std::string> tekiyo_header(25, "項目"), tekiyo(25, "-");
  tekiyo_header[0] = "登録番号";
  tekiyo[0] = "101";
  tekiyo[5] = "稲";
  tekiyo[7] = "ウンカ類";
  const std::map<std::string, std::vector<qmtest::Sheet>> parts = {
      {"登録基本部",
       {{"更新日付", {{"本ファイルは、「令和8年" + month + "」分を反映した農薬登録情報です。(サンプルデータ)"}}},
        {"登録基本部",
         {kihon_header, {"101", "ＤＥＰ乳剤", "ＤＥＰ乳剤", "試験社", "ＤＥＰ", "ＤＥＰ", "10%", "1", "殺虫剤", "乳剤", "44000"}}}}},
      {"登録適用部一", {{"登録適用部一", {tekiyo_header, tekiyo}}}},
      {"登録適用部二", {{"登録適用部二", {tekiyo_header, tekiyo}}}},
  };
  TempDir dir;
  for (const auto &[part, sheets] : parts) {
    WriteFile(dir / (part + ".xls"), qmtest::Workbook(sheets));
    const fs::path zip = dir / (part + ".zip");
    WriteFile(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));  // an empty archive
    RewriteArchive(zip, "entries = [('" + part + ".xls', open('" + (dir / (part + ".xls")).string() + "', 'rb').read())]\n");
    server.Put(site + "/ddata/data/" + part + ".zip", ReadFile(zip), mtime);
  }
}

// The offer of source kind 0, 1 or 2 below site on the test server, old (a month earlier) or
// new, with the page and the files all dated alike; the reference scripts on the site's
// mirror.
void PutOffer(TestServer &server, const std::string &site, int kind, bool old) {
  const long long mtime = old ? kOldPageTime : kNewPageTime;
  const fs::path kit = qmtest::SmallKit();
  if (kind == 2) {
    server.Put(site + "/torv/data/update.txt", old ? OldMakersPage() : ReadFile(kit / "makers" / "update.txt"), mtime);
    server.Put(site + "/torv/data/toroku.zip", ReadFile(kit / "makers" / "toroku.zip"), mtime);
  } else {
    const std::string page = old ? OldPage() : ReadFile(kit / "publisher" / "update2.htm");
    server.Put(site + (kind == 0 ? "/ddata/index2.htm" : "/ddata/index.htm"), page, mtime);
    if (kind == 1) PutWorkbooks(server, site, old, mtime);
    if (kind == 0)
      for (const auto &e : fs::directory_iterator(kit / "publisher"))
        if (e.path().extension() == ".zip")
          server.Put(site + "/ddata/datacsv/" + e.path().filename().string(), ReadFile(e.path()), mtime);
  }
  for (const auto &e : fs::directory_iterator(kit / "scripts"))
    server.Put(site + "/torv/data/" + e.path().filename().string(), ReadFile(e.path()), kOldPageTime);
}

}  // namespace

// What "/r" fetched is built by the next "/u", whatever the source, and a database that holds
// the offer is up to date: a new program folder's "/u" builds once and then has nothing to do;
// after a newer offer "/r" fetches it, the next "/u" builds it and the one after has nothing
// to do. The publisher's CSV set, its workbooks (whose own date is written unlike the page's)
// and the makers' set, over HTTP; the kinds run side by side.
TEST_F(UnattendedTest, WhatTheDownloadCheckFetchedIsBuiltOnce) {
  TestServer server;
  // The source kind of each program folder; a workbook database that records no page date
  // (built before it was recorded, or from another kind) loses its record after the first
  // build: it is up to date while the offer stays, and what "/r" fetched is built once.
  const struct Column {
    int kind;
    bool without_page_date = false;
  } columns[] = {{0}, {1}, {2}, {1, true}};
  struct Step {
    const char *sw;
    bool newer_offer_first;  // the source offers the new data from this step on
    int code;
    const char *data;        // the data date acis.db records: "old" or "new"
  } steps[] = {
      {"/u", false, 1, "old"},  // a new program folder
      {"/u", false, 0, "old"},
      {"/r", true, 2, "old"},
      {"/u", false, 1, "new"},
      {"/u", false, 0, "new"},
  };
  Homes homes;
  auto site = [](std::size_t c) { return "/column" + std::to_string(c); };
  for (std::size_t c = 0; c < std::size(columns); ++c) {
    PutOffer(server, site(c), columns[c].kind, true);
    auto home = std::make_unique<ProgramHome>();
    home->env["QUILLMAR_PUBLISHER_HOST"] = server.Url(site(c));
    home->env["QUILLMAR_TORV_MIRRORS"] = server.Url(site(c) + "/torv/data/");
    home->Settings({}, columns[c].kind);
    homes.push_back(std::move(home));
  }
  auto recorded = [](const ProgramHome &p) {
    const std::string date = One(p.Db(), "SELECT Value FROM info WHERE Item = 'LastUpdate'");
    if (date.find("10月31日") != std::string::npos) return std::string("old");
    if (date.find("11月30日") != std::string::npos) return std::string("new");
    return date;
  };
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    const Step &step = steps[s];
    if (step.newer_offer_first)
      for (std::size_t c = 0; c < std::size(columns); ++c) PutOffer(server, site(c), columns[c].kind, false);
    const std::vector<RunResult> results = RunSideBySide(homes, {step.sw});
    qmtest::EachCase(qmtest::Numbers(std::size_t{0}, std::size(columns)), [&](std::size_t c) {
      SCOPED_TRACE("kind " + std::to_string(columns[c].kind) +
                   (columns[c].without_page_date ? " without page date" : "") + ", step " + std::to_string(s + 1) +
                   " " + step.sw);
      const ProgramHome &p = *homes[c];
      EXPECT_EQ(results[c].code, step.code)
          << p.Log("DB/autoupdate.log") << p.Log("Download/autodown.log") << p.Stderr();
      EXPECT_EQ(recorded(p), step.data);
      if (s == 0 && columns[c].without_page_date) {
        ASSERT_EQ(One(p.Db(), "SELECT count(*) FROM info WHERE Item = 'PageDate'"), "1");
        One(p.Db(), "DELETE FROM info WHERE Item = 'PageDate'");
        ASSERT_EQ(One(p.Db(), "SELECT count(*) FROM info WHERE Item = 'PageDate'"), "0");
      }
    });
  }
}

// Stale build files of a killed update go at the next start; another running instance
// makes "/u" end at once with its own code, touching nothing.
TEST_F(UnattendedTest, OtherInstanceAndStaleBuildFiles) {
  FillShare(share.path(), false);
  p.Settings(share.path());
  StartFromOldState(p);
  for (const char *name : {".acis.db.123.part", ".acis.db.123.part-journal"}) WriteFile(p.home / "DB" / name, "x");
  fs::create_directories(p.home / "DB" / ".acis.db.77.part");
  WriteFile(p.home / "DB" / "notes.part.txt", "kept");
  const std::string old_log = p.Log("DB/autoupdate.log");
  {
    // The guard of the running instance, in the program folder.
    TSingleInstance running(QString::fromStdString(p.home.path().string()));
    ASSERT_TRUE(running.Acquire());
    for (const char *sw : {"/u", "/r"}) {
      SCOPED_TRACE(sw);
      const RunResult r = p.Run({sw});
      EXPECT_EQ(r.code, 4) << p.Stderr();
      EXPECT_NE(p.Stderr().find("Quillmar は実行中です"), std::string::npos);
      EXPECT_EQ(p.Data(), "old");
      EXPECT_EQ(p.BuildFiles().size(), 4u);  // nothing was touched
      EXPECT_EQ(p.Log("DB/autoupdate.log"), old_log);
      EXPECT_FALSE(fs::exists(p.home / "Download" / "autodown.log"));
    }
  }
  EXPECT_EQ(p.Run({"/u"}).code, 1) << p.Log("DB/autoupdate.log");
  EXPECT_EQ(p.Data(), "new");
  EXPECT_EQ(p.BuildFiles(), std::vector<std::string>{"notes.part.txt"});
}

namespace {

// The files of the pattern a killed fetch, copy or unpack leaves in the data folder, and in
// the folder an unpack works in.
std::vector<std::string> PartFiles(const fs::path &folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.front() == '.' && name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
      found.push_back(name);
  }
  return found;
}

}  // namespace

// An unpack killed while it writes a CSV leaves its partial file; the next run removes it
// (and brings the new data). The second application part is padded with empty lines so
// that its unpack lasts long enough to be caught: the kill comes the moment a partial file
// shows in the folder the unpack works in (an entry's partial file has a short name of its
// own, not the entry's).
TEST_F(UnattendedTest, UnpackKilledMidwayLeavesNoPartialFile) {
  FillShare(share.path(), false);
  TempDir kit_share;
  FillShare(kit_share.path(), false);
  RewriteSecondApplicationPart(share.path(), "data += b'\\r\\n' * (12 << 20)\n");
  p.Settings(share.path());
  bool caught = false;
  for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
    StartFromOldState(p);
    const ProgramHome::Process run = p.Start({"/u"});
    const auto writing = [&] {
      std::error_code ec;
      for (fs::directory_iterator it(p.home / "Download", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(".unpack.", 0) == 0 && !PartFiles(it->path()).empty()) return true;
      return false;
    };
    // Until it ends (before it was caught, or past the hang limit) or is caught writing.
    while (!ProgramHome::Poll(run)) {
      if (writing()) {
        kill(run.pid, SIGKILL);
        int status = 0;
        waitpid(run.pid, &status, 0);
        // The unpack may have put its file in place between the look and the kill: then it
        // was not caught midway, and the next attempt tries again.
        caught = writing();
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ASSERT_TRUE(caught) << "no unpack was caught writing";
  ASSERT_FALSE(PartFiles(p.home / "Download").empty());
  EXPECT_EQ(p.Data(), "old");
  // The next run, from the publisher's real files.
  p.Settings(kit_share.path());
  const RunResult next = p.Run({"/u"});
  EXPECT_EQ(next.code, 1) << p.Log("DB/autoupdate.log");
  EXPECT_EQ(p.Data(), "new");
  EXPECT_TRUE(PartFiles(p.home / "Download").empty()) << PartFiles(p.home / "Download").front();
  EXPECT_TRUE(p.BuildFiles().empty());
}

namespace {

// The process that holds the guard of a program folder, as its lock file names it (0: none).
pid_t GuardHolder(const fs::path &folder) {
  std::ifstream lock(folder / ".mtxQuillmar.lock");
  long long pid = 0;
  lock >> pid;
  return static_cast<pid_t>(pid);
}

}  // namespace

// A run killed while it held the guard leaves the lock file naming its process number, which
// another program named quillmar may run under by the next start (numbers come round again
// soon on a busy machine): that program does not hold the guard, and the next run takes it.
TEST_F(UnattendedTest, AGuardLeftByAKilledRunIsTakenOverWhateverRunsUnderItsNumber) {
  OldDataNewShare();
  bool caught = false;
  for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
    const ProgramHome::Process run = p.Start({"/u"});
    while (!ProgramHome::Poll(run)) {
      if (GuardHolder(p.home.path()) == run.pid) {
        kill(run.pid, SIGKILL);
        int status = 0;
        waitpid(run.pid, &status, 0);
        caught = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!caught) StartFromOldState(p);
  }
  ASSERT_TRUE(caught) << "no run was caught holding the guard";
  // A program of the same name, alive, under the number the lock file gives.
  TempDir bin;
  fs::copy_file("/bin/sleep", bin.path() / "quillmar");
  const std::string program = (bin.path() / "quillmar").string();
  std::string seconds = "600";
  char *argv[] = {const_cast<char *>(program.c_str()), seconds.data(), nullptr};
  pid_t other = 0;
  ASSERT_EQ(posix_spawn(&other, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const fs::path lock = p.home.path() / ".mtxQuillmar.lock";
  const std::string text = ReadFile(lock);
  WriteFile(lock, std::to_string(other) + text.substr(text.find('\n')));
  const RunResult next = p.Run({"/u"});
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  EXPECT_EQ(next.code, 1) << p.Stderr() << p.Log("DB/autoupdate.log");
  EXPECT_EQ(p.Data(), "new");
}

// Two updates on one program folder with different temporary folders: the guard is the
// folder's, so while one holds it the other ends at once with its code. The first is stopped
// the moment it is seen holding the guard, and goes on once the second has ended.
TEST_F(UnattendedTest, TwoRunsWithDifferentTemporaryFoldersMeet) {
  OldDataNewShare();
  TempDir other_tmp;
  const std::string tmp = p.env["TMPDIR"].value();
  RunResult first_result, second_result;
  bool caught = false;
  // A run that ends between the look at the guard and the stop was not caught: try again.
  for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
    StartFromOldState(p);
    p.env["TMPDIR"] = tmp;
    const ProgramHome::Process first = p.Start({"/u"});
    std::optional<RunResult> ended;
    qmtest::WaitUntil([&] { return GuardHolder(p.home.path()) == first.pid || (ended = ProgramHome::Poll(first)); });
    if (ended) continue;
    kill(first.pid, SIGSTOP);
    int status = 0;
    caught = waitpid(first.pid, &status, WUNTRACED) == first.pid && WIFSTOPPED(status);
    if (!caught) continue;  // it had ended
    p.env["TMPDIR"] = other_tmp.path().string();
    second_result = p.Run({"/u"});
    kill(first.pid, SIGCONT);
    first_result = ProgramHome::Wait(first);
  }
  ASSERT_TRUE(caught) << "the first run was never seen holding the guard";
  EXPECT_EQ(second_result.code, 4) << p.Stderr();
  EXPECT_EQ(first_result.code, 1) << p.Log("DB/autoupdate.log");
  EXPECT_EQ(p.Data(), "new");
  EXPECT_EQ(One(p.Db(), "PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(p.BuildFiles().empty());
}

// Two updates started side by side on a program folder that is not there yet: the first to
// start makes it and holds its guard, so the other ends at once with its code. The makers'
// mirror holds its answer back until the other has ended, so that the run that goes on is
// still at work meanwhile.
TEST_F(UnattendedTest, TwoRunsOnANewProgramFolderMeet) {
  TestServer server;
  server.Put("/torv/data/acis.zip", std::string(4096, 'x'));
  server.SetFaults("/torv/data/acis.zip " + Stall() + "\n");
  const std::string mirror = server.Url("/torv/data/");
  p.env["QUILLMAR_TORV_MIRRORS"] = mirror + " " + mirror + " " + mirror + " " + mirror;
  const fs::path fresh = p.home / "new" / "Quillmar";
  p.env["QUILLMAR_HOME"] = fresh.string();
  const ProgramHome::Process runs[2] = {p.Start({"/u"}), p.Start({"/u"})};
  std::optional<RunResult> results[2];
  qmtest::WaitUntil([&] {
    for (int i = 0; i < 2; ++i)
      if (!results[i]) results[i] = ProgramHome::Poll(runs[i]);
    return results[0] || results[1];
  });
  server.SetFaults("");
  for (int i = 0; i < 2; ++i)
    if (!results[i]) results[i] = ProgramHome::Wait(runs[i]);
  const int codes[2] = {results[0]->code, results[1]->code};
  EXPECT_EQ(std::max(codes[0], codes[1]), 4) << codes[0] << " " << codes[1];
  EXPECT_EQ(std::min(codes[0], codes[1]), 3) << p.Log("new/Quillmar/DB/autoupdate.log");
  EXPECT_TRUE(fs::is_directory(fresh / "DB"));
}

// The guard file as starts may find it in the program folder, with several "/u" started at
// once on each. Only a living holder keeps a start from running: a file left behind,
// however old and whatever it holds (empty after a power cut or after a kill between making
// and writing it, garbled, naming a process that has ended), is taken over by exactly one of
// the starts and the others end with their code; a file whose holder lives (one that has
// made it and not yet written it, or one that has) lets none run. The runs that go on are
// held at the makers' mirror until every other start has ended, so that all of them meet.
TEST_F(UnattendedTest, OnlyALivingHolderOfTheGuardFileKeepsAStartFromRunning) {
  constexpr int kStarts = 4;
  pid_t dead = 0;
  {
    char program[] = "/bin/true";
    char *argv[] = {program, nullptr};
    ASSERT_EQ(posix_spawn(&dead, program, nullptr, nullptr, argv, environ), 0);
    waitpid(dead, nullptr, 0);
  }
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  struct Row {
    const char *what;
    std::optional<std::string> content;  // none: as its holder wrote it
    bool old;                            // last written an hour ago
    bool holder;                         // a living holder: an instance in this process
    int running;                         // how many of the starts run
  } rows[] = {
      {"empty and old", "", true, false, 1},
      {"empty and new, its holder killed before writing", "", false, false, 1},
      {"empty and new, its holder not yet writing", "", false, true, 0},
      {"garbled", "\xff\xfe\x01quillmar\n-7\n", false, false, 1},
      {"a dead holder", std::to_string(dead) + "\nquillmar\n" + host + "\n", false, false, 1},
      {"a living holder", std::nullopt, false, true, 0},
  };
  TestServer server;
  server.Put("/torv/data/acis.zip", std::string(4096, 'x'));
  server.SetFaults("/torv/data/acis.zip " + Stall() + "\n");
  const std::string mirror = server.Url("/torv/data/");
  Homes homes;
  std::vector<std::unique_ptr<TSingleInstance>> holders;
  std::vector<ProgramHome::Process> starts;
  for (const Row &r : rows) {
    auto &home = homes.emplace_back(std::make_unique<ProgramHome>());
    home->env["QUILLMAR_TORV_MIRRORS"] = mirror + " " + mirror + " " + mirror + " " + mirror;
    const fs::path lock = home->home / ".mtxQuillmar.lock";
    if (r.holder) {
      holders.push_back(std::make_unique<TSingleInstance>(QString::fromStdString(home->home.path().string()), true));
      ASSERT_TRUE(holders.back()->Acquire());
    }
    if (r.content) WriteFile(lock, *r.content);
    if (r.old) qmtest::SetMTime(lock, std::time(nullptr) - 3600);
  }
  for (const auto &home : homes)
    for (int i = 0; i < kStarts; ++i) starts.push_back(home->Start({"/u"}));
  // A run that goes on stays at the mirror (one request each) until the faults are cleared.
  const auto at_mirror = [&] {
    std::size_t n = 0;
    for (const std::string &line : server.Requests()) n += line.rfind("GET\t/torv/data/acis.zip\t", 0) == 0;
    return n;
  };
  std::vector<std::optional<RunResult>> ended(starts.size());
  qmtest::WaitUntil([&] {
    std::size_t done = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) done += (ended[i] || (ended[i] = ProgramHome::Poll(starts[i])));
    return done + at_mirror() >= starts.size();
  });
  server.SetFaults("");
  for (std::size_t i = 0; i < starts.size(); ++i)
    if (!ended[i]) ended[i] = ProgramHome::Wait(starts[i]);
  holders.clear();
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    SCOPED_TRACE(rows[r].what);
    std::string codes;
    int running = 0;
    for (int i = 0; i < kStarts; ++i) {
      const RunResult &e = *ended[r * kStarts + i];
      codes += std::to_string(e.code) + " ";
      EXPECT_FALSE(e.hung);
      // A run that went on fails on the mirror's archive, which is none.
      running += e.code == 3;
      EXPECT_TRUE(e.code == 3 || e.code == 4) << e.code;
    }
    EXPECT_EQ(running, rows[r].running) << codes << homes[r]->Stderr();
  }
}

// A scheduler mails whatever "/u" and "/r" write to the error output: runs that succeed
// write none of the browser engine's start-up complaints there, and their logs end each
// line, the last one too.
TEST_F(UnattendedTest, UnattendedRunsKeepTheErrorOutputForFailures) {
  OldDataNewShare();
  qmtest::EachCase({"/r", "/u"}, [&](const char *sw) {
    SCOPED_TRACE(sw);
    const bool update = std::string(sw) == "/u";
    const RunResult r = p.Run({sw});
    EXPECT_EQ(r.code, update ? 1 : 2);
    const std::string err = p.Stderr();
    for (const char *complaint : {"WebEngineContext", "No suitable graphics backend", "qt.webenginecontext"})
      EXPECT_EQ(err.find(complaint), std::string::npos) << err;
    const std::string log = p.Log(update ? "DB/autoupdate.log" : "Download/autodown.log");
    ASSERT_GT(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  });
  EXPECT_EQ(p.Data(), "new");
}

// A settings file that cannot be read (here a folder in its place): "/u" runs on the
// defaults, says so on the error output and in its log, and writes nothing in its place.
TEST_F(UnattendedTest, SettingsFileThatCannotBeReadIsSaidInTheLog) {
  OldDataNewShare();
  fs::remove(p.home / "quillmar.ini");
  fs::create_directory(p.home / "quillmar.ini");
  const std::string db_before = ReadFile(p.Db());
  const RunResult r = p.Run({"/u"});
  const std::string said = (p.home / "quillmar.ini").string() + " を読み込めません(フォルダです)。";
  EXPECT_NE(p.Stderr().find(said), std::string::npos) << p.Stderr();
  EXPECT_NE(cp932::ToUtf8(p.Log("DB/autoupdate.log")).find(said), std::string::npos)
      << cp932::ToUtf8(p.Log("DB/autoupdate.log"));
  EXPECT_TRUE(fs::is_directory(p.home / "quillmar.ini"));
  EXPECT_TRUE(fs::is_empty(p.home / "quillmar.ini"));
  // The defaults name a data source that nothing answers here: the run fails and keeps the
  // database.
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(ReadFile(p.Db()), db_before);
}

// A program folder this user cannot write: "/u" fails at once, saying which folder and what
// to do about it on the error output; the database stays as it was. (Run as an unprivileged
// user when the tests run as the superuser, who may write anywhere.)
TEST_F(UnattendedTest, ReadOnlyProgramFolderFailsWithAReason) {
  OldDataNewShare();
  if (geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as an unprivileged user";
    p.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  // The share and the temporary folder stay open to the run.
  for (const fs::path &dir : {share.path(), p.tmp.path()})
    fs::permissions(dir, fs::perms::all, fs::perm_options::add);
  const auto read_only = [&](bool on) {
    for (const auto &e : fs::recursive_directory_iterator(p.home.path()))
      fs::permissions(e.path(), fs::perms::owner_write, on ? fs::perm_options::remove : fs::perm_options::add);
    fs::permissions(p.home.path(), fs::perms::owner_write, on ? fs::perm_options::remove : fs::perm_options::add);
    if (on) fs::permissions(p.home.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  };
  const std::string db_before = ReadFile(p.Db());
  read_only(true);
  const RunResult r = p.Run({"/u"});
  read_only(false);
  EXPECT_EQ(r.code, 3);
  const std::string err = p.Stderr();
  EXPECT_NE(err.find((p.home / "DB").string() + " に書き込めません(書き込み権限がありません)。"), std::string::npos)
      << err;
  EXPECT_NE(err.find("環境変数 QUILLMAR_HOME"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(p.Db()), db_before);
}

// "/u" builds only when the source offers newer data than acis.db holds: a source that goes
// back to older files (the page and archives of the month before, with their older times)
// leaves the newer database in place and has nothing to do. From the shared folder and over
// HTTP, side by side.
TEST_F(UnattendedTest, ASourceThatGoesBackLeavesTheNewerData) {
  TestServer server;
  OldDataNewShare();
  ProgramHome online;
  PutOffer(server, "/site", 0, false);
  online.env["QUILLMAR_PUBLISHER_HOST"] = server.Url("/site");
  online.env["QUILLMAR_TORV_MIRRORS"] = server.Url("/site/torv/data/");
  online.Settings({});
  ProgramHome *homes[] = {&p, &online};
  const char *names[] = {"shared folder", "HTTP"};
  auto run_all = [&](int code, const char *data) {
    std::vector<ProgramHome::Process> running;
    for (ProgramHome *h : homes) running.push_back(h->Start({"/u"}));
    for (std::size_t i = 0; i < std::size(homes); ++i) {
      SCOPED_TRACE(names[i]);
      const RunResult r = ProgramHome::Wait(running[i]);
      EXPECT_EQ(r.code, code) << homes[i]->Log("DB/autoupdate.log") << homes[i]->Stderr();
      EXPECT_EQ(homes[i]->Data(), data);
    }
  };
  run_all(1, "new");
  FillShare(share.path(), true);
  PutOffer(server, "/site", 0, true);
  run_all(0, "new");
}

// A shared folder whose new files keep the times of the old ones (a share with a coarse clock
// or time resolution, a copy that kept its time) still offers the new data: "/u" builds (1) and
// acis.db holds the new date, and the next run finds it current (0). The publisher's CSV set and
// the makers' set, each in a program folder of its own.
TEST_F(UnattendedTest, NewFilesThatKeepTheOldTimesAreTaken) {
  const int kinds[] = {0, 2};
  Homes homes;
  std::vector<std::unique_ptr<TempDir>> shares;
  for (int kind : kinds) {
    homes.push_back(std::make_unique<ProgramHome>());
    shares.push_back(std::make_unique<TempDir>());
    FillShare(shares.back()->path(), false, kind);
    homes.back()->Settings(shares.back()->path(), kind);
    StartFromOldState(*homes.back(), kind);
    // Every file of the share takes the time of the program folder's copy of it.
    for (const auto &e : fs::directory_iterator(shares.back()->path())) {
      const fs::path local = homes.back()->home / "Download" / e.path().filename();
      if (fs::exists(local)) qmtest::SetMTime(e.path(), qmtest::MTime(local));
    }
    ASSERT_EQ(homes.back()->Data(), "old");
  }
  for (const auto &[code, data] : {std::pair{1, "new"}, std::pair{0, "new"}}) {
    const std::vector<RunResult> results = RunSideBySide(homes, Args{"/u"});
    for (std::size_t i = 0; i < homes.size(); ++i) {
      SCOPED_TRACE("kind " + std::to_string(kinds[i]));
      EXPECT_EQ(results[i].code, code) << homes[i]->Log("DB/autoupdate.log") << homes[i]->Stderr();
      EXPECT_EQ(homes[i]->Data(), data);
    }
  }
}

namespace {

// A read transaction of another program on a database ("BEGIN; SELECT ..."): it keeps a
// commit there from writing until it ends. As a writer ("BEGIN IMMEDIATE"), it keeps any
// other write from starting.
class Reader {
 public:
  explicit Reader(const fs::path &db, bool writer = false) {
    sqlite3_open_v2(db.c_str(), &h_, writer ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr);
    if (sqlite3_exec(h_, writer ? "BEGIN IMMEDIATE;" : "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
      throw std::runtime_error("the other program cannot begin its transaction");
  }
  ~Reader() { Release(); }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;
  void Release() {
    if (!h_) return;
    sqlite3_exec(h_, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(h_);
    h_ = nullptr;
  }

 private:
  sqlite3 *h_ = nullptr;
};

// Waits until acis.db has a journal beside it (a write transaction is open: the script's) or
// the program ends; a run that does neither is a hang. True for the journal.
bool WaitForJournal(const ProgramHome &p, const ProgramHome::Process &running, RunResult &ended) {
  for (;;) {
    for (const char *suffix : {"-journal", "-wal"})
      if (fs::exists(p.Db().string() + suffix)) return true;
    if (std::optional<RunResult> r = ProgramHome::Poll(running)) {
      ended = *r;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

// What keeps an update from finishing never costs the data, and the next run takes what was
// not taken. With the data current and a newer pest script in the shared folder (the kit's,
// plus one new pest): the run killed inside the script's transaction (found by its journal,
// held open by a reader) leaves acis.db and spec.db byte for byte and the next run runs the
// script again (0, the new pest there); a reader's transaction released after a few seconds is
// waited for (0); one that does not let go ends the run with 3 and the in-use text, without
// advice about the scripts, and the next run takes the script. A script that drops a table of
// its row, is cut right after that table's drop, or lacks its rows ends with 3, both databases
// byte for byte, again at the next run, and 0 once the copy is sound. Ready-made databases
// (kind 3) that would take a table of the user's own with them, with rows or without, or that
// lack a view the old file had, end with 3 and leave both files byte for byte.
TEST_F(UnattendedTest, AnUpdateThatCannotFinishCostsNoDataAndRunsAgain) {
  const std::string pest = "テスト新害虫";
  const std::string new_pest = "INSERT INTO main.m_byochu VALUES ('1019999', '" + pest + "', NULL, 'てすと', 1, 1);";
  const std::string has_pest = "SELECT count(*) FROM m_byochu WHERE byochu = '" + pest + "'";
  const std::string in_use = "データベースは他のプログラムが使用中です。";
  const long long later = std::time(nullptr) + 86400;
  // The kit's pest script, changed by edit (UTF-8 text in, UTF-8 text out), newer than the
  // program folder's copy, in a shared folder whose data are those of the old state.
  auto offer = [&](const fs::path &share, const std::function<std::string(std::string)> &edit) {
    SoundShare(share, 0);
    WriteFile(share / "update2.htm", OldPage());
    qmtest::SetMTime(share / "update2.htm", kOldPageTime);
    const std::string text = cp932::ToUtf8(ReadFile(share / "byochu.txt"));
    WriteFile(share / "byochu.txt", cp932::FromUtf8(edit(text)));
    qmtest::SetMTime(share / "byochu.txt", later);
  };
  auto sound = [&](std::string text) { return text + new_pest + "\r\n"; };
  const std::string cdrop = "DROP TABLE IF EXISTS main.cbyochu;";
  auto cut_at = [](const std::string &text, const std::string &mark, bool keep_mark) {
    const std::size_t at = text.find(mark);
    if (at == std::string::npos) throw std::runtime_error("the kit's script has no " + mark);
    return text.substr(0, at + (keep_mark ? mark.size() : 0)) + "\r\n";
  };
  // The kit's script without the inserts into cbyochu.
  auto without_rows = [](const std::string &text) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("INSERT INTO main.cbyochu", 0) != 0) out += line + "\n";
    return out;
  };
  enum Reading { kNone, kKilled, kReleased, kHeld };
  struct ScriptRow {
    const char *what;
    Reading reader;
    std::function<std::string(std::string)> edit;
    std::string why;  // UTF-8, on the log's failure line; empty: the run does not fail
  } script_rows[] = {
      {"killed inside the script's transaction", kKilled, sound, ""},
      {"a reader released after a few seconds", kReleased, sound, ""},
      {"a reader that does not let go", kHeld, sound, in_use},
      {"a table of the row dropped at the end", kNone, [&](std::string t) { return t + "DROP TABLE main.cbyochu;\r\n"; },
       "実行後に cbyochu がありません"},
      {"cut right after a table's drop", kNone, [&](std::string t) { return cut_at(t, cdrop, true); },
       "gbyochu を作る文がありません"},
      {"a table of the row without its rows", kNone, without_rows, "実行後の cbyochu が空です"},
  };
  for (const ScriptRow &r : script_rows) {
    SCOPED_TRACE(r.what);
    ProgramHome h;
    TempDir dir;
    offer(dir.path(), r.edit);
    h.Settings(dir.path());
    StartFromOldState(h);
    const std::string acis_before = ReadFile(h.Db()), spec_before = ReadFile(h.home / "DB" / "spec.db");
    std::optional<Reader> reader;
    if (r.reader != kNone) reader.emplace(h.Db());
    const ProgramHome::Process running = h.Start({"/u"});
    RunResult result;
    if (r.reader != kNone) {
      if (!WaitForJournal(h, running, result)) {
        ADD_FAILURE() << "no write transaction seen: " << result.code << h.Log("DB/autoupdate.log");
        continue;
      }
      if (r.reader == kKilled) {
        kill(running.pid, SIGKILL);
        int status = 0;
        waitpid(running.pid, &status, 0);
        result.code = -1;
      } else if (r.reader == kReleased) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        reader->Release();
      }
    }
    if (r.reader != kKilled) result = ProgramHome::Wait(running);
    reader.reset();
    const std::string log = cp932::ToUtf8(h.Log("DB/autoupdate.log"));
    EXPECT_FALSE(result.hung);
    if (r.reader == kKilled || !r.why.empty()) {
      EXPECT_TRUE(ReadFile(h.Db()) == acis_before) << "acis.db changed";
      EXPECT_TRUE(ReadFile(h.home / "DB" / "spec.db") == spec_before) << "spec.db changed";
    }
    if (r.reader == kKilled) {
      EXPECT_EQ(result.code, -1);
    } else if (r.why.empty()) {
      EXPECT_EQ(result.code, 0) << log;
      EXPECT_NE(log.find("m_byochu 更新"), std::string::npos) << log;
      EXPECT_EQ(One(h.Db(), has_pest), "1");
    } else {
      EXPECT_EQ(result.code, 3) << log;
      EXPECT_NE(log.find(r.why), std::string::npos) << log;
      EXPECT_NE(h.Stderr().find(r.why), std::string::npos) << h.Stderr();
      EXPECT_EQ(log.find("データ更新完了"), std::string::npos) << log;
      // The scripts are not at fault when another program kept them from the database.
      EXPECT_EQ(log.find("参照表スクリプト") == std::string::npos, r.reader == kHeld) << log;
    }
    if (r.reader == kReleased) continue;
    // The next run, with no other program: a failed copy fails again; the rest take the
    // script and end with 0.
    const bool damaged = !r.why.empty() && r.reader == kNone;
    const RunResult next = h.Run({"/u"});
    EXPECT_EQ(next.code, damaged ? 3 : 0) << h.Log("DB/autoupdate.log");
    EXPECT_EQ(One(h.Db(), has_pest), damaged ? "0" : "1");
    if (damaged) {
      EXPECT_TRUE(ReadFile(h.Db()) == acis_before) << "acis.db changed";
      offer(dir.path(), sound);
      EXPECT_EQ(h.Run({"/u"}).code, 0) << h.Log("DB/autoupdate.log");
      EXPECT_EQ(One(h.Db(), has_pest), "1");
    }
    EXPECT_NE(One(h.Db(), "SELECT count(*) FROM cbyochu"), "0");
  }

  // The ready-made databases, a few runs at a time.
  struct ReadyRow {
    const char *what;
    std::string old_acis;  // SQL on the program folder's acis.db before the run
    std::string python;    // leaves the offered acis.db or spec.db
    std::string file, why;
    bool fetch_again;      // the advice is to fetch the offer again
  };
  std::vector<ReadyRow> ready_rows = {
      {"a table of the user's own with rows", "CREATE TABLE my_notes (a); INSERT INTO my_notes VALUES (1), (2);", "",
       "acis.zip", "acis.db のテーブル my_notes(2 行) は利用者が作成したもので", false},
      {"a table of the user's own without rows", "CREATE TABLE my_notes (a);", "", "acis.zip",
       "acis.db のテーブル my_notes(空) は利用者が作成したもので", false},
  };
  for (const char *view : {"tekiyo", "vTekiyo", "vTsushoTekiyo", "vg_sakumotsu", "vg_sakumotsu2", "vs_sakumotsu2"})
    ready_rows.push_back({"acis.db without a view", "",
                          std::string("c = sqlite3.connect(acis)\nc.execute('DROP VIEW ") + view + "')\nc.commit()\n",
                          "acis.zip", std::string("acis.db にビュー ") + view + " がありません", true});
  for (const char *view : {"rac", "rac2", "raccode"})
    ready_rows.push_back({"spec.db without a view", "",
                          std::string("c = sqlite3.connect(spec)\nc.execute('DROP VIEW ") + view + "')\nc.commit()\n",
                          "spec.zip", std::string("spec.db にビュー ") + view + " がありません", true});
  const std::size_t batch = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  for (std::size_t first = 0; first < ready_rows.size(); first += batch) {
    Homes homes;
    std::vector<std::unique_ptr<TempDir>> shares;
    std::vector<std::string> acis_before, spec_before;
    const std::size_t end = std::min(ready_rows.size(), first + batch);
    for (std::size_t i = first; i < end; ++i) {
      auto home = std::make_unique<ProgramHome>();
      auto dir = std::make_unique<TempDir>();
      FillReadyMadeShare(dir->path(), ready_rows[i].python);
      home->Settings(dir->path(), 3);
      StartFromOldState(*home);
      if (!ready_rows[i].old_acis.empty()) {
        sqlite3 *db = nullptr;
        sqlite3_open(home->Db().c_str(), &db);
        EXPECT_EQ(sqlite3_exec(db, ready_rows[i].old_acis.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
      }
      acis_before.push_back(ReadFile(home->Db()));
      spec_before.push_back(ReadFile(home->home / "DB" / "spec.db"));
      homes.push_back(std::move(home));
      shares.push_back(std::move(dir));
    }
    const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
    for (std::size_t i = first; i < end; ++i) {
      const ReadyRow &r = ready_rows[i];
      SCOPED_TRACE(r.what + std::string(": ") + r.why);
      const ProgramHome &h = *homes[i - first];
      const std::string log = ExpectFailedUpdate(h, results[i - first], acis_before[i - first], r.file, r.why);
      EXPECT_TRUE(ReadFile(h.home / "DB" / "spec.db") == spec_before[i - first]) << "spec.db changed";
      EXPECT_EQ(log.find("取り直してから") != std::string::npos, r.fetch_again) << log;
      EXPECT_EQ(log.find("移すか削除して") != std::string::npos, !r.fetch_again) << log;
    }
  }
}

// Another program writing to acis.db all through a run with the data current: each of its
// transactions takes the lock at once ("BEGIN EXCLUSIVE", which a reader meets in rollback-
// journal mode), adds a row and commits, a moment apart. Every connection of the run waits
// for its commits, also after a newer reference script has run: the run ends with 0, or with
// 3 saying the database is in use once the other program has kept it for the whole wait;
// never at once with SQLite's own "busy", never reading the data date as unknown and building
// (1). Every row the other program committed is there. In rollback-journal and WAL mode,
// with the reference scripts as they were and with a newer pest script, two runs of each
// side by side.
TEST_F(UnattendedTest, AnotherProgramsCommitsThroughACurrentRunAreWaitedFor) {
  struct Row {
    const char *journal;
    bool newer_script;
  } rows[] = {{"DELETE", false}, {"DELETE", true}, {"WAL", false}, {"WAL", true}};
  constexpr int kRunsPerRow = 2;
  const long long later = std::time(nullptr) + 86400;
  Homes homes;
  std::vector<std::unique_ptr<TempDir>> shares;
  for (const Row &r : rows)
    for (int k = 0; k < kRunsPerRow; ++k) {
      auto home = std::make_unique<ProgramHome>();
      auto dir = std::make_unique<TempDir>();
      SoundShare(dir->path(), 0);
      WriteFile(dir->path() / "update2.htm", OldPage());
      qmtest::SetMTime(dir->path() / "update2.htm", kOldPageTime);
      if (r.newer_script) {
        WriteFile(dir->path() / "byochu.txt",
                  ReadFile(dir->path() / "byochu.txt") +
                      cp932::FromUtf8("INSERT INTO main.m_byochu VALUES ('1019999', 'テスト新害虫', NULL, 'てすと', 1, 1);\r\n"));
        qmtest::SetMTime(dir->path() / "byochu.txt", later);
      }
      home->Settings(dir->path());
      StartFromOldState(*home);
      sqlite3 *db = nullptr;
      sqlite3_open(home->Db().c_str(), &db);
      const std::string sql = std::string("PRAGMA journal_mode=") + r.journal + "; CREATE TABLE other_rows (n INTEGER);";
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_close(db);
      homes.push_back(std::move(home));
      shares.push_back(std::move(dir));
    }
  // The other programs, one on each acis.db: a row a transaction, until the runs have ended.
  struct Writer {
    std::thread thread;
    long long committed = 0;
  };
  std::atomic<bool> stop{false};
  std::vector<Writer> writers(homes.size());
  for (std::size_t i = 0; i < homes.size(); ++i)
    writers[i].thread = std::thread([&stop, &w = writers[i], path = homes[i]->Db()] {
      sqlite3 *db = nullptr;
      sqlite3_open(path.c_str(), &db);
      sqlite3_busy_timeout(db, 60000);  // the run's own transactions are short
      while (!stop) {
        if (sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO other_rows VALUES (1); COMMIT;", nullptr, nullptr,
                         nullptr) == SQLITE_OK)
          ++w.committed;
        else
          sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
        // The other program's own pace between its writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      sqlite3_close(db);
    });
  const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
  stop = true;
  for (Writer &w : writers) w.thread.join();
  for (std::size_t i = 0; i < homes.size(); ++i) {
    const Row &r = rows[i / kRunsPerRow];
    SCOPED_TRACE(std::string(r.journal) + (r.newer_script ? ", a newer script" : "") + " #" +
                 std::to_string(i % kRunsPerRow));
    const ProgramHome &h = *homes[i];
    const std::string log = cp932::ToUtf8(h.Log("DB/autoupdate.log")), err = h.Stderr();
    EXPECT_FALSE(results[i].hung);
    if (results[i].code == 3) {
      // Only when the other program kept the lock for the whole wait.
      EXPECT_NE(log.find("データベースは他のプログラムが使用中です。"), std::string::npos) << log << err;
      EXPECT_GE(results[i].seconds, kDatabaseWaitMs / 1000.0) << log;
    } else {
      EXPECT_EQ(results[i].code, 0) << log << err;
      if (r.newer_script) {
        EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM m_byochu WHERE byochu = 'テスト新害虫'"), "1");
      }
    }
    EXPECT_EQ(h.Data(), "old");
    EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM other_rows"), std::to_string(writers[i].committed));
  }
}

// acis.db as a link to a file in another folder stays that link through a build and through
// the placement of a ready-made database: the file it points to takes the new data and keeps
// its mode, and nothing is left beside either.
TEST_F(UnattendedTest, ALinkedDatabaseIsWrittenThroughByABuildAndAPlacement) {
  OldDataNewShare();
  TempDir store;
  const fs::path real = store / "acis.db";
  fs::copy_file(p.Db(), real);
  fs::remove(p.Db());
  fs::create_symlink(real, p.Db());
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(real, mode);
  auto expect_written_through = [&] {
    EXPECT_TRUE(fs::is_symlink(p.Db()));
    EXPECT_EQ(fs::read_symlink(p.Db()), real);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, mode);
    for (const fs::path &folder : {store.path(), p.home / "DB"}) {
      const std::vector<std::string> left = HiddenFiles(folder);
      EXPECT_TRUE(left.empty()) << left.front();
    }
  };
  const RunResult built = p.Run({"/u"});
  EXPECT_EQ(built.code, 1) << p.Log("DB/autoupdate.log") << p.Stderr();
  EXPECT_EQ(p.Data(), "new");
  expect_written_through();

  FillReadyMadeShare(share.path(),
                     "c = sqlite3.connect(acis)\nc.execute('CREATE TABLE placed_marker (a)')\n"
                     "c.execute('INSERT INTO placed_marker VALUES (1)')\nc.commit()\n");
  p.Settings(share.path(), 3);
  const RunResult placed = p.Run({"/u"});
  EXPECT_EQ(placed.code, 1) << p.Log("DB/autoupdate.log") << p.Stderr();
  EXPECT_EQ(One(real, "SELECT count(*) FROM placed_marker"), "1");
  expect_written_through();
}

namespace {

// Runs SQL (UTF-8) on a database as another program would, outside the update.
void Exec(const fs::path &db, const std::string &sql) {
  sqlite3 *h = nullptr;
  sqlite3_open(db.c_str(), &h);
  char *error = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &error);
  const std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(h);
  if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + text);
}

// The lines of a log (UTF-8) that hold every one of the parts.
bool HasLine(const std::string &log, std::initializer_list<std::string> parts) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (std::all_of(parts.begin(), parts.end(), [&](const std::string &p) { return line.find(p) != std::string::npos; }))
      return true;
  return false;
}

// The device of the file system a path lies on.
dev_t DeviceOf(const fs::path &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

// What the user made in acis.db, another program's transaction and a cut pest script, through
// "/u". The user's own table (with rows, empty, full-text), view, index and trigger come through a
// build (the publisher's set and the makers', from the shared folder) into the new acis.db,
// each named in the log; one that cannot come (its name is the new data's, its view no longer
// reads, its index names a column the data lack) ends the run with 3 naming it, acis.db byte
// for byte. With the ready-made databases the user's index and trigger on the data's table
// come along, or fail the placement alike. A writer or a reader on acis.db or spec.db,
// released after 3 s, is waited for by a newer script, a build and a placement. The kit's
// pest script cut after each of its statements in turn, run with the data current and then
// (as the download folder's copy) by a build of newer data: the cut never takes acis.db's
// place (3, both databases byte for byte, the lost table named); the whole script builds.
TEST_F(UnattendedTest, TheUsersObjectsOtherProgramsAndCutScriptsThroughAnUpdate) {
  const std::string own_objects =
      "CREATE TABLE my_notes (a INTEGER PRIMARY KEY, b); INSERT INTO my_notes VALUES (1, 'x'), (7, 'y');"
      "CREATE TABLE my_empty (a);"
      "CREATE VIEW my_view AS SELECT count(*) AS n FROM m_tekiyo JOIN my_notes ON a > 0;"
      "CREATE INDEX my_index ON m_tekiyo (byochu, sakumotsu);"
      "CREATE TRIGGER my_trigger AFTER DELETE ON m_tekiyo BEGIN INSERT INTO my_notes (b) VALUES (old.bango); END;"
      "CREATE VIRTUAL TABLE my_text USING fts5(body); INSERT INTO my_text VALUES ('a note on mildew');";
  const std::string carried_all[] = {"テーブル my_notes (2 行)", "テーブル my_empty (0 行)", "ビュー my_view",
                                     "インデックス my_index", "トリガー my_trigger", "テーブル my_text (1 行)"};
  const std::string ready_objects =
      "CREATE INDEX my_index ON m_tekiyo (byochu, sakumotsu);"
      "CREATE TRIGGER my_trigger AFTER DELETE ON m_tekiyo BEGIN SELECT 1; END;";
  const std::string memo = "ALTER TABLE m_tekiyo ADD COLUMN memo;";
  struct OwnRow {
    const char *what;
    int kind;
    std::string sql;                          // on the old acis.db
    std::vector<std::string> carried;         // named in the log, there afterwards
    std::string why;                          // empty: the run brings the new data
  } own_rows[] = {
      {"all kinds of object, publisher's set", 0, own_objects, {std::begin(carried_all), std::end(carried_all)}, ""},
      {"all kinds of object, makers' set", 2, own_objects, {std::begin(carried_all), std::end(carried_all)}, ""},
      {"a view named as the build's index", 2, "DROP INDEX idxTsushoM; CREATE VIEW idxTsushoM AS SELECT 1;", {},
       "acis.db のビュー idxTsushoM は利用者が作成したもので、新しいデータに同じ名前のインデックスがあるため移せません"},
      {"a view of a column the data lack", 2, memo + "CREATE VIEW my_memos AS SELECT memo FROM m_tekiyo;", {},
       "acis.db のビュー my_memos は利用者が作成したもので、新しい acis.db では読めません"},
      {"an index on a column the data lack", 0, memo + "CREATE INDEX my_memo_index ON m_tekiyo (memo);", {},
       "acis.db のインデックス my_memo_index は利用者が作成したもので、新しい acis.db に作れません"},
      {"ready-made: an index and a trigger on the data", 3, ready_objects, {"インデックス my_index", "トリガー my_trigger"},
       ""},
      {"ready-made: an index on a column the data lack", 3, memo + "CREATE INDEX my_memo_index ON m_tekiyo (memo);", {},
       "acis.db のインデックス my_memo_index は利用者が作成したもので、新しい acis.db に作れません"},
  };
  {
    Homes homes;
    std::vector<std::unique_ptr<TempDir>> shares;
    std::vector<std::string> before;
    for (const OwnRow &r : own_rows) {
      auto home = std::make_unique<ProgramHome>();
      auto dir = std::make_unique<TempDir>();
      if (r.kind == 3)
        FillReadyMadeShare(dir->path(), "");
      else
        SoundShare(dir->path(), r.kind);
      home->Settings(dir->path(), r.kind);
      StartFromOldState(*home, r.kind == 2 ? 2 : 0);
      Exec(home->Db(), r.sql);
      before.push_back(ReadFile(home->Db()));
      homes.push_back(std::move(home));
      shares.push_back(std::move(dir));
    }
    const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
    for (std::size_t i = 0; i < std::size(own_rows); ++i) {
      const OwnRow &r = own_rows[i];
      SCOPED_TRACE(r.what);
      const ProgramHome &h = *homes[i];
      if (!r.why.empty()) {
        ExpectFailedUpdate(h, results[i], before[i], "acis.db", r.why);
        continue;
      }
      const std::string log = cp932::ToUtf8(h.Log("DB/autoupdate.log"));
      EXPECT_EQ(results[i].code, 1) << log << h.Stderr();
      EXPECT_EQ(h.Data(), "new");
      for (const std::string &c : r.carried)
        EXPECT_TRUE(HasLine(log, {"利用者が作成した" + c, "を新しい acis.db に移しました"})) << c << "\n" << log;
      if (r.kind == 3) {
        EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM sqlite_master WHERE name IN ('my_index', 'my_trigger')"), "2");
        continue;
      }
      EXPECT_EQ(One(h.Db(), "SELECT group_concat(a || b, ',') FROM my_notes"), "1x,7y");
      EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM my_empty"), "0");
      // A full-text table comes with the tables it keeps its index in, and finds as before.
      EXPECT_EQ(One(h.Db(), "SELECT body FROM my_text WHERE my_text MATCH 'mildew'"), "a note on mildew");
      EXPECT_EQ(One(h.Db(), "SELECT n FROM my_view"), One(h.Db(), "SELECT count(*) * 2 FROM m_tekiyo"));
      EXPECT_EQ(One(h.Db(), "SELECT count(*) > 0 FROM m_tekiyo INDEXED BY my_index WHERE byochu > ''"), "1");
      // The trigger acts on the new data.
      Exec(h.Db(), "DELETE FROM m_tekiyo WHERE rowid = (SELECT min(rowid) FROM m_tekiyo);");
      EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM my_notes"), "3");
    }
  }

  // Another program's transaction, released once the run is seen waiting for it (the first
  // sleep of a connection for a lock, which the program signals in a file when asked), or
  // when the run ends without having met it: either way it must not fail for it.
  const std::string pest = "テスト新害虫";
  const long long later = std::time(nullptr) + 86400;
  // The shared folder of the data the old state holds, with the kit's script of file newer.
  auto newer_script = [&](const fs::path &share, const std::string &file, const std::string &added) {
    SoundShare(share, 0);
    WriteFile(share / "update2.htm", OldPage());
    qmtest::SetMTime(share / "update2.htm", kOldPageTime);
    WriteFile(share / file, ReadFile(share / file) + cp932::FromUtf8(added));
    qmtest::SetMTime(share / file, later);
  };
  enum Step { kScript, kSpecScript, kBuild, kPlacement };
  struct LockRow {
    const char *what;
    Step step;
    const char *db;
    bool writer;
  } lock_rows[] = {
      {"a writer on acis.db, a newer script", kScript, "acis.db", true},
      {"a writer on spec.db, a newer script", kSpecScript, "spec.db", true},
      {"a writer on acis.db, a build", kBuild, "acis.db", true},
      {"a writer on spec.db, a build", kBuild, "spec.db", true},
      {"a writer on acis.db, the ready-made databases", kPlacement, "acis.db", true},
      {"a reader on spec.db, a newer script", kSpecScript, "spec.db", false},
      {"a reader on acis.db, a build", kBuild, "acis.db", false},
      {"a reader on acis.db, the ready-made databases", kPlacement, "acis.db", false},
  };
  {
    Homes homes;
    std::vector<std::unique_ptr<TempDir>> shares;
    for (const LockRow &r : lock_rows) {
      auto home = std::make_unique<ProgramHome>();
      auto dir = std::make_unique<TempDir>();
      int kind = 0;
      if (r.step == kScript)
        newer_script(dir->path(), "byochu.txt",
                     "INSERT INTO main.m_byochu VALUES ('1019999', '" + pest + "', NULL, 'てすと', 1, 1);\r\n");
      else if (r.step == kSpecScript)
        newer_script(dir->path(), "spec.iso.txt", "");
      else if (r.step == kBuild)
        FillShare(dir->path(), false, 0);
      else
        FillReadyMadeShare(dir->path(), ""), kind = 3;
      home->Settings(dir->path(), kind);
      StartFromOldState(*home);
      homes.push_back(std::move(home));
      shares.push_back(std::move(dir));
    }
    std::vector<std::unique_ptr<Reader>> others;
    std::vector<ProgramHome::Process> running;
    const auto waited = [&](std::size_t i) { return fs::exists(homes[i]->tmp / "waited"); };
    for (std::size_t i = 0; i < std::size(lock_rows); ++i) {
      others.push_back(std::make_unique<Reader>(homes[i]->home / "DB" / lock_rows[i].db, lock_rows[i].writer));
      homes[i]->env["QUILLMAR_WAIT_SIGNAL"] = (homes[i]->tmp / "waited").string();
      running.push_back(homes[i]->Start({"/u"}));
    }
    std::vector<std::optional<RunResult>> ended(std::size(lock_rows));
    EXPECT_TRUE(qmtest::WaitUntil([&] {
      bool all = true;
      for (std::size_t i = 0; i < std::size(lock_rows); ++i) {
        if (!ended[i] && !waited(i)) ended[i] = ProgramHome::Poll(running[i]);
        if (ended[i] || waited(i)) others[i]->Release();
        all = all && (ended[i] || waited(i));
      }
      return all;
    }));
    for (auto &o : others) o->Release();
    for (std::size_t i = 0; i < std::size(lock_rows); ++i) {
      const LockRow &r = lock_rows[i];
      SCOPED_TRACE(r.what);
      const ProgramHome &h = *homes[i];
      const RunResult result = ended[i] ? *ended[i] : ProgramHome::Wait(running[i]);
      // A writer is met at once by the check that the databases are free.
      if (r.writer) {
        EXPECT_TRUE(waited(i)) << "the run did not meet the other program's lock";
      }
      const std::string log = cp932::ToUtf8(h.Log("DB/autoupdate.log"));
      EXPECT_FALSE(result.hung);
      EXPECT_EQ(result.code, r.step == kScript || r.step == kSpecScript ? 0 : 1) << log << h.Stderr();
      EXPECT_EQ(log.find("他のプログラムが使用中"), std::string::npos) << log;
      if (r.step == kScript) {
        EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM m_byochu WHERE byochu = '" + pest + "'"), "1");
      } else if (r.step != kSpecScript) {
        EXPECT_EQ(h.Data(), "new");
      }
    }
  }

  // The kit's pest script cut after each statement in turn (the last cut is the whole script).
  const std::string script = cp932::ToUtf8(ReadFile(qmtest::SmallKit() / "scripts" / "byochu.txt"));
  std::vector<std::string> cuts;
  for (std::size_t at = script.find(";\r\n"); at != std::string::npos; at = script.find(";\r\n", at + 3))
    cuts.push_back(script.substr(0, at + 3));
  ASSERT_EQ(cuts.size(), 12u) << "the kit's pest script has changed";
  // The table a cut loses first: each table's drop, create and insert follow one another.
  const char *const lost[] = {"m_byochu", "byochu", "cbyochu", "gbyochu"};
  Homes homes;
  std::vector<std::unique_ptr<TempDir>> shares;
  for (const std::string &cut : cuts) {
    auto home = std::make_unique<ProgramHome>();
    auto dir = std::make_unique<TempDir>();
    newer_script(dir->path(), "byochu.txt", "");
    WriteFile(dir->path() / "byochu.txt", cp932::FromUtf8(cut));
    qmtest::SetMTime(dir->path() / "byochu.txt", later);
    home->Settings(dir->path());
    StartFromOldState(*home);
    homes.push_back(std::move(home));
    shares.push_back(std::move(dir));
  }
  std::vector<std::string> acis_before, spec_before;
  for (const auto &h : homes) {
    acis_before.push_back(ReadFile(h->Db()));
    spec_before.push_back(ReadFile(h->home / "DB" / "spec.db"));
  }
  // With the data current every cut fails there and then: one that leaves every table with
  // rows (after an insert) lacks the tables that follow, which the copy it would replace makes.
  const std::vector<RunResult> current = RunSideBySide(homes, {"/u"});
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    SCOPED_TRACE("data current, cut after statement " + std::to_string(k + 1));
    const ProgramHome &h = *homes[k];
    const bool passes = k + 1 == cuts.size();
    EXPECT_EQ(current[k].code, passes ? 0 : 3) << h.Log("DB/autoupdate.log");
    if (!passes) {
      EXPECT_TRUE(ReadFile(h.Db()) == acis_before[k]) << "acis.db changed";
      EXPECT_TRUE(ReadFile(h.home / "DB" / "spec.db") == spec_before[k]) << "spec.db changed";
    }
    acis_before[k] = ReadFile(h.Db());
  }
  // Newer data: a build on the cut never takes acis.db's place, even where the cut is the
  // download folder's copy already (a first copy is judged on its own).
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const fs::path copy = homes[k]->home / "Download" / "byochu.txt";
    WriteFile(copy, cp932::FromUtf8(cuts[k]));
    qmtest::SetMTime(copy, later);
  }
  for (const auto &dir : shares) {
    fs::copy_file(qmtest::SmallKit() / "publisher" / "update2.htm", dir->path() / "update2.htm",
                  fs::copy_options::overwrite_existing);
    qmtest::SetMTime(dir->path() / "update2.htm", kNewPageTime);
  }
  const std::vector<RunResult> built = RunSideBySide(homes, {"/u"});
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    SCOPED_TRACE("newer data, cut after statement " + std::to_string(k + 1));
    const ProgramHome &h = *homes[k];
    const std::string log = cp932::ToUtf8(h.Log("DB/autoupdate.log"));
    if (k + 1 == cuts.size()) {
      EXPECT_EQ(built[k].code, 1) << log;
      EXPECT_EQ(h.Data(), "new");
      EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM gbyochu"), One(OldState() / "DB" / "acis.db", "SELECT count(*) FROM gbyochu"));
      continue;
    }
    EXPECT_EQ(built[k].code, 3) << log;
    EXPECT_TRUE(ReadFile(h.Db()) == acis_before[k]) << "acis.db changed";
    const std::string table = std::string(" ") + lost[(k + 1) / 3] + " ";
    EXPECT_TRUE(HasLine(log, {table, "ありません"}) || HasLine(log, {table, "空です"})) << table << "\n" << log;
    EXPECT_EQ(log.find("データ更新完了"), std::string::npos) << log;
  }
}

// What the update cannot take in it says, with the user's files as they were, and what lies
// behind a link it writes through. A newer pest script that is empty or holds comments alone
// (the data current) ends with 3 naming it: acis.db, spec.db and the local copy byte for byte.
// acis.db a link to a file that is not there (a disk not mounted) ends a build with 3 naming
// the link: the link stays, nothing is made where it leads. Download/byochu.txt a link to a
// file on another file system takes the newer script through the link (0). A database folder
// on a disk too small for the build, at sizes that fail each step in turn, ends with 3 saying
// the folder lacks space, never with the statement or advice about the scripts, acis.db byte
// for byte. A build killed the moment its file shows beside a linked acis.db's file leaves it
// there, and the next run removes it and brings the new data.
TEST_F(UnattendedTest, WhatAnUpdateCannotTakeInItSaysAndLinksStay) {
  const long long later = std::time(nullptr) + 86400;
  // The data current, and the kit's pest script replaced by text (CP932), newer.
  auto newer_pests = [&](ProgramHome &h, const fs::path &dir, const std::string &text) {
    SoundShare(dir, 0);
    WriteFile(dir / "update2.htm", OldPage());
    qmtest::SetMTime(dir / "update2.htm", kOldPageTime);
    WriteFile(dir / "byochu.txt", text);
    qmtest::SetMTime(dir / "byochu.txt", later);
    h.Settings(dir);
    StartFromOldState(h);
  };
  const std::string kit_pests = ReadFile(qmtest::SmallKit() / "scripts" / "byochu.txt");
  // The old state, the share offering new data, and acis.db a link to target (holding the old
  // database, when keep).
  auto linked_old_state = [](ProgramHome &h, const fs::path &dir, const fs::path &target, bool keep) {
    SoundShare(dir, 0);
    h.Settings(dir);
    StartFromOldState(h);
    if (keep) fs::copy_file(h.Db(), target);
    fs::remove(h.Db());
    fs::create_symlink(target, h.Db());
  };
  struct ScriptRow {
    const char *what;
    std::string text;
  } script_rows[] = {
      {"an empty newer script", ""},
      {"a newer script of comments alone", cp932::FromUtf8("-- 病害虫名\r\n-- (なし)\r\n")},
  };
  qmtest::EachCase(script_rows, [&](const ScriptRow &r) {
    SCOPED_TRACE(r.what);
    ProgramHome h;
    TempDir dir;
    newer_pests(h, dir.path(), r.text);
    const std::string spec_before = ReadFile(h.home / "DB" / "spec.db");
    const std::string copy_before = ReadFile(h.home / "Download" / "byochu.txt");
    const std::string acis_before = ReadFile(h.Db());
    ExpectFailedUpdate(h, h.Run({"/u"}), acis_before, "byochu.txt", "m_byochu を作る文がありません");
    EXPECT_TRUE(ReadFile(h.home / "DB" / "spec.db") == spec_before) << "spec.db changed";
    EXPECT_TRUE(ReadFile(h.home / "Download" / "byochu.txt") == copy_before) << "the local copy changed";
    EXPECT_EQ(copy_before, kit_pests);
  });

  [&] {
    SCOPED_TRACE("acis.db a link to a file that is not there");
    ProgramHome h;
    TempDir dir, store;
    const fs::path missing = store / "disk" / "quillmar-data.sqlite";
    linked_old_state(h, dir.path(), missing, false);
    const RunResult r = h.Run({"/u"});
    const std::string log = cp932::ToUtf8(h.Log("DB/autoupdate.log"));
    EXPECT_EQ(r.code, 3) << log;
    EXPECT_NE(log.find("acis.db はリンクですが、リンク先 " + missing.string() + " がありません"), std::string::npos)
        << log;
    EXPECT_NE(h.Stderr().find("リンク先 " + missing.string()), std::string::npos) << h.Stderr();
    ASSERT_TRUE(fs::is_symlink(h.Db())) << "the link was replaced";
    EXPECT_EQ(fs::read_symlink(h.Db()), missing);
    EXPECT_FALSE(fs::exists(store / "disk"));
    EXPECT_TRUE(HiddenFiles(h.home / "DB").empty());
  }();

  {
    SCOPED_TRACE("Download/byochu.txt a link to another file system");
    const fs::path other_disk = "/dev/shm";
    ProgramHome h;
    TempDir dir;
    const std::string pests = kit_pests + "INSERT INTO main.m_byochu VALUES ('1019999', '" +
                              cp932::FromUtf8("テスト新害虫") + "', NULL, 'x', 1, 1);\r\n";
    newer_pests(h, dir.path(), pests);
    if (!fs::is_directory(other_disk) || DeviceOf(other_disk) == DeviceOf(h.home.path())) {
      std::cout << "[  SKIPPED ] no second file system at " << other_disk << " for the linked script copy\n";
    } else {
      const fs::path real = other_disk / ("quillmar-test-" + std::to_string(::getpid()) + "-byochu.txt");
      fs::rename(h.home / "Download" / "byochu.txt", h.home / "Download" / "old.txt");
      fs::copy_file(h.home / "Download" / "old.txt", real, fs::copy_options::overwrite_existing);
      fs::remove(h.home / "Download" / "old.txt");
      fs::create_symlink(real, h.home / "Download" / "byochu.txt");
      const RunResult r = h.Run({"/u"});
      EXPECT_EQ(r.code, 0) << h.Log("DB/autoupdate.log") << h.Stderr();
      EXPECT_TRUE(fs::is_symlink(h.home / "Download" / "byochu.txt"));
      EXPECT_TRUE(ReadFile(real) == pests) << "the linked copy holds the old script";
      EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM m_byochu WHERE idbyochu = '1019999'"), "1");
      std::vector<std::string> left;
      for (const auto &e : fs::directory_iterator(other_disk))
        if (e.path().filename().string().find(real.filename().string() + ".") != std::string::npos)
          left.push_back(e.path().filename());
      EXPECT_TRUE(left.empty()) << left.front();
      fs::remove(real);
    }
  }

  {
    SCOPED_TRACE("a build killed beside a linked acis.db's file");
    ProgramHome h;
    TempDir dir, store;
    const fs::path real = store / "quillmar-data.sqlite";
    linked_old_state(h, dir.path(), real, true);
    const ProgramHome::Process running = h.Start({"/u"});
    // Stopped the moment the build's file shows beside the file the link points to.
    std::optional<RunResult> ended;
    const bool seen = qmtest::WaitUntil(
        [&] {
          if (!HiddenFiles(store.path()).empty()) return true;
          ended = ProgramHome::Poll(running);
          return ended.has_value();
        },
        std::chrono::milliseconds(1));
    ASSERT_TRUE(seen && !ended) << "no build file seen beside " << real;
    kill(running.pid, SIGKILL);
    int status = 0;
    waitpid(running.pid, &status, 0);
    const std::vector<std::string> left = HiddenFiles(store.path());
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left.front().rfind(".quillmar-data.sqlite.", 0), 0u) << left.front();
    const RunResult next = h.Run({"/u"});
    EXPECT_EQ(next.code, 1) << h.Log("DB/autoupdate.log");
    EXPECT_EQ(h.Data(), "new");
    EXPECT_TRUE(fs::is_symlink(h.Db()));
    const std::vector<std::string> after = HiddenFiles(store.path());
    EXPECT_TRUE(after.empty()) << after.front();
  }

  // The database folder on a small disk: from just the old files' size up, each size a step
  // further into the build before the disk fills.
  {
    SCOPED_TRACE("a database folder on a small disk");
    const long long old_kb =
        static_cast<long long>((fs::file_size(OldState() / "DB" / "acis.db") + fs::file_size(OldState() / "DB" / "spec.db")) /
                               1024);
    Homes homes;
    std::vector<std::unique_ptr<qmtest::SmallDisk>> disks;
    std::vector<std::string> acis_before;
    SoundShare(share.path(), 0);
    for (long long kb = old_kb + 8; kb <= old_kb + 272; kb += 16) {
      auto h = std::make_unique<ProgramHome>();
      h->Settings(share.path());
      StartFromOldState(*h);
      const fs::path saved = h->tmp / "db";
      fs::copy(h->home / "DB", saved);
      fs::remove_all(h->home / "DB");
      auto disk = std::make_unique<qmtest::SmallDisk>(h->home / "DB", kb);
      if (!disk->mounted()) GTEST_SKIP() << "cannot mount a small file system here (tmpfs needs the superuser)";
      fs::copy(saved, h->home / "DB");
      acis_before.push_back(ReadFile(h->Db()));
      homes.push_back(std::move(h));
      disks.push_back(std::move(disk));
    }
    const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
    bool script = false, build = false;
    for (std::size_t i = 0; i < homes.size(); ++i) {
      const ProgramHome &h = *homes[i];
      if (results[i].code == 1) continue;  // the disk took it all
      SCOPED_TRACE("disk " + std::to_string(i));
      const std::string log = ExpectFailedUpdate(h, results[i], acis_before[i], (h.home / "DB").string(),
                                                 " の空き容量が足りません(空き ");
      // The log keeps a failed statement of the search table for whoever looks into it; the
      // cause given is the folder's space.
      EXPECT_EQ(log.find("参照表スクリプト"), std::string::npos) << log;
      for (const char *said : {"参照表スクリプト", "Error executing", "database or disk is full"})
        EXPECT_EQ(h.Stderr().find(said), std::string::npos) << h.Stderr();
      script = script || h.Stderr().find(".txt SQL実行失敗: ") != std::string::npos;
      build = build || h.Stderr().find("データベース作成: ") != std::string::npos;
    }
    EXPECT_TRUE(script) << "no size failed a reference script";
    EXPECT_TRUE(build) << "no size failed the build's imports";
  }
}

// A newer reference script cut short is refused before it runs. The kit's crop, pest and
// appendix scripts cut after each one's last statement no longer make a table or view that the
// download folder's copy makes: "/u" ends with 3, with the data current or a newer day offered,
// the log and the error output naming all that the cut lacks. Cut inside a statement (the
// keyword script after its INSERT's first row, the pest script after gbyochu's first row, the
// crop script before its last view's WHERE), where the copy ends with ";", it ends with 3 naming
// the file, the data current or a newer day offered. acis.db, spec.db and the local copy stay
// byte for byte. Where a sound newer script ran before it, nothing says the database is as it
// was. The whole crop script with a row more is taken (0), and the log says it ran. The rows
// run side by side.
TEST_F(UnattendedTest, ANewerScriptCutShortIsRefused) {
  const long long later = std::time(nullptr) + 86400;
  struct Row {
    std::string what, file, text;      // the text CP932
    std::vector<std::string> lacking;  // sorted
    std::string why = {};              // UTF-8: the refusal without names; none, nor lacking: taken
    bool newer_day = false;
    bool keywords = false;  // a sound newer keyword script too, which runs before it
  };
  std::vector<Row> rows;
  for (const char *file : {"sakumotsu.txt", "byochu.txt", "spec.beppyo1.txt"})
    for (const qmtest::KitScriptCut &cut : qmtest::KitScriptCuts(file))
      rows.push_back({std::string(file) + " without its last " + std::to_string(cut.lacking.size()), file, cut.text,
                      cut.lacking});
  ASSERT_EQ(rows.size(), 10u) << "the kit's scripts have changed";
  Row newer_day = rows.front();
  newer_day.what += ", a newer day offered";
  newer_day.newer_day = true;
  rows.push_back(newer_day);
  Row keywords = rows.front();
  keywords.what += ", a sound newer keyword script taken before it";
  keywords.keywords = true;
  rows.push_back(keywords);
  // The kit's script up to the first mark after from, the mark kept or not.
  auto cut = [](const char *file, const std::string &from, const std::string &mark, bool keep_mark) {
    const std::string text = cp932::ToUtf8(ReadFile(qmtest::SmallKit() / "scripts" / file));
    const std::size_t at = text.find(mark, text.find(from));
    if (at == std::string::npos) throw std::runtime_error(std::string(file) + " has no " + mark);
    return cp932::FromUtf8(text.substr(0, at + (keep_mark ? mark.size() : 0)));
  };
  const std::string inside = "最後の文が途中で切れています";
  for (const bool later_day : {false, true}) {
    const std::string day = later_day ? ", a newer day offered" : "";
    rows.push_back({"kwlists.txt cut after its first row" + day, "kwlists.txt",
                    cut("kwlists.txt", "INSERT INTO main.kwlists", "),(", false) + ")", {}, inside, later_day});
    rows.push_back({"byochu.txt cut after gbyochu's first row" + day, "byochu.txt",
                    cut("byochu.txt", "INSERT INTO main.gbyochu", "),(", false) + ")", {}, inside, later_day});
    rows.push_back({"sakumotsu.txt cut before its last view's WHERE" + day, "sakumotsu.txt",
                    cut("sakumotsu.txt", "CREATE VIEW main.vg_sakumotsu ", "WHERE", false), {}, inside, later_day});
  }
  const std::string crops = ReadFile(qmtest::SmallKit() / "scripts" / "sakumotsu.txt");
  rows.push_back({"the whole crop script with a row more", "sakumotsu.txt",
                  crops + "INSERT INTO main.sakuhojo VALUES ('9900000000000000',NULL,NULL,NULL);\r\n", {}});
  Homes homes;
  std::vector<std::unique_ptr<TempDir>> shares;
  std::vector<std::string> acis_before, spec_before, copy_before;
  for (const Row &r : rows) {
    auto home = std::make_unique<ProgramHome>();
    auto dir = std::make_unique<TempDir>();
    SoundShare(dir->path(), 0);
    if (r.newer_day) {
      qmtest::SetMTime(dir->path() / "update2.htm", kNewPageTime);
    } else {
      WriteFile(dir->path() / "update2.htm", OldPage());
      qmtest::SetMTime(dir->path() / "update2.htm", kOldPageTime);
    }
    WriteFile(dir->path() / r.file, r.text);
    qmtest::SetMTime(dir->path() / r.file, later);
    if (r.keywords) {
      WriteFile(dir->path() / "kwlists.txt",
                ReadFile(dir->path() / "kwlists.txt") + "INSERT INTO main.kwlists VALUES (99999,'kw');\r\n");
      qmtest::SetMTime(dir->path() / "kwlists.txt", later);
    }
    home->Settings(dir->path());
    StartFromOldState(*home);
    acis_before.push_back(ReadFile(home->Db()));
    spec_before.push_back(ReadFile(home->home / "DB" / "spec.db"));
    copy_before.push_back(ReadFile(home->home / "Download" / r.file));
    homes.push_back(std::move(home));
    shares.push_back(std::move(dir));
  }
  const std::vector<RunResult> results = RunSideBySide(homes, {"/u"});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row &r = rows[i];
    SCOPED_TRACE(r.what);
    const ProgramHome &h = *homes[i];
    if (r.lacking.empty() && r.why.empty()) {
      const std::string log = cp932::ToUtf8(h.Log("DB/autoupdate.log"));
      EXPECT_EQ(results[i].code, 0) << log << h.Stderr();
      EXPECT_TRUE(ReadFile(h.home / "Download" / r.file) == r.text) << "the newer script was not taken";
      EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM sakuhojo WHERE idsaku = '9900000000000000'"), "1");
      // The data were current, but the run changed the crop tables: its log says so.
      EXPECT_NE(log.find("参照表スクリプト実行: sakumotsu.txt\r\n登録データは最新です"), std::string::npos) << log;
      continue;
    }
    if (r.keywords) {
      // acis.db is not as it was, and nothing says it is: the failed script's tables are.
      EXPECT_EQ(results[i].code, 3);
      EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM kwlists WHERE bango = 99999"), "1");
      EXPECT_EQ(One(h.Db(), "SELECT count(*) FROM sakuhojo"),
                One(OldState() / "DB" / "acis.db", "SELECT count(*) FROM sakuhojo"));
      EXPECT_EQ(qmtest::NamesLacking(h.Stderr()), r.lacking) << h.Stderr();
      EXPECT_EQ(h.Stderr().find("データベースは更新前のまま"), std::string::npos) << h.Stderr();
      EXPECT_NE(h.Stderr().find("失敗したスクリプトの参照表は更新前のままです"), std::string::npos) << h.Stderr();
      EXPECT_TRUE(ReadFile(h.home / "Download" / r.file) == copy_before[i]) << "the local copy changed";
      continue;
    }
    const std::string log =
        ExpectFailedUpdate(h, results[i], acis_before[i], r.file, r.why.empty() ? " を作る文がありません" : r.why);
    EXPECT_EQ(qmtest::NamesLacking(log), r.lacking) << log;
    EXPECT_EQ(qmtest::NamesLacking(h.Stderr()), r.lacking) << h.Stderr();
    EXPECT_TRUE(ReadFile(h.home / "DB" / "spec.db") == spec_before[i]) << "spec.db changed";
    EXPECT_TRUE(ReadFile(h.home / "Download" / r.file) == copy_before[i]) << "the local copy changed";
    EXPECT_EQ(h.Data(), "old");
  }
}
