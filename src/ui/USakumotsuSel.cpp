/*
 * Lets the user pick a crop name from four pages (a classification tree, a name search list with
 * check boxes, a crop-group table and a CVO table) and write it into the caller's edit FTarget,
 * either added to what it holds or replacing it. Every page's pick ends in SetSelection, which
 * shows the text in eSakumotsu and enables the add and replace commands only for non-empty text;
 * NameSelection turns a name into its same-level or upper group first. The FUpdating counter keeps
 * the tree and list handlers quiet while those widgets are being filled. Window size, column
 * widths, the page and the upper-group toggle are restored on construction and first show and
 * saved in the destructor, and mode 3 quotes selections in single quotes.
 */
#include "ui/USakumotsuSel.h"

#include <QComboBox>
#include <QEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <algorithm>
#include <exception>

#include "components/CheckTreeView.h"
#include "components/ComCtrlsXP.h"
#include "components/QtServices.h"
#include "components/qtext.h"
#include "engine/SakuUtil.h"
#include "engine/UiServices.h"
#include "engine/acdb.h"
#include "engine/acdb_clauses.h"
#include "engine/options.h"
#include "platform/cp932.h"
#include "ui/CropPicking.h"
#include "ui/ImageLists.h"
#include "ui/PickerPlacement.h"
#include "ui_USakumotsuSel.h"

using namespace cp932::literals;

namespace {

// Keys in the window section of the program settings: read when the dialog is built and written
// when it is destroyed.
const char *const kWidthKey = "DlgSakumotuWidth";
const char *const kHeightKey = "DlgSakumotuHeight";
const char *const kPageKey = "DlgSakuActivePageIndex";

// Mode 3 keeps its own key, so the upper-group toggle is remembered separately for template
// picking and for ordinary picking.
const char *UpperKey(int mode) { return mode == 3 ? "DlgSakumotsuSelTemplateUpper" : "DlgSakumotsuSelUpper"; }

// Scoped counter: raised on construction and lowered when the scope ends, also when an exception
// leaves it. Being a count rather than a flag, nested scopes keep it non-zero until the outermost
// one ends, and the handlers that test FUpdating skip their work meanwhile.
class TUpdating {
 public:
  explicit TUpdating(int &n) : n_(n) { ++n_; }
  ~TUpdating() { --n_; }

 private:
  int &n_;
};

// The failure box of the dialog: class name, message and where it happened.
void FailureBox(const std::exception &e, const std::string &position) {
  // Class name, message and position, each on its own line separated by CR LF.
  ErrorBox(ExceptionClassName(e) + "\r\n" + e.what() + "\r\n" + position);
}


}  // namespace

