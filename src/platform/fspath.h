// File-system paths from program text: paths are held as CP932 text like every other
// text of the program and become UTF-8 only when the file system is asked.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "platform/cp932.h"

inline std::filesystem::path FsPath(std::string_view sjis) {
  return std::filesystem::path(cp932::ToUtf8(sjis));
}

inline std::string FromFsPath(const std::filesystem::path &p) {
  return cp932::FromUtf8(p.string());
}

// A fresh name beside target for writing a file that then replaces target in one step
// (a rename), so that target is never left half-written.
inline std::filesystem::path TempBeside(const std::filesystem::path &target) {
  std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  static thread_local std::random_device rd;
  return folder / ("." + target.filename().string() + "." + std::to_string(rd()) + ".part");
}

// A fresh name beside target like TempBeside's, but short and of a fixed length: any name
// the folder takes for the target leaves room for it, up to the longest. The name is made of
// the number drawn.
inline std::filesystem::path PartBeside(const std::filesystem::path &target, unsigned number) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  char name[32];
  std::snprintf(name, sizeof name, ".qm%08x.part", number);
  return folder / name;
}

inline std::filesystem::path PartBeside(const std::filesystem::path &target) {
  static thread_local std::random_device rd;
  return PartBeside(target, static_cast<unsigned>(rd()));
}

// Makes a file beside target under a name PartBeside gives for a number draw() returns,
// open for writing only. The numbers are random, and of some ten thousand files beside one
// another two now and then draw the same: a name already taken is drawn again (a draw that
// keeps meeting taken names gives up in the end). Returns the descriptor, or -1 with errno
// set; path receives the file's name (when none was made, the name tried last).
template <class Draw>
int CreatePartBeside(const std::filesystem::path &target, std::filesystem::path &path, Draw draw) {
  for (int tries = 1;; ++tries) {
    path = PartBeside(target, static_cast<unsigned>(draw()));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST || tries == 100) return fd;
  }
}

inline int CreatePartBeside(const std::filesystem::path &target, std::filesystem::path &path) {
  static thread_local std::random_device rd;
  return CreatePartBeside(target, path, [] { return rd(); });
}
