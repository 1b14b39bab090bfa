// Reading a file whole: the query files and the editor's line store take a file's bytes at
// once and decide for themselves what text they hold.
#pragma once

#include <stdexcept>
#include <string>

// Raised when a file cannot be opened or read; the message names the file and the reason.
class EFOpenError : public std::runtime_error {
 public:
  explicit EFOpenError(const std::string &message) : std::runtime_error(message) {}
  virtual const char *ClassName() const { return "EFOpenError"; }
};

// The bytes of a file (its name is program text); EFOpenError when it cannot be read.
std::string ReadFileBytes(const std::string &FileName);
