/*
 * Drives the result grid window TfrmGrid through GoogleTest by calling its handlers directly or
 * sending it synthetic Qt input. Each test then checks grid cells, menu item visibility and
 * captions, clipboard text, generated HTML, painted pixels and saved settings. The fixture fills a
 * four-row source grid and copies it into a TTestGrid, which records detail cards instead of
 * running them. State is shared through the global OptionData, which SetUp and single tests
 * change, and through recording helpers that capture message boxes, shell opens and file dialogs.
 * Tests call Hover before a popup handler because the menu's items follow the cell under the mouse
 * rather than the selected cell.
 */
#include "ui/UGrid.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTest>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

#include "components/DialogServices.h"
#include "components/QtServices.h"
#include "components/qtext.h"
#include "engine/SQLite.h"
#include "engine/UiServices.h"
#include "engine/acdb.h"
#include "engine/options.h"
#include "platform/IniFile.h"
#include "platform/cp932.h"
#include "support/enginefixture.h"
#include "support/testutil.h"
#include "ui/pixel_test_util.h"
#include "ui/QlmExportUtils.h"
#include "ui/ShellServices.h"
#include "ui/UTekiyouCard.h"
#include "ui/UWebBrowser.h"

using namespace cp932::literals;

namespace {

// Sizes the grid from the nested vector and writes every cell; SetCells takes the column first.
// The column count comes from rows[0], so the vector needs at least one row, and each row must be
// at least as wide as the first.
void Fill(TXlsStringGrid &g, const std::vector<std::vector<std::string>> &rows) {
  g.SetRowCount(static_cast<int>(rows.size()));
  g.SetColCount(static_cast<int>(rows[0].size()));
  for (int r = 0; r < g.RowCount(); ++r)
    for (int c = 0; c < g.ColCount(); ++c) g.SetCells(c, r, rows[r][c]);
}

// A window that records the cards it would show instead of running them.
class TTestGrid : public TfrmGrid {
 public:
  using TfrmGrid::TfrmGrid;
  // What the window had set on the card when it would have shown it: placed position, frame size,
  // row index and that row's values.
  struct Card {
    QPoint pos;
    QSize size;
    int row;
    std::vector<std::string> values;
  };
  // One entry per RunCard call, in call order; the card test counts them to prove when a card
  // opens and when none does.
  std::vector<Card> cards;

 protected:
  // The window places the card before this hook, so the recorded pos and frame size show that
  // placement without a modal dialog running.
  void RunCard(TDlgTekiyouCard *card) override {
    cards.push_back({card->pos(), card->frameGeometry().size(), card->RowIndex, card->Row});
  }
};

// Each test gets a fresh window over the same source grid, with option files pointed into a
// temporary home folder.
class GridWindowTest : public ::testing::Test {
 protected:
  // The ini, template and css paths all point into home_, so saved window sizes and read templates
  // stay inside the test's folder; GridLineSpace 6 is the spacing the em-height test adds to a
  // row.
  void SetUp() override {
    OptionData->IniFileName = home_.str() + "quillmar.ini";
    OptionData->TemplateFolder = home_.str() + "Template";
    OptionData->CssFolder = home_.str() + "css";
    OptionData->GridLineSpace = 6;
    // owner_ parents every window and the edit named eYakuzaiG; the send-to-tab test expects that
    // edit's text to become the sent registration number.
    owner_ = new QWidget;
    yakuzaiG_ = new QLineEdit(owner_);
    yakuzaiG_->setObjectName("eYakuzaiG");
    // Row numbers 10, 9 and 100 check numeric sorting, the B剤 row has empty ingredient cells for
    // hidden lookups, and the C&lt;剤 name checks that an ampersand is escaped in HTML.
    Fill(source_, {{"番号"_sj, "農薬の名称"_sj, "作物名"_sj, "成分1"_sj, "RAC1"_sj, "混合数"_sj},
                   {"10", "A剤"_sj, "だいこん"_sj, "イミダ"_sj, "4A", "1"},
                   {"9", "B剤"_sj, "いね"_sj, "", "", "2"},
                   {"100", "C&lt;剤"_sj, "ねぎ"_sj, "フル"_sj, "", "1"}});
    // 80 pixels for each of six columns keeps every cell inside the 700-pixel window, so cell
    // centres are on screen for the mouse.
    for (int c = 0; c < source_.ColCount(); ++c) source_.SetColWidths(c, 80);
    w_ = new TTestGrid(owner_);
    w_->setWindowTitle("Quillmar - test");
    // Kind 0 fills the main result grid; kinds 1 and 2 fill the ingredient and product grids, as
    // the copy test shows.
    w_->CopyFromGrid(source_, 0);
    w_->resize(700, 400);
    w_->show();
  }
  // w_ is a QPointer, so a window already deleted reads as null and is not closed twice; deleting
  // owner_ then deletes every child window and the edit.
  void TearDown() override {
    if (w_) w_->close();
    delete owner_;
  }
  // Moves the mouse over a cell of the result grid.
  void Hover(int col, int row) {
    // The point is the cell's centre in the grid's coordinates, passed to the move handler as a
    // real move would be, with no button state.
    TXlsStringGrid *g = w_->gdResult();
    const QPoint p = g->CellRect(col, row).center();
    w_->gdResultMouseMove(*g, 0, p.x(), p.y());
  }
  // A left press on row 0 sorts by that column; pressing the same column again reverses it, as the
  // sort test shows.
  void PressHeader(int col) {
    TXlsStringGrid *g = w_->gdResult();
    const QPoint p = g->CellRect(col, 0).center();
    w_->gdResultMouseDown(*g, mbLeft, 0, p.x(), p.y());
  }
  // The chemical panel shown, its ingredient grid holding one ingredient.
  void ShowIngredients() {
    TXlsStringGrid s;
    Fill(s, {{"有効成分"_sj, "系統"_sj, "含有量"_sj}, {"イミダ"_sj, "4A", "10%"}});
    for (int c = 0; c < 3; ++c) s.SetColWidths(c, 90);
    w_->pnlYakuzai()->show();
    w_->CopyFromGrid(s, 1);
    w_->resize(700, 700);
    QApplication::processEvents();
  }
  // A database that knows a disease (category 1), a pest (2) and a weed (3), open as the
  // program's, and a result of those pests in the window.
  void ShowPests() {
    {
      TSQLiteDb db(home_.str() + "acis.db");
      // Lets the single ExecSQL call below run all of its semicolon-separated statements.
      db.MultiStatement = true;
      // The UTF-8 literal is converted with cp932::FromUtf8 so stored names match the cp932 text
      // of the grid cells.
      db.ExecSQL(cp932::FromUtf8(
          "CREATE TABLE info(Item TEXT, Value TEXT); INSERT INTO info VALUES('LastUpdate','2026.11.30');"
          "CREATE TABLE iso(ippanmei TEXT, iso TEXT); INSERT INTO iso VALUES ('イミダ','imidacloprid');"
          "CREATE TABLE byochu(cid INTEGER, byochu TEXT);"
          "INSERT INTO byochu VALUES (1,'うどんこ病'),(2,'アブラムシ類'),(3,'一年生雑草');"));
    }
    OptionData->DbFolder = home_.str();
    OptionData->BuiltFromSite = 3;
    // Cleared before the database object is built, so no refresh callback is left set on TAcisDB
    // during the test.
    TAcisDB::ReferenceRefresh = nullptr;
    db_ = std::make_unique<TAcisDB>(home_.str() + "acis.db", nullptr);
    // Registers the database as the program's one, which the popup reads to decide which pest
    // items it offers.
    state_.SetAcisDB(db_.get());
    TXlsStringGrid g;
    // The last row's pest is absent from byochu, so that row's test case expects no pest items.
    Fill(g, {{"作物名"_sj, "適用病害虫雑草名"_sj, "成分1"_sj},
             {"きゅうり"_sj, "うどんこ病"_sj, "イミダ"_sj},
             {"なす"_sj, "アブラムシ類"_sj, ""},
             {"いね"_sj, "一年生雑草"_sj, ""},
             {"いね"_sj, "未知"_sj, ""}});
    for (int c = 0; c < 3; ++c) g.SetColWidths(c, 90);
    w_->CopyFromGrid(g, 0);
  }
  // An action's visibility here is whether the window's last popup handler left it showing.
  bool Shown(const char *name) { return w_->Action(name)->isVisible(); }
  std::string Caption(const char *name) { return FromQ(w_->Action(name)->text()); }
  std::vector<std::string> Column(int col) {
    std::vector<std::string> v;
    // Starts at row 1 to skip the caption row, so the vector holds data rows only.
    for (int r = 1; r < w_->gdResult()->RowCount(); ++r) v.push_back(w_->gdResult()->Cells(col, r));
    return v;
  }

