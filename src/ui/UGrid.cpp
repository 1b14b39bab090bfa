/*
 * A result window with three grids (results, ingredients and a product summary), plus a product
 * section, pop-up look-ups and exports. It also holds free functions that build the result as an
 * HTML page, which other windows share. Each grid's drawing, mouse and key callbacks route to the
 * window's handlers, most through Guarded. Mouse handlers record the cell under the pointer; the
 * pop-up handlers read that cell to choose which menu items show and to set FClickedText,
 * FSendText and FProductName, which the look-up and send commands use later. Pages are built as a
 * head, a body up to the table, then the rows, so a large grid can be saved row by row instead of
 * held whole.
 */
#include "ui/UGrid.h"

#include "ui/PickerPlacement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "components/DialogServices.h"
#include "components/QtServices.h"
#include "components/WindowPlacement.h"
#include "components/qtext.h"
#include "engine/Exception.h"
#include "engine/OutputFile.h"
#include "engine/SakuUtil.h"
#include "engine/UiServices.h"
#include "engine/acdb.h"
#include "engine/options.h"
#include "platform/IniFile.h"
#include "platform/fspath.h"
#include "ui/ImageLists.h"
#include "ui/PopupCell.h"
#include "ui/QlmExportUtils.h"
#include "ui/UOption.h"
#include "ui/UTekiyouCard.h"
#include "ui/UWebBrowser.h"
#include "ui_UGrid.h"

using namespace cp932::literals;

// ---------------------------------------------------------------- the HTML result page