TDlgSakumotsu::TDlgSakumotsu(QWidget *owner) : QDialog(owner, Qt::Tool), ui(std::make_unique<Ui::DlgSakumotsu>()) {
  ui->setupUi(this);
  ui->tvSakumotsu->SetCheckboxes(false);

  // The tree commands are images with hints (their texts stand in where an image is
  // missing); the commands on the caller's edit are captions.
  auto add = [this](const char *name, const std::string &text, const std::string &hint, const char *image) {
    auto *b = new QToolButton(ui->ToolBar);
    b->setObjectName(name);
    b->setText(ToQ(text));
    if (!hint.empty()) b->setToolTip(ToQ(hint));
    if (image) {
      b->setIcon(ActionIcon(QString::fromLatin1(image)));
      if (!b->icon().isNull()) b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    b->setAutoRaise(true);
    ui->ToolBar->addWidget(b);
    return b;
  };
  FbExpand = add("bExpand", "展開"_sj, "ツリーを全て展開"_sj, "list-add");
  FbCollapse = add("bCollapse", "縮小"_sj, "ツリーを全て縮小"_sj, "list-remove");
  FbtnUpper = add("btnUpper", "上位"_sj, "上位作物群を含む"_sj, "go-up");
  // Its checked state is the Upper flag for every page's pick; it is restored in showEvent, where
  // the settings key chosen by Mode is read.
  FbtnUpper->setCheckable(true);
  FbtnAdd = add("btnAdd", "追加"_sj, "", nullptr);
  FbtnReplace = add("btnReplace", "置換"_sj, "", nullptr);
  FbCancel = add("bCancel", "閉じる"_sj, "", nullptr);
  // Disabled until SetSelection receives a non-empty selection; the pop-up items below follow the
  // same rule.
  FbtnAdd->setEnabled(false);
  FbtnReplace->setEnabled(false);
  ui->cbLg->setToolTip(ToQ("大グループを選択"_sj));
  ui->cbMg->setToolTip(ToQ("中グループを選択"_sj));
  ui->cbFamily->setToolTip(ToQ("大グループ選択"_sj));

  // This menu pops up over the search list lvSakumotsu (see the customContextMenuRequested
  // connection) and offers the same add and replace commands.
  FpmnTree = new QMenu(this);
  FpmnTree->setObjectName("pmnTree");
  FpmnAdd = FpmnTree->addAction(ToQ("追加(&A)"_sj), this, &TDlgSakumotsu::btnAddClick);
  FpmnReplace = FpmnTree->addAction(ToQ("置換(&R)"_sj), this, &TDlgSakumotsu::btnReplaceClick);
  FpmnAdd->setEnabled(false);
  FpmnReplace->setEnabled(false);

  // Window settings.
  TIniFile ini = ProgramIni();
  ReadWindowSize(this, kWidthKey, kHeightKey);
  // The lists give the defaults used when no widths are stored: 3, 7 and 21 columns.
  ReadColumnWidths(ui->lvSakumotsu, ini, "DlgSakuLvSakumotsuColumns", {80, 80, 100});
  ReadColumnWidths(ui->lvBeppyo1, ini, "DlgSakuLvBeppyo1Columns", {70, 70, 70, 100, 100, 50, 50});
  ReadColumnWidths(ui->lvCVO, ini, "DlgSakuLvCVOColumns", std::vector<int>(21, 50));
  const int page = ini.ReadInteger(SEC_WINDOW, kPageKey, 0);
  // A stored index outside the tabs, for example 7 with four tabs, falls back to the first page.
  ui->pgList->setCurrentIndex(page >= 0 && page < ui->pgList->count() ? page : 0);

  // Only a positive setting overrides the tree's own indentation.
  if (OptionData->SakumotsuTreeIndent > 0) ui->tvSakumotsu->setIndentation(OptionData->SakumotsuTreeIndent);
  // A button image size setting above 3 is treated as 0.
  const int size = TreeImageSize(OptionData->BtnImageSize <= 3 ? OptionData->BtnImageSize : 0);
  ui->tvSakumotsu->SetImages(CropTreeImages(size));
  ui->tvSakumotsu->setIconSize(QSize(size, size));
  TakeMainFormFont(this);
  ui->rbPrefix->setChecked(true);
  // The panels holding the combo boxes are fixed at the combo's height hint plus 2 pixels.
  ui->pnlBeppyo1->setFixedHeight(ui->cbLg->sizeHint().height() + 2);
  ui->pnlCvo->setFixedHeight(ui->cbFamily->sizeHint().height() + 2);
  QPalette p = ui->eSakumotsu->palette();
  p.setColor(QPalette::Base, ui->edtInput->palette().color(QPalette::Base));
  ui->eSakumotsu->setPalette(p);

  {
    TUpdating updating(FUpdating);
    if (SakumotsuList) SakumotsuList->FillTree(ui->tvSakumotsu);
    GreyUnregisteredNodes(ui->tvSakumotsu, 3, Qt::white);
  }
  LoadBeppyo1();
  LoadCvoFamilies();
  // bCancelClick later sets this to whether the dialog closed with nothing picked.
  FNoSelection = true;
  // The page was set above before currentChanged is connected, so the expand and collapse buttons
  // are brought into line with it here by hand.
  PageChanged();

  connect(FbExpand, &QToolButton::clicked, this, &TDlgSakumotsu::bExpandClick);
  connect(FbCollapse, &QToolButton::clicked, this, &TDlgSakumotsu::bCollapseClick);
  connect(FbtnUpper, &QToolButton::clicked, this, &TDlgSakumotsu::btnUpperClick);
  connect(FbtnAdd, &QToolButton::clicked, this, &TDlgSakumotsu::btnAddClick);
  connect(FbtnReplace, &QToolButton::clicked, this, &TDlgSakumotsu::btnReplaceClick);
  connect(FbCancel, &QToolButton::clicked, this, &TDlgSakumotsu::bCancelClick);
  connect(ui->pgList, &QTabWidget::currentChanged, this, &TDlgSakumotsu::PageChanged);
  // Programmatic fills under FUpdating do not pick. itemClicked is connected as well, because
  // clicking the node that is already current fires no currentItemChanged.
  connect(ui->tvSakumotsu, &QTreeWidget::currentItemChanged, this, [this] {
    if (!FUpdating) tvSakumotsuClick();
  });
  connect(ui->tvSakumotsu, &QTreeWidget::itemClicked, this, &TDlgSakumotsu::tvSakumotsuClick);
  connect(ui->bSearch, &QPushButton::clicked, this, &TDlgSakumotsu::SearchSakumotsu);
  // Focus moves to the list only when the search found something.
  connect(ui->edtInput, &QLineEdit::returnPressed, this, [this] {
    SearchSakumotsu();
    if (ui->lvSakumotsu->topLevelItemCount() > 0) ui->lvSakumotsu->setFocus();
  });
  // Changing the match mode reruns the search on the current input.
  for (QRadioButton *rb : {ui->rbPrefix, ui->rbBroad, ui->rbExact})
    connect(rb, &QRadioButton::clicked, this, &TDlgSakumotsu::SearchSakumotsu);
  // The filter runs a search each time the input gets focus (see eventFilter).
  ui->edtInput->installEventFilter(this);
  // Check-box toggles rebuild the selection; SearchSakumotsu fills the list under FUpdating, so
  // new items do not trigger this.
  connect(ui->lvSakumotsu, &QTreeWidget::itemChanged, this, [this] {
    if (!FUpdating) CollectChecked();
  });
  connect(ui->lvSakumotsu, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint &pos) { FpmnTree->popup(ui->lvSakumotsu->viewport()->mapToGlobal(pos)); });
  connect(ui->lvBeppyo1, &QTreeWidget::itemClicked, this, &TDlgSakumotsu::lvBeppyo1Select);
  connect(ui->lvCVO, &QTreeWidget::itemClicked, this, &TDlgSakumotsu::lvCVOSelect);
  // LoadBeppyo1 filled cbLg before this connection was made, so the fill itself ran no cbLgChange.
  connect(ui->cbLg, &QComboBox::currentIndexChanged, this, &TDlgSakumotsu::cbLgChange);
  connect(ui->cbMg, &QComboBox::currentIndexChanged, this, &TDlgSakumotsu::cbMgChange);
  // The user's pick, also of the item already shown: "全て" is current once the list is filled.
  connect(ui->cbFamily, &QComboBox::activated, this, &TDlgSakumotsu::cbFamilyChange);

  ui->tvSakumotsu->setMouseTracking(true);
  // Mouse tracking and the viewport filter drive the tree's hints and the right-click selection in
  // eventFilter.
  ui->tvSakumotsu->viewport()->installEventFilter(this);
  SetListInfoTip(ui->lvSakumotsu, [](QTreeWidgetItem *item) { return CropHintText(CropItemRecord(item)); });
  SetListInfoTip(ui->lvBeppyo1, [](QTreeWidgetItem *item) { return RowHint(item, &Beppyo1HintText); });
  SetListInfoTip(ui->lvCVO, [](QTreeWidgetItem *item) { return RowHint(item, &CvoHintText); });
}

