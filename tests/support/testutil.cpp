/*
 * Helpers shared by the tests: scratch folders that are deleted with everything in them, the
 * source and shared data folders (each can be overridden by an environment variable), whole-file
 * byte reads and writes, and a time scale read once from the environment. That scale stretches the
 * hang limit, which WaitUntil uses as its deadline while it polls a condition. ExecSql runs
 * statements on a database file through a connection it opens and closes itself.
 */
#include "support/testutil.h"

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace qmtest {

TempDir::TempDir() {
  std::random_device rd;
  // The code tries up to 100 random names. create_directory returns false when the name already
  // exists, so a clash just draws another name and never takes over an existing folder.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / ("qmtest-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing, even when the folder is already
  // gone or cannot be fully removed.
  fs::remove_all(path_, ec);
}

fs::path SourceDir() {
  if (const char *e = std::getenv("QM_SOURCE_DIR")) return e;
  return QM_SOURCE_DIR;
}

fs::path SharedDir() {
  if (const char *e = std::getenv("QM_SHARED_DIR")) return e;
  return QM_SHARED_DIR;
}

fs::path PublishedWorkbook() {
  fs::path p = SharedDir() / "data" / "published" / "登録基本部.xls";
  // An empty path stands for "not there", so a caller can test it with empty() and skip.
  return fs::exists(p) ? p : fs::path();
}

void WriteFile(const fs::path &p, const std::string &bytes) {
  // A bare file name has no parent. Calling create_directories on an empty path would fail, so the
  // call is skipped in that case.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string ReadFile(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

double TimeScale() {
  static const double scale = [] {
    const char *e = std::getenv("QM_TEST_TIME_SCALE");
    const double v = e ? std::atof(e) : 0;
    // An unset variable, a value atof cannot read (0), or anything below 1 gives 1, so waits never
    // shrink. For example, "2.5" makes HangLimit 750 seconds.
    return v >= 1 ? v : 1.0;
  }();
  return scale;
}

std::chrono::milliseconds HangLimit() {
  constexpr double kQuietSeconds = 300;
  return std::chrono::milliseconds(static_cast<long long>(kQuietSeconds * 1000 * TimeScale()));
}

bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds every) {
  const auto end = std::chrono::steady_clock::now() + HangLimit();
  while (!done()) {
    // done() is checked once more after the deadline, so a condition that became true during the
    // last sleep still counts as success.
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(every);
  }
  return true;
}

std::string ExecSql(const fs::path &db, const std::string &sql) {
  sqlite3 *h = nullptr;
  sqlite3_open(db.c_str(), &h);
  char *error = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &error);
  // An empty result means success. SQLite's message is copied here before sqlite3_free releases
  // it.
  const std::string text = rc == SQLITE_OK ? "" : sql + ": " + (error ? error : "failed");
  sqlite3_free(error);
  sqlite3_close(h);
  return text;
}

}  // namespace qmtest
