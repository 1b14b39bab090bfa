/*
 * Replaces a file by renaming a finished part file onto the file its name resolves to, first
 * giving the part that file's permission bits. When that rename fails with a cross-device error,
 * ReplaceFileAcross copies the part beside the target with its modification time and renames the
 * copy instead.
 */
#include "platform/FileReplace.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fspath.h"

namespace fs = std::filesystem;

namespace {

void Rename(const fs::path &from, const fs::path &to, std::error_code &ec) { fs::rename(from, to, ec); }

}  // namespace

TRenameFile ReplaceFileRename = Rename;

fs::path ReplacedFile(const fs::path &name) {
  std::error_code ec;
  fs::path real = fs::canonical(name, ec);
  // canonical fails for a name that leads to no file, so such a name stands for itself.
  return ec ? name : real;
}

void KeepPermissions(const fs::path &target, const fs::path &replacement) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return;
  std::error_code ec;
  // Mode bits 07777 carry the permissions plus setuid, setgid and sticky; a failure here is
  // ignored.
  fs::permissions(replacement, static_cast<fs::perms>(st.st_mode & 07777), ec);
}

bool ReplaceFile(const fs::path &Part, const fs::path &Target, std::error_code *why) {
  std::error_code ec;
  const fs::path target = ReplacedFile(Target);
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      ec = std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::no_such_device);
    } else {
      KeepPermissions(target, Part);
    }
  }
  if (!ec) ReplaceFileRename(Part, target, ec);
  if (why) *why = ec;
  return !ec;
}

bool ReplaceFileAcross(const fs::path &Part, const fs::path &Target, std::error_code *why) {
  std::error_code ec;
  if (!ReplaceFile(Part, Target, &ec) && ec == std::errc::cross_device_link) {
    const fs::path copy = TempBeside(ReplacedFile(Target));
    ec.clear();
    fs::copy_file(Part, copy, ec);
    fs::file_time_type time{};
    if (!ec) time = fs::last_write_time(Part, ec);
    if (!ec) fs::last_write_time(copy, time, ec);
    if (!ec) ReplaceFile(copy, Target, &ec);
    std::error_code ignored;
    // Only the copy is removed; Part stays for the caller either way.
    if (ec) fs::remove(copy, ignored);
  }
  if (why) *why = ec;
  return !ec;
}