TDlgSakumotsu::~TDlgSakumotsu() {
  TIniFile ini = ProgramIni();
  WriteWindowSize(this, kWidthKey, kHeightKey);
  WriteColumnWidths(ui->lvSakumotsu, ini, "DlgSakuLvSakumotsuColumns");
  WriteColumnWidths(ui->lvBeppyo1, ini, "DlgSakuLvBeppyo1Columns");
  WriteColumnWidths(ui->lvCVO, ini, "DlgSakuLvCVOColumns");
  ini.WriteInteger(SEC_WINDOW, kPageKey, ui->pgList->currentIndex());
  ini.WriteBool(SEC_WINDOW, UpperKey(Mode), FbtnUpper->isChecked());
  // Signals are blocked so that clearing the tree during teardown does not run tvSakumotsuClick
  // through currentItemChanged.
  const QSignalBlocker quiet(ui->tvSakumotsu);
  ui->tvSakumotsu->clear();
  FreeSearchRecords();
  ui->lvBeppyo1->clear();
  ui->lvCVO->clear();
}

// Only the first show restores the toggle, so a hidden and re-shown dialog keeps the user's state.
// Mode is read here rather than in the constructor.
void TDlgSakumotsu::showEvent(QShowEvent *Event) {
  if (!FUpperRead) {
    FUpperRead = true;
    FbtnUpper->setChecked(ProgramIni().ReadBool(SEC_WINDOW, UpperKey(Mode), false));
    if (DebugMode) {
      Log("abs(eSakumotsu.Font.Height) > " + std::to_string(QFontMetrics(ui->eSakumotsu->font()).height()));
      Log("self.Canvas.TextHeight('あ')  > "_sj + std::to_string(fontMetrics().height()));
    }
  }
  QDialog::showEvent(Event);
}

