// The crop selection dialog over acis.db holding the sample kit's crop master, crop-group
// table and CVO table.
#include "ui/USakumotsuSel.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "components/CheckTreeView.h"
#include "ui/crop_test_util.h"
#include "ui_USakumotsuSel.h"

using namespace qmtest;

namespace {

// Gives the text as UTF-8 so it compares directly with the tests' UTF-8 literals.
std::string Text(const QLineEdit *e) { return e->text().toStdString(); }

// Points the global SakumotsuList at a list owned by the test for its whole run, so dialogs built
// in one test never fill the list of another.
class CropDialogTest : public CropDbTest {
 protected:
  TSakumotsuList crops;
  // The global's value before SetUp; TearDown puts it back.
  TSakumotsuList *saved = nullptr;

  void SetUp() override {
    CropDbTest::SetUp();
    // Saved before the swap, and restored in TearDown before the base fixture tears down, the
    // reverse of SetUp's order.
    saved = SakumotsuList;
    SakumotsuList = &crops;
  }
  void TearDown() override {
    SakumotsuList = saved;
    CropDbTest::TearDown();
  }
  // Makes the first tree node whose caption equals the text current; with no such node it records
  // a failure and leaves the current item unchanged.
  static void Select(TDlgSakumotsu &d, const char *utf8) {
    for (QTreeWidgetItem *n : d.Form().tvSakumotsu->AllNodes())
      if (TCheckTreeView::Caption(n) == S(utf8)) {
        d.Form().tvSakumotsu->setCurrentItem(n);
        return;
      }
    ADD_FAILURE() << "no node " << utf8;
  }
  // Searches as a user would: picks the mode button, types into the input and presses Return.
  static void Search(TDlgSakumotsu &d, const char *utf8, QRadioButton *mode) {
    mode->setChecked(true);
    // Without clearing, the text of the previous search would stay in front of the new one.
    d.Form().edtInput->clear();
    TypeJapanese(d.Form().edtInput, utf8);
    QTest::keyClick(d.Form().edtInput, Qt::Key_Return);
  }
  // Checks the first result row whose record names the given crop; a missing row records a failure
  // and checks nothing.
  static void CheckRow(TDlgSakumotsu &d, const char *utf8) {
    QTreeWidget *lv = d.Form().lvSakumotsu;
    for (int i = 0; i < lv->topLevelItemCount(); ++i)
      if (U(TDlgSakumotsu::ItemRecord(lv->topLevelItem(i))->sakumotsu) == utf8) {
        lv->topLevelItem(i)->setCheckState(0, Qt::Checked);
        return;
      }
    ADD_FAILURE() << "no row " << utf8;
  }
};

// Besides the cases, the freshly built dialog is expected to have no checkboxes, a disabled add
// button, prefix search and no selection.
TEST_F(CropDialogTest, TreeNodesGiveTheCropItsUpperGroupsOrItsSameLevelGroup) {
  TDlgSakumotsu d(nullptr);
  auto &f = d.Form();
  EXPECT_EQ(d.windowTitle().toStdString(), "作物種類選択");
  EXPECT_FALSE(f.tvSakumotsu->Checkboxes());
  EXPECT_FALSE(d.btnAdd()->isEnabled());
  EXPECT_TRUE(f.rbPrefix->isChecked());
  EXPECT_TRUE(d.CropDialogNoSelection());

  // Each case gives the dialog mode, the upper-group button state, the node caption and the
  // expected selection; values that come from the database are read through the same db calls the
  // dialog is compared with.
  const struct {
    int mode;
    bool upper;
    const char *node;
    std::string expected;
  } cases[] = {
      {2, false, "トマト", "トマト"},
      {2, true, "トマト", U(db->UpperGroup(S("トマト")))},
      {2, false, "温州みかん", "みかん,かんきつ,果樹類"},  // registered through its upper group
      {2, false, "早生温州みかん", ""},                      // not registered: nothing alone
      {3, false, "トマト", U(db->SameLevelSakumotsu(S("トマト")))},
      {3, false, "早生温州みかん", U(db->SameLevelSakumotsu(S("早生温州みかん")))},
      {3, false, "稲", ""},  // a heading of the tree: no crop at its level
      {3, false, "水稲", U(db->SameLevelSakumotsu(S("水稲")))},
  };
  for (const auto &c : cases) {
    d.Mode = c.mode;
    d.btnUpper()->setChecked(c.upper);
    // Clearing first makes each Select a real change of the current item, even when the previous
    // case chose the same node.
    f.tvSakumotsu->setCurrentItem(nullptr);
    Select(d, c.node);
    // The mode is set before the node is chosen, so the selection computed on the item change
    // already follows this case's mode and button state.
    EXPECT_EQ(U(d.Selection()), c.expected) << c.node << " mode " << c.mode;
    // 追加 and 置換, on the tool bar and in the search list's menu, only with a crop to add.
    for (QAction *a : d.pmnTree()->actions()) EXPECT_EQ(a->isEnabled(), !c.expected.empty()) << c.node;
    EXPECT_EQ(d.btnAdd()->isEnabled(), !c.expected.empty()) << c.node << " mode " << c.mode;
    EXPECT_EQ(d.btnReplace()->isEnabled(), !c.expected.empty()) << c.node << " mode " << c.mode;
  }
  // These keep the mode-3 cases from passing trivially: an empty same-level result would make them
  // compare two empty strings.
  EXPECT_FALSE(U(db->SameLevelSakumotsu(S("水稲"))).empty());
  EXPECT_FALSE(U(db->SameLevelSakumotsu(S("トマト"))).empty());
  // No message box or report reached the user during the cases.
  EXPECT_TRUE(ui.reports.empty());
}

TEST_F(CropDialogTest, AddAppendsOnceAndTheTemplateModeQuotes) {
  QLineEdit target;
  TDlgSakumotsu d(nullptr);
  d.SetTarget(&target);
  Select(d, "トマト");
  ASSERT_EQ(U(d.Selection()), "トマト");

  // The target already holds トマト, so add leaves it unchanged; in the next step the crop is missing
  // and goes after a comma.
  target.setText(QString::fromUtf8("なす,トマト"));
  d.btnAdd()->click();
  EXPECT_EQ(Text(&target), "なす,トマト");
  target.setText(QString::fromUtf8("なす"));
  d.btnAdd()->click();
  EXPECT_EQ(Text(&target), "なす,トマト");
  // Replace drops everything that was in the target, whatever it held.
  d.btnReplace()->click();
  EXPECT_EQ(Text(&target), "トマト");

  // A selection of several crops adds only the names the target lacks.
  d.btnUpper()->setChecked(true);
  Select(d, "キャベツ");
  const std::string group = U(db->UpperGroup(S("キャベツ")));
  // The group must start with the crop itself, so that the target "なす,キャベツ" below already holds
  // the first name and only the rest of the group is new.
  ASSERT_EQ(group.rfind("キャベツ,", 0), 0u) << group;
  target.setText(QString::fromStdString(group));
  d.btnAdd()->click();
  EXPECT_EQ(Text(&target), group);
  target.setText(QString::fromUtf8("なす,キャベツ"));
  d.btnAdd()->click();
  // Only the names the target lacks are appended, in the group's order: "なす,キャベツ" plus the rest of
  // the group gives "なす," followed by the group.
  EXPECT_EQ(Text(&target), "なす," + group);
  d.btnUpper()->setChecked(false);

  // In mode 3 a name is wrapped in single quotes, a comma inside included.
  d.Mode = 3;
  target.clear();
  EXPECT_EQ(U(d.QuoteSakumotsu(S("トマト"))), "'トマト'");
  EXPECT_EQ(U(d.QuoteSakumotsu(S("a,b"))), "'a,b'");
  d.btnUpper()->setChecked(true);  // the upper group: several crops, quoted as one text
  Select(d, "キャベツ");
  const std::string upper = U(db->UpperGroup(S("キャベツ")));
  // A group of several names shows that the quotes go around the whole comma list once, not around
  // each name.
  ASSERT_NE(upper.find(','), std::string::npos);
  d.btnAdd()->click();
  EXPECT_EQ(Text(&target), "'" + upper + "'");
  // A second add of the same quoted text leaves the target unchanged.
  d.btnAdd()->click();
  EXPECT_EQ(Text(&target), "'" + upper + "'");
}

// LogMemo receives the SQL the dialog runs, which the checks below read.
TEST_F(CropDialogTest, CheckedSearchResultsGiveEachCropOnce) {
  TDlgSakumotsu d(nullptr);
  d.LogMemo = &log;
  auto &f = d.Form();
  f.pgList->setCurrentWidget(f.tsSearch);
  Search(d, "トマト", f.rbBroad);
  // At least two rows, so that two checked rows can be combined.
  ASSERT_GE(f.lvSakumotsu->topLevelItemCount(), 2);
  ASSERT_FALSE(log.lines.empty());
  // A broad search goes through regexp on preconv of the text and has no "(^|" anchor.
  EXPECT_NE(U(log.lines.back()).find("regexp preconv('"), std::string::npos);
  EXPECT_EQ(U(log.lines.back()).find("(^|"), std::string::npos);

  // Each checked row adds its crop, in the order the rows were checked.
  CheckRow(d, "トマト");
  EXPECT_EQ(U(d.Selection()), "トマト");
  CheckRow(d, "ミニトマト");
  EXPECT_EQ(U(d.Selection()), "トマト,ミニトマト");
  EXPECT_TRUE(d.btnAdd()->isEnabled());
  // The first action of the tree's menu follows the same rule as the add button.
  EXPECT_TRUE(d.pmnTree()->actions()[0]->isEnabled());
  // With the upper groups both crops bring トマト and its groups; each name stays once.
  d.btnUpper()->click();
  EXPECT_EQ(U(d.Selection()), "ミニトマト,トマト,なす科野菜,野菜類");

  // The exact mode asks for the names themselves; a quote stays inside the literal.
  f.rbExact->click();
  // The exact search on the same input matches the name itself and yields just one row.
  EXPECT_NE(U(log.lines.back()).find("sakumotsu MATCH 'トマト'"), std::string::npos) << U(log.lines.back());
  EXPECT_EQ(f.lvSakumotsu->topLevelItemCount(), 1);
  // The typed quote must not end the SQL literal: the search gives no row and no report.
  Search(d, "to'ma", f.rbPrefix);
  EXPECT_EQ(f.lvSakumotsu->topLevelItemCount(), 0);
  EXPECT_TRUE(ui.reports.empty());
}

// Count runs its SQL straight on the database, giving the row counts the lists must show.
TEST_F(CropDialogTest, CropGroupAndCvoTables) {
  TDlgSakumotsu d(nullptr);
  auto &f = d.Form();
  const int all = Count("SELECT count(*) FROM spec.tekiyosakumotsu");
  EXPECT_EQ(f.lvBeppyo1->topLevelItemCount(), all);
  f.cbLg->setCurrentText(QString::fromUtf8("野菜類"));
  EXPECT_EQ(f.lvBeppyo1->topLevelItemCount(), Count(S("SELECT count(*) FROM spec.beppyo1n WHERE lg = '野菜類'")));
  // Index 0 drops the large-group filter, and all rows come back.
  f.cbLg->setCurrentIndex(0);
  EXPECT_EQ(f.lvBeppyo1->topLevelItemCount(), all);

  f.lvBeppyo1->setCurrentItem(f.lvBeppyo1->topLevelItem(0));
  d.lvBeppyo1Select();
  // Selecting a crop-group row gives the text of its fourth column as the selection.
  EXPECT_EQ(d.Selection(), FromQ(f.lvBeppyo1->topLevelItem(0)->text(3)));

  // The family combo starts without filling the CVO list.
  EXPECT_EQ(f.lvCVO->topLevelItemCount(), 0);  // until a family is chosen
  const int cvo_all = Count("SELECT count(*) FROM spec.cvo2 WHERE sakumotsu != ''");
  // "全て" is already current in the freshly filled list: picking it still fills the table.
  ASSERT_EQ(f.cbFamily->currentIndex(), 0);
  PickComboItem(f.cbFamily, "全て");
  EXPECT_EQ(f.lvCVO->topLevelItemCount(), cvo_all);
  // Changes the table under the dialog: picking a family afterwards must read the changed row, and
  // its "|"-separated names come back comma-separated.
  db->ExecSQL(S("UPDATE spec.cvo SET c07 = 'トマト|ミニトマト' WHERE sakumotsu = 'トマト';"));
  PickComboItem(f.cbFamily, "ナス科");
  EXPECT_EQ(f.lvCVO->topLevelItemCount(), Count(S("SELECT count(*) FROM spec.cvo WHERE family = 'ナス科'")));
  QTreeWidgetItem *tomato = f.lvCVO->findItems(QString::fromUtf8("トマト"), Qt::MatchExactly, 0).value(0);
  ASSERT_NE(tomato, nullptr);
  f.lvCVO->setCurrentItem(tomato);
  d.lvCVOSelect();
  EXPECT_EQ(U(d.Selection()), "トマト,ミニトマト");
  PickComboItem(f.cbFamily, "全て");
  EXPECT_EQ(f.lvCVO->topLevelItemCount(), cvo_all);
  EXPECT_TRUE(ui.reports.empty());
}

// Both plain ways of closing leave the dialog reporting no selection; a replace done before the
// close makes it report one.
TEST_F(CropDialogTest, CloseTellsWhetherASelectionWasShown) {
  QLineEdit target;
  {
    TDlgSakumotsu d(nullptr);
    d.SetTarget(&target);
    // The click runs while the dialog is open, and the checks run after it has returned.
    ExecWith(d, [&] { d.bCancel()->click(); });
    EXPECT_TRUE(d.CropDialogNoSelection());
  }
  {
    TDlgSakumotsu d(nullptr);
    d.SetTarget(&target);
    ExecWith(d, [&] { d.close(); });  // the window frame
    EXPECT_TRUE(d.CropDialogNoSelection());
  }
  TDlgSakumotsu d(nullptr);
  d.SetTarget(&target);
  ExecWith(d, [&] {
    Select(d, "トマト");
    d.btnReplace()->click();
    // Cancel closes the dialog after the replace, and the replace's effect on the target remains.
    d.bCancel()->click();
  });
  EXPECT_FALSE(d.CropDialogNoSelection());
  EXPECT_EQ(Text(&target), "トマト");
}

// Each of the three tree tool buttons must have an icon, show only it, and carry a tooltip.
TEST_F(CropDialogTest, TreeCommandsAreImagesWithHintsAndTheEditCommandsCaptions) {
  TDlgSakumotsu d(nullptr);
  for (QToolButton *b : {d.bExpand(), d.bCollapse(), d.btnUpper()}) {
    EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << b->objectName().toStdString();
    EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
  }
  EXPECT_EQ(U(FromQ(d.btnUpper()->toolTip())), "上位作物群を含む");
  EXPECT_EQ(U(FromQ(d.btnAdd()->text())), "追加");
  EXPECT_EQ(U(FromQ(d.btnReplace()->text())), "置換");
  EXPECT_EQ(U(FromQ(d.bCancel()->text())), "閉じる");
  // The group tables' combo panels are the combo's height and two pixels.
  EXPECT_EQ(d.Form().pnlBeppyo1->height(), d.Form().cbLg->sizeHint().height() + 2);
}

// Writes settings with a dialog in mode 3, then reads them back with a dialog in the default mode
// and again with one in mode 3.
TEST_F(CropDialogTest, SettingsRoundTripPerMode) {
  {
    TDlgSakumotsu d(nullptr);
    d.Mode = 3;
    ExecWith(d, [&] {
      EXPECT_FALSE(d.btnUpper()->isChecked());
      d.btnUpper()->setChecked(true);
    });
    // These changes come after the dialog has closed and before it is destroyed at the block's
    // end; the settings text read afterwards must hold them.
    d.resize(420, 400);
    d.Form().pgList->setCurrentIndex(2);
    // Column 20 of the CVO list, stored under its own key with the column number.
    d.Form().lvCVO->setColumnWidth(20, 61);
  }
  // The line for column 0 of the crop-group list must hold 70, a width this test never sets.
  const std::string ini = settings.Text();
  for (const char *line : {"DlgSakumotuWidth=420", "DlgSakumotuHeight=400", "DlgSakuActivePageIndex=2",
                           "DlgSakumotsuSelTemplateUpper=1", "DlgSakuLvCVOColumns20=61", "DlgSakuLvBeppyo1Columns0=70"})
    EXPECT_NE(ini.find(line), std::string::npos) << line;
  {
    TDlgSakumotsu d(nullptr);  // the main-search mode keeps its own state
    ExecWith(d, [&] { EXPECT_FALSE(d.btnUpper()->isChecked()); });
    EXPECT_EQ(d.width(), 420);
    EXPECT_EQ(d.Form().pgList->currentIndex(), 2);
    // With page 2 restored as the current page, the expand command is disabled.
    EXPECT_FALSE(d.bExpand()->isEnabled());
  }
  TDlgSakumotsu d(nullptr);
  d.Mode = 3;
  // Mode 3 gets back the upper-group state its own earlier run stored.
  ExecWith(d, [&] { EXPECT_TRUE(d.btnUpper()->isChecked()); });
}

}  // namespace
