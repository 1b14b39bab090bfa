#include "engine/OutputFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "engine/TemplateExpand.h"
#include "engine/UiServices.h"
#include "platform/cp932.h"
#include "support/refused_rename.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using qmtest::ReadFile;
using qmtest::TempDir;
using qmtest::WriteFile;

namespace {

std::string P(const fs::path &p) { return cp932::FromUtf8(p.string()); }

std::vector<std::string> FolderNames(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// Every row is reported to the progress window, not only those an interval apart.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { TOutputFile::Interval = std::chrono::milliseconds(0); }
  void TearDown() override {
    TOutputFile::Interval = saved_;
    SetRunStopRequested(false);
  }
  TempDir d_;
  TScopedRecordingUi ui_;

 private:
  std::chrono::milliseconds saved_ = TOutputFile::Interval;
};

// A row of 100 kB: three rows take more than one block of the writer.
const std::string kRow(100000, 'r');

// The file takes its name only when whole: until then an earlier file of that name is there
// as it was, beside the part being written.
TEST_F(OutputFileTest, TheWholeFileReplacesTheTargetAtTheEnd) {
  const fs::path target = d_ / "結果.csv";
  WriteFile(target, "old");
  {
    TOutputFile f(P(target), 30);
    ASSERT_TRUE(f.IsOpen());
    for (int r = 1; r <= 30; ++r) {
      f.Write(kRow);
      ASSERT_TRUE(f.Step(static_cast<std::uint64_t>(r)));
    }
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(FolderNames(d_.path()).size(), 2u);  // the target and the part
    ASSERT_EQ(ui_.progress.size(), 1u);
    EXPECT_EQ(cp932::ToUtf8(ui_.progress[0].title), "結果.csvを保存しています");
    EXPECT_EQ(cp932::ToUtf8(ui_.progress[0].items.at(0)), "結果.csv");
    EXPECT_EQ(ui_.progress[0].done, 30u);
    EXPECT_TRUE(f.Commit());
  }
  std::string whole;
  for (int r = 0; r < 30; ++r) whole += kRow;
  EXPECT_EQ(ReadFile(target), whole);
  EXPECT_EQ(FolderNames(d_.path()), std::vector<std::string>{"結果.csv"});
  EXPECT_EQ(ui_.progress[0].total, 30u);
  EXPECT_FALSE(ui_.progress[0].open);
}

// A write that ends early leaves no part behind, and an earlier file as it was.
TEST_F(OutputFileTest, AWriteEndedEarlyLeavesNoPartAndTheEarlierFile) {
  struct Case {
    const char *name;
    std::function<void()> setup;
    int stops_at;  // the row whose Step says stop; 0: none (the writer gives up itself)
  } cases[] = {
      {"キャンセル", [&] { ui_.cancel_progress_at = 3; }, 3},
      {"program closes", [&] { SetRunStopRequested(true); }, 1},
      {"writer gives up", [] {}, 0},
  };
  for (const Case &c : cases) {
    qmtest::EachCase({true, false}, [&](const bool earlier) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? " over an earlier file" : ""));
      const fs::path target = d_ / "page.html";
      fs::remove(target);
      if (earlier) WriteFile(target, "earlier page");
      ui_.cancel_progress_at = 0;
      c.setup();
      {
        TOutputFile f(P(target), 5);
        ASSERT_TRUE(f.IsOpen());
        int stopped = 0;
        for (int r = 1; r <= 5 && !stopped; ++r) {
          f.Write(kRow);
          if (!f.Step(static_cast<std::uint64_t>(r))) stopped = r;
        }
        EXPECT_EQ(stopped, c.stops_at);
        EXPECT_EQ(f.Cancelled(), c.stops_at != 0);
        if (c.stops_at) {
          EXPECT_FALSE(f.Commit());
        }
      }
      SetRunStopRequested(false);
      EXPECT_EQ(FolderNames(d_.path()), earlier ? std::vector<std::string>{"page.html"} : std::vector<std::string>{});
      if (earlier) {
        EXPECT_EQ(ReadFile(target), "earlier page");
      }
    });
  }
}

// The program's two writers of whole files, each with the bytes its save of "new" gives.
const struct Writer {
  const char *name;
  std::function<bool(const fs::path &)> save;
  const char *bytes;
} kWriters[] = {
    {"result file",
     [](const fs::path &p) {
       TOutputFile f(P(p), 1);
       f.Write("new");
       const bool saved = f.Commit();
       EXPECT_FALSE(f.Cancelled());
       return saved;
     },
     "new"},
    {"argument file", [](const fs::path &p) { return WriteArgFile(P(p), {"new"}); }, "new\r\n"},
};

// What was there before the save decides whether it may be replaced and what the new file
// is like: a read-only file refuses the save and stays; a replaced file keeps its mode; the
// longest name a folder takes saves; a refused rename is a failed save and leaves the earlier
// file. Nothing but the file is left in the folder.
TEST_F(OutputFileTest, TheFileThereDecidesWhetherAndHowItIsReplaced) {
  const std::string longest(251, 'n');  // with ".csv" the 255 bytes a name may have
  struct Case {
    const char *name;
    std::string file;  // the name saved to
    fs::perms before;  // the mode of an earlier file; none: no earlier file
    bool refused_rename;
    bool saves;
  } cases[] = {
      {"read-only file", "ro.csv", fs::perms(0444), false, false},
      {"file of the owner only", "own.csv", fs::perms(0600), false, true},
      {"writable by all", "all.csv", fs::perms(0666), false, true},
      {"the longest name", longest + ".csv", fs::perms::none, false, true},
      {"rename refused", "sticky.csv", fs::perms(0666), true, false},
      {"rename refused, no earlier file", "new.csv", fs::perms::none, true, false},
  };
  for (const Writer &w : kWriters) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(w.name) + ": " + c.name);
      TempDir d;
      const fs::path target = d / c.file;
      if (c.before != fs::perms::none) {
        WriteFile(target, "earlier");
        fs::permissions(target, c.before);
      }
      {
        std::optional<qmtest::TRefusedRename> refused;
        if (c.refused_rename) refused.emplace();
        EXPECT_EQ(w.save(target), c.saves);
      }
      if (c.before == fs::perms::none && !c.saves) {
        EXPECT_TRUE(FolderNames(d.path()).empty());
        continue;
      }
      EXPECT_EQ(FolderNames(d.path()), std::vector<std::string>{c.file});
      EXPECT_EQ(ReadFile(target), c.saves ? w.bytes : "earlier");
      if (c.before != fs::perms::none) {
        EXPECT_EQ(fs::status(target).permissions(), c.before);
      }
    }

    // Through a link the file it points to is replaced, and the link stays.
    SCOPED_TRACE(w.name);
    TempDir d;
    const fs::path real = d / "real.html", link = d / "link.html";
    WriteFile(real, "earlier");
    fs::create_symlink(real, link);
    EXPECT_TRUE(w.save(link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(real), w.bytes);
  }
}

// A folder that is not there: nothing is made, and the writer says so without a cancel.
TEST_F(OutputFileTest, AFileThatCannotBeMadeIsNotOpen) {
  TOutputFile f(P(d_ / "missing" / "out.csv"), 1);
  EXPECT_FALSE(f.IsOpen());
  f.Write("x");
  EXPECT_FALSE(f.Commit());
  EXPECT_FALSE(f.Cancelled());
  EXPECT_TRUE(ui_.progress.empty());
  EXPECT_TRUE(FolderNames(d_.path()).empty());
}

}  // namespace