// Lines are dropped when there is no LogMemo.
void TDlgSakumotsu::Log(const std::string &Line) const {
  if (LogMemo) LogMemo->AddLine(Line);
}

std::string TDlgSakumotsu::Selection() const { return FromQ(ui->eSakumotsu->text()); }

void TDlgSakumotsu::SetSelection(const std::string &Text) {
  ui->eSakumotsu->setText(ToQ(Text));
  // Add, replace and their two pop-up items are enabled exactly when the text is non-empty.
  for (QWidget *w : {static_cast<QWidget *>(FbtnAdd), static_cast<QWidget *>(FbtnReplace)}) w->setEnabled(!Text.empty());
  FpmnAdd->setEnabled(!Text.empty());
  FpmnReplace->setEnabled(!Text.empty());
}

std::string TDlgSakumotsu::QuoteSakumotsu(const std::string &Text) const {
  // Only mode 3 quotes the text: abc becomes 'abc'.
  return Mode == 3 ? "'" + Text + "'" : Text;
}

// ---- the caller's edit

void TDlgSakumotsu::btnAddClick() {
  const std::string s = Selection();
  if (s.empty() || !FTarget) return;
  const std::string target = FromQ(FTarget->text());
  const std::string quoted = QuoteSakumotsu(s);
  // An empty target simply takes the quoted selection.
  if (target.empty()) {
    FTarget->setText(ToQ(quoted));
    return;
  }
  // Template texts hold selections in single quotes; such a quoted selection is one item.
  std::vector<std::string> items = SplitDelimitedText(target, ',', Mode == 3 ? '\'' : '"');
  auto held = [&items](const std::string &name) { return std::find(items.begin(), items.end(), name) != items.end(); };
  // Both forms are tested because it is not known here whether the split keeps the quotes. A
  // selection already held whole adds nothing.
  if (held(s) || held(quoted)) return;
  // In mode 3 the quoted selection is appended as a single item, with no per-name check.
  if (Mode == 3) {
    FTarget->setText(ToQ(target + "," + quoted));
    return;
  }
  // A selection of several crops adds only the names the target does not hold yet.
  std::string added = target;
  for (const std::string &name : SplitDelimitedText(s))
    if (!name.empty() && !held(name)) {
      added += "," + name;
      // Pushing each added name onto items stops a name that occurs twice within the selection
      // from being added twice.
      items.push_back(name);
    }
  FTarget->setText(ToQ(added));
}

