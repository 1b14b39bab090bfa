/*
 * Mounts a tmpfs of the given size on the folder through the mount command and records whether
 * that worked. The destructor unmounts, and ReadOnly remounts, only a disk that was mounted. A
 * failed unmount is reported on stderr, not thrown.
 */
#include "support/smalldisk.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace qmtest {

SmallDisk::SmallDisk(const fs::path &folder, long long kb) : folder_(folder) {
  fs::create_directories(folder);
  const std::string cmd =
      "mount -t tmpfs -o size=" + std::to_string(kb) + "k tmpfs '" + folder.string() + "' 2>/dev/null";
  mounted_ = std::system(cmd.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_ && std::system(("umount '" + folder_.string() + "'").c_str()) != 0)
    std::cerr << "cannot unmount " << folder_ << "\n";
}

bool SmallDisk::ReadOnly() {
  return mounted_ && std::system(("mount -o remount,ro '" + folder_.string() + "' 2>/dev/null").c_str()) == 0;
}

}  // namespace qmtest
