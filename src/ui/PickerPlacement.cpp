/*
 * Helpers shared by small windows and pickers. They place a window below a control, or at a point,
 * so that its frame stays inside a screen's work area. They copy the owner's top-level font, and
 * load and store a window's size under the WINDOW section of the program's settings file. They
 * also fill lists and combo boxes from the program-wide query object: the query runs first, and
 * the list is touched only after it succeeds, with the list's signals blocked.
 */
#include "ui/PickerPlacement.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QWidget>
#include <algorithm>

#include "components/CheckListBoxEx.h"
#include "components/PosDlgs.h"
#include "components/FillAdapters.h"
#include "engine/acdb.h"
#include "engine/SakuUtil.h"
#include "engine/options.h"

void PlaceBelowControl(QWidget *window, const QWidget *control) {
  // The control's bottom-left corner, in global coordinates, is where the window's top-left corner
  // goes.
  MoveInsideWorkArea(window, control->mapToGlobal(QPoint(0, control->height())), control);
}

void MoveInsideWorkArea(QWidget *window, QPoint at, const QWidget *near) {
  QScreen *screen = QGuiApplication::screenAt(at);
  // When the point lies on no screen, near's screen is used; when neither gives a screen, the
  // window is simply moved.
  if (!screen) screen = near->screen();
  if (!screen) {
    window->move(at);
    return;
  }
  const QRect area = screen->availableGeometry();
  // PlaceWithFinalFrame gives the lambda the window's frame size, so KeepInsideArea clamps using
  // that frame rather than the bare client size.
  PlaceWithFinalFrame(window, near, area, [area, at](const QSize &frame) { return KeepInsideArea(area, at, frame); });
}

void TakeMainFormFont(QWidget *window) {
  if (QWidget *owner = window->parentWidget()) window->setFont(owner->window()->font());
}

TIniFile ProgramIni() { return TIniFile(OptionData->IniFileName); }

// A key that is missing reads as the window's current size, so the size stays as it is.
void ReadWindowSize(QWidget *window, const char *widthKey, const char *heightKey) {
  TIniFile ini = ProgramIni();
  ResizeSavedWindow(window, ini.ReadInteger(SEC_WINDOW, widthKey, window->width()),
                    ini.ReadInteger(SEC_WINDOW, heightKey, window->height()));
}

void WriteWindowSize(const QWidget *window, const char *widthKey, const char *heightKey) {
  TIniFile ini = ProgramIni();
  ini.WriteInteger(SEC_WINDOW, widthKey, window->width());
  ini.WriteInteger(SEC_WINDOW, heightKey, window->height());
}

bool FillCheckList(TTextListBox &list, const std::string &sql, bool Replace) {
  // With no query object, or a failed query, this returns false before the list is touched, so
  // Replace clears items only when new ones follow.
  if (!AcisDB || !AcisDB->ExecQuery(sql, true)) return false;
  // The list's signals stay blocked until return, so clearing and filling raise no change
  // notifications.
  QSignalBlocker quiet(&list);
  if (Replace) list.Clear();
  TListBoxTarget target(list);
  AcisDB->SetCheckListBox(target);
  return true;
}

bool FillCombo(QComboBox &combo, const std::string &sql) {
  if (!AcisDB || !AcisDB->ExecQuery(sql, true)) return false;
  QSignalBlocker quiet(&combo);
  TComboTarget target(combo);
  AcisDB->SetCheckListBox(target);
  return true;
}

std::vector<std::string> CheckedItems(const TCheckListBoxEx &list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Checked(i)) items.push_back(list.Item(i));
  return items;
}

std::string QuotedCheckedItems(const TCheckListBoxEx &list) {
  std::vector<std::string> quoted;
  for (const std::string &item : CheckedItems(list)) quoted.push_back(SqlQuoted(item));
  return JoinItems(quoted, ",");
}

std::string JoinItems(const std::vector<std::string> &items, const std::string &separator) {
  std::string text;
  // The separator goes only between items: {"a","b"} with "," gives "a,b", and an empty vector
  // gives an empty string.
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
  return text;
}

void SetAllChecked(TCheckListBoxEx &list, bool on) {
  for (int i = 0; i < list.Count(); ++i) list.SetChecked(i, on);
}

namespace {

class TEnterKeyFilter : public QObject {
 public:
  TEnterKeyFilter(QObject *parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent *>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        action_();
        // Returning true consumes the press, so the edit never receives Return or Enter; every
        // other event passes on.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> action_;
};

}  // namespace

void OnEnterKey(QLineEdit *edit, std::function<void()> action) {
  // The filter is parented to the edit, so it is destroyed with it.
  edit->installEventFilter(new TEnterKeyFilter(edit, std::move(action)));
}