void TDlgSakumotsu::btnReplaceClick() {
  const std::string s = Selection();
  if (s.empty() || !FTarget) return;
  // The whole target text is replaced. With no selection or no target nothing changes.
  FTarget->setText(ToQ(QuoteSakumotsu(s)));
}

void TDlgSakumotsu::bCancelClick() {
  FNoSelection = Selection().empty();
  close();
}

// ---- picking

std::string TDlgSakumotsu::NameSelection(const std::string &Name, bool SameLevel, bool Upper) const {
  // Without a database, or for an empty name, the name is returned as it is.
  if (!AcisDB || Name.empty()) return Name;
  std::string s = SameLevel ? AcisDB->SameLevelSakumotsu(Name) : Name;
  if (Upper) {
    const std::string up = AcisDB->UpperGroup(Name);
    // Upper overrides any same-level result and falls back to the bare name, not the same-level
    // group, when there is no upper group.
    s = up.empty() ? Name : up;
  }
  return s;
}

void TDlgSakumotsu::tvSakumotsuClick() {
  try {
    QTreeWidgetItem *node = ui->tvSakumotsu->currentItem();
    auto *rec = static_cast<TSakumotsu *>(TCheckTreeView::NodeData(node));
    // A node without a record leaves the current selection as it is.
    if (!rec) return;
    const std::string name = TCheckTreeView::Caption(node);
    // Registered means toroku 1 or 3, or class 3 with toroku 2. For example, toroku 0 and class 1
    // outside mode 3 with the toggle off gives an empty s, and SetSelection then disables the
    // commands.
    const bool registered = rec->toroku == 1 || rec->toroku == 3 || (rec->class_ == 3 && rec->toroku == 2);
    std::string s;
    if (registered || Mode == 3) s = NameSelection(name, Mode == 3, false);
    // toroku 2 always takes the upper group, whatever the toggle says.
    if (FbtnUpper->isChecked() || rec->toroku == 2) s = NameSelection(name, false, true);
    // The commands follow the selection: a node that gives no crop name has nothing to add.
    SetSelection(s);
  } catch (const std::exception &e) {
    // Database failures are shown in a box instead of leaving the signal handler.
    FailureBox(e, "[Position] tvSakumotsuClick");
  }
}

void TDlgSakumotsu::FreeSearchRecords() {
  // Signals are blocked so that removing items emits no itemChanged into CollectChecked. The list
  // is emptied before the records it was filled from.
  const QSignalBlocker quiet(ui->lvSakumotsu);
  ui->lvSakumotsu->clear();
  FSearchRecords.clear();
}

void TDlgSakumotsu::SearchSakumotsu() {
  const std::string input = FromQ(ui->edtInput->text());
  // With empty input or no database the previous results stay, so focusing the empty input changes
  // nothing.
  if (input.empty() || !AcisDB) return;
  std::string sql;
  if (ui->rbExact->isChecked())
    sql = "SELECT class,idsaku,toroku,shukakubui,sakumotsu,betsumei,rakuyokaju FROM vs_sakumotsu2 WHERE " +
          SakumotsuMatchOr(input) + " ORDER BY idsaku;";
  else
    sql = CropNameSearchSQL(CropSearchTerm(input), ui->rbPrefix->isChecked());
  Log(sql);
  TBusyCursor busy;
  TUpdating updating(FUpdating);
  FreeSearchRecords();
  ui->lvSakumotsu->setSortingEnabled(false);
  // A failed query leaves the list empty.
  if (AcisDB->ExecQuery(sql)) AddCropSearchItems(ui->lvSakumotsu, FSearchRecords);
  ui->lvSakumotsu->setSortingEnabled(true);
  // The final order is by the first column ascending, not the SQL ORDER BY.
  ui->lvSakumotsu->sortItems(0, Qt::AscendingOrder);
}