  // Declared first so it is destroyed last, after the database and grids that use files inside it.
  qmtest::TempDir home_;
  qmtest::ScopedEngineState state_;
  TScopedRecordingUi boxes_;
  // Tests change this grid and copy it again, so it must outlive each CopyFromGrid call.
  TXlsStringGrid source_;
  QWidget *owner_ = nullptr;
  QLineEdit *yakuzaiG_ = nullptr;
  // Becomes null when Qt deletes the window, which TearDown relies on.
  QPointer<TTestGrid> w_;
  // Reset before the temporary folder is removed, since members are destroyed in reverse order.
  std::unique_ptr<TAcisDB> db_;  // stands in for the program's database while a test runs
};

// After the copy, changes to the source leave the window untouched. Texts, widths (including a
// zero width), row heights and fixed rows and columns are copied; row objects are not.
TEST_F(GridWindowTest, KeepsItsOwnCopyOfTheResult) {
  source_.SetFixedCols(1);
  source_.SetColWidths(2, 0);
  source_.SetRowHeights(2, 40);
  source_.SetRowObject(1, 1);
  w_->CopyFromGrid(source_, 0);
  source_.SetCells(1, 1, "changed");
  source_.SetColWidths(1, 5);
  TXlsStringGrid *g = w_->gdResult();
  EXPECT_EQ(g->Cells(1, 1), "A剤"_sj);
  EXPECT_EQ(g->ColWidths(1), 80);
  EXPECT_EQ(g->ColWidths(2), 0);
  EXPECT_EQ(g->RowHeights(2), 40);
  EXPECT_EQ(g->FixedCols(), 1);
  EXPECT_EQ(g->FixedRows(), 1);
  EXPECT_EQ(g->RowObject(1), 0);  // cell objects stay with the source

  TXlsStringGrid two;
  Fill(two, {{"種類名"_sj, "殺虫剤"_sj}, {"x", "y"}});
  two.SetFixedRows(0);
  two.SetFixedCols(0);
  // Kinds 1 and 2 go to the ingredient and product grids, and row 0 is copied there even with no
  // fixed rows.
  w_->CopyFromGrid(two, 1);
  w_->CopyFromGrid(two, 2);
  EXPECT_EQ(w_->gdSeibun()->Cells(1, 0), "殺虫剤"_sj);
  EXPECT_EQ(w_->gdSeizai()->Cells(1, 0), "殺虫剤"_sj);
  EXPECT_EQ(w_->gdResult()->Cells(1, 0), "農薬の名称"_sj);  // the main grid is untouched
}

// With no fixed columns and columns 300 pixels wide, the shown window must start scrolled to
// column 0 and the first data row.
TEST_F(GridWindowTest, ACopyWithoutFixedColumnsShowsItsFirstColumn) {
  // A result wider than the window, as results are.
  source_.SetFixedCols(0);
  for (int c = 0; c < source_.ColCount(); ++c) source_.SetColWidths(c, 300);
  QPointer<TfrmGrid> w = new TfrmGrid(owner_);
  w->CopyFromGrid(source_, 0);
  w->show();
  TXlsStringGrid *g = w->gdResult();
  EXPECT_EQ(g->FixedCols(), 0);
  EXPECT_EQ(g->LeftCol(), 0);
  EXPECT_EQ(g->TopRow(), g->FixedRows());
  w->close();
}

// Column 5 gets width 0, so each row in the page has five cells; rows alternate odd and even after
// a header row. The css file does not exist, so the page uses the built-in border style.
TEST_F(GridWindowTest, HtmlPageOfACropResult) {
  w_->gdResult()->SetColWidths(5, 0);  // a hidden column is left out
  const TResultPage page = w_->BuildHtml(0, home_.str() + "missing.css");
  const std::string expected_head =
      "<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
      "<style type=\"text/css\">\r\n<!--\r\n"
      "TABLE,TH,TD {border-style: solid;border-width: 1px;border-color:black;border-collapse: collapse;}\r\n"
      "-->\r\n</style>\r\n</head>\r\n";
  // The update paragraph is empty because no database is open in this test.
  std::string body = "<body>\r\n<h1>農薬登録情報検索結果</h1>\r\n<p class=\"update\"></p>\r\n<table border=\"1\">\r\n"_sj;
  const char *classes[] = {"header", "odd", "even", "odd"};
  for (int r = 0; r < 4; ++r) {
    body += std::string("<tr class=\"") + classes[r] + "\">\r\n";
    for (int c = 0; c < 5; ++c) {
      const std::string tag = r == 0 ? "th" : "td";
      std::string cell = w_->gdResult()->Cells(c, r);
      // Cell text is written escaped, so the stored entity text C&lt;剤 shows in the page as
      // written, its ampersand becoming &amp;.
      if (cell == "C&lt;剤"_sj) cell = "C&amp;lt;剤"_sj;
      body += "\t<" + tag + ">" + cell + "</" + tag + ">\r\n";
    }
    body += "</tr>\r\n";
  }
  body += "</table>\r\n</body>\r\n";
  EXPECT_EQ(page.Body, body);
  EXPECT_EQ(page.Html, expected_head + body + "</html>");
  // No results.js is written to the template folder in this test, so the page carries no script.
  EXPECT_EQ(page.Script, "");
}

// Kinds 1 to 3 differ only in the onload call of the body. The script is read from
// Template/results.js and the css file is inlined in a comment, both with \n turned into \r\n.
// Kind 0 has a plain body that carries the product summary and ingredient tables.
TEST_F(GridWindowTest, HtmlPageWithStyleScriptAndChemicalPart) {
  qmtest::WriteFile(home_ / "css/excel.css", "td {color:red}\nth {}\r\n");
  qmtest::WriteFile(home_ / "Template/results.js", "function results(k){}\n");
  w_->GridKind = 2;
  w_->edtYakuzai()->setText(ToQ("00001 A&B剤"_sj));
  TXlsStringGrid seizai, seibun;
  // Six rows in two columns; the four empty rows check that the summary is written from this grid
  // with blanks intact.
  Fill(seizai, {{"種類名"_sj, "殺虫剤"_sj}, {"製剤毒性"_sj, "<普通物>"_sj}, {"", ""}, {"", ""}, {"", ""}, {"", ""}});
  seizai.SetFixedRows(0);
  seizai.SetFixedCols(0);
  for (int c = 0; c < 2; ++c) seizai.SetColWidths(c, 60);
  Fill(seibun, {{"有効成分"_sj}, {"X"}, {"Y"}});
  seibun.SetColWidths(0, 60);
  w_->CopyFromGrid(seizai, 2);
  w_->CopyFromGrid(seibun, 1);
  // The newline in the water-area text becomes <br> inside the suisan paragraph, as the last check
  // shows.
  w_->SetSuisanText("一行目\n二行目"_sj);

  struct Case {
    int kind;
    const char *onload;
  };
  for (const Case &c : {Case{1, "<body onload=\"results('libre')\">"}, Case{2, "<body onload=\"results()\">"},
                        Case{3, "<body onload=\"results('just')\">"}}) {
    const TResultPage page = w_->BuildHtml(c.kind, (home_ / "css/excel.css").string());
    // rfind at position 0 checks only for a prefix: the body must begin with the expected onload
    // tag.
    EXPECT_EQ(page.Body.rfind(c.onload, 0), 0u) << c.kind;
    EXPECT_EQ(page.Script, "<script type=\"text/javascript\">\r\nfunction results(k){}\r\n</script>\r\n");
    EXPECT_NE(page.Html.find("<!--\r\ntd {color:red}\r\nth {}\r\n-->"), std::string::npos);
    // The script is placed between the style block and the end of the head.
    EXPECT_NE(page.Html.find("</style>\r\n" + page.Script + "</head>\r\n"), std::string::npos);
  }
  const std::string body = w_->BuildHtml(0, "").Body;
  // The product name in the heading is escaped, & becoming &amp;, and so are the angle brackets of
  // a summary cell.
  EXPECT_NE(body.find("<h2>00001 A&amp;B剤</h2>\r\n<h3>剤の概要</h3>\r\n<table border=\"1\">\r\n"
                      "<tr><td>種類名</td><td>殺虫剤</td></tr>\r\n"
                      "<tr><td>製剤毒性</td><td>&lt;普通物&gt;</td></tr>\r\n"_sj),
            std::string::npos);
  EXPECT_NE(body.find("<tr><td>用途</td><td></td></tr>\r\n</table>\r\n<br>\r\n<h3>有効成分</h3>\r\n"
                      "<table border=\"1\">\r\n<tr class=\"header\">\r\n\t<th>有効成分</th>\r\n</tr>\r\n"
                      "<tr class=\"odd\">\r\n\t<td>X</td>\r\n</tr>\r\n<tr class=\"odd\">\r\n\t<td>Y</td>\r\n"_sj),
            std::string::npos);
  EXPECT_NE(body.find("<p class=\"suisan\">一行目<br>二行目</p>\r\n"_sj), std::string::npos);
}

// After a popup, copy takes the hovered cell. With no popup before it, copy takes the selected
// block: tab between cells, \r\n after each row, and a hidden middle column left out.
TEST_F(GridWindowTest, CopiesTheClickedTextOrTheSelectedBlock) {
  TXlsStringGrid *g = w_->gdResult();
  g->FocusCell(1, 1, true);
  Hover(2, 2);
  w_->pmnGridPopup();
  w_->actCopyExecute();
  EXPECT_EQ(ClipboardText(), "いね"_sj);  // the cell under the mouse, not the selected one

  g->SetColWidths(2, 0);
  g->FocusCell(1, 1, true);
  g->FocusCell(3, 2, false);
  w_->actCopyExecute();
  // Column 2 has width 0, so selecting columns 1 to 3 copies only columns 1 and 3.
  EXPECT_EQ(ClipboardText(), "A剤\tイミダ\r\nB剤\t\r\n"_sj);

  g->FocusCell(1, 1, true);
  g->FocusCell(2, 2, false);  // the last selected column is copied even when hidden
  w_->actCopyExecute();
  EXPECT_EQ(ClipboardText(), "A剤\tだいこん\r\nB剤\tいね\r\n"_sj);
}

// One selected cell copies its own text from the tool bar and by Ctrl+C, over whatever the
// clipboard held; chosen in the pop-up menu, the copy takes the text of the cell the menu was
// opened on. The ingredient grid's copy the same.
TEST_F(GridWindowTest, OneSelectedCellCopiesItsTextOrThatOfTheCellTheMenuOpenedOn) {
  // Chooses the item in the menu as a click does, the menu opened by the grid's own request.
  auto choose = [&](TXlsStringGrid *g, QMenu *menu, const QPoint &at, const char *item) {
    // The context-menu event sent to the viewport is what makes the grid open its menu; the click
    // then lands on the centre of the named item's geometry.
    QContextMenuEvent open(QContextMenuEvent::Mouse, at, g->viewport()->mapToGlobal(at));
    QApplication::sendEvent(g->viewport(), &open);
    EXPECT_TRUE(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(w_->Action(item)).center());
    QApplication::processEvents();
    EXPECT_FALSE(menu->isVisible());
  };
  TXlsStringGrid *g = w_->gdResult();
  g->FocusCell(2, 1, true);  // だいこん
  // Makes the window active so its tool bar and Ctrl+C shortcut receive the simulated input.
  w_->activateWindow();
  QApplication::setActiveWindow(w_);
  const struct {
    const char *way;
    std::function<void()> copy;
  } ways[] = {
      {"tool bar", [&] { QTest::mouseClick(w_->findChild<QToolButton *>("btnCopy"), Qt::LeftButton); }},
      {"Ctrl+C", [&] { QTest::keyClick(g->viewport(), Qt::Key_C, Qt::ControlModifier); }},
      {"pop-up menu", [&] {
         // Moving without a press changes the clicked cell but not the selection, so the menu copy
         // and the later tool bar copy differ.
         Hover(2, 2);  // いね, with no press: the selection stays
         choose(g, w_->pmnGrid(), g->CellRect(2, 2).center(), "pmnCopy");
       }},
      {"tool bar after the menu", [&] { QTest::mouseClick(w_->findChild<QToolButton *>("btnCopy"), Qt::LeftButton); }},
  };
  // Only the menu copies the hovered cell; the tool bar copy after it is back on the selection, so
  // the clicked cell does not outlast its menu.
  const char *expected[] = {"だいこん", "だいこん", "いね", "だいこん"};
  for (std::size_t i = 0; i < std::size(ways); ++i) {
    SCOPED_TRACE(ways[i].way);
    // Clipboard reset before each way, so an unchanged clipboard cannot pass for a copy.
    SetClipboardText("other text");
    ways[i].copy();
    EXPECT_EQ(ClipboardText(), cp932::FromUtf8(expected[i]));
  }

  ShowIngredients();
  TXlsStringGrid *gs = w_->gdSeibun();
  gs->FocusCell(1, 1, true);  // 4A
  SetClipboardText("other text");
  const QPoint at = gs->CellRect(2, 1).center();
  // The right press on column 2 sets the ingredient grid's clicked cell; the menu copy takes 10%,
  // while triggering the action with no menu open copies the selected 4A.
  w_->gdSeibunMouseDown(*gs, mbRight, 0, at.x(), at.y());
  choose(gs, w_->pmnGridSeibun(), at, "actGridSeibunCopy");
  EXPECT_EQ(ClipboardText(), "10%");
  SetClipboardText("other text");
  w_->Action("actGridSeibunCopy")->trigger();
  EXPECT_EQ(ClipboardText(), "4A");

  {
    SCOPED_TRACE("ingredient menu below its rows, after a copy from the result grid's menu");
    Hover(2, 2);
    choose(g, w_->pmnGrid(), g->CellRect(2, 2).center(), "pmnCopy");
    ASSERT_EQ(ClipboardText(), "いね"_sj);
    // Five pixels in and ten below the last ingredient row is inside the viewport but on no cell;
    // the asserts check both.
    const QPoint below(gs->CellRect(0, 1).left() + 5, gs->CellRect(0, 1).bottom() + 10);
    ASSERT_TRUE(gs->viewport()->rect().contains(below));
    w_->gdSeibunMouseDown(*gs, mbRight, 0, below.x(), below.y());
    choose(gs, w_->pmnGridSeibun(), below, "actGridSeibunCopy");
    // A menu opened off the cells copies the selection, not the cell last clicked in the result
    // grid.
    EXPECT_EQ(ClipboardText(), "4A");
  }

  // A disease or a pest is looked up with its crop, but the menu's copy is the cell's text.
  ShowPests();
  // The focus is kept off the pest cells, so a copy matching the pest text can only come from the
  // menu's cell.
  g->FocusCell(0, 3, true);  // いね, away from the cells copied
  struct Pest {
    int row;
    const char *cell, *search;
  };
  // The search caption pairs a disease or pest with the crop in its row, while the copied text is
  // the cell alone.
  for (const Pest &p : {Pest{1, "うどんこ病", "「うどんこ病 きゅうり」をGoogleで検索"},
                        Pest{2, "アブラムシ類", "「アブラムシ類 なす」をGoogleで検索"}}) {
    SCOPED_TRACE(p.cell);
    SetClipboardText("other text");
    Hover(1, p.row);
    choose(g, w_->pmnGrid(), g->CellRect(1, p.row).center(), "pmnCopy");
    EXPECT_EQ(ClipboardText(), cp932::FromUtf8(p.cell));
    EXPECT_EQ(Caption("actGoogle"), cp932::FromUtf8(p.search));
  }
}

// On the caption row, copy is disabled and only the column commands show. On a product cell, the
// row and product lookups show and the captions quote the product name, with its registration
// number in the send caption.
TEST_F(GridWindowTest, PopupOffersWhatTheClickedColumnAllows) {
  Hover(1, 0);  // caption row
  w_->pmnGridPopup();
  EXPECT_FALSE(w_->Action("pmnCopy")->isEnabled());
  for (const char *name : {"actDeleteCol", "actFixedCol", "actFixedColOff"}) EXPECT_TRUE(Shown(name)) << name;
  for (const char *name :
       {"actGoogle", "actSendToTabYakuzai", "pmnDeleteRow", "pmnNoukaWebSearch", "pmnGoogleChuijiko", "actWeblio"})
    EXPECT_FALSE(Shown(name)) << name;

  Hover(1, 1);  // a product of the crop だいこん
  w_->pmnGridPopup();
  EXPECT_TRUE(w_->Action("pmnCopy")->isEnabled());
  for (const char *name : {"actGoogle", "pmnDeleteRow", "pmnGoogleChuijiko", "pmnGoogleKonyo", "pmnNoukaWebSearch",
                           "pmnGoogleChuiJikoOption", "actSendToTabYakuzai"})
    EXPECT_TRUE(Shown(name)) << name;
  for (const char *name : {"actDeleteCol", "actFixedCol", "actWeblio", "pmnGene", "pmnBoujo"})
    EXPECT_FALSE(Shown(name)) << name;
  EXPECT_EQ(Caption("pmnGoogleChuiJikoOption"), "「A剤」の つまみ菜、間引き菜での使用可否をGoogleで検索"_sj);
  EXPECT_EQ(Caption("actSendToTabYakuzai"), "「10: A剤」を薬剤タブで検索"_sj);
  EXPECT_EQ(Caption("actGoogle"), "「A剤」をGoogleで検索"_sj);
  EXPECT_EQ(w_->ProductName(), "A剤"_sj);

  // The sprout lookup showed only on the だいこん row above, so it is hidden on the いね row.
  Hover(1, 2);  // another crop: no sprout search
  w_->pmnGridPopup();
  EXPECT_FALSE(Shown("pmnGoogleChuiJikoOption"));

  struct Case {
    int col, row;
    std::vector<const char *> shown, hidden;
    const char *send_caption;
  };
  // Column 0 sends by registration number; column 3 shows ingredient lookups only when the cell
  // holds a name, though two lookups show even when it is empty; column 4 can be sent; column 5
  // offers neither lookup nor send.
  const std::vector<Case> cases = {
      {0, 1, {"actSendToTabYakuzai", "actGoogle"}, {"pmnGoogleChuijiko", "actWeblio"}, "登録番号「10」を薬剤タブで検索"},
      {3, 1, {"actWeblio", "actFcgr", "pmnPrdbSearch", "actGoogleFfcr", "actSearchNihs", "actSendToTabYakuzai"},
       {"pmnGoogleChuijiko"}, "「イミダ」を薬剤タブで検索"},
      {3, 2, {"actGoogleFfcr", "actSearchNihs"}, {"actWeblio", "actFcgr", "pmnPrdbSearch", "actGoogle",
                                                  "actSendToTabYakuzai"}, nullptr},
      {4, 1, {"actSendToTabYakuzai"}, {"actGoogle"}, "「4A」を薬剤タブで検索"},
      {5, 1, {"pmnDeleteRow"}, {"actGoogle", "actSendToTabYakuzai"}, nullptr},
      {2, 1, {"actGoogle"}, {"actSendToTabYakuzai", "pmnGoogleChuijiko"}, nullptr},
  };
  for (const Case &c : cases) {
    Hover(c.col, c.row);
    w_->pmnGridPopup();
    for (const char *n : c.shown) EXPECT_TRUE(Shown(n)) << c.col << "," << c.row << " " << n;
    for (const char *n : c.hidden) EXPECT_FALSE(Shown(n)) << c.col << "," << c.row << " " << n;
    if (c.send_caption) {
      EXPECT_EQ(Caption("actSendToTabYakuzai"), cp932::FromUtf8(c.send_caption));
    }
  }
}

// A menu opened on a caption, below the rows or beside the cells shows its コピー greyed and no
// 行削除; once it is closed the tool bar's copy, Ctrl+C and Ctrl+X act on the selected cell as
// before.
TEST_F(GridWindowTest, AMenuOffTheCellsLeavesTheToolBarAndTheKeysAsTheyWere) {
  TXlsStringGrid *g = w_->gdResult();
  QMenu *menu = w_->pmnGrid();
  w_->activateWindow();
  QApplication::setActiveWindow(w_);
  // The menu's items, found by their captions as the user finds them.
  const auto item = [&](QAction *shared) -> QAction * {
    for (QAction *a : menu->actions())
      if (a->text() == shared->text()) return a;
    return nullptr;
  };
  // The last cell of the last row gives points below and to the right of all cells; each is
  // asserted to lie inside the viewport.
  const QRect last = g->CellRect(5, 3);
  const struct {
    const char *place;
    QPoint at;
  } places[] = {
      {"caption", g->CellRect(1, 0).center()},
      {"below the rows", QPoint(g->CellRect(0, 3).left() + 5, last.bottom() + 10)},
      {"beside the cells", QPoint(last.right() + 20, last.center().y())},
  };
  for (const auto &place : places) {
    SCOPED_TRACE(place.place);
    // Copied again on every pass because the Ctrl+X at the end removes the selected row.
    w_->CopyFromGrid(source_, 0);
    ASSERT_TRUE(g->viewport()->rect().contains(place.at));
    // A real click selects only the だいこん cell, the selection the tool bar and keys must act on
    // after the menu.
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(2, 1).center());  // だいこん
    ASSERT_EQ(g->Selection(), (TGridRect{2, 1, 2, 1}));
    QTest::mouseMove(g->viewport(), place.at);
    QContextMenuEvent open(QContextMenuEvent::Mouse, place.at, g->viewport()->mapToGlobal(place.at));
    QApplication::sendEvent(g->viewport(), &open);
    ASSERT_TRUE(menu->isVisible());
    QAction *copy = item(w_->Action("actCopy")), *remove = item(w_->Action("actDeleteRow"));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(copy->isVisible());
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(remove->isVisible());
    QTest::keyClick(menu, Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_FALSE(menu->isVisible());
    // Without this the shortcuts below would go to no active window after the pop-up closes.
    QApplication::setActiveWindow(w_);  // as the window manager gives it back after a pop-up

    SetClipboardText("other text");
    QTest::mouseClick(w_->findChild<QToolButton *>("btnCopy"), Qt::LeftButton);
    EXPECT_EQ(ClipboardText(), "だいこん"_sj);
    SetClipboardText("other text");
    QTest::keyClick(g->viewport(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ClipboardText(), "だいこん"_sj);
    QTest::keyClick(g->viewport(), Qt::Key_X, Qt::ControlModifier);
    // Ctrl+X removes the row holding the selected cell, so column 2 keeps only the two other
    // crops.
    EXPECT_EQ(Column(2), (std::vector<std::string>{"いね"_sj, "ねぎ"_sj}));
  }
}

// Offline, the lookup items still show but are disabled; the popup must run again after going
// online to enable them. Triggered lookups go to the recording shell as open calls.
TEST_F(GridWindowTest, LookUpsAreDisabledOfflineAndOpenTheirAddresses) {
  TScopedRecordingShell shell;
  OptionData->OffLine = true;
  Hover(1, 1);
  w_->pmnGridPopup();
  EXPECT_TRUE(Shown("actGoogle"));
  EXPECT_FALSE(w_->Action("actGoogle")->isEnabled());
  EXPECT_FALSE(w_->Action("pmnGoogleKonyo")->isEnabled());
  OptionData->OffLine = false;
  w_->pmnGridPopup();
  EXPECT_TRUE(w_->Action("actGoogle")->isEnabled());

  w_->Action("actGoogle")->trigger();
  w_->Action("pmnGoogleChuijiko")->trigger();
  ASSERT_EQ(shell.calls.size(), 2u);
  // The expected address is the configured search base plus the term as UTF-8, every byte
  // percent-encoded.
  auto search = [](const std::string &term) {
    return LookupSites().WebSearch + "/search?q=" + PercentEncodeAll(cp932::ToUtf8(term));
  };
  // The web search of a product name in a numbered result searches the name it shows.
  EXPECT_EQ(shell.calls[0].file, search("A剤"_sj));
  // The second lookup searches the product name and a fixed phrase, each quoted.
  EXPECT_EQ(shell.calls[1].file, search("\"A剤\" \"使用上の注意\""_sj));
  EXPECT_EQ(shell.calls[1].verb, "open");
}

// Disease, pest, weed and unknown rows each map to their database category: only the disease gets
// the gene item, all three known names get the control item, the unknown gets neither. Diseases
// and pests are searched with the crop in their row.
TEST_F(GridWindowTest, PestAndIngredientItemsFollowTheDatabase) {
  ShowPests();
  struct Case {
    int row;
    bool gene, boujo;
    const char *term;
  };
  for (const Case &c : {Case{1, true, true, "うどんこ病 きゅうり"}, Case{2, false, true, "アブラムシ類 なす"},
                        Case{3, false, true, "一年生雑草"}, Case{4, false, false, "未知"}}) {
    Hover(1, c.row);
    w_->pmnGridPopup();
    EXPECT_EQ(Shown("pmnGene"), c.gene) << c.row;
    EXPECT_EQ(Shown("pmnBoujo"), c.boujo) << c.row;
    EXPECT_EQ(w_->ClickedText(), cp932::FromUtf8(c.term));
  }
  // Column 2 holds the ingredient; one lookup caption prefixes the name mapped in the iso table.
  Hover(2, 1);
  w_->pmnGridPopup();
  EXPECT_EQ(Caption("actFcgr"), "「imidacloprid(イミダ)」を フジテレビ商品研究所で検索"_sj);
  EXPECT_EQ(Caption("actWeblio"), "「イミダ」を Weblio で検索"_sj);
  // The update paragraph carries the info table's LastUpdate value and must be the first class
  // paragraph in the body.
  EXPECT_EQ(w_->BuildHtml(0, "").Body.find("<p class=\"update\">2026.11.30</p>"), 
            w_->BuildHtml(0, "").Body.find("<p class="));
}

TEST_F(GridWindowTest, IngredientGridPopup) {
  ShowIngredients();
  ASSERT_FALSE(w_->gdSeibun()->CellRect(2, 1).isEmpty());
  // Right-presses row 1 of the ingredient grid in the given column, then builds the menu as
  // opening it would.
  auto press = [&](int col) {
    TXlsStringGrid *g = w_->gdSeibun();
    const QPoint p = g->CellRect(col, 1).center();
    w_->gdSeibunMouseDown(*g, mbRight, 0, p.x(), p.y());
    w_->pmnGridSeibunPopup();
  };
  // The ingredient name offers all four lookups, the group column only the web search, and the
  // content column none.
  press(0);
  for (const char *n : {"pmnGoogleGridSeibun", "pmnWeblioGridSeibun", "pmnFcgrGridSeibun", "pmnPrdbGridSeibun"})
    EXPECT_TRUE(Shown(n)) << n;
  EXPECT_FALSE(Shown("actGoogleFfcr"));
  EXPECT_EQ(w_->ClickedText(), "イミダ"_sj);
  press(1);
  EXPECT_TRUE(Shown("pmnGoogleGridSeibun"));
  EXPECT_FALSE(Shown("pmnWeblioGridSeibun"));
  press(2);
  EXPECT_FALSE(Shown("pmnGoogleGridSeibun"));
}

// Tints are sampled three pixels inside each cell's bottom-right corner, away from grid lines and
// text, with the current cell in column 5 so column 2 is unselected. TekiyouColor2 0x00F3F1E2
// paints as red E2, green F1, blue F3, the low byte being red.
TEST_F(GridWindowTest, RowsAreTintedByKeywordAndMarkedRow) {
  OptionData->TekiyouGridEveryOtherLine = true;
  OptionData->TekiyouColor = 0x00FFFFFF;
  OptionData->TekiyouColor2 = 0x00F3F1E2;
  // Keywords are comma-separated; the items around ,%ねぎ%, are empty and must match no row.
  w_->Keywords = ",%ねぎ%,"_sj;  // the empty items tint nothing
  w_->MarkedRow = 2;
  TXlsStringGrid *g = w_->gdResult();
  g->FocusCell(5, 1, true);
  auto colour = [&](int col, int row) {
    const QImage image = g->viewport()->grab().toImage();
    const QRect r = g->CellRect(col, row);
    return QColor(image.pixel(r.right() - 3, r.bottom() - 3));
  };
  EXPECT_EQ(colour(2, 3), QColor(0xC0, 0xDC, 0xC0));  // the row holding ねぎ
  EXPECT_EQ(colour(2, 1), QColor(0xFF, 0xFF, 0xFF));  // odd row
  EXPECT_EQ(colour(2, 2), g->palette().color(QPalette::Highlight));  // the marked row
  w_->Keywords.clear();
  w_->MarkedRow = 0;
  // With the mark and keywords cleared, row 2 falls back to the second colour and row 3 to the
  // first.
  EXPECT_EQ(colour(2, 2), QColor(0xE2, 0xF1, 0xF3));  // even row
  EXPECT_EQ(colour(2, 3), QColor(0xFF, 0xFF, 0xFF));
}

// Rows sized by the font's em height (as the result grids size them) are lower than a line of
// the CJK font: the text keeps every pixel it has in a cell with room to spare.
TEST_F(GridWindowTest, TextOfARowSizedByTheEmHeightIsDrawnWhole) {
  TXlsStringGrid *g = w_->gdResult();
  g->SetCells(1, 1, "農薬gjy"_sj);
  // The em height in pixels; the assert below requires the font's line height to exceed it, or the
  // test would not exercise a short row.
  const int em = QFontInfo(g->font()).pixelSize();
  ASSERT_GT(QFontMetrics(g->font()).height(), em) << "the font's lines are no taller than its em height";
  // Counts pixels darker than grey 128 in a 120 by 80 image, with painting clipped to a cell of
  // the given height.
  auto ink = [&](int height) {
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QRect cell(0, 0, 120, height);
    p.setClipRect(cell);
    TResultCellLook look;
    look.ResultGrid = false;
    PaintResultCell(*g, 1, 1, p, cell, 0, look);
    p.end();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    return dark;
  };
  const int whole = ink(80);
  EXPECT_GT(whole, 0);
  // A cell em plus GridLineSpace high (6 here) must show exactly as much ink as an 80-pixel cell,
  // so no glyph is cut.
  EXPECT_EQ(ink(em + OptionData->GridLineSpace), whole);
}

TEST_F(GridWindowTest, StoredFontsDrawInTheirColours) {
  // Odd rows in TekiyouFont's colour, even rows in Tekiyou2Font's; an unnamed font keeps the
  // grid's own text colour.
  const QColor green(0, 0x80, 0), navy(0, 0, 0x80);
  // The whole option record is saved and restored so the font and colour changes do not reach
  // later tests.
  const TOptionData saved = *OptionData;
  OptionData->TekiyouGridEveryOtherLine = true;
  OptionData->TekiyouColor = OptionData->TekiyouColor2 = 0x00FFFFFF;
  // Colour 0x008000 draws as green (0, 0x80, 0) and 0x800000 as navy (0, 0, 0x80), the low byte
  // being red.
  OptionData->TekiyouFont = {"DejaVu Sans", 0, -20, 0, 0, 0x008000};
  OptionData->Tekiyou2Font = {"DejaVu Sans", 0, -20, 0, 0, 0x800000};
  // An empty font gives the ingredient grid the same text colour as in the fixture's window.
  OptionData->SeibunGridFont = {};
  TTestGrid w(owner_);
  w.CopyFromGrid(source_, 0);
  w.resize(700, 400);
  w.show();
  TXlsStringGrid *g = w.gdResult();
  for (int r = 1; r < g->RowCount(); ++r) {
    g->SetRowHeights(r, 30);
    // Solid squares make the text colour the dominant ink in each cell.
    g->SetCells(1, r, "■■"_sj);
  }
  const QImage image = g->viewport()->grab().toImage();
  const auto has = [&](int row, const QColor &color) {
    return qmtest::HasPixelOf(image.copy(g->CellRect(1, row)), color);
  };
  // Row 3 is odd and free of the current-cell highlight, so it shows the first font's colour.
  EXPECT_TRUE(has(3, green));  // row 1 holds the current cell
  EXPECT_TRUE(has(2, navy));
  EXPECT_FALSE(has(2, green));
  EXPECT_EQ(w.gdSeibun()->palette().color(QPalette::Active, QPalette::Text),
            w_->gdSeibun()->palette().color(QPalette::Active, QPalette::Text));
  *OptionData = saved;
}

// Both image settings map 0 to 16, 2 to 32 and 3 to 48 pixels for tool bar and menu icons; setting
// 7 checks only that each action still has an icon.
TEST_F(GridWindowTest, ActionsHaveImagesInTheSizesOfTheSettings) {
  struct Case {
    int setting, pixels;  // pixels 0: the layout's size stays
  };
  qmtest::EachCase({Case{0, 16}, Case{2, 32}, Case{3, 48}, Case{7, 0}}, [&](const Case &c) {
    OptionData->BtnImageSize = static_cast<std::uint8_t>(c.setting);
    OptionData->MenuImageSize = static_cast<std::uint8_t>(c.setting);
    QPointer<TfrmGrid> w = new TfrmGrid(owner_);
    auto *bar = w->findChild<QToolBar *>("ToolBar1");
    ASSERT_NE(bar, nullptr);
    auto *popup = w->findChild<QMenu *>("pmnGrid");
    ASSERT_NE(popup, nullptr);
    if (c.pixels > 0) {
      EXPECT_EQ(bar->iconSize(), QSize(c.pixels, c.pixels)) << c.setting;
      EXPECT_EQ(popup->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, popup), c.pixels) << c.setting;
    }
    for (const char *name :
         {"actCopy", "actCopyAll", "actExportHTML", "actCopyExcelByHTML", "actDeleteRow", "pmnCopy", "pmnDeleteRow"})
      EXPECT_FALSE(w->Action(name)->icon().isNull()) << name;
    w->close();
  });
}

// A real right press moves the current cell to the pressed one before the context-menu event opens
// the menu on it.
TEST_F(GridWindowTest, RightClickOpensTheMenuOnTheClickedCell) {
  TXlsStringGrid *g = w_->gdResult();
  const QPoint at = g->CellRect(2, 2).center();
  QTest::mouseMove(g->viewport(), at);
  QTest::mousePress(g->viewport(), Qt::RightButton, {}, at);
  QTest::mouseRelease(g->viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, g->viewport()->mapToGlobal(at));
  QApplication::sendEvent(g->viewport(), &menu);
  EXPECT_TRUE(w_->pmnGrid()->isVisible());
  EXPECT_EQ(w_->ClickedText(), "いね"_sj);
  EXPECT_EQ(g->Row(), 2);  // the current cell moved to the pressed one
  w_->pmnGrid()->close();
}

// The registration number of row 3 is written into the eYakuzaiG edit and also sent through the
// SendToTabYakuzai signal.
TEST_F(GridWindowTest, SendsTheRegistrationNumberToTheChemicalTab) {
  std::vector<std::string> sent;
  QObject::connect(w_.data(), &TfrmGrid::SendToTabYakuzai, [&](const std::string &t) { sent.push_back(t); });
  Hover(1, 3);
  w_->pmnGridPopup();
  w_->Action("actSendToTabYakuzai")->trigger();
  EXPECT_EQ(FromQ(yakuzaiG_->text()), "100");
  EXPECT_EQ(sent, std::vector<std::string>{"100"});
}

// Numbers sort by value, so 9 comes before 10 and 100 rather than in text order; the second press
// on the same column reverses it.
TEST_F(GridWindowTest, HeaderSortReversesTheLastColumnAndSortsNumbersByValue) {
  PressHeader(0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"9", "10", "100"}));
  PressHeader(0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"100", "10", "9"}));
  PressHeader(2);
  EXPECT_EQ(Column(2), (std::vector<std::string>{"いね"_sj, "だいこん"_sj, "ねぎ"_sj}));
  // A right-button press on the caption row does not sort.
  const QPoint p = w_->gdResult()->CellRect(2, 0).center();
  w_->gdResultMouseDown(*w_->gdResult(), mbRight, 0, p.x(), p.y());
  EXPECT_EQ(Column(2), (std::vector<std::string>{"いね"_sj, "だいこん"_sj, "ねぎ"_sj}));
}

