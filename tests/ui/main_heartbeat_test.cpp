// The main window keeps answering while a large SQL result is read, stopped, cut at the cell
// bound, shown and sized: the events run while the rows are written and while the widths
// are measured, and 中止 pressed from the events during the read stops it. Each case also
// checks that the grid shows the rows that were read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "components/grid/ExcelUtil.h"
#include "engine/UiServices.h"
#include "platform/cp932.h"
#include "support/testutil.h"
#include "ui/main.h"
#include "ui/main_sqledit.h"
#include "ui/main_sqlpane.h"
#include "ui/main_window_test_util.h"
#include "ui_main.h"

using namespace qmtest;

namespace {

class HeartbeatTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    w->ui->pgSearch->setCurrentWidget(w->ui->tabSQL);
    // The recording services stand in for the window's pump: let the events run there.
    ui_.on_pump = [] { QCoreApplication::processEvents(); };
  }
  void TearDown() override {
    ui_.on_pump = nullptr;
    MainWindowFixture::TearDown();
  }
};

// Rows of x = 1, 2, 3 ... with distinct texts beside them (the hardest case for sizing the
// columns); without a bound on x the statement never ends by itself.
std::string Numbers(const std::string &bound) {
  return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c" + bound +
         ") SELECT x, 'v' || x AS t, x * 7 AS m FROM c";
}
// The same rows, never ending, one for every 20 steps of the statement, each counted as it
// is read (counted(), see the test): a read stopped early holds a result the fill and the
// width pass take little time over.
std::string SlowNumbers() {
  return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
         "SELECT counted(x / 20) AS x, 'v' || (x / 20) AS t, x / 20 * 7 AS m FROM c WHERE x % 20 = 0";
}

// counted(x): x, counting the calls in the int its function's data points to.
void Counted(sqlite3_context *ctx, int, sqlite3_value **argv) {
  ++*static_cast<int *>(sqlite3_user_data(ctx));
  sqlite3_result_value(ctx, argv[0]);
}

TEST_F(HeartbeatTest, NoLongStretchWithoutEventsOnALargeResult) {
  // The fill and the width pass let the events through every 1000 steps instead of by the
  // clock: that each step lets them through at all is then seen on a result small enough
  // for any machine, however fast or slow (sizing the columns cell by cell once held the
  // events for 20 seconds).
  const TEventPump::TByTicks by_ticks(1000);
  int read = 0;  // the rows of SlowNumbers() read so far
  ASSERT_EQ(sqlite3_create_function_v2(AcisDB->Db().Handle(), "counted", 1, SQLITE_UTF8, &read, Counted, nullptr,
                                       nullptr, nullptr),
            SQLITE_OK);
  // What the grid showed at each pass of the events: its rows, whether its last row was
  // still empty, and the count in the status bar.
  struct Seen {
    int rows;
    bool last_empty;
    std::string count;
  };
  std::vector<Seen> seen;
  TXlsStringGrid *g = w->ui->gdSQL;
  struct Case {
    const char *name;
    std::string sql;
    int stop_after_rows;      // 中止 pressed once this many rows were read (0: never)
    std::size_t cell_bound;   // the bound in force (0: the program's)
    const char *box_start;    // the one box expected (nullptr: none)
    int rows;                 // the rows expected (0: whatever was read)
  } cases[] = {
      // Enough rows that the fill and the width pass each let the events through.
      {"stopped", SlowNumbers(), 3000, 0, nullptr, 0},
      // Each result is of a size of its own, so that the grid left by the last case never
      // passes for this one's, and none a multiple of the pump's steps, so that the fill's
      // last pass (after its last row) never passes for one of the width pass.
      {"cell bound", Numbers(""), 0, 151'500, "結果が大きすぎるため、", 50'500},
      {"large result", Numbers(" WHERE x < 60500"), 0, 0, nullptr, 60'500},
  };
  int stop_after_rows = 0;
  bool stopped = false;
  ui_.on_pump = [&] {
    const int n = g->RowCount();
    seen.push_back({n, n > 1 && g->CellView(0, n - 1).empty(), w->StatusText(3)});
    if (stop_after_rows && !stopped && read >= stop_after_rows) {
      stopped = true;
      w->actStop->trigger();
    }
    QCoreApplication::processEvents();
  };
  const std::size_t saved_bound = SqlResultCellBound;
  EachCase(cases, [&](const Case &c) {
    SCOPED_TRACE(c.name);
    ui_.boxes.clear();
    seen.clear();
    read = 0;
    stopped = false;
    stop_after_rows = c.stop_after_rows;
    if (c.cell_bound) SqlResultCellBound = c.cell_bound;
    SetSQLEditorText(w->SQLEditor, cp932::FromUtf8(c.sql));
    w->ui->btnQueryExec->click();
    SqlResultCellBound = saved_bound;

    // A statement that never ends by itself ended at the 中止 taken during its read.
    EXPECT_EQ(stopped, c.stop_after_rows != 0);
    ASSERT_TRUE(g->isVisible());
    const int rows = g->RowCount() - 1;
    if (c.rows) {
      EXPECT_EQ(rows, c.rows);
    }
    ASSERT_GT(rows, 2000);
    if (c.stop_after_rows) {
      // The rows read before the stop are shown, and the read ended soon after it.
      EXPECT_GE(rows, c.stop_after_rows - 1);
      EXPECT_LE(rows, read);
    }
    EXPECT_EQ(g->CellView(0, rows), std::to_string(rows));
    EXPECT_EQ(g->CellView(1, rows), "v" + std::to_string(rows));
    const std::string count = w->StatusText(3);
    EXPECT_EQ(cp932::ToUtf8(count), std::to_string(rows) + "件");
    // The events ran while the rows were written (the grid has this result's shape and its
    // last row is empty) and while the widths were measured (every row written, the count
    // not shown yet).
    const auto passes = [&](bool last_empty) {
      return std::count_if(seen.begin(), seen.end(), [&](const Seen &s) {
        return s.rows == rows + 1 && s.last_empty == last_empty && (last_empty || s.count != count);
      });
    };
    EXPECT_GT(passes(true), 0) << "no events while the rows were written";
    EXPECT_GT(passes(false), 0) << "no events while the widths were measured";
    if (c.box_start) {
      ASSERT_EQ(ui_.boxes.size(), 1u);
      EXPECT_EQ(cp932::ToUtf8(ui_.boxes[0].text).rfind(c.box_start, 0), 0u);
    } else {
      EXPECT_TRUE(ui_.boxes.empty());
    }
  });
}

}  // namespace
