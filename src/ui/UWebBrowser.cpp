/*
 * A top-level viewer built on a Qt WebEngine view. It writes given HTML to a temporary file and
 * loads it, or posts form data to an address, and offers saving, printing, zoom, a style sheet
 * list and exports of the loaded document's inner HTML. The flags FLoading, FDone and
 * FPageProcessGone are reset at each navigation and set by the page's signals. After each load a
 * script captures the inner HTML, and WaitForPage runs the event loop until that capture ends, the
 * page's process ends or the window goes. Page files are removed when replaced, on close and in
 * the destructor.
 */
#include "ui/UWebBrowser.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QSignalBlocker>
#include <QStyle>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "components/DialogServices.h"
#include "components/WindowPlacement.h"
#include "components/QtServices.h"
#include "components/qtext.h"
#include "engine/Exception.h"
#include "engine/TextHelpers.h"
#include "engine/UiServices.h"
#include "engine/options.h"
#include "platform/IniFile.h"
#include "platform/fspath.h"
#include "ui/ImageLists.h"
#include "ui/QlmExportUtils.h"
#include "ui_UWebBrowser.h"

using namespace cp932::literals;

namespace {

// Zoom factors of the five text sizes, smallest to largest; 2 is the normal size.
constexpr double kZoom[5] = {0.7, 0.85, 1.0, 1.15, 1.3};

// One profile for every viewer, kept in memory only: nothing of the shown pages is cached
// on disk. A page that names no encoding is read as the program's own text.
QWebEngineProfile *ViewerProfile() {
  // A QPointer, so a profile already freed is built again on the next call instead of being used.
  // Its parent is the application object, so it lasts as long as the application.
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->settings()->setDefaultTextEncoding(QStringLiteral("Shift_JIS"));
  }
  return profile;
}

