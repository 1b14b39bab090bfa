// Small helpers the tests of every area share.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace qmtest {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }
  // The folder as text ending in "/".
  std::string str() const { return path_.string() + "/"; }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The project's source folder, and the shared data folder beside the project.
std::filesystem::path SourceDir();
std::filesystem::path SharedDir();

// The publisher's real workbook when ../shared is there; empty otherwise.
std::filesystem::path PublishedWorkbook();

// Runs body on each case of a table (an array, a list or a range): an ASSERT that fails in
// it ends that case alone, and the cases after it still run and report.
template <class Cases, class Body>
void EachCase(Cases &&cases, Body &&body) {
  for (auto &&c : cases) body(c);
}
template <class Case, class Body>
void EachCase(std::initializer_list<Case> cases, Body &&body) {
  for (const Case &c : cases) body(c);
}
// The numbers first, first + 1, ... up to last (not included), as a table of cases. Not the
// standard library's iota view: clang 14 does not compile that one with GCC 12's library.
template <class T>
std::vector<T> Numbers(T first, T last) {
  std::vector<T> out;
  for (T n = first; n < last; ++n) out.push_back(n);
  return out;
}

// Writes bytes to a file, creating its folder.
void WriteFile(const std::filesystem::path &p, const std::string &bytes);
std::string ReadFile(const std::filesystem::path &p);

// How many times longer than on a quiet machine anything a test waits for may take:
// QM_TEST_TIME_SCALE (tests/CMakeLists.txt sets it, higher under the sanitizers), 1 without it.
double TimeScale();

// How long a test waits for what should come (a program's end, a page, an answer) before it
// takes it as never coming: several minutes, times TimeScale(). It ends hangs only; nothing
// that is merely slow reaches it, and no test judges a speed by it.
std::chrono::milliseconds HangLimit();

// Looks at done() every `every` until it holds; false when HangLimit() passes first.
bool WaitUntil(const std::function<bool()> &done, std::chrono::milliseconds every = std::chrono::milliseconds(10));

// Runs the statements on a connection of its own to the database file; SQLite's words
// (after the statements) when they fail, else the empty text.
std::string ExecSql(const std::filesystem::path &db, const std::string &sql);

}  // namespace qmtest
