// A rename that is refused, as a folder with the sticky bit refuses one over a file of another
// user, put in the place of the real one that replaces whole files for as long as it lasts.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/FileReplace.h"

namespace qmtest {

class TRefusedRename {
 public:
  TRefusedRename() : saved_(ReplaceFileRename) {
    ReplaceFileRename = [](const std::filesystem::path &, const std::filesystem::path &, std::error_code &ec) {
      ec = std::make_error_code(std::errc::operation_not_permitted);
    };
  }
  ~TRefusedRename() { ReplaceFileRename = saved_; }
  TRefusedRename(const TRefusedRename &) = delete;
  TRefusedRename &operator=(const TRefusedRename &) = delete;

 private:
  TRenameFile saved_;
};

}  // namespace qmtest
