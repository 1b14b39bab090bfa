// A small file system for the tests of a full or read-only disk.
#pragma once

#include <filesystem>

namespace qmtest {

// A tmpfs of size KB mounted on a folder for as long as the object lives; mounted() is false
// where this process may not mount one (not the superuser, no tmpfs). ReadOnly mounts it again
// read only; false where it cannot.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path &folder, long long kb);
  ~SmallDisk();
  SmallDisk(const SmallDisk &) = delete;
  SmallDisk &operator=(const SmallDisk &) = delete;
  bool mounted() const { return mounted_; }
  bool ReadOnly();

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace qmtest
