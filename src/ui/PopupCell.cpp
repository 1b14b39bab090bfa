#include "ui/PopupCell.h"

#include <QAction>
#include <QMenu>

#include "ui/UGrid.h"

TPopupCell::TPopupCell(QObject *parent) : QObject(parent) {}

void TPopupCell::Watch(QMenu *menu) {
  connect(menu, &QMenu::aboutToHide, this, [this] {
    QMetaObject::invokeMethod(
        this,
        [this, opens = FOpens] {
          if (opens != FOpens) return;
          FOpen = nullptr;
          FText.reset();
        },
        Qt::QueuedConnection);
  });
}

void TPopupCell::Opens(const QMenu *menu, std::optional<std::string> text) {
  FOpen = menu;
  FText = std::move(text);
  ++FOpens;
}

std::optional<std::string> TPopupCell::MenuText(const QMenu *menu) const {
  return FOpen == menu ? FText : std::nullopt;
}

std::string TPopupCell::CellText(const TXlsStringGrid &grid, const QMenu *menu) const {
  const std::optional<std::string> text = MenuText(menu);
  return text ? *text : SelectedCellText(grid);
}

QAction *AddSharedCommandItem(QMenu *menu, QAction *shared, const char *name) {
  auto *item = new QAction(menu);
  item->setObjectName(QString::fromLatin1(name));
  // The window's keys stay the shared command's alone.
  item->setShortcutContext(Qt::WidgetShortcut);
  const auto follow = [item, shared] {
    item->setText(shared->text());
    item->setIcon(shared->icon());
    item->setShortcut(shared->shortcut());
  };
  follow();
  // Images and captions may be given to the shared command after the menu is built; its
  // enabled state and visibility are not followed, they are the menu's own.
  QObject::connect(shared, &QAction::changed, item, follow);
  QObject::connect(item, &QAction::triggered, shared, &QAction::trigger);
  menu->addAction(item);
  return item;
}
