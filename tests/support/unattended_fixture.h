// What the unattended-update tests share: a program folder of its own with the real program
// run on it in a process of its own (ProgramHome), the small sample kit laid out as a shared
// folder, the program folder holding the old data, and the test's own reading of acis.db.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/testserver.h"
#include "support/testutil.h"

namespace qmtest::unattended {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Shell(const std::string &cmd);

// One value read with the test's own SQL (an empty text for NULL, "<no row>" for none);
// with_spec: spec.db beside the database attached as spec, as the program attaches it.
std::string One(const fs::path &db, const std::string &sql, bool with_spec = false);

// The kit's table sizes, from its manifest.
std::map<std::string, std::string> KitTables();

// The publisher's page of the kit, dated one month earlier.
std::string OldPage();

const long long kOldPageTime = 1795000000;  // the old page's modification time (UTC seconds)
const long long kNewPageTime = kOldPageTime + 86400;

// The makers' update text of the kit, dated one month earlier.
std::string OldMakersPage();

// A shared folder holding the kit's publisher files (kind 2: the makers' set) and reference
// scripts; its page is the new one unless old is asked for.
void FillShare(const fs::path &share, bool old, int kind = 0);

// Rewrites the shared folder's archive of the second application part: its CSV becomes
// what the Python statements make of its bytes, data.
void RewriteSecondApplicationPart(const fs::path &share, const std::string &python);

struct RunResult {
  int code = -1;       // the exit code; -1 when the run was killed
  bool hung = false;   // killed because it outlived the hang limit
  double seconds = 0;  // how long it ran
};

// A run killed on purpose this many seconds after its start.
struct KillAfter {
  double seconds;
};

// A program folder with its settings, and the program run on it in a process of its own.
class ProgramHome {
 public:
  TempDir home, tmp;  // tmp: the process's temporary folder
  std::map<std::string, std::optional<std::string>> env;
  std::vector<std::string> wrapper;  // a program the run is started through, with its arguments

  ProgramHome() {
    env["QUILLMAR_HOME"] = home.path().string();
    env["TMPDIR"] = tmp.path().string();
    env["QT_QPA_PLATFORM"] = "offscreen";
    fs::create_directories(home / "DB");
    fs::create_directories(home / "Download");
  }
  fs::path Db() const { return home / "DB" / "acis.db"; }
  std::string Log(const char *rel) const {
    return fs::exists(home / rel) ? ReadFile(home / rel) : std::string("<no log>");
  }
  // Settings: the publisher's CSV source (or another kind), from the shared folder or
  // (without one) online.
  // kind: the source kind (2 the makers' CSV set).
  void Settings(const fs::path &share, int kind = 0) {
    std::string ini = "[NET]\r\nDownSite=" + std::to_string(kind) + "\r\nDownSiteTorvDB=0\r\nUseLAN=" +
                      std::string(share.empty() ? "0" : "1") +
                      "\r\nOffLine=0\r\nReadTimeout=" + std::to_string(ReceiveTimeoutMs()) +
                      "\r\nReceiveTimeout=" + std::to_string(ReceiveTimeoutMs()) + "\r\n[PATH]\r\ndirLAN=" +
                      share.string() + "\r\n";
    WriteFile(home / "quillmar.ini", ini);
  }

  // Starts the program with the arguments.
  struct Process {
    pid_t pid = 0;
    Clock::time_point start;
  };
  Process Start(const std::vector<std::string> &args);
  // Waits for the program; kills it at the kill when given, and in any case once it
  // outlives the hang limit.
  static RunResult Wait(const Process &p, std::optional<KillAfter> kill = {});
  // One look at a started program: its result once it has ended (or been killed as above),
  // none while it runs.
  static std::optional<RunResult> Poll(const Process &p, std::optional<KillAfter> kill = {});
  RunResult Run(const std::vector<std::string> &args, std::optional<KillAfter> kill = {}) {
    return Wait(Start(args), kill);
  }
  std::string Stderr() const { return fs::exists(tmp / "stderr") ? ReadFile(tmp / "stderr") : ""; }

  // The build files an interrupted update could leave.
  std::vector<std::string> BuildFiles() const;
  // What acis.db holds: "old", "new" or what else it is.
  std::string Data() const;
};

using Args = std::vector<std::string>;

using Homes = std::vector<std::unique_ptr<ProgramHome>>;

// The program run on the homes side by side, for the rows of a test: at most as many at once
// as the machine has cores, each with the arguments args_of gives it (none: the home is not
// run, and its result keeps its defaults); the results in the homes' order.
std::vector<RunResult> RunSideBySide(const Homes &homes, const std::function<Args(std::size_t)> &args_of);

std::vector<RunResult> RunSideBySide(const Homes &homes, const Args &args);

// The publisher's archive of a part in a folder (the part's name in UTF-8).
fs::path PartArchive(const fs::path &folder, const std::string &part);

// Rewrites the CSV file inside a part's archive with a Python expression over its bytes
// ("data"; "lines" are its lines without their line ends).
void RewritePartCsv(const fs::path &share, const std::string &part, const std::string &expression);

// Copies a folder with everything in it, keeping the files' modification times (which
// decide what the program takes as newer).
void CopyTree(const fs::path &from, const fs::path &to);

const fs::path &OldState(int kind = 0);

void StartFromOldState(ProgramHome &p, int kind = 0);

class UnattendedTest : public ::testing::Test {
 protected:
  ProgramHome p;
  TempDir share;

  // The program folder holds the old database; the shared folder offers the new data.
  void OldDataNewShare() {
    FillShare(share.path(), false);
    p.Settings(share.path());
    StartFromOldState(p);
  }
};
}  // namespace qmtest::unattended