namespace {

// Every page line, and every line read from a file, ends with CR LF.
const std::string kCrLf = "\r\n";

// Leading and trailing blanks and control characters dropped.
std::string TrimText(std::string_view s) {
  // Any byte up to the space counts as blank; the unsigned cast keeps bytes from 0x80 up, which
  // belong to multi-byte characters, from counting as blanks.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// The file's lines, each ended by CR LF; false when it cannot be read.
bool ReadLines(const std::string &file_name, std::string &out) {
  // Lines are appended to out, which is not cleared, so the caller can read into text it has
  // already started.
  std::error_code ec;
  if (file_name.empty() || !std::filesystem::is_regular_file(FsPath(file_name), ec)) return false;
  std::ifstream in(FsPath(file_name), std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t e = text.find_first_of("\r\n", i);
    if (e == std::string::npos) e = text.size();
    out.append(text, i, e - i);
    out += kCrLf;
    // A CR followed by LF is one line end, and a lone CR or LF is another: "a\rb\n\nc" gives a, b,
    // an empty line and c, each ending in CR LF, the last even without a final line end.
    if (e < text.size() && text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ++e;
    i = e + 1;
  }
  return true;
}

// The columns a page shows: those wider than 0.
std::vector<int> ShownColumns(const TXlsStringGrid &grid) {
  // Hidden columns (width 0 or less) are left out of pages and of the cell count in
  // ResultTableSize.
  std::vector<int> shown;
  for (int c = 0; c < grid.ColCount(); ++c)
    if (grid.ColWidths(c) > 0) shown.push_back(c);
  return shown;
}

// Row r of a grid as table lines; every_data_row_odd for the ingredient table.
void TableRow(std::string &out, const TXlsStringGrid &grid, int r, const std::vector<int> &shown,
              bool every_data_row_odd, bool mark_neighbors) {
  // Classes are chosen in order: header for fixed rows; neighbors when asked and the row's object
  // is 1; odd for every data row of the ingredient table or any odd row; otherwise even. So row 3
  // is odd and row 4 even.
  const bool fixed = r < grid.FixedRows();
  if (fixed) out += "<tr class=\"header\">";
  else if (mark_neighbors && grid.RowObject(r) == 1) out += "<tr class=\"neighbors\">";
  else if (every_data_row_odd || r % 2 == 1) out += "<tr class=\"odd\">";
  else out += "<tr class=\"even\">";
  out += kCrLf;
  // Fixed rows get header cells; every cell is trimmed first and then escaped.
  const char *open = fixed ? "<th>" : "<td>";
  const char *close = fixed ? "</th>" : "</td>";
  for (int c : shown) {
    out += '\t';
    out += open;
    out += HtmlEscape(TrimText(grid.CellView(c, r)));
    out += close;
    out += kCrLf;
  }
  out += "</tr>" + kCrLf;
}

void TableRows(std::string &out, const TXlsStringGrid &grid, bool every_data_row_odd, bool mark_neighbors) {
  // The shown columns are worked out once and used for every row.
  const std::vector<int> shown = ShownColumns(grid);
  for (int r = 0; r < grid.RowCount(); ++r) TableRow(out, grid, r, shown, every_data_row_odd, mark_neighbors);
}

// What closes the result table and the body.
const std::string kPageTableEnd = "</table>" + kCrLf + "</body>" + kCrLf;

}  // namespace

// Counts every page built or saved.
int ResultPagesBuilt = 0;

void ResultTableSize(const TXlsStringGrid *grid, int &rows, long long &cells) {
  rows = 0;
  cells = 0;
  if (!grid) return;
  // Fixed rows are not counted and the count never drops below zero. For example, 10,001 rows with
  // one fixed row and 20 shown columns give 10,000 rows and 200,000 cells, multiplied as long
  // long.
  rows = std::max(0, grid->RowCount() - grid->FixedRows());
  cells = static_cast<long long>(rows) * static_cast<long long>(ShownColumns(*grid).size());
}

namespace {

// The page without the rows of its result table: Html holds the head, Body the body up to
// the table's opening line.
TResultPage PageWithoutTable(const TResultPageParts &parts) {
  TResultPage page;
  // head and body are references into the page, so each append fills the page directly.
  std::string &head = page.Html;
  if (parts.Doctype) head += "<!DOCTYPE HTML>" + kCrLf + "<html lang=\"ja\">" + kCrLf;
  else head += "<html>" + kCrLf;
  head += "<head>" + kCrLf;
  head += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">" + kCrLf;
  head += "<style type=\"text/css\">" + kCrLf + "<!--" + kCrLf;
  // The style sheet's lines go inside comment markers; a missing or unreadable file leaves a
  // single border rule instead.
  if (!ReadLines(parts.CssFile, head))
    head += "TABLE,TH,TD {border-style: solid;border-width: 1px;border-color:black;border-collapse: collapse;}" +
            kCrLf;
  head += "-->" + kCrLf + "</style>" + kCrLf;

  std::string script_lines;
  // The script is used only when options exist and the template folder holds results.js. It is
  // also kept in Script on its own, which the viewers receive separately.
  if (OptionData && ReadLines(OptionData->TemplateFolder + "/results.js", script_lines))
    page.Script = "<script type=\"text/javascript\">" + kCrLf + script_lines + "</script>" + kCrLf;
  head += page.Script;
  head += "</head>" + kCrLf;

  std::string &body = page.Body;
  // The onload call is made only when there is a script, passing a name for kinds 1 and 3 and none
  // for any other kind.
  if (page.Script.empty()) body += "<body>";
  else if (parts.Kind == 1) body += "<body onload=\"results('libre')\">";
  else if (parts.Kind == 3) body += "<body onload=\"results('just')\">";
  else body += "<body onload=\"results()\">";
  body += kCrLf;
  body += "<h1>農薬登録情報検索結果</h1>"_sj + kCrLf;
  body += "<p class=\"update\">" + parts.LastUpdate + "</p>" + kCrLf;

  if (parts.Yakuzai) {
    // The product name is data like every cell and is escaped the same way.
    body += "<h2>" + HtmlEscape(parts.YakuzaiName) + "</h2>" + kCrLf;
    body += "<h3>剤の概要</h3>"_sj + kCrLf + "<table border=\"1\">" + kCrLf;
    static const char *const kLabels[6] = {"種類名", "製剤毒性", "登録日", "略称", "剤型", "用途"};
    for (int r = 0; r < 6; ++r) {
      std::string value;
      // Each of the six labels takes row r of the summary grid's second column, or an empty value
      // when that grid or row is missing.
      if (parts.Seizai && parts.Seizai->ColCount() > 1 && r < parts.Seizai->RowCount())
        value = parts.Seizai->Cells(1, r);
      body += "<tr><td>" + cp932::FromUtf8(kLabels[r]) + "</td><td>" + HtmlEscape(value) + "</td></tr>" + kCrLf;
    }
    body += "</table>" + kCrLf + "<br>" + kCrLf;
    body += "<h3>有効成分</h3>"_sj + kCrLf + "<table border=\"1\">" + kCrLf;
    if (parts.Seibun) TableRows(body, *parts.Seibun, true, false);
    body += "</table>" + kCrLf + "<br>" + kCrLf;
    body += "<h3>水産動植物への影響に係る使用上の注意事項</h3>"_sj + kCrLf;
    // Line ends become single LF first, so a CR LF yields one <br>. Escaping runs before the <br>
    // tags are inserted, so the tags survive while the text's own markup is escaped.
    std::string suisan = ReplaceAllText(parts.Suisan, "\r\n", "\n");
    suisan = ReplaceAllText(HtmlEscape(suisan), "\n", "<br>");
    body += "<p class=\"suisan\">" + suisan + "</p>" + kCrLf;
  }

  // The page stops at the result table's opening line; callers add its rows and then
  // kPageTableEnd.
  body += "<table border=\"1\">" + kCrLf;
  return page;
}

}  // namespace

TResultPage BuildResultPage(const TResultPageParts &parts) {
  ++ResultPagesBuilt;
  TResultPage page = PageWithoutTable(parts);
  // Without a grid the table has no rows, and Rows and Cells are not set here.
  if (parts.Grid) {
    TableRows(page.Body, *parts.Grid, false, parts.MarkNeighbors);
    ResultTableSize(parts.Grid, page.Rows, page.Cells);
  }
  page.Body += kPageTableEnd;
  // Html ends up as head, body and the closing tag, while Body keeps the body alone.
  page.Html += page.Body;
  page.Html += "</html>";
  return page;
}

bool SaveResultPage(const TResultPageParts &parts, const std::string &file_name) {
  ++ResultPagesBuilt;
  const TXlsStringGrid *grid = parts.Grid;
  // The row count sizes the progress the file shows.
  TOutputFile file(file_name, grid ? static_cast<std::uint64_t>(grid->RowCount()) : 0);
  auto failed = [&] {
    // The same message serves a file that will not open and a commit that fails.
    ErrorBox("ファイル \""_sj + file_name + "\" に保存できませんでした"_sj);
    return false;
  };
  if (!file.IsOpen()) return failed();
  // The separate window's grid is held by nothing else while the events run.
  file.ShowProgressNow();
  // The parts are written in BuildResultPage's order: head, body up to the table, each row, the
  // table end, then the closing tag.
  const TResultPage frame = PageWithoutTable(parts);
  file.Write(frame.Html);
  file.Write(frame.Body);
  if (grid) {
    // The rows are written one at a time: the page is never held whole.
    const std::vector<int> shown = ShownColumns(*grid);
    std::string row;
    for (int r = 0; r < grid->RowCount(); ++r) {
      row.clear();
      TableRow(row, *grid, r, shown, false, parts.MarkNeighbors);
      file.Write(row);
      // A false Step ends the save with no message, and Commit is never reached.
      if (!file.Step(static_cast<std::uint64_t>(r) + 1)) return false;
    }
  }
  file.Write(kPageTableEnd);
  file.Write("</html>");
  if (file.Commit()) return true;
  // A failed commit is reported only when the user did not cancel.
  return file.Cancelled() ? false : failed();
}

// ---------------------------------------------------------------- the window

namespace {

// Look-ups are enabled only when neither the offline option nor the offline switch is set.
bool Online() { return !OptionData->OffLine && !OfflineSwitch; }

// The text wrapped in 「 」 with the suffix (both program text).
std::string ItemCaption(const std::string &term, const char *suffix_utf8, const char *prefix_utf8 = "「") {
  return cp932::FromUtf8(prefix_utf8) + term + cp932::FromUtf8(suffix_utf8);
}

bool CaptionIs(const std::string &caption, std::initializer_list<const char *> names_utf8) {
  for (const char *n : names_utf8)
    if (caption == cp932::FromUtf8(n)) return true;
  return false;
}

// True for the stem followed by one digit from 1 to 5: stem+"3" matches, while stem+"6" and
// stem+"10" do not.
bool NumberedCaption(const std::string &caption, const char *stem_utf8) {
  const std::string stem = cp932::FromUtf8(stem_utf8);
  return caption.size() == stem.size() + 1 && caption.compare(0, stem.size(), stem) == 0 &&
         caption.back() >= '1' && caption.back() <= '5';
}

QColor HighlightColor(const QWidget *w) { return w->palette().color(QPalette::Highlight); }
QColor HighlightTextColor(const QWidget *w) { return w->palette().color(QPalette::HighlightedText); }

}  // namespace

void ShowProductLookups(QAction *caution, QAction *caution_option, QAction *mixing, QAction *farm,
                        const std::string &product, const std::string &crop, bool online) {
  caution->setText(ToQ(ItemCaption(product, "」の使用上の注意事項をGoogleで検索")));
  mixing->setText(ToQ(ItemCaption(product, "」の混用事例をGoogleで検索")));
  farm->setText(ToQ(ItemCaption(product, "」を農家Webで検索")));
  for (QAction *a : {caution, mixing, farm}) {
    a->setVisible(true);
    a->setEnabled(online);
  }
  // The extra caution item is touched only for this one crop; for any other crop it keeps the
  // hidden state pmnGridPopup gave it.
  if (crop == "だいこん"_sj) {
    caution_option->setText(ToQ(ItemCaption(product, "」の つまみ菜、間引き菜での使用可否をGoogleで検索")));
    caution_option->setVisible(true);
    caution_option->setEnabled(online);
  }
}

// A top-level window with no Qt parent: it deletes itself when closed, does not quit the
// application, and is deleted later when its owner is destroyed.
TfrmGrid::TfrmGrid(QWidget *owner) : QMainWindow(nullptr, Qt::Window), ui(new Ui::TfrmGrid), FOwner(owner) {
  ui->setupUi(this);
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);
  if (owner) connect(owner, &QObject::destroyed, this, &QObject::deleteLater);

  BuildMenus();

  TXlsStringGrid *gd = ui->gdResult;
  gd->SetOptions(gd->Options() | goColSizing | goRangeSelect);
  gd->setContextMenuPolicy(Qt::CustomContextMenu);
  // Mouse tracking on the viewport lets MouseMove record the cell under the pointer with no button
  // held; the pop-up, double-click and column deletion read that cell.
  gd->setMouseTracking(true);
  gd->viewport()->setMouseTracking(true);
  gd->OnDrawCell = [this](TXlsStringGrid &g, int c, int r, QPainter &p, const QRect &rc, TGridDrawState s) {
    gdResultDrawCell(g, c, r, p, rc, s);
  };
  gd->OnMouseMove = [this](TXlsStringGrid &g, TShiftState s, int x, int y) { gdResultMouseMove(g, s, x, y); };
  gd->OnMouseDown = [this](TXlsStringGrid &g, TMouseButton b, TShiftState s, int x, int y) {
    Guarded([&] { gdResultMouseDown(g, b, s, x, y); });
  };
  gd->OnDblClick = [this](TXlsStringGrid &g) { Guarded([&] { gdResultDblClick(g); }); };
  gd->OnKeyDown = [this](TXlsStringGrid &g, int &key, TShiftState s) { Guarded([&] { gdResultKeyDown(g, key, s); }); };
  // The menu's items are set up for the clicked cell before it pops up.
  connect(gd, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    Guarded([this] { pmnGridPopup(); });
    FPmnGrid->popup(ui->gdResult->viewport()->mapToGlobal(pos));
  });

  TXlsStringGrid *gs = ui->gdSeibun;
  gs->setContextMenuPolicy(Qt::CustomContextMenu);
  gs->OnDrawCell = [this](TXlsStringGrid &g, int c, int r, QPainter &p, const QRect &rc, TGridDrawState s) {
    gdSeibunDrawCell(g, c, r, p, rc, s);
  };
  gs->OnMouseDown = [this](TXlsStringGrid &g, TMouseButton b, TShiftState s, int x, int y) {
    gdSeibunMouseDown(g, b, s, x, y);
  };
  // Through this filter the window sees the ingredient grid's focus loss, the summary panel's
  // resizes and clicks on the search label; eventFilter handles all three.
  gs->installEventFilter(this);
  connect(gs, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
    Guarded([this] { pmnGridSeibunPopup(); });
    FPmnGridSeibun->popup(ui->gdSeibun->viewport()->mapToGlobal(pos));
  });
  ui->gdSeizai->OnDrawCell = [this](TXlsStringGrid &g, int c, int r, QPainter &p, const QRect &rc,
                                    TGridDrawState s) { gdSeizaiDrawCell(g, c, r, p, rc, s); };
  // A change in column widths refits the second column, just as a resize of its panel does.
  ui->gdSeizai->OnColWidthsChanged = [this](TXlsStringGrid &) { pnlSeizaiResize(); };
  ui->pnlSeizai->installEventFilter(this);
  ui->lblGoogle->installEventFilter(this);

  FormCreate();
}

