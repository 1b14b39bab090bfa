// The part files written beside their targets: a name another file beside it has already is
// drawn again, never the end of the write.
#include "platform/fspath.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/testutil.h"

namespace fs = std::filesystem;

namespace {

TEST(PartBeside, ANameTakenIsDrawnAgain) {
  qmtest::TempDir dir;
  const fs::path target = dir / "target";
  // The numbers drawn: the second file draws the first one's number before its own.
  const std::vector<unsigned> numbers{7, 7, 9};
  std::size_t next = 0;
  const auto draw = [&] { return numbers.at(next++); };
  fs::path first, second;
  const int a = CreatePartBeside(target, first, draw);
  const int b = CreatePartBeside(target, second, draw);
  ASSERT_GE(a, 0) << std::strerror(errno);
  ASSERT_GE(b, 0) << std::strerror(errno);
  ::close(a);
  ::close(b);
  EXPECT_EQ(first, PartBeside(target, 7));
  EXPECT_EQ(second, PartBeside(target, 9));
  EXPECT_EQ(first.parent_path(), dir.path());
  // A draw that only ever meets taken names gives up, saying why.
  errno = 0;
  EXPECT_EQ(CreatePartBeside(target, second, [] { return 7u; }), -1);
  EXPECT_EQ(errno, EEXIST);
}

}  // namespace