void TDlgSakumotsu::CollectChecked() {
  if (!AcisDB) return;
  const bool upper = FbtnUpper->isChecked();
  // The template mode takes each crop's same-level group; all checked crops count.
  const std::string text = CheckedCropsText(ui->lvSakumotsu, upper, [this](const TSakumotsu &crop) {
    return Mode == 3 ? AcisDB->SameLevelSakumotsu(crop.sakumotsu) : crop.sakumotsu;
  });
  if (upper && DebugMode) Log("UsakumotsuSel.lvSakumotsuCheck : tmpsk -> " + text);
  SetSelection(text);
}

void TDlgSakumotsu::lvBeppyo1Select() {
  QTreeWidgetItem *row = ui->lvBeppyo1->currentItem();
  if (!row) return;
  // The crop name is taken from column 3 of the row.
  SetSelection(NameSelection(FromQ(row->text(3)), Mode == 3, FbtnUpper->isChecked()));
}

void TDlgSakumotsu::lvCVOSelect() {
  QTreeWidgetItem *row = ui->lvCVO->currentItem();
  if (!row) return;
  // Column 12 holds names separated by "|", which become commas. The same-level group is never
  // used here.
  SetSelection(NameSelection(ReplaceAllText(FromQ(row->text(12)), "|", ","), false, FbtnUpper->isChecked()));
}

void TDlgSakumotsu::btnUpperClick() {
  // Toggling with nothing selected does nothing; otherwise the current page's pick is rerun so the
  // selection reflects the new toggle state.
  if (Selection().empty()) return;
  const QWidget *page = ui->pgList->currentWidget();
  if (page == ui->tsBunrui)
    tvSakumotsuClick();
  else if (page == ui->tsSearch)
    CollectChecked();
  else if (page == ui->tsBeppyo1)
    lvBeppyo1Select();
  else if (page == ui->tsCvo)
    lvCVOSelect();
}

// ---- crop-group and CVO tables

void TDlgSakumotsu::LoadBeppyo1() {
  if (!AcisDB || !AcisDB->TableExists("spec.tekiyosakumotsu")) return;
  try {
    // Painting stays off during the fill and is switched back on in both the success and the
    // failure path.
    ui->lvBeppyo1->setUpdatesEnabled(false);
    ReplaceFromQuery(ui->lvBeppyo1, "SELECT * FROM spec.tekiyosakumotsu", {2, 3, 4, 5, 6, 8, 9});
    ui->lvBeppyo1->setUpdatesEnabled(true);
  } catch (const std::exception &e) {
    ui->lvBeppyo1->setUpdatesEnabled(true);
    FailureBox(e, "[Error] lvBeppyo1.Items.Add");
  }
  // The combo is filled in its own try block, so a failure in the list fill still leaves the combo
  // filled, and each failure is reported separately.
  try {
    if (AcisDB->TableExists("spec.beppyo1n")) FillAllCombo(ui->cbLg, "SELECT DISTINCT lg FROM spec.beppyo1n");
  } catch (const std::exception &e) {
    FailureBox(e, "[Error] lvBeppyo1.SetComboboxQuery");
  }
}

void TDlgSakumotsu::cbLgChange() {
  // LoadBeppyo1 is handed over as the way to reload the full table.
  Beppyo1LgChange(ui->lvBeppyo1, ui->cbLg, ui->cbMg, [this] { LoadBeppyo1(); });
}

void TDlgSakumotsu::cbMgChange() { Beppyo1MgChange(ui->lvBeppyo1, ui->cbLg, ui->cbMg); }