TfrmGrid::~TfrmGrid() = default;

TXlsStringGrid *TfrmGrid::gdResult() const { return ui->gdResult; }
TXlsStringGrid *TfrmGrid::gdSeibun() const { return ui->gdSeibun; }
TXlsStringGrid *TfrmGrid::gdSeizai() const { return ui->gdSeizai; }
QLineEdit *TfrmGrid::edtYakuzai() const { return ui->edtYakuzai; }
QWidget *TfrmGrid::pnlYakuzai() const { return ui->pnlYakuzai; }
void TfrmGrid::SetSuisanText(const std::string &text) { ui->mSuisan->setPlainText(ToQ(text)); }
std::string TfrmGrid::SuisanText() const { return FromQ(ui->mSuisan->toPlainText()); }
QAction *TfrmGrid::ExcelButtonAction() const { return ui->btnExcel->defaultAction(); }
QString TfrmGrid::ExcelButtonText() const { return ui->btnExcel->text(); }
TfrmWebBrowser *TfrmGrid::LastViewer() const { return FLastViewer.data(); }
// Finds a window-owned action by its object name; the items made by NewItem are looked up this
// way.
QAction *TfrmGrid::Action(const char *name) const { return findChild<QAction *>(QString::fromLatin1(name)); }

void TfrmGrid::Guarded(const std::function<void()> &handler) { RunGuarded(handler); }

QAction *TfrmGrid::NewItem(QMenu *menu, const char *name) {
  // Parented to the window rather than the menu, so Action(name) finds it with findChild.
  auto *a = new QAction(this);
  a->setObjectName(QString::fromLatin1(name));
  menu->addAction(a);
  return a;
}