bool ReadBytes(const std::string &file_name, std::string &bytes) {
  // False when the file cannot be opened or a read fails; reaching the file's end is not a
  // failure. The bytes are left untouched when the open fails.
  std::ifstream in(FsPath(file_name), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteBytes(const std::string &file_name, const std::string &bytes) {
  // The file is cut to zero first. Success is judged after close, so a failure to write out the
  // last bytes also gives false.
  std::ofstream out(FsPath(file_name), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

void WriteOrThrow(const std::string &file_name, const std::string &bytes) {
  // The error names the file that could not be written.
  if (!WriteBytes(file_name, bytes)) throw EInOutError("ファイル \""_sj + file_name + "\" を作成できません"_sj);
}

// The text as a list of lines, each ended by CR LF (a line ends at CR LF, LF or CR).
std::string CrLfLines(const std::string &text) {
  // For example "a\rb\r\nc" gives "a\r\nb\r\nc\r\n": the CR alone ends "a", the CR LF pair is
  // skipped as one break, and the last line gets a break too. "\n\n" gives two empty lines, and an
  // empty text stays empty.
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t e = text.find_first_of("\r\n", i);
    if (e == std::string::npos) e = text.size();
    out.append(text, i, e - i);
    out += "\r\n";
    // A CR followed by LF is one break; without this step the LF would start a further, empty
    // line.
    if (e < text.size() && text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ++e;
    i = e + 1;
  }
  return out;
}

bool SameFileName(const std::string &a, const std::string &b) {
  // The lengths must match. Letters A to Z compare without case; every other byte must be equal.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

std::string FileNamePart(const std::string &path) {
  // The part after the last / or \; a path with neither is returned whole, and one ending in a
  // separator gives "".
  std::size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

QUrl LocalUrl(const std::string &file_name) {
  // The name is program text; Qt takes it as UTF-8.
  return QUrl::fromLocalFile(QString::fromUtf8(cp932::ToUtf8(file_name).c_str()));
}

}  // namespace

TfrmWebBrowser::TfrmWebBrowser(QWidget *owner)
    : QMainWindow(nullptr, Qt::Window), ui(new Ui::TfrmWebBrowser) {
  ui->setupUi(this);
  setAttribute(Qt::WA_DeleteOnClose);
  // An open viewer does not keep the program running, and goes (with its page files) when
  // the program ends or its owner is freed.
  setAttribute(Qt::WA_QuitOnClose, false);
  if (owner) connect(owner, &QObject::destroyed, this, &QObject::deleteLater);
  // Deleted at once, not later, so the destructor removes the page files before the application
  // ends.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { delete this; });

  // Every viewer's page uses the shared profile; the page belongs to the view and goes with it.
  ui->WebBrowser->setPage(new QWebEnginePage(ViewerProfile(), ui->WebBrowser));

  // The tool bar's controls, in their order.
  ui->bSave->setIcon(ActionIcon(QStringLiteral("document-save-as")));
  ui->bPrint->setIcon(ActionIcon(QStringLiteral("document-print")));
  ui->bPreview->setIcon(ActionIcon(QStringLiteral("document-print-preview")));
  // The tool bar's action for a widget, or null; inserting a separator before null adds it at the
  // end.
  auto item = [this](QWidget *w) -> QAction * {
    for (QAction *a : ui->ToolBar1->actions())
      if (ui->ToolBar1->widgetForAction(a) == w) return a;
    return nullptr;
  };
  ui->ToolBar1->insertSeparator(item(ui->btnExcel));
  ui->ToolBar1->insertSeparator(item(ui->cbCssFile));
  // A tool bar hides a widget of its own only through that widget's action; FormCreate shows it
  // only with DeveloperSwitch.
  FInnerHtmlViewItem = item(ui->btnInnerHTMLView);

  dmCalc = new QMenu(this);
  dmCalc->setObjectName("dmCalc");
  dmCalc->addAction(ui->actExportExcel);
  dmCalc->addAction(ui->actExportCalc);
  dmCalc->addAction(ui->actExportWPS);
  dmCalc->addAction(ui->actExportJustCalc);
  ui->btnExcel->setMenu(dmCalc);

  // Each command runs through Guarded, which shows any exception in a box; the zoom slider is
  // connected without it.
  connect(ui->bSave, &QToolButton::clicked, this, [this] { Guarded([this] { bSaveClick(); }); });
  connect(ui->bPreview, &QToolButton::clicked, this, [this] { Guarded([this] { bPreviewClick(); }); });
  connect(ui->bPrint, &QToolButton::clicked, this, [this] { Guarded([this] { bPrintClick(); }); });
  connect(ui->cbCssFile, &QComboBox::activated, this, [this] { Guarded([this] { cbCssFileChange(); }); });
  connect(ui->trkZoom, &QSlider::valueChanged, this, [this] { trkZoomChange(); });
  connect(ui->btnInnerHTMLView, &QToolButton::clicked, this, [this] { Guarded([this] { btnInnerHTMLViewClick(); }); });
  connect(ui->actExportExcel, &QAction::triggered, this, [this] { Guarded([this] { actExportExcelExecute(); }); });
  connect(ui->actExportCalc, &QAction::triggered, this, [this] { Guarded([this] { actExportCalcExecute(); }); });
  connect(ui->actExportWPS, &QAction::triggered, this, [this] { Guarded([this] { actExportWPSExecute(); }); });
  connect(ui->actExportJustCalc, &QAction::triggered, this,
          [this] { Guarded([this] { actExportJustCalcExecute(); }); });

  QWebEnginePage *page = ui->WebBrowser->page();
  connect(page, &QWebEnginePage::linkHovered, this, &TfrmWebBrowser::WebBrowserStatusTextChange);
  connect(page, &QWebEnginePage::titleChanged, this, &TfrmWebBrowser::WebBrowserTitleChange);
  connect(page, &QWebEnginePage::urlChanged, this, &TfrmWebBrowser::WebBrowserNavigateComplete2);
  connect(page, &QWebEnginePage::loadFinished, this, &TfrmWebBrowser::WebBrowserDocumentComplete);
  connect(page, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
            // The process's end is passed on as a number, compared with the page's statuses by the
            // handler.
            WebBrowserRenderProcessTerminated(static_cast<int>(status));
          });

  FormCreate();
}

TfrmWebBrowser::~TfrmWebBrowser() {
  // A viewer freed without being closed (the minimised export converter) leaves no page
  // file behind either.
  RemoveFile(FTempFile);
  RemoveFile(FInnerHtmlFile);
}

QWebEngineView *TfrmWebBrowser::WebBrowser() const { return ui->WebBrowser; }

void TfrmWebBrowser::Guarded(const std::function<void()> &handler) {
  RunAtBoundary(handler, [](const std::exception &e) { MsgBox(e.what(), "Quillmar", MB_OK | MB_ICONERROR); });
}

void TfrmWebBrowser::RemoveFile(std::string &file_name) {
  // An empty name is skipped. A removal error is swallowed, so a missing or busy file raises
  // nothing, and the name is left as it was.
  if (file_name.empty()) return;
  std::error_code ec;
  std::filesystem::remove(FsPath(file_name), ec);
}

// ---------------------------------------------------------------- start, show, close

void TfrmWebBrowser::FormCreate() {
  TIniFile ini(OptionData->IniFileName);
  // Each value defaults to the window's present geometry. The size is then raised to at least 200
  // by 120: a saved width of 50 places a window 200 wide.
  const int top = ini.ReadInteger(SEC_WINDOW, "WebBrowserTop", y());
  const int left = ini.ReadInteger(SEC_WINDOW, "WebBrowserLeft", x());
  const int width = ini.ReadInteger(SEC_WINDOW, "WebBrowserWidth", this->width());
  const int height = ini.ReadInteger(SEC_WINDOW, "WebBrowserHeight", this->height());
  // A place on a monitor that is gone comes back onto a screen there is, all of the frame on it.
  PlaceSavedWindow(this, {left, top, std::max(width, 200), std::max(height, 120)});

  // The last export chosen becomes the button's default. Values 1 to 3 pick their actions; 0 and
  // any other value pick the first.
  switch (OptionData->SpreadSheet) {
    case 1: SetExcelAction(ui->actExportCalc); break;
    case 2: SetExcelAction(ui->actExportWPS); break;
    case 3: SetExcelAction(ui->actExportJustCalc); break;
    default: SetExcelAction(ui->actExportExcel); break;
  }
  // The actions' images: the drop-down menu's by MenuImageSize, the tool bar's by
  // BtnImageSize (another value leaves the layout's).
  GiveActionIcons(this);
  SetMenuImageSize(dmCalc, ImageListSize(OptionData->MenuImageSize));
  if (const int px = ImageListSize(OptionData->BtnImageSize)) ui->ToolBar1->setIconSize(QSize(px, px));
  FillCssList();
  // The inner-HTML viewer is offered only with DeveloperSwitch.
  FInnerHtmlViewItem->setVisible(DeveloperSwitch);
}

void TfrmWebBrowser::showEvent(QShowEvent *e) {
  QMainWindow::showEvent(e);
  // Only a show made by the program loads the page; a spontaneous show, such as a restore from the
  // task bar, does not load it again.
  if (!e->spontaneous()) Guarded([this] { FormShow(); });
}

void TfrmWebBrowser::FormShow() {
  // Post data, when set, takes precedence over Html.
  if (!PostData.empty()) {
    PostRequest();
  } else {
    QPointer<TfrmWebBrowser> self(this);
    ShowHtml(Html);
    if (self) setWindowTitle(ToQ(FTempFile));  // unless the user closed it while it loaded
  }
}

void TfrmWebBrowser::closeEvent(QCloseEvent *e) {
  FormClose();
  e->accept();
}

void TfrmWebBrowser::FormClose() {
  {
    QSignalBlocker block(ui->trkZoom);
    // The slider and the view go back to position 2, the normal size. The blocker keeps
    // trkZoomChange from setting the zoom a second time.
    ui->trkZoom->setValue(2);
  }
  SetZoom(2);
  TIniFile ini(OptionData->IniFileName);
  const TSavedPlace place = NormalPlace(this);
  ini.WriteInteger(SEC_WINDOW, "WebBrowserTop", static_cast<int>(place.Top));
  ini.WriteInteger(SEC_WINDOW, "WebBrowserLeft", static_cast<int>(place.Left));
  ini.WriteInteger(SEC_WINDOW, "WebBrowserWidth", static_cast<int>(place.Width));
  ini.WriteInteger(SEC_WINDOW, "WebBrowserHeight", static_cast<int>(place.Height));
  // With the place saved, the page files are removed; the destructor's removal then finds empty or
  // missing files.
  RemoveFile(FTempFile);
  RemoveFile(FInnerHtmlFile);
}

// ---------------------------------------------------------------- pages

void TfrmWebBrowser::ShowHtml(const std::string &text) {
  // The page before stays shown until the new one has loaded; its file is no longer needed.
  std::string previous = FTempFile;
  // Each page gets a new file name in the temporary folder.
  const std::string temp = GetTempDir();
  FTempFile = temp + MakeTempFileName(".html", temp);
  // A failed write throws before the previous file is removed or anything is loaded.
  WriteOrThrow(FTempFile, CrLfLines(text));
  if (previous != FTempFile) RemoveFile(previous);

  // The flags are reset before the load, so signals from the new load are the ones counted;
  // FLoading lets WebBrowserDocumentComplete take this load's end.
  WebBrowserBeforeNavigate2();
  FLoading = true;
  ui->WebBrowser->load(LocalUrl(FTempFile));
}

bool TfrmWebBrowser::WaitForPage() {
  QPointer<TfrmWebBrowser> self(this);
  // Waits while neither the capture nor the process's end has happened. WaitForMoreEvents sleeps
  // until an event comes rather than spinning. Other events run meanwhile; if they close and free
  // the window, the QPointer ends the wait.
  while (self && !self->FDone && !self->FPageProcessGone)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  // True only when the inner HTML was captured: a freed window or an ended page process gives
  // false.
  return self && self->FDone;
}

void TfrmWebBrowser::WebBrowserRenderProcessTerminated(int status) {
  // A normal end is ignored; any other end marks the page's process gone, which ends WaitForPage
  // with false.
  if (status == QWebEnginePage::NormalTerminationStatus) return;
  FPageProcessGone = true;
  FLoading = false;
  // Reported once the browser's own signal has returned; a box inside it would stall it.
  QPointer<TfrmWebBrowser> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        ErrorBox("ブラウザーがページの表示を続けられなくなりました(メモリー不足の可能性があります)。\r\n"
                 "ページを閉じます。検索結果はそのまま残っています。"_sj);
        // The window may have been freed before the box was closed.
        if (self) self->close();
      },
      Qt::QueuedConnection);
}

void TfrmWebBrowser::PostRequest() {
  // The body is PostData's bytes as they are, sent as a form.
  QWebEngineHttpRequest request(QUrl(PostUrl), QWebEngineHttpRequest::Post);
  request.setHeader("Content-Type", "application/x-www-form-urlencoded");
  request.setPostData(QByteArray(PostData.data(), static_cast<qsizetype>(PostData.size())));
  WebBrowserBeforeNavigate2();
  FLoading = true;
  ui->WebBrowser->load(request);
}

void TfrmWebBrowser::WebBrowserBeforeNavigate2() {
  // FDocument holds the first address reported during a load; clearing it lets the new load record
  // its own.
  FDocument = QUrl();
  FDone = false;
  FPageProcessGone = false;  // a new navigation starts a new page process
}

void TfrmWebBrowser::WebBrowserNavigateComplete2(const QUrl &url) {
  // Later address changes in the same load are ignored until the next reset.
  if (FLoading && FDocument.isEmpty()) FDocument = url;
}

void TfrmWebBrowser::WebBrowserDocumentComplete(bool) {
  // Ignores loads this window did not start, such as a link the user followed.
  if (!FLoading) return;
  QPointer<TfrmWebBrowser> self(this);
  // The inner HTML of the document element, or an empty string when there is none. The script
  // answers later: FDone is set only in the callback, and the QPointer ignores an answer that
  // comes after the window is freed.
  ui->WebBrowser->page()->runJavaScript(
      QStringLiteral("document.documentElement ? document.documentElement.innerHTML : ''"),
      [self](const QVariant &result) {
        if (!self) return;
        self->FInnerHtml = FromQ(result.toString());
        self->FDocument = QUrl();
        self->FLoading = false;
        self->FDone = true;
      });
}

// Shows the address of the link under the mouse; leaving the link gives an empty text and clears
// the bar.
void TfrmWebBrowser::WebBrowserStatusTextChange(const QString &text) { ui->StatusBar1->showMessage(text); }

void TfrmWebBrowser::FillCssList() {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory error ends the listing quietly, leaving the list empty or short.
  for (std::filesystem::directory_iterator it(FsPath(OptionData->CssFolder), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = FromFsPath(it->path().filename());
    // The suffix .css in any case, with a name before it: a file named just ".css" is not listed.
    if (name.size() > 4 && SameFileName(name.substr(name.size() - 4), ".css") && it->is_regular_file(ec))
      names.push_back(name);
  }
  // Sorted byte by byte, so upper case comes before lower case.
  std::sort(names.begin(), names.end());
  QSignalBlocker block(ui->cbCssFile);
  ui->cbCssFile->clear();
  const std::string current = FileNamePart(OptionData->CssFile);
  int selected = -1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ui->cbCssFile->addItem(ToQ(names[i]));
    // The first name equal, without case, to the saved style sheet's file name; with none, index
    // -1 leaves nothing selected.
    if (selected < 0 && SameFileName(names[i], current)) selected = static_cast<int>(i);
  }
  ui->cbCssFile->setCurrentIndex(selected);
}

void TfrmWebBrowser::cbCssFileChange() {
  // The choice is saved to the options before its file is read.
  OptionData->CssFile = OptionData->CssFolder + "/" + FromQ(ui->cbCssFile->currentText());
  std::string css;
  if (!ReadBytes(OptionData->CssFile, css))
    throw EInOutError("ファイル \""_sj + OptionData->CssFile + "\" を開けません"_sj);
  // The page declares Shift_JIS and puts the style sheet in an HTML comment inside the style
  // element, then the script part and the body.
  std::string page = "<html>\r\n<head>\r\n"
                     "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
                     "<style type=\"text/css\">\r\n<!--\r\n" +
                     CrLfLines(css) + "-->\r\n</style>\r\n" + ScriptHtml + "\r\n</head>\r\n" + BodyHtml + "</html>";
  Html = page;
  ShowHtml(Html);
}

void TfrmWebBrowser::SetZoom(int position) {
  // Out-of-range positions take the nearest end: 7 gives 4, a zoom of 1.3.
  position = std::clamp(position, 0, 4);
  ui->WebBrowser->setZoomFactor(kZoom[position]);
}

void TfrmWebBrowser::trkZoomChange() { SetZoom(ui->trkZoom->value()); }

// ---------------------------------------------------------------- browser commands

bool TfrmWebBrowser::SaveAs(const std::string &file_name) {
  std::error_code ec;
  // When the view shows this window's own page file, that file's bytes are copied as written.
  if (!FTempFile.empty() && ui->WebBrowser->url() == LocalUrl(FTempFile) &&
      std::filesystem::exists(FsPath(FTempFile), ec)) {
    std::string bytes;
    return ReadBytes(FTempFile, bytes) && WriteBytes(file_name, bytes);
  }
  // A posted answer has no file of its own: the document as the browser holds it, in the
  // document's own encoding.
  QEventLoop loop;
  QString html, charset;
  int pending = 2;
  auto done = [&] {
    if (--pending == 0) loop.quit();
  };
  QWebEnginePage *page = ui->WebBrowser->page();
  page->toHtml([&](const QString &text) {
    html = text;
    done();
  });
  page->runJavaScript(QStringLiteral("document.characterSet"), [&](const QVariant &v) {
    charset = v.toString();
    done();
  });
  loop.exec();
  const QString cs = charset.toLower();
  // Shift_JIS and its aliases are saved as program text; any other set is saved as UTF-8: "UTF-8"
  // gives the UTF-8 bytes.
  const bool sjis = cs == "shift_jis" || cs == "windows-31j" || cs == "x-sjis" || cs == "cp932";
  if (sjis) return WriteBytes(file_name, FromQ(html));
  QByteArray u8 = html.toUtf8();
  return WriteBytes(file_name, std::string(u8.constData(), static_cast<std::size_t>(u8.size())));
}

void TfrmWebBrowser::bSaveClick() {
  TFileDialogRequest request;
  request.Save = true;
  request.Owner = this;
  request.Title = "名前を付けて保存"_sj;
  request.Filter = "Web ページ(*.htm;*.html)|*.htm;*.html|すべてのファイル(*.*)|*.*"_sj;
  request.DefaultExt = "html";
  // The name suggested is that of the page file, or page.html when there is none.
  request.FileName = FTempFile.empty() ? std::string("page.html") : FileNamePart(FTempFile);
  request.OverwritePrompt = true;
  TDialogAnswer answer = DialogServices().FileDialog(request);
  // A cancel or an empty path saves nothing.
  if (!answer.Ok || answer.Path.empty()) return;
  const std::string &name = answer.Path;
  if (!SaveAs(name)) ErrorBox("ファイル \""_sj + name + "\" に保存できませんでした"_sj);
}

bool TfrmWebBrowser::PrintPage(QPrinter *printer) {
  QEventLoop loop;
  bool printed = false;
  // The connection belongs to the loop and ends with it; printFinished's result becomes the return
  // value.
  connect(ui->WebBrowser, &QWebEngineView::printFinished, &loop, [&](bool ok) {
    printed = ok;
    loop.quit();
  });
  ui->WebBrowser->print(printer);
  loop.exec();
  return printed;
}

void TfrmWebBrowser::bPreviewClick() {
  // FPrinter is shared by the preview, print and page setup dialogs, so settings made in one are
  // kept for the others.
  QPrintPreviewDialog preview(&FPrinter, this);
  // Each repaint of the preview prints the page again.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter *printer) { PrintPage(printer); });
  preview.exec();
}

void TfrmWebBrowser::bPrintClick() {
  QPrintDialog dialog(&FPrinter, this);
  if (dialog.exec() == QDialog::Accepted) PrintPage(&FPrinter);
}

void TfrmWebBrowser::bPageSetupClick() {
  QPageSetupDialog dialog(&FPrinter, this);
  dialog.exec();
}

void TfrmWebBrowser::bCopyClick() { ui->WebBrowser->page()->triggerAction(QWebEnginePage::Copy); }

void TfrmWebBrowser::bCopyAllClick() {
  ui->WebBrowser->page()->triggerAction(QWebEnginePage::SelectAll);
  ui->WebBrowser->page()->triggerAction(QWebEnginePage::Copy);
}

void TfrmWebBrowser::bCloseClick() { close(); }

void TfrmWebBrowser::bSearchClick() {
  TBusyCursor busy;
  // Only a local file can be removed; an address names none.
  QUrl url(PostUrl);
  // PostUrl names a local file either as a file URL or as a path. A scheme shorter than two
  // characters is read as a path: for "C:\x\a.htm" the scheme is the single letter C. An address
  // such as https names no file and is kept.
  if (!PostUrl.isEmpty() && (url.isLocalFile() || url.scheme().size() < 2)) {
    std::string file = FromQ(url.isLocalFile() ? url.toLocalFile() : PostUrl);
    RemoveFile(file);
  }
  // The page is shown again from the post data or from Html.
  FormShow();
}

// ---------------------------------------------------------------- exports

void TfrmWebBrowser::SetExcelAction(QAction *action) {
  // The last export chosen becomes the button's default action, and the drop-down menu is attached
  // again after it.
  ui->btnExcel->setDefaultAction(action);
  ui->btnExcel->setMenu(dmCalc);
}

void TfrmWebBrowser::actExportExcelExecute() {
  SetExcelAction(ui->actExportExcel);
  // Waits for the captured inner HTML; without it nothing is exported.
  if (!WaitForPage()) return;
  SetClipboardText(FInnerHtml);
  PasteClipboardToSpreadsheet(ssExcel);
}

void TfrmWebBrowser::actExportWPSExecute() {
  SetExcelAction(ui->actExportWPS);
  if (!WaitForPage()) return;
  SetClipboardText(FInnerHtml);
  PasteClipboardToSpreadsheet(ssWPS);
}

void TfrmWebBrowser::actExportJustCalcExecute() {
  SetExcelAction(ui->actExportJustCalc);
  if (!WaitForPage()) return;
  std::error_code ec;
  // Only a shown page file is rewritten: after a post, where there is none, nothing happens.
  if (FTempFile.empty() || !std::filesystem::exists(FsPath(FTempFile), ec)) return;
  // The page file is overwritten with the captured inner HTML wrapped in html tags, and that file
  // is opened.
  WriteOrThrow(FTempFile, "<html>\r\n" + FInnerHtml + "\r\n</html>\r\n");
  OpenFileInSpreadsheet(ssJustCalc, FTempFile);
}

void TfrmWebBrowser::actExportCalcExecute() {
  SetExcelAction(ui->actExportCalc);
  if (!WaitForPage()) return;
  ExportHtmlToOfficeCalc(FInnerHtml, "Quillmar");
}

void TfrmWebBrowser::btnInnerHTMLViewClick() {
  if (!WaitForPage()) return;
  // The previous viewing file is removed; each viewing gets a new file.
  RemoveFile(FInnerHtmlFile);
  const std::string temp = GetTempDir();
  FInnerHtmlFile = temp + MakeTempFileName(".html", temp);
  WriteOrThrow(FInnerHtmlFile, FInnerHtml);
  OpenFileForEdit(this, FInnerHtmlFile);
}
