// The one step that puts a finished file in the place of another, as the settings file, the
// saved pages and the argument files are replaced.
#include "platform/FileReplace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

// What stands at the name decides: a regular file is replaced and lends the new one its mode,
// a link keeps pointing to the file that takes the new bytes, and neither a FIFO (standing for
// a device) nor a folder is ever replaced by a file; the part then stays for its writer.
TEST(FileReplace, WhatStandsAtTheNameDecides) {
  const struct {
    const char *name;
    std::function<void(const fs::path &dir)> make;  // makes dir / "target"
    const char *replaced;                            // what takes the bytes; nullptr: refused
    std::errc refusal;
  } cases[] = {
      {"nothing yet", [](const fs::path &) {}, "target", {}},
      {"a file of the owner only",
       [](const fs::path &d) {
         qmtest::WriteFile(d / "target", "old");
         fs::permissions(d / "target", fs::perms(0600));
       },
       "target", {}},
      {"a link to a file",
       [](const fs::path &d) {
         qmtest::WriteFile(d / "real", "old");
         fs::permissions(d / "real", fs::perms(0640));
         fs::create_symlink(d / "real", d / "target");
       },
       "real", {}},
      {"a link to a FIFO",
       [](const fs::path &d) {
         ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0644), 0);
         fs::create_symlink(d / "pipe", d / "target");
       },
       nullptr, std::errc::no_such_device},
      {"a folder", [](const fs::path &d) { fs::create_directory(d / "target"); }, nullptr, std::errc::is_a_directory},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::TempDir d;
    c.make(d.path());
    const fs::path part = d / "new.part";
    qmtest::WriteFile(part, "new");
    fs::permissions(part, fs::perms(0644));
    const bool existed = fs::exists(d / "target");
    const fs::perms before = existed ? fs::status(d / "target").permissions() : fs::perms(0644);
    std::error_code why;
    EXPECT_EQ(ReplaceFile(part, d / "target", &why), c.replaced != nullptr);
    if (c.replaced) {
      EXPECT_FALSE(why);
      EXPECT_FALSE(fs::exists(part));
      EXPECT_EQ(qmtest::ReadFile(d / c.replaced), "new");
      EXPECT_EQ(fs::status(d / c.replaced).permissions(), before);
      EXPECT_EQ(fs::is_symlink(d / "target"), std::string(c.replaced) != "target");
    } else {
      EXPECT_EQ(why, std::make_error_code(c.refusal));
      EXPECT_EQ(qmtest::ReadFile(part), "new");
      EXPECT_EQ(fs::is_symlink(d / "target"), fs::is_fifo(d / "pipe"));
      EXPECT_FALSE(fs::is_regular_file(d / "target"));
    }
  }
}

}  // namespace