// Deleting a row removes the current row; deleting a column removes the hovered one. Fixing
// columns fixes up to and including the current column, here 0 to 2, giving 3. With row selection
// on, both selected rows are removed, leaving only the caption row.
TEST_F(GridWindowTest, RowAndColumnCommands) {
  TXlsStringGrid *g = w_->gdResult();
  g->FocusCell(1, 2, true);
  w_->actDeleteRowExecute();
  EXPECT_EQ(Column(1), (std::vector<std::string>{"A剤"_sj, "C&lt;剤"_sj}));
  Hover(2, 1);
  w_->actDeleteColExecute();
  EXPECT_EQ(g->Cells(2, 0), "成分1"_sj);
  g->FocusCell(2, 1, true);
  w_->actFixedColExecute();
  EXPECT_EQ(g->FixedCols(), 3);
  w_->actFixedColOffExecute();
  EXPECT_EQ(g->FixedCols(), 0);

  g->SetOptions(g->Options() | goRowSelect);
  g->SetFixedCols(1);
  g->FocusCell(1, 1, true);
  g->FocusCell(1, 2, false);
  w_->actDeleteRowExecute();
  EXPECT_EQ(g->RowCount(), 1);
}

// The card opens on the current row, its left edge under the row's cell in screen coordinates.
// With the window near the screen's bottom-right corner, the card's frame must still fit inside
// the available work area.
TEST_F(GridWindowTest, CardOpensOnTheCurrentRowInsideTheWorkArea) {
  TXlsStringGrid *g = w_->gdResult();
  g->FocusCell(1, 2, true);
  Hover(1, 2);
  w_->gdResultDblClick(*g);
  ASSERT_EQ(w_->cards.size(), 1u);
  EXPECT_EQ(w_->cards[0].row, 2);
  EXPECT_EQ(w_->cards[0].values[1], "B剤"_sj);
  const QPoint below = g->viewport()->mapToGlobal(g->CellRect(1, 2).bottomLeft());
  EXPECT_EQ(w_->cards[0].pos.x(), below.x());

  // Near the screen's bottom-right corner the card is moved back inside.
  const QRect area = w_->screen()->availableGeometry();
  w_->move(area.right() - 150, area.bottom() - 120);
  g->FocusCell(1, 1, true);
  // The key is held in a variable because the handler takes it by reference.
  int key = Qt::Key_Return;
  w_->gdResultKeyDown(*g, key, 0);
  ASSERT_EQ(w_->cards.size(), 2u);
  const QRect placed(w_->cards[1].pos, w_->cards[1].size);
  EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y();

  Hover(1, 0);  // a double click on the caption row opens nothing
  w_->gdResultDblClick(*g);
  EXPECT_EQ(w_->cards.size(), 2u);
}

