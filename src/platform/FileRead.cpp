/*
 * Reads a file's bytes whole, in 64 KiB chunks, throwing EFOpenError naming the file when it
 * cannot be opened or read.
 */
#include "platform/FileRead.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fspath.h"

std::string ReadFileBytes(const std::string &FileName) {
  std::FILE *f = std::fopen(FsPath(FileName).c_str(), "rb");
  if (!f)
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
  std::string data;
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
  // Checked before fclose ends the stream, so the file is closed even when a read failed.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw EFOpenError("Cannot read file \"" + FileName + "\"");
  return data;
}
