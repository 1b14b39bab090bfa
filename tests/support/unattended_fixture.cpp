/*
 * Drives the real program as a child process, each run on its own throwaway program folder,
 * against a shared folder laid out from the small sample kit. Shell commands and inline Python
 * read the kit's manifest and rewrite its archives, and One reads back what the program wrote
 * through a separate SQLite connection. ProgramHome::Start spawns the program with a merged
 * environment and redirected output; Poll and Wait collect its exit, killing it at the hang limit
 * or at a requested time. RunSideBySide runs many homes in batches no larger than the core count.
 * OldState builds the old-data program folder once per kind, and StartFromOldState copies it into
 * a test's home.
 */
#include "support/unattended_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/cp932.h"
#include "support/enginefixture.h"
#include "support/testserver.h"

extern char **environ;

namespace qmtest::unattended {

void Shell(const std::string &cmd) {
  // Any nonzero status throws with the command as the message, including a shell that could not
  // run it.
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error(cmd);
}

std::string One(const fs::path &db, const std::string &sql, bool with_spec) {
  sqlite3 *h = nullptr;
  std::string out = "<no row>";
  // The database is opened read-write but not created, so a missing file reports "<no database>"
  // instead of leaving an empty database behind. The handle is closed even on failure, because the
  // open can allocate one.
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    return "<no database>";
  }
  // The attach result is not checked. A query that names spec fails at prepare when the attach did
  // not take, and reports "<error>".
  if (with_spec)
    sqlite3_exec(h, ("ATTACH '" + (db.parent_path() / "spec.db").string() + "' AS spec").c_str(), nullptr, nullptr,
                 nullptr);
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    out = std::string("<error> ") + sqlite3_errmsg(h);
  } else if (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char *t = sqlite3_column_text(st, 0);
    out = t ? reinterpret_cast<const char *>(t) : "";
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

std::map<std::string, std::string> KitTables() {
  // The static local runs the Python script once per process. It prints one name and count per
  // line for three tables, and the counts are kept as text so they compare directly with One's
  // output.
  static const std::map<std::string, std::string> tables = [] {
    TempDir out;
    Shell("python3 -c \"import json,sys; m = json.load(open(sys.argv[1], encoding='utf-8'))\n"
          "for t in ('m_kihon', 'm_tekiyo', 'seibun'): print(t, m['tables'][t])\" '" +
          (qmtest::SmallKit() / "manifest.json").string() + "' > '" + (out / "t").string() + "'");
    std::map<std::string, std::string> m;
    std::istringstream in(ReadFile(out / "t"));
    std::string name, count;
    while (in >> name >> count) m[name] = count;
    return m;
  }();
  return tables;
}

std::string OldPage() {
  std::string page = ReadFile(qmtest::SmallKit() / "publisher" / "update2.htm");
  // Each date text is replaced at its first occurrence. If the kit's page lacks the text, the code
  // throws instead of silently serving the new page as the old one.
  for (auto [from, to] : {std::pair<std::string, std::string>{"11月30日反映分", "10月31日反映分"},
                          {"11月30日付け失効", "10月31日付け失効"}}) {
    std::size_t at = page.find(from);
    if (at == std::string::npos) throw std::runtime_error("the kit's page has no date line");
    page.replace(at, from.size(), to);
  }
  return page;
}

std::string OldMakersPage() {
  std::string page = ReadFile(qmtest::SmallKit() / "makers" / "update.txt");
  // The makers' text is stored in the program's code page, so the search and replacement texts are
  // converted before the search.
  const std::string from = cp932::FromUtf8("11月30日"), to = cp932::FromUtf8("10月31日");
  const std::size_t at = page.find(from);
  if (at == std::string::npos) throw std::runtime_error("the kit's update text has no date");
  return page.replace(at, from.size(), to);
}

void FillShare(const fs::path &share, bool old, int kind) {
  fs::create_directories(share);
  // Kind 2 takes the makers' set and every other kind the publisher's set; the scripts are always
  // copied. All files land flat in the share's top folder.
  for (const char *dir : {kind == 2 ? "makers" : "publisher", "scripts"})
    for (const auto &e : fs::directory_iterator(qmtest::SmallKit() / dir))
      fs::copy_file(e.path(), share / e.path().filename(), fs::copy_options::overwrite_existing);
  const fs::path page = share / (kind == 2 ? "update.txt" : "update2.htm");
  if (old) WriteFile(page, kind == 2 ? OldMakersPage() : OldPage());
  // The modification time is set on both paths, so the old page is also a day older than the new
  // one (kNewPageTime adds 86400 seconds), not just different in content.
  qmtest::SetMTime(page, old ? kOldPageTime : kNewPageTime);
}

void RewriteSecondApplicationPart(const fs::path &share, const std::string &python) {
  // The quoted 'EOF' stops the shell from expanding anything in the script. The entry name is
  // decoded from cp437 back to cp932 to recover its real name. The inserted statements must leave
  // the new bytes in data, which is written back with a fixed entry time.
  Shell("cd '" + share.string() + "' && python3 - '" + (qmtest::SourceDir() / "scripts/samplekit").string() +
        "' <<'EOF'\n"
        "import glob, sys, zipfile\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "from make import Cp932ZipInfo\n"
        "path = [p for p in glob.glob('*.zip') if '適用部二' in p][0]\n"
        "with zipfile.ZipFile(path) as z:\n"
        "    info = z.infolist()[0]\n"
        "    name, data = info.filename.encode('cp437').decode('cp932'), z.read(info)\n" +
        python +
        "with zipfile.ZipFile(path, 'w', compression=zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr(Cp932ZipInfo(name, (2026, 11, 30, 0, 0, 0)), data)\n"
        "EOF");
}

ProgramHome::Process ProgramHome::Start(const std::vector<std::string> &args) {
  std::vector<std::string> envs;
  // The child inherits the test's environment except names present in env. Entries in env with a
  // value are appended, and an entry holding nullopt leaves that variable out entirely.
  for (char **e = environ; *e; ++e) {
    std::string s = *e;
    if (!env.count(s.substr(0, s.find('=')))) envs.push_back(s);
  }
  for (const auto &[k, v] : env)
    if (v) envs.push_back(k + "=" + *v);
  std::vector<char *> envp, argv;
  // envp and argv point into the strings of envs and all, which stay alive until posix_spawn has
  // returned.
  for (std::string &s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = wrapper;
  all.push_back(QM_PROGRAM);
  all.insert(all.end(), args.begin(), args.end());
  // posix_spawn searches no PATH, so the first word (the wrapper's, or QM_PROGRAM without one)
  // must be a usable path.
  const std::string program = all.front();
  for (std::string &s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is discarded. Standard error goes to tmp/stderr, truncated on each start,
  // which is where Stderr() reads it.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, (tmp / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Process p;
  p.start = Clock::now();
  int rc = posix_spawn(&p.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return p;
}

std::optional<RunResult> ProgramHome::Poll(const Process &p, std::optional<KillAfter> kill) {
  RunResult r;
  int status = 0;
  const double elapsed = std::chrono::duration<double>(Clock::now() - p.start).count();
  if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
    // A death by signal is reported shell-style as 128 plus the signal; for example, SIGKILL gives
    // 137.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    r.hung = elapsed >= std::chrono::duration<double>(HangLimit()).count();
    // Returns none while the program runs and neither limit is reached. A program killed here
    // keeps code -1, since this branch never sets it, and the blocking waitpid reaps it.
    if (!r.hung && !(kill && elapsed >= kill->seconds)) return std::nullopt;
    ::kill(p.pid, SIGKILL);
    waitpid(p.pid, &status, 0);
  }
  // Measured after reaping, so seconds includes the time the kill took.
  r.seconds = std::chrono::duration<double>(Clock::now() - p.start).count();
  return r;
}

RunResult ProgramHome::Wait(const Process &p, std::optional<KillAfter> kill) {
  for (;;) {
    if (std::optional<RunResult> r = Poll(p, kill)) return *r;
    // The shorter 2 ms poll with a requested kill brings the kill close to the asked-for second.
    std::this_thread::sleep_for(std::chrono::milliseconds(kill ? 2 : 10));
  }
}

std::vector<std::string> ProgramHome::BuildFiles() const {
  std::vector<std::string> found;
  for (const auto &e : fs::directory_iterator(home / "DB"))
    if (e.path().filename().string().find(".part") != std::string::npos) found.push_back(e.path().filename());
  return found;
}

std::string ProgramHome::Data() const {
  const std::string date = One(Db(), "SELECT Value FROM info WHERE Item = 'LastUpdate'");
  const std::string rows = One(Db(), "SELECT count(*) FROM m_tekiyo");
  // The row count is compared with the kit's manifest first. A mismatch returns the count and the
  // date text, so a partial build never passes as old or new; the date then tells the two kit
  // pages apart.
  if (rows != KitTables().at("m_tekiyo")) return "rows " + rows + " " + date;
  if (date.find("10月31日") != std::string::npos) return "old";
  if (date.find("11月30日") != std::string::npos) return "new";
  return date;
}

std::vector<RunResult> RunSideBySide(const Homes &homes, const std::function<Args(std::size_t)> &args_of) {
  // More runs than cores would only take turns on them, each the longer on a busy machine;
  // the hang limit counts from each run's own start.
  const std::size_t at_once = std::max(1u, std::thread::hardware_concurrency());
  std::vector<RunResult> results(homes.size());
  std::vector<std::pair<std::size_t, ProgramHome::Process>> running;
  std::size_t next = 0;
  while (next < homes.size() || !running.empty()) {
    for (; next < homes.size() && running.size() < at_once; ++next) {
      const Args args = args_of(next);
      // Empty arguments skip the home, leaving its result at the defaults (code -1, not hung).
      if (!args.empty()) running.emplace_back(next, homes[next]->Start(args));
    }
    bool ended = false;
    for (auto it = running.begin(); it != running.end();) {
      // No KillAfter is passed here, so only the hang limit ends a run early.
      if (std::optional<RunResult> r = ProgramHome::Poll(it->second)) {
        results[it->first] = *r;
        it = running.erase(it);
        ended = true;
      } else {
        ++it;
      }
    }
    // The loop sleeps only when nothing ended, so freed slots are refilled at once.
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return results;
}

std::vector<RunResult> RunSideBySide(const Homes &homes, const Args &args) {
  return RunSideBySide(homes, [&](std::size_t) { return args; });
}

fs::path PartArchive(const fs::path &folder, const std::string &part) {
  for (const auto &e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(part, 0) == 0 && e.path().extension() == ".zip") return e.path();
  throw std::runtime_error("no archive of " + part);
}

void RewritePartCsv(const fs::path &share, const std::string &part, const std::string &expression) {
  // The expression sees data and lines: data split at CRLF with the empty piece after the final
  // line end dropped.
  Shell("python3 - '" + PartArchive(share, part).string() + "' '" + (qmtest::SourceDir() / "scripts/samplekit").string() +
        "' <<'EOF'\n"
        "import sys, zipfile\n"
        "sys.path.insert(0, sys.argv[2])\n"
        "from make import Cp932ZipInfo\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    info = z.infolist()[0]\n"
        "    name, data = info.filename.encode('cp437').decode('cp932'), z.read(info)\n"
        "lines = data.split(b'\\r\\n')[:-1]\n"
        "data = " + expression + "\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', compression=zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr(Cp932ZipInfo(name, (2026, 11, 30, 0, 0, 0)), data)\n"
        "EOF");
}

void CopyTree(const fs::path &from, const fs::path &to) {
  // fs::copy gives the copies new times. The loop restores each regular file's time, so the
  // program's newer-than checks see the originals.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const auto &e : fs::recursive_directory_iterator(from))
    if (e.is_regular_file()) fs::last_write_time(to / fs::relative(e.path(), from), e.last_write_time());
}

namespace {

// The program folder with the database built from the old page (of the publisher's CSV set,
// or kind 2 the makers' set), made once: it is copied into the home of each test that starts
// from it.
struct OldStateOf {
  TempDir dir, share;
  // Runs the program once with /u on the old page. It must exit with 1 and leave Data() at "old";
  // otherwise the constructor throws with the update log.
  explicit OldStateOf(int kind) {
    FillShare(share.path(), true, kind);
    ProgramHome p;
    p.Settings(share.path(), kind);
    const RunResult r = p.Run({"/u"});
    if (r.code != 1 || p.Data() != "old")
      throw std::runtime_error("the old database could not be built: " + std::to_string(r.code) + " " + p.Data() +
                               "\n" + p.Log("DB/autoupdate.log"));
    // Only the program folder is kept. The ProgramHome and its tmp folder are removed when the
    // constructor returns.
    CopyTree(p.home.path(), dir.path());
  }
};

}  // namespace

const fs::path &OldState(int kind) {
  if (kind == 2) {
    // Function-local statics build each state on first use and share it with every later test in
    // the process. Kinds other than 2 all get the publisher state.
    static const OldStateOf makers(2);
    return makers.dir.path();
  }
  static const OldStateOf publisher(0);
  return publisher.dir.path();
}

void StartFromOldState(ProgramHome &p, int kind) {
  for (const char *sub : {"DB", "Download"}) {
    // Each folder is emptied first, so files from the home's earlier contents do not mix with the
    // copied state.
    fs::remove_all(p.home / sub);
    CopyTree(OldState(kind) / sub, p.home / sub);
  }
}
}  // namespace qmtest::unattended