// Closing the window writes its size to the window section, and a new window opens at that size. A
// saved size larger than the screen is shrunk so the frame, client plus border, fits the available
// area, and that shrunk size is saved back.
TEST_F(GridWindowTest, KeepsItsSizeInTheWindowSection) {
  w_->resize(640, 330);
  w_->close();
  TIniFile ini(OptionData->IniFileName);
  EXPECT_EQ(ini.ReadInteger(SEC_WINDOW, "GridWindowWidth", 0), 640);
  EXPECT_EQ(ini.ReadInteger(SEC_WINDOW, "GridWindowHeight", 0), 330);
  QPointer<TTestGrid> next = new TTestGrid(owner_);
  EXPECT_EQ(next->size(), QSize(640, 330));
  next->close();

  // A size saved on a larger screen, or absurdly large, opens the frame within the screen and
  // is saved back so.
  const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
  for (const int saved : {1600, 100000}) {
    SCOPED_TRACE(saved);
    ini.WriteInteger(SEC_WINDOW, "GridWindowWidth", saved);
    ini.WriteInteger(SEC_WINDOW, "GridWindowHeight", saved);
    QPointer<TTestGrid> large = new TTestGrid(owner_);
    large->show();
    QApplication::processEvents();
    EXPECT_EQ(large->frameGeometry().size().boundedTo(area), large->frameGeometry().size());
    // The border around the client area, added back to the saved client size to check the frame
    // fits the screen.
    const QSize around = large->frameGeometry().size() - large->size();
    large->close();
    const QSize back(ini.ReadInteger(SEC_WINDOW, "GridWindowWidth", 0), ini.ReadInteger(SEC_WINDOW, "GridWindowHeight", 0));
    EXPECT_EQ((back + around).boundedTo(area), back + around);
  }
}