void TDlgSakumotsu::LoadCvoFamilies() {
  if (!AcisDB || !AcisDB->TableExists("spec.cvo")) return;
  try {
    FillAllCombo(ui->cbFamily, "SELECT DISTINCT family FROM spec.cvo WHERE sakumotsu != '' ORDER BY family;");
  } catch (const std::exception &e) {
    FailureBox(e, "[Position] TDlgSakumotsu.CvoFamilyLoad -> SetComboBoxQuery");
  }
}

void TDlgSakumotsu::LoadCvo() {
  if (!AcisDB || !AcisDB->TableExists("spec.cvo2")) return;
  TBusyCursor busy;
  ui->lvCVO->clear();
  // The full list comes from spec.cvo2, then the family combo is refilled from spec.cvo. The
  // constructor loads only the families, so the list stays empty until a family is picked.
  ReplaceFromQuery(ui->lvCVO, "SELECT * FROM spec.cvo2 WHERE sakumotsu != '';", ColumnsUpTo(20));
  LoadCvoFamilies();
}

void TDlgSakumotsu::cbFamilyChange() {
  if (!AcisDB) return;
  const std::string family = FromQ(ui->cbFamily->currentText());
  if (family == "全て"_sj) {
    LoadCvo();
    return;
  }
  if (!AcisDB->TableExists("spec.cvo")) return;
  TBusyCursor busy;
  // A false result from ReplaceFromQuery empties the list.
  if (!ReplaceFromQuery(ui->lvCVO, CvoByFamilySQL(family), ColumnsUpTo(20))) ui->lvCVO->clear();
}

// ---- tree

void TDlgSakumotsu::PageChanged() {
  const bool tree = ui->pgList->currentWidget() == ui->tsBunrui;
  // The expand and collapse commands only act on the tree page; the click handlers check the page
  // again.
  FbExpand->setEnabled(tree);
  FbCollapse->setEnabled(tree);
}

void TDlgSakumotsu::bExpandClick() {
  if (ui->pgList->currentWidget() == ui->tsBunrui) ExpandNodeFully(ui->tvSakumotsu, ui->tvSakumotsu->currentItem());
}

void TDlgSakumotsu::bCollapseClick() {
  if (ui->pgList->currentWidget() == ui->tsBunrui) CollapseTree(ui->tvSakumotsu);
}

TSakumotsu *TDlgSakumotsu::ItemRecord(const QTreeWidgetItem *Item) { return CropItemRecord(Item); }

bool TDlgSakumotsu::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == ui->edtInput && Event->type() == QEvent::FocusIn) {
    // The focus event is not consumed and still reaches the edit.
    SearchSakumotsu();
  } else if (Watched == ui->tvSakumotsu->viewport()) {
    if (Event->type() == QEvent::ToolTip) {
      auto *he = static_cast<QHelpEvent *>(Event);
      QTreeWidgetItem *node = ui->tvSakumotsu->itemAt(he->pos());
      if (node != FHintNode) FHintNode = node;
      ShowHintText(he, ui->tvSakumotsu->viewport(),
                   node ? CropHintText(static_cast<TSakumotsu *>(TCheckTreeView::NodeData(node))) : std::string());
      // Tree hints are always consumed, so the default tooltip never shows; a point over no node
      // gives empty hint text.
      return true;
    }
    if (Event->type() == QEvent::MouseButtonPress) {
      auto *me = static_cast<QMouseEvent *>(Event);
      // A right press makes the node under the mouse current before the tree handles the press, so
      // the pick (through currentItemChanged) follows the right click. The press itself is not
      // consumed.
      if (me->button() == Qt::RightButton)
        if (QTreeWidgetItem *node = ui->tvSakumotsu->itemAt(me->position().toPoint()))
          ui->tvSakumotsu->setCurrentItem(node);
    }
  }
  return QDialog::eventFilter(Watched, Event);
}