void TfrmGrid::BuildMenus() {
  // Pop-up menu of the result grid.
  FPmnGrid = new QMenu(this);
  FPmnGrid->setObjectName("pmnGrid");
  // Copy and row deletion are also the tool bar's and the window's keys: the menu greys or
  // hides its own items, never the window's commands.
  FPmnCopy = AddSharedCommandItem(FPmnGrid, ui->actCopy, "pmnCopy");
  // Actions added directly are shared: hiding or disabling one here also changes it wherever else
  // it appears.
  FPmnGrid->addAction(ui->actCopyAll);
  FPmnGrid->addSeparator();
  FPmnGrid->addAction(ui->actGoogle);
  NewItem(FPmnGrid, "pmnGoogleChuijiko");
  NewItem(FPmnGrid, "pmnGoogleChuiJikoOption");
  NewItem(FPmnGrid, "pmnGoogleKonyo");
  NewItem(FPmnGrid, "pmnNoukaWebSearch");
  FPmnGrid->addAction(ui->actWeblio);
  FPmnGrid->addAction(ui->actFcgr);
  NewItem(FPmnGrid, "pmnPrdbSearch");
  // This action and the next are added to both menus; whichever pop-up opens decides whether they
  // show.
  FPmnGrid->addAction(ui->actGoogleFfcr);
  FPmnGrid->addAction(ui->actSearchNihs);
  NewItem(FPmnGrid, "pmnGene");
  NewItem(FPmnGrid, "pmnBoujo");
  FPmnGrid->addSeparator();
  FPmnGrid->addAction(ui->actSendToTabYakuzai);
  FPmnGrid->addSeparator();
  FPmnDeleteRow = AddSharedCommandItem(FPmnGrid, ui->actDeleteRow, "pmnDeleteRow");
  FPmnGrid->addAction(ui->actDeleteCol);
  FPmnGrid->addAction(ui->actFixedCol);
  FPmnGrid->addAction(ui->actFixedColOff);

  // Pop-up menu of the ingredient grid.
  FPmnGridSeibun = new QMenu(this);
  FPmnGridSeibun->setObjectName("pmnGridSeibun");
  FPmnGridSeibun->addAction(ui->actGridSeibunCopy);
  FPmnGridSeibun->addAction(ui->actGridSeibunCopyALL);
  FPmnGridSeibun->addSeparator();
  NewItem(FPmnGridSeibun, "pmnGoogleGridSeibun");
  NewItem(FPmnGridSeibun, "pmnWeblioGridSeibun");
  NewItem(FPmnGridSeibun, "pmnFcgrGridSeibun");
  NewItem(FPmnGridSeibun, "pmnPrdbGridSeibun");
  FPmnGridSeibun->addAction(ui->actGoogleFfcr);
  FPmnGridSeibun->addAction(ui->actSearchNihs);

  // Both menus are watched, so the cell each one opened on is forgotten once its command has run.
  FPopupCell = new TPopupCell(this);
  FPopupCell->Watch(FPmnGrid);
  FPopupCell->Watch(FPmnGridSeibun);

  // The spreadsheet drop-down.
  FDmCalc = new QMenu(this);
  FDmCalc->setObjectName("dmCalc");
  FDmCalc->addAction(ui->actCopyExcelByHTML);
  FDmCalc->addAction(ui->actExportCalc);
  FDmCalc->addAction(ui->actExportWPS);
  FDmCalc->addAction(ui->actExportJustCalc);

  ui->btnHTML->setDefaultAction(ui->actExportHTML);
  ui->btnCopy->setDefaultAction(ui->actCopy);
  ui->btnCopyAll->setDefaultAction(ui->actCopyAll);
  // Added to the window so their shortcuts work while it is active, whatever the menus have
  // hidden.
  addAction(ui->actCopy);
  addAction(ui->actDeleteRow);

  // Each command runs its handler inside Guarded.
  auto on = [this](QAction *a, void (TfrmGrid::*handler)()) {
    connect(a, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  on(ui->actCopy, &TfrmGrid::actCopyExecute);
  on(ui->actCopyAll, &TfrmGrid::actCopyAllExecute);
  on(ui->actGridSeibunCopy, &TfrmGrid::actGridSeibunCopyExecute);
  on(ui->actGridSeibunCopyALL, &TfrmGrid::actGridSeibunCopyALLExecute);
  on(ui->actDeleteRow, &TfrmGrid::actDeleteRowExecute);
  on(ui->actDeleteCol, &TfrmGrid::actDeleteColExecute);
  on(ui->actFixedCol, &TfrmGrid::actFixedColExecute);
  on(ui->actFixedColOff, &TfrmGrid::actFixedColOffExecute);
  on(ui->actGoogle, &TfrmGrid::actGoogleExecute);
  on(Action("pmnGoogleChuijiko"), &TfrmGrid::pmnGoogleChuijikoClick);
  on(Action("pmnGoogleChuiJikoOption"), &TfrmGrid::pmnGoogleChuiJikoOptionClick);
  on(Action("pmnGoogleKonyo"), &TfrmGrid::pmnGoogleKonyoClick);
  on(Action("pmnNoukaWebSearch"), &TfrmGrid::pmnNoukaWebSearchClick);
  on(ui->actWeblio, &TfrmGrid::actWeblioExecute);
  on(ui->actFcgr, &TfrmGrid::actFcgrExecute);
  on(Action("pmnPrdbSearch"), &TfrmGrid::pmnPrdbSearchClick);
  on(ui->actGoogleFfcr, &TfrmGrid::actGoogleFfcrExecute);
  on(ui->actSearchNihs, &TfrmGrid::actSearchNihsExecute);
  on(Action("pmnGene"), &TfrmGrid::pmnGeneClick);
  on(Action("pmnBoujo"), &TfrmGrid::pmnBoujoClick);
  on(ui->actSendToTabYakuzai, &TfrmGrid::actSendToTabYakuzaiExecute);
  // The ingredient grid's look-ups take the text clicked there.
  on(Action("pmnGoogleGridSeibun"), &TfrmGrid::actGoogleExecute);
  on(Action("pmnWeblioGridSeibun"), &TfrmGrid::actWeblioExecute);
  on(Action("pmnFcgrGridSeibun"), &TfrmGrid::actFcgrExecute);
  on(Action("pmnPrdbGridSeibun"), &TfrmGrid::pmnPrdbSearchClick);
  on(ui->actExportHTML, &TfrmGrid::actExportHTMLExecute);
  on(ui->actCopyExcelByHTML, &TfrmGrid::actCopyExcelByHTMLExecute);
  on(ui->actExportCalc, &TfrmGrid::actExportCalcExecute);
  on(ui->actExportWPS, &TfrmGrid::actExportWPSExecute);
  on(ui->actCopyJustCalcByHTML, &TfrmGrid::actCopyJustCalcByHTMLExecute);
  on(ui->actExportJustCalc, &TfrmGrid::actExportJustCalcExecute);
  on(ui->actExportExcel, &TfrmGrid::actExportExcelExecute);
}

bool TfrmGrid::eventFilter(QObject *watched, QEvent *e) {
  if (watched == ui->gdSeibun && e->type() == QEvent::FocusOut) gdSeibunExit();
  else if (watched == ui->pnlSeizai && e->type() == QEvent::Resize) pnlSeizaiResize();
  else if (watched == ui->lblGoogle && e->type() == QEvent::MouseButtonRelease &&
           static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton && ui->lblGoogle->isEnabled())
    Guarded([this] { lblGoogleClick(); });
  // Events are always passed on after the window has reacted to them.
  return QMainWindow::eventFilter(watched, e);
}

// ---------------------------------------------------------------- start and close

void TfrmGrid::FormCreate() {
  // The saved size is read with the current size as default and is kept to at least 200 by 120.
  TIniFile ini(OptionData->IniFileName);
  // Whatever size was saved, all of the frame fits on the screen of the main window.
  ResizeSavedWindow(this, std::max(ini.ReadInteger(SEC_WINDOW, "GridWindowWidth", width()), 200),
                    std::max(ini.ReadInteger(SEC_WINDOW, "GridWindowHeight", height()), 120), FOwner);

  const TOptionData &o = *OptionData;
  setFont(FontFromInfo(o.MainFormFont, font()));
  ui->gdResult->setFont(FontFromInfo(o.TekiyouFont, ui->gdResult->font()));
  ui->gdSeibun->setFont(FontFromInfo(o.SeibunGridFont, ui->gdSeibun->font()));
  ui->gdSeizai->setFont(FontFromInfo(o.SeibunGridFont, ui->gdSeizai->font()));
  // A named font comes with its colour, as in the main window.
  const auto color = [](QWidget *w, const TFontInfo &info) {
    if (!info.Name.empty()) SetTextColor(w, StoredFontColor(info));
  };
  color(this, o.MainFormFont);
  color(ui->gdResult, o.TekiyouFont);
  color(ui->gdSeibun, o.SeibunGridFont);
  color(ui->gdSeizai, o.SeibunGridFont);
  // The alternate font and colour are for even rows when stripes are on. With no font name the
  // colour stays invalid, and the grid's own colour is kept.
  FAltFont = FontFromInfo(o.Tekiyou2Font, ui->gdResult->font());
  FAltColor = o.Tekiyou2Font.Name.empty() ? QColor() : StoredFontColor(o.Tekiyou2Font);

  // The label is drawn as a blue, underlined link with a hand cursor; eventFilter turns a
  // left-button release on it into a search.
  ui->lblGoogle->setEnabled(true);
  QFont link = ui->lblGoogle->font();
  link.setUnderline(true);
  ui->lblGoogle->setFont(link);
  QPalette pal = ui->lblGoogle->palette();
  pal.setColor(QPalette::WindowText, Qt::blue);
  ui->lblGoogle->setPalette(pal);
  ui->lblGoogle->setCursor(Qt::PointingHandCursor);

  // The owner's edit named eYakuzaiG, when there is one, receives the text sent to the chemical
  // tab.
  if (FOwner) FYakuzaiG = FOwner->findChild<QLineEdit *>(QStringLiteral("eYakuzaiG"));

  // The actions' images, drawn in the sizes the settings choose (another value leaves the
  // layout's). Before the spreadsheet button takes its caption: a new image re-reads the
  // caption of the button's action.
  GiveActionIcons(this);
  // When ImageListSize gives 0, the tool bar keeps its layout's icon size.
  if (const int px = ImageListSize(OptionData->BtnImageSize)) ui->ToolBar1->setIconSize(QSize(px, px));
  for (QMenu *m : {FPmnGrid, FPmnGridSeibun, FDmCalc}) SetMenuImageSize(m, ImageListSize(OptionData->MenuImageSize));

  // The remembered spreadsheet choice picks the button's action; choice 1 also renames the button,
  // and any value outside 1 to 3 uses the HTML copy.
  switch (OptionData->SpreadSheet) {
    case 1:
      SetExcelAction(ui->actExportCalc);
      ui->btnExcel->setText(ToQ("Calc出力"_sj));
      break;
    case 2: SetExcelAction(ui->actExportWPS); break;
    case 3: SetExcelAction(ui->actExportJustCalc); break;
    default: SetExcelAction(ui->actCopyExcelByHTML); break;
  }

}

void TfrmGrid::closeEvent(QCloseEvent *e) {
  FormClose();
  QMainWindow::closeEvent(e);
}

void TfrmGrid::FormClose() {
  TIniFile ini(OptionData->IniFileName);
  // The size from NormalPlace is saved under the keys FormCreate reads.
  const TSavedPlace place = NormalPlace(this);
  ini.WriteInteger(SEC_WINDOW, "GridWindowWidth", static_cast<int>(place.Width));
  ini.WriteInteger(SEC_WINDOW, "GridWindowHeight", static_cast<int>(place.Height));
  FAltFont = QFont();
}

void TfrmGrid::SetExcelAction(QAction *action) {
  // The button runs the chosen action and still offers the full drop-down.
  ui->btnExcel->setDefaultAction(action);
  ui->btnExcel->setMenu(FDmCalc);
}

// ---------------------------------------------------------------- copies of the grids

void TfrmGrid::CopyFromGrid(const TXlsStringGrid &source, int target) {
  // Target 1 copies into the ingredient grid, 2 into the summary grid, and any other value into
  // the result grid.
  TXlsStringGrid *g = target == 1 ? ui->gdSeibun : target == 2 ? ui->gdSeizai : ui->gdResult;
  g->BeginUpdate();
  g->SetColCount(source.ColCount());
  g->SetRowCount(source.RowCount());
  // Fixed counts are clamped to the source's size, so a source with no columns gets no fixed
  // columns.
  g->SetFixedCols(std::min(source.FixedCols(), source.ColCount()));
  g->SetFixedRows(std::min(source.FixedRows(), source.RowCount()));
  for (int r = 0; r < source.RowCount(); ++r)
    for (int c = 0; c < source.ColCount(); ++c) g->SetCells(c, r, source.CellView(c, r));
  for (int c = 0; c < source.ColCount(); ++c) g->SetColWidths(c, source.ColWidths(c));
  for (int r = 0; r < source.RowCount(); ++r) g->SetRowHeights(r, source.RowHeights(r));
  // The copy shows from its first column and row: a new grid starts scrolled past its one
  // fixed column, which a source without fixed columns would otherwise leave hidden.
  g->SetLeftCol(g->FixedCols());
  g->SetTopRow(g->FixedRows());
  g->EndUpdate();
  // The summary grid's second column then fills the width that is left.
  if (g == ui->gdSeizai) pnlSeizaiResize();
}

// ---------------------------------------------------------------- drawing

bool TfrmGrid::KeywordHit(const TXlsStringGrid &grid, int row) const {
  // Keywords is a delimited list. A row hits when any word, with its % signs removed, occurs in
  // the row joined as comma text, so "%abc%" looks for abc.
  if (Keywords.empty()) return false;
  const std::string line = JoinCommaText(grid.Rows(row));
  for (const std::string &k : SplitDelimitedText(Keywords)) {
    const std::string word = ReplaceAllText(k, "%", "");
    if (word.empty()) continue;  // an empty word would tint every row
    std::vector<int> at;
    if (FindAllPositions(line, word, at, 1) > 0) return true;
  }
  return false;
}

void PaintResultCell(TXlsStringGrid &grid, int col, int row, QPainter &p, const QRect &rect, TGridDrawState state,
                     const TResultCellLook &look) {
  // Half the configured line space goes above the text and half below; a negative setting counts
  // as 0.
  const int space = std::max(OptionData->GridLineSpace, 0) / 2;
  const bool fixed = state & gdFixed;
  QColor back = grid.palette().color(QPalette::Base);
  QColor fore = grid.palette().color(QPalette::Text);
  QFont font = grid.font();
  // selected is used only by the grids other than the result grid, which tests its states
  // separately below.
  const bool selected = look.SelectionShown && (state & (gdSelected | gdFocused)) != 0;
  // Colours take precedence as follows. Fixed cells take the button colours. Result-grid cells
  // take the stripe, then the keyword tint unless selected, then the highlight when marked,
  // selected or focused.
  if (fixed) {
    back = grid.palette().color(QPalette::Button);
    fore = grid.palette().color(QPalette::ButtonText);
  } else if (look.ResultGrid) {
    const bool in_selection = (state & gdSelected) != 0;
    if (OptionData->TekiyouGridEveryOtherLine && !in_selection) {
      // With stripes on, odd rows take the first colour, and even rows take the second colour with
      // the alternate font and text colour.
      if (row % 2 == 1) {
        back = ColorFromCode(OptionData->TekiyouColor);
      } else {
        back = ColorFromCode(OptionData->TekiyouColor2);
        if (look.AltFont) font = *look.AltFont;
        if (look.AltColor.isValid()) fore = look.AltColor;
      }
    }
    if (!in_selection && look.Tinted) back = QColor(0xC0, 0xDC, 0xC0);
    if (look.Marked || in_selection || (state & gdFocused)) {
      back = HighlightColor(&grid);
      fore = HighlightTextColor(&grid);
    }
  } else if (selected) {
    back = HighlightColor(&grid);
    fore = HighlightTextColor(&grid);
  }
  p.fillRect(rect, back);
  p.setPen(fore);
  p.setFont(font);
  const QString text = ToQ(grid.CellView(col, row));
  // A caption row is drawn on one line, centred vertically, with no line space.
  if (row == 0 && grid.FixedRows() > 0) {
    p.drawText(rect.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    return;
  }
  // Row heights count the font's em height; lines that are taller than that (those of the
  // CJK fonts here) would lose their foot in the spaced box, so such a row draws in the
  // cell's whole height, its first line centred.
  QRect box = rect.adjusted(2, space, -2, -space);
  // The line's height as laid out, with the fall-back fonts its characters take.
  const int line =
      text.isEmpty() ? 0 : p.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextSingleLine, text).height();
  if (box.height() < line) box = rect.adjusted(2, std::max(0, (rect.height() - line) / 2), -2, 0);
  // A column whose caption is 番号 is right-aligned.
  const bool number = grid.RowCount() > 0 && grid.CellView(col, 0) == "番号"_sj;
  p.drawText(box, (number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap, text);
}

std::string GridSelectionText(const TXlsStringGrid &grid, const std::string &single_cell_text, bool mobile) {
  const TGridRect s = grid.Selection();
  // A single cell gives the text the caller passed; a range gives its cells row by row.
  if (s.Left == s.Right && s.Top == s.Bottom) return single_cell_text;
  std::string text;
  for (int r = s.Top; r <= s.Bottom; ++r) {
    for (int c = s.Left; c <= s.Right; ++c) {
      // Hidden columns are skipped, except the range's last column, which always ends the line: a
      // 2 by 2 range gives "a\tb\r\nc\td\r\n".
      if (c < s.Right && grid.ColWidths(c) <= 0) continue;
      text += grid.CellView(c, r);
      // In mobile form each cell sits on its own line, and each row is followed by a dash line.
      text += mobile || c == s.Right ? "\r\n" : "\t";
    }
    if (mobile) text += "---------\r\n";
  }
  return text;
}

std::string SelectedCellText(const TXlsStringGrid &grid) {
  const int c = grid.Col(), r = grid.Row();
  // A current cell out of range gives an empty text.
  return c >= 0 && c < grid.ColCount() && r >= 0 && r < grid.RowCount() ? grid.Cells(c, r) : std::string();
}

void OpenTekiyouCard(QWidget *owner, TXlsStringGrid &g, const std::function<void(QDialog *)> &run) {
  // Row 0 is the header; a current row outside the data rows opens nothing.
  if (g.Row() < 1 || g.Row() >= g.RowCount()) return;
  // The QPointer becomes null if the card is deleted while it runs, and the final delete then does
  // nothing.
  QPointer<TDlgTekiyouCard> card = new TDlgTekiyouCard(owner);
  card->Grid = &g;
  card->Header = g.Rows(0);
  card->Row = g.Rows(g.Row());
  card->RowIndex = g.Row();
  QRect cell = g.CellRect(g.Col(), g.Row());
  // The card is placed one pixel below the current cell, or at the viewport's corner when the cell
  // has no rectangle, and kept inside the work area.
  MoveInsideWorkArea(card, g.viewport()->mapToGlobal(cell.isEmpty() ? QPoint(0, 0) : cell.bottomLeft() + QPoint(0, 1)),
                     &g);
  card->Memo()->setFont(g.font());
  run(card);
  delete card.data();
}

void TfrmGrid::DrawGridCell(TXlsStringGrid &grid, int col, int row, QPainter &p, const QRect &rect,
                            TGridDrawState state, bool result_grid) {
  TResultCellLook look;
  look.ResultGrid = result_grid;
  look.AltFont = &FAltFont;
  look.AltColor = FAltColor;
  if (result_grid) {
    look.Tinted = KeywordHit(grid, row);
    // MarkedRow must be above 0, so the caption row is never marked; the keyword tint and marking
    // apply only to the result grid.
    look.Marked = MarkedRow > 0 && row == MarkedRow;
  }
  // The ingredient grid shows its selection only between a click in it and its loss of focus.
  look.SelectionShown = !(&grid == ui->gdSeibun && !FSeibunSelectionShown);
  PaintResultCell(grid, col, row, p, rect, state, look);
}

void TfrmGrid::gdResultDrawCell(TXlsStringGrid &grid, int col, int row, QPainter &p, const QRect &rect,
                                TGridDrawState state) {
  // An exception while drawing is swallowed, so it never leaves the paint callback.
  try {
    DrawGridCell(grid, col, row, p, rect, state, true);
  } catch (...) {
    // a cell that cannot be drawn stays as it is
  }
}

void TfrmGrid::gdSeibunDrawCell(TXlsStringGrid &grid, int col, int row, QPainter &p, const QRect &rect,
                                TGridDrawState state) {
  try {
    DrawGridCell(grid, col, row, p, rect, state, false);
  } catch (...) {
  }
}

void TfrmGrid::gdSeizaiDrawCell(TXlsStringGrid &grid, int col, int row, QPainter &p, const QRect &rect,
                                TGridDrawState state) {
  try {
    DrawGridCell(grid, col, row, p, rect, state, false);
  } catch (...) {
  }
}

void TfrmGrid::pnlSeizaiResize() {
  TXlsStringGrid *g = ui->gdSeizai;
  if (g->ColCount() < 2) return;
  // The second column takes the viewport's width less the first column and two grid lines: 400 -
  // 120 - 2×1 = 278.
  const int w = g->viewport()->width() - g->ColWidths(0) - g->GridLineWidth() * 2;
  // Setting the width only when it changes ends the loop through OnColWidthsChanged, which calls
  // back here.
  if (w > 0 && w != g->ColWidths(1)) g->SetColWidths(1, w);
}

void TfrmGrid::gdSeibunExit() {
  // The selection stays hidden, and the viewport is repainted, until the next click in the grid.
  FSeibunSelectionShown = false;
  ui->gdSeibun->viewport()->update();
}

// ---------------------------------------------------------------- mouse and keys

void TfrmGrid::gdResultMouseMove(TXlsStringGrid &grid, TShiftState, int x, int y) {
  // The cell under the pointer, kept for the pop-up, the double-click and column deletion.
  grid.MouseToCell(x, y, FMouseCol, FMouseRow);
}

void TfrmGrid::gdResultMouseDown(TXlsStringGrid &grid, TMouseButton button, TShiftState shift, int x, int y) {
  grid.MouseToCell(x, y, FMouseCol, FMouseRow);
  const TGridRect s = grid.Selection();
  // Records whether the press fell inside the current selection, so a right click there keeps the
  // range for copying.
  FPressInSelection = FMouseCol >= s.Left && FMouseCol <= s.Right && FMouseRow >= s.Top && FMouseRow <= s.Bottom;
  if (button == mbRight) {
    // A right click on the caption row neither moves focus nor sorts.
    if (FMouseRow == 0) return;
    if (!FPressInSelection && FMouseCol >= 0 && FMouseRow >= 0) grid.FocusCell(FMouseCol, FMouseRow, true);
  }
  // Any other press ends here unless it lands on the caption row of a real column, which sorts.
  if (FMouseRow != 0 || FMouseCol < 0) return;
  TBusyCursor busy;
  const bool numeric = grid.CellView(FMouseCol, 0) == "番号"_sj;
  TXlSortOrder order = xlSortAsc;
  // A second click on the same column reverses the order, while a new column starts ascending; the
  // 番号 column sorts as numbers.
  if (FMouseCol == FLastSortCol) order = FLastSortOrder == xlSortAsc ? xlSortDesc : xlSortAsc;
  grid.SortGrid(button, shift, x, y, order, numeric);
  FLastSortCol = FMouseCol;
  FLastSortOrder = order;
}

void TfrmGrid::gdResultDblClick(TXlsStringGrid &) {
  // Uses the row recorded by the last press or move; the caption row opens no card.
  if (FMouseRow >= 1) OpenCard();
}

void TfrmGrid::gdResultKeyDown(TXlsStringGrid &grid, int &key, TShiftState) {
  // Enter opens the card of the current row; the keyboard has no mouse row of its own.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && grid.Row() >= std::max(grid.FixedRows(), 1)) {
    // Zeroing the key stops the grid from acting on the Enter as well.
    key = 0;
    OpenCard();
  }
}

void TfrmGrid::RunCard(TDlgTekiyouCard *card) { card->exec(); }

void TfrmGrid::OpenCard() {
  // RunCard shows the card modally, and OpenTekiyouCard deletes it afterwards.
  OpenTekiyouCard(this, *ui->gdResult, [this](QDialog *d) { RunCard(static_cast<TDlgTekiyouCard *>(d)); });
}

// ---------------------------------------------------------------- copies

void TfrmGrid::actCopyExecute() {
  const TXlsStringGrid &g = *ui->gdResult;
  // From a menu opened on a cell, a one-cell copy takes that cell; otherwise it takes the grid's
  // current cell.
  SetClipboardText(GridSelectionText(g, FPopupCell->CellText(g, FPmnGrid)));
}

// Copies the whole grid through the grid's own clipboard routine.
void TfrmGrid::actCopyAllExecute() { ui->gdResult->CopyClipboard(); }

void TfrmGrid::actGridSeibunCopyExecute() {
  const TXlsStringGrid &g = *ui->gdSeibun;
  SetClipboardText(GridSelectionText(g, FPopupCell->CellText(g, FPmnGridSeibun)));
}

void TfrmGrid::actGridSeibunCopyALLExecute() { ui->gdSeibun->CopyClipboard(); }

// ---------------------------------------------------------------- rows and columns

void RemoveCurrentRows(TXlsStringGrid &g) {
  const int r = g.Row(), c = g.Col();
  // Nothing is removed unless the current cell lies within the visible rows and columns, each
  // count taken as at least 1.
  if (r < g.TopRow() || r >= g.TopRow() + std::max(g.VisibleRowCount(), 1) || c < g.LeftCol() ||
      c >= g.LeftCol() + std::max(g.VisibleColCount(), 1))
    return;
  if (r < g.FixedRows()) return;
  if (!(g.Options() & goRowSelect)) {
    g.RemoveRow(r);
    return;
  }
  const TGridRect s = g.Selection();
  // With row selection, the selected rows are removed from the bottom up, so each index still
  // names its row when it goes; fixed rows are kept.
  for (int i = s.Bottom; i >= s.Top; --i)
    if (i >= g.FixedRows()) g.RemoveRow(i);
}

void TfrmGrid::actDeleteRowExecute() { RemoveCurrentRows(*ui->gdResult); }

void TfrmGrid::actDeleteColExecute() {
  // Removes the column last under the pointer, when that column exists.
  if (FMouseCol >= 0 && FMouseCol < ui->gdResult->ColCount()) ui->gdResult->RemoveColumn(FMouseCol);
}

void TfrmGrid::actFixedColExecute() {
  // Fixes the columns up to and including the current one: with 5 columns and current column 2, 3
  // become fixed; with current column 4, nothing changes.
  TXlsStringGrid *g = ui->gdResult;
  // A grid keeps at least one scrolling column.
  if (g->Col() + 1 < g->ColCount()) g->SetFixedCols(g->Col() + 1);
}

void TfrmGrid::actFixedColOffExecute() { ui->gdResult->SetFixedCols(0); }

// ---------------------------------------------------------------- pop-up menus

void TfrmGrid::pmnGridPopup() {
  TXlsStringGrid *g = ui->gdResult;
  const bool cell = FMouseCol >= 0 && FMouseCol < g->ColCount() && FMouseRow >= 0 && FMouseRow < g->RowCount();
  // The raw cell text. FSendText starts out the same, and FClickedText may gain the crop further
  // down.
  FClickedText = cell ? g->Cells(FMouseCol, FMouseRow) : std::string();
  // The copy takes the cell as it is; only the look-ups may add the crop to it below.
  FPopupCell->Opens(FPmnGrid, cell ? std::optional(FClickedText) : std::nullopt);
  FSendText = FClickedText;
  // The clicked column's caption in row 0 decides which items show below.
  const std::string caption = cell && g->RowCount() > 0 ? g->Cells(FMouseCol, 0) : std::string();
  std::string crop;
  // The crop is the same row's cell in the column captioned 作物名, when there is one.
  if (cell)
    for (int c = 0; c < g->ColCount(); ++c)
      if (g->CellView(c, 0) == "作物名"_sj) {
        crop = g->Cells(c, FMouseRow);
        break;
      }
  const bool online = Online();
  const std::string text = FClickedText;

  QAction *google = ui->actGoogle, *send = ui->actSendToTabYakuzai;
  QAction *chui = Action("pmnGoogleChuijiko"), *chuiOpt = Action("pmnGoogleChuiJikoOption"),
          *konyo = Action("pmnGoogleKonyo"), *nouka = Action("pmnNoukaWebSearch"),
          *prdb = Action("pmnPrdbSearch"), *gene = Action("pmnGene"), *boujo = Action("pmnBoujo");
  QAction *lookups[] = {google, chui, chuiOpt, konyo, nouka, ui->actWeblio, ui->actFcgr, prdb,
                        ui->actGoogleFfcr, ui->actSearchNihs, gene, boujo, send};
  // Every look-up starts hidden, and the clicked column's caption then decides which reappear.
  for (QAction *a : lookups) a->setVisible(false);

  // The caption row (or no cell) offers the column commands only.
  if (!cell || FMouseRow == 0) {
    // Copy is disabled rather than hidden and row deletion is hidden, while the column commands
    // show.
    FPmnCopy->setEnabled(false);
    FPmnDeleteRow->setVisible(false);
    ui->actDeleteCol->setVisible(true);
    ui->actFixedCol->setVisible(true);
    ui->actFixedColOff->setVisible(true);
    return;
  }
  // A data cell reverses this: the row commands show and the column commands hide.
  FPmnCopy->setEnabled(true);
  FPmnDeleteRow->setVisible(true);
  ui->actDeleteCol->setVisible(false);
  ui->actFixedCol->setVisible(false);
  ui->actFixedColOff->setVisible(false);
  // The web search shows for any non-empty cell unless a rule below turns it off.
  bool web = !text.empty();

  // Product, ingredient, group and number cells can be sent to the chemical tab.
  if (!text.empty()) {
    if (CaptionIs(caption, {"農薬の種類", "農薬通称"}) || NumberedCaption(caption, "成分") ||
        NumberedCaption(caption, "系統")) {
      send->setText(ToQ(ItemCaption(text, "」を薬剤タブで検索")));
      send->setVisible(true);
    } else if (CaptionIs(caption, {"農薬の名称"})) {
      if (g->CellView(0, 0) == "番号"_sj) {
        // The registration number goes to the chemical tab; the look-ups keep the name.
        const std::string number = g->Cells(0, FMouseRow);
        send->setText(ToQ(ItemCaption(number + ": " + text, "」を薬剤タブで検索")));
        FSendText = number;
      } else {
        send->setText(ToQ(ItemCaption(text, "」を薬剤タブで検索")));
      }
      send->setVisible(true);
    } else if (CaptionIs(caption, {"番号"})) {
      send->setText(ToQ(ItemCaption(text, "」を薬剤タブで検索", "登録番号「")));
      send->setVisible(true);
    } else if (NumberedCaption(caption, "RAC")) {
      send->setText(ToQ(ItemCaption(text, "」を薬剤タブで検索")));
      send->setVisible(true);
      // RAC cells can be sent to the chemical tab but are not searched on the web.
      web = false;
    }
  }

  // A product name offers its caution, recommendation and retailer look-ups.
  if (CaptionIs(caption, {"農薬の名称", "農薬通称"})) {
    // Kept for the caution, mixing and retailer commands, which run after the menu has closed.
    FProductName = text;
    ShowProductLookups(chui, chuiOpt, konyo, nouka, text, crop, online);
  }

  // An ingredient name offers the dictionary and residue-limit look-ups.
  if (NumberedCaption(caption, "成分")) {
    // The ISO-formatted name feeds the product-lab and residue look-ups, and the raw text feeds
    // the dictionary.
    const std::string iso = text.empty() ? text : FormatIsoName(text);
    ui->actWeblio->setText(ToQ(ItemCaption(text, "」を Weblio で検索")));
    ui->actFcgr->setText(ToQ(ItemCaption(iso, "」を フジテレビ商品研究所で検索")));
    prdb->setText(ToQ(ItemCaption(iso, "」を 日本食品衛生学会残留農薬基準値データベースで検索(&N)")));
    for (QAction *a : {ui->actWeblio, ui->actFcgr, prdb}) {
      a->setVisible(!text.empty());
      a->setEnabled(online);
    }
    ui->actGoogleFfcr->setVisible(true);
    ui->actSearchNihs->setVisible(true);
    ui->actGoogleFfcr->setEnabled(online);
    ui->actSearchNihs->setEnabled(online);
  }

  // Pests, diseases and weeds are looked up together with the crop they were registered for.
  if (CaptionIs(caption, {"適用病害虫雑草名"})) {
    // The category from the query object decides the extra items: 1 shows both, while 2 and 3 show
    // only the second. For 1 and 2, the crop is also added to the search text, which the web
    // search then uses too.
    const int cid = AcisDB ? AcisDB->ByochuCid(text) : 0;
    if (cid == 1 || cid == 2) FClickedText = text + " " + crop;
    gene->setVisible(cid == 1);
    boujo->setVisible(cid >= 1 && cid <= 3);
    gene->setText(ToQ(ItemCaption(FClickedText, "」をGoogleで農業生物資源サイト内検索")));
    boujo->setText(ToQ(ItemCaption(FClickedText, (std::string("」をGoogleで") + kPestControlSiteName + "サイト内検索").c_str())));
    gene->setEnabled(online);
    boujo->setEnabled(online);
  }

  // Counts and amounts are not searched on the web.
  if (CaptionIs(caption, {"混合数", "本剤の使用回数", "散布液量", "製剤毒性"}) || NumberedCaption(caption, "回数"))
    web = false;

  // The web search's caption and term use FClickedText, which for pest cells may include the crop.
  google->setText(ToQ(ItemCaption(FClickedText, "」をGoogleで検索")));
  google->setVisible(web);
  google->setEnabled(online);
}

void TfrmGrid::gdSeibunMouseDown(TXlsStringGrid &grid, TMouseButton, TShiftState, int x, int y) {
  grid.MouseToCell(x, y, FSeibunCol, FSeibunRow);
  // A click shows the ingredient grid's selection again and records the cell for its pop-up.
  FSeibunSelectionShown = true;
}

void TfrmGrid::pmnGridSeibunPopup() {
  TXlsStringGrid *g = ui->gdSeibun;
  QAction *google = Action("pmnGoogleGridSeibun"), *weblio = Action("pmnWeblioGridSeibun"),
          *fcgr = Action("pmnFcgrGridSeibun"), *prdb = Action("pmnPrdbGridSeibun");
  // All items start hidden; only the ingredient columns and the listed group columns bring some
  // back.
  for (QAction *a : {google, weblio, fcgr, prdb, ui->actGoogleFfcr, ui->actSearchNihs}) a->setVisible(false);
  const bool cell = FSeibunCol >= 0 && FSeibunCol < g->ColCount() && FSeibunRow >= 0 && FSeibunRow < g->RowCount();
  // Opened below the rows, the menu's copy takes the selected cell.
  FPopupCell->Opens(FPmnGridSeibun, cell ? std::optional(g->Cells(FSeibunCol, FSeibunRow)) : std::nullopt);
  // With no cell, every item stays hidden and FClickedText keeps its last value.
  if (!cell) return;
  FClickedText = g->Cells(FSeibunCol, FSeibunRow);
  const std::string &text = FClickedText;
  const std::string caption = g->Cells(FSeibunCol, 0);
  const bool online = Online();
  if (CaptionIs(caption, {"有効成分", "総使用回数における有効成分", "ISO物質名"})) {
    const std::string iso = text.empty() ? text : FormatIsoName(text);
    google->setText(ToQ(ItemCaption(text, "」を Google で検索")));
    weblio->setText(ToQ(ItemCaption(text, "」を Weblio で検索")));
    fcgr->setText(ToQ(ItemCaption(iso, "」を Google(フジテレビ商品研究所サイト内)で検索")));
    prdb->setText(ToQ(ItemCaption(iso, "」を 日本食品衛生学会残留農薬基準値データベースで検索")));
    for (QAction *a : {google, weblio, fcgr, prdb}) {
      a->setVisible(!text.empty());
      a->setEnabled(online);
    }
  } else if (CaptionIs(caption, {"系統", "RAC系統", "作用点", "作用機構", "FRACグループ"})) {
    google->setText(ToQ(ItemCaption(text, "」を Google で検索")));
    google->setVisible(!text.empty());
    google->setEnabled(online);
  }
}

// ---------------------------------------------------------------- look-ups

void TfrmGrid::actGoogleExecute() { OpenWebSearch(this, FClickedText); }

void TfrmGrid::lblGoogleClick() {
  const std::string name = FromQ(ui->edtYakuzai->text());
  // The first six bytes of the edit's text are dropped, so "abcdefgh" searches for "gh", and a
  // text of six bytes or fewer searches with an empty term.
  OpenWebSearch(this, name.size() > 6 ? name.substr(6) : std::string());
}

void TfrmGrid::pmnGoogleChuijikoClick() {
  // The product name and the phrase are each in double quotes, so the search matches them as
  // phrases.
  OpenWebSearch(this, "\"" + FProductName + "\" \"" + "使用上の注意"_sj + "\"");
}

void TfrmGrid::pmnGoogleChuiJikoOptionClick() {
  OpenWebSearch(this, "\"" + FProductName + "\" \"" + "使用上の注意"_sj + "\" " + "つまみ菜|間引き菜"_sj + " \"" +
                          "使用しない"_sj + "\"");
}

void TfrmGrid::pmnGoogleKonyoClick() {
  OpenWebSearch(this, "\"" + FProductName + "\" \"" + "混用事例"_sj + "\"");
}

void TfrmGrid::pmnNoukaWebSearchClick() { OpenFarmProductSearch(this, FProductName); }
void TfrmGrid::actWeblioExecute() { OpenOnlineDictionary(this, FClickedText); }
void TfrmGrid::actFcgrExecute() { OpenProductLabSiteSearch(this, FClickedText); }
void TfrmGrid::pmnPrdbSearchClick() { OpenPesticideDatabasePage(this, FClickedText); }
void TfrmGrid::actGoogleFfcrExecute() { OpenFoundationSiteSearch(this, FClickedText); }
void TfrmGrid::actSearchNihsExecute() { OpenChemicalInfoSearch(this, FClickedText); }
void TfrmGrid::pmnGeneClick() { OpenPlantDiseaseSiteSearch(this, FClickedText); }
void TfrmGrid::pmnBoujoClick() { OpenPestControlSiteSearch(this, FClickedText); }

void TfrmGrid::actSendToTabYakuzaiExecute() {
  // The owner's edit, when found, takes the text before the signal goes out.
  if (FYakuzaiG) FYakuzaiG->setText(ToQ(FSendText));
  emit SendToTabYakuzai(FSendText);
}

// ---------------------------------------------------------------- exports

TResultPageParts TfrmGrid::PageParts(int kind, const std::string &css_file) const {
  TResultPageParts parts;
  parts.Kind = kind;
  parts.CssFile = css_file;
  // Pages are built without a doctype; neighbour marking applies to GridKind 0, and the product
  // section to GridKind 2.
  parts.Doctype = false;
  parts.LastUpdate = AcisDB ? AcisDB->LastUpdate() : std::string();
  parts.Grid = ui->gdResult;
  parts.MarkNeighbors = GridKind == 0;
  if (GridKind == 2) {
    parts.Yakuzai = true;
    parts.YakuzaiName = FromQ(ui->edtYakuzai->text());
    parts.Seizai = ui->gdSeizai;
    parts.Seibun = ui->gdSeibun;
    parts.Suisan = SuisanText();
  }
  return parts;
}

TResultPage TfrmGrid::BuildHtml(int kind, const std::string &css_file) const {
  return BuildResultPage(PageParts(kind, css_file));
}

std::string StyleSheetPath(const std::string &css_file) {
  // A bare file name is looked for in the CSS folder; an empty name, or one with a slash or
  // backslash, is used as given.
  if (css_file.empty() || css_file.find('/') != std::string::npos || css_file.find('\\') != std::string::npos)
    return css_file;
  return OptionData->CssFolder + "/" + css_file;
}

// Measured on a busy machine: 5,000 rows of 20 cells took 13 s to lay out, 20,000 rows 65 s, and at
// 40,000 rows the browser's page process died.
TShownPageLimit ShownPageLimit = {10000, 150000};

bool OfferLargePageAsFile(QWidget *owner, const TResultPageParts &parts, bool for_spreadsheet) {
  int rows = 0;
  long long cells = 0;
  ResultTableSize(parts.Grid, rows, cells);
  // False means the page is small enough and the caller goes on. A page past either limit makes
  // this return true whatever the user picks, so the caller stops: 12,000 rows ask, and so do
  // 8,000 rows of 20 shown columns (160,000 cells).
  if (rows <= ShownPageLimit.Rows && cells <= ShownPageLimit.Cells) return false;
  const std::string risk = for_spreadsheet
                               ? "件と多いため、表計算ソフトへ出力すると長い時間応答しなくなるおそれがあります。"_sj +
                                     "\r\n" + "出力せずにHTMLファイルとして保存しますか？"_sj + "\r\n" +
                                     "「いいえ」を選ぶと出力を取りやめます。"_sj
                               : "件と多いため、HTMLページとして開くと長い時間応答しなくなるおそれがあります。"_sj +
                                     "\r\n" + "開かずにHTMLファイルとして保存しますか？"_sj;
  const int answer =
      MsgBox("検索結果が"_sj + std::to_string(rows) + risk, "確認"_sj, MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES) return true;
  // The save dialog starts in the user's documents folder, with html as the default extension, and
  // asks before overwriting.
  TFileDialogRequest r;
  r.Save = true;
  r.Owner = owner;
  r.InitialDir = GetSpecialFolderPath(CSIDL_PERSONAL);
  r.DefaultExt = "html";
  r.Filter = "Web ページ(*.htm;*.html)|*.htm;*.html|すべてのファイル(*.*)|*.*"_sj;
  r.OverwritePrompt = true;
  const TDialogAnswer a = DialogServices().FileDialog(r);
  // A cancelled dialog or an empty path saves nothing.
  if (!a.Ok || a.Path.empty()) return true;
  SaveResultPage(parts, a.Path);
  return true;
}

TfrmWebBrowser *ShowPageInViewer(QWidget *owner, const TResultPageParts &parts, const QString &caption) {
  // Returns null when the page was offered as a file, whether it was saved or declined.
  if (OfferLargePageAsFile(owner, parts, false)) return nullptr;
  const TResultPage page = BuildResultPage(parts);
  // The viewer gets the whole page, the body alone and the script, and is shown without waiting.
  auto *viewer = new TfrmWebBrowser(owner);
  viewer->Html = page.Html;
  viewer->BodyHtml = page.Body;
  viewer->ScriptHtml = page.Script;
  viewer->setWindowTitle(caption);
  viewer->show();
  return viewer;
}

void HandPageToSpreadsheet(QWidget *owner, const TResultPageParts &parts, const QString &caption, int kind) {
  // Kinds 0 to 3 pick the exports in this order, and any other kind uses 0.
  static void (TfrmWebBrowser::*const kExport[4])() = {
      &TfrmWebBrowser::actExportExcelExecute, &TfrmWebBrowser::actExportCalcExecute,
      &TfrmWebBrowser::actExportWPSExecute, &TfrmWebBrowser::actExportJustCalcExecute};
  if (OfferLargePageAsFile(owner, parts, true)) return;
  const TResultPage page = BuildResultPage(parts);
  std::unique_ptr<TfrmWebBrowser> viewer(new TfrmWebBrowser(owner));
  // With delete-on-close off, the unique_ptr alone owns the viewer and deletes it once the export
  // has returned.
  viewer->setAttribute(Qt::WA_DeleteOnClose, false);
  viewer->Html = page.Html;
  viewer->BodyHtml = page.Body;
  viewer->ScriptHtml = page.Script;
  viewer->setWindowTitle(caption);
  // The viewer stays minimised while the export it runs hands the page on.
  viewer->showMinimized();
  ((*viewer).*kExport[kind >= 0 && kind < 4 ? kind : 0])();
}

int RunDirectHandOff(TXlsStringGrid &g, bool just_calc) {
  // The spreadsheet freezes panes at row 2 and column 1, prints landscape and draws hairline
  // borders; DirectHandOff reads the return code.
  g.FreezePanesRow = 2;
  g.FreezePanesCol = 1;
  g.VerticalRangeRow = 0;
  g.VerticalRangeCol = 0;
  g.PageOrientation = xlLandscape;
  g.CellBorderWeight = bwHairline;
  return just_calc ? g.CopyJustCalc() : g.CopyExcel();
}

void TfrmGrid::actExportHTMLExecute() {
  FLastViewer = ShowPageInViewer(this, PageParts(0, StyleSheetPath(OptionData->CssFile)),
                                 windowTitle() + QStringLiteral("(HTML)"));
}

void TfrmGrid::HandOffByHtml(int kind) {
  // The export style sheet always comes from the CSS folder, unlike the HTML view's, which
  // StyleSheetPath resolves.
  HandPageToSpreadsheet(this, PageParts(kind, OptionData->CssFolder + "/" + OptionData->ExportssCssFile),
                        windowTitle() + QStringLiteral("(HTML)"), kind);
}

void TfrmGrid::actCopyExcelByHTMLExecute() {
  SetExcelAction(ui->actCopyExcelByHTML);
  // The choice is remembered in the options, so FormCreate gives the next window the same button
  // action.
  OptionData->SpreadSheet = 0;
  HandOffByHtml(0);
}

void TfrmGrid::actExportCalcExecute() {
  // This export does nothing while the result grid is not visible.
  if (!ui->gdResult->isVisible()) return;
  SetExcelAction(ui->actExportCalc);
  ui->btnExcel->setText(ToQ("Calc出力"_sj));
  OptionData->SpreadSheet = 1;
  HandOffByHtml(1);
}

void TfrmGrid::actExportWPSExecute() {
  SetExcelAction(ui->actExportWPS);
  OptionData->SpreadSheet = 2;
  HandOffByHtml(2);
}

void TfrmGrid::actCopyJustCalcByHTMLExecute() {
  SetExcelAction(ui->actCopyJustCalcByHTML);
  OptionData->SpreadSheet = 3;
  HandOffByHtml(3);
}

void TfrmGrid::DirectHandOff(bool just_calc) {
  // The button keeps the direct-export action just used.
  SetExcelAction(just_calc ? ui->actExportJustCalc : ui->actExportExcel);
  const int result = RunDirectHandOff(*ui->gdResult, just_calc);
  // 2 means no data rows, -3 a buffer overflow, -2 a failed automation start and -1 no installed
  // program; any other code shows nothing.
  switch (result) {
    case 2: ErrorBox("データ行がありません"_sj); break;
    case -3: ErrorBox("エラー：バッファーオーバーフロー"_sj); break;
    case -2: ErrorBox(just_calc ? "JustCalc を起動できません(OLEエラー)"_sj : "Excelを起動できません(OLEエラー)"_sj); break;
    case -1: ErrorBox(just_calc ? "JustCalc がインストールされていません"_sj : "Excelがインストールされていません"_sj); break;
    default: break;
  }
}

void TfrmGrid::actExportJustCalcExecute() { DirectHandOff(true); }
void TfrmGrid::actExportExcelExecute() { DirectHandOff(false); }