// SpreadSheet values 0 to 3 choose which action the spreadsheet button runs. With only a caption
// row, the direct hand-off reports that there are no data rows, and w_'s button, built before the
// loop changed the setting, stays on actExportExcel.
TEST_F(GridWindowTest, SpreadsheetButtonFollowsTheSettingAndDirectHandOffReportsNoData) {
  struct Case {
    int kind;
    const char *action;
  };
  for (const Case &c : {Case{0, "actCopyExcelByHTML"}, Case{1, "actExportCalc"}, Case{2, "actExportWPS"},
                        Case{3, "actExportJustCalc"}}) {
    OptionData->SpreadSheet = static_cast<std::uint8_t>(c.kind);
    QPointer<TfrmGrid> w = new TfrmGrid(owner_);
    EXPECT_EQ(w->ExcelButtonAction(), w->Action(c.action)) << c.kind;
    if (c.kind == 1) {
      EXPECT_EQ(FromQ(w->ExcelButtonText()), "Calc出力"_sj);
    }
    w->close();
  }
  TXlsStringGrid empty;
  Fill(empty, {{"番号"_sj}});
  w_->CopyFromGrid(empty, 0);
  w_->actExportExcelExecute();
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back().text, "データ行がありません"_sj);
  EXPECT_EQ(w_->ExcelButtonAction(), w_->Action("actExportExcel"));
}

