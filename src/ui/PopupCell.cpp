#include "ui/PopupCell.h"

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

std::string TPopupCell::CellText(const TXlsStringGrid &grid, const QMenu *menu) const {
  return FOpen == menu && FText ? *FText : SelectedCellText(grid);
}