// The viewer is a parentless window showing the kind 0 page built with the configured css file.
// Closing it and delivering the deferred delete destroys it, which nulls the QPointer.
TEST_F(GridWindowTest, HtmlExportOpensAViewerWithTheWindowsPage) {
  w_->actExportHTMLExecute();
  QPointer<TfrmWebBrowser> viewer = w_->LastViewer();
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->parent(), nullptr);  // a window of its own
  EXPECT_EQ(viewer->Html, w_->BuildHtml(0, OptionData->CssFile).Html);
  EXPECT_TRUE(viewer->isVisible());
  viewer->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(viewer);
}

// Three data rows exceed the limit of 2, so each export first asks. The first two answers are no:
// no page is built, no viewer opens, no file is asked for. The third is yes: the save dialog's
// file receives the page.
TEST_F(GridWindowTest, ALargePageIsOfferedAsAFileInsteadOfAViewer) {
  TScopedRecordingDialogs dialogs;
  const TShownPageLimit saved = ShownPageLimit;
  ShownPageLimit = {2, 1000};
  const std::string file = home_.str() + "result.html";
  boxes_.answers = {IDNO, IDNO, IDYES};
  dialogs.answers.push_back({true, file, ""});
  const int built = ResultPagesBuilt;
  w_->actExportHTMLExecute();  // "いいえ": nothing, not even a page built
  w_->actExportWPSExecute();
  EXPECT_EQ(ResultPagesBuilt, built);
  EXPECT_FALSE(w_->LastViewer());
  EXPECT_TRUE(dialogs.files.empty());
  w_->actExportHTMLExecute();  // "はい": the page goes to the file
  // Restored before the ASSERT below, which could end the test early and leave the lowered limit
  // set.
  ShownPageLimit = saved;
  ASSERT_EQ(boxes_.boxes.size(), 3u);
  EXPECT_NE(boxes_.boxes[1].text.find("件と多いため、表計算ソフトへ出力すると"_sj), std::string::npos);
  EXPECT_NE(boxes_.boxes[2].text.find("検索結果が3件と多いため、HTMLページとして開くと"_sj), std::string::npos);
  EXPECT_FALSE(w_->LastViewer());
  // The file holds the same page as BuildHtml with the css path resolved through StyleSheetPath.
  EXPECT_EQ(qmtest::ReadFile(file), w_->BuildHtml(0, StyleSheetPath(OptionData->CssFile)).Html);
}

}  // namespace
