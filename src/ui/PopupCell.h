// What a grid's pop-up menu keeps to itself: the cell it was opened on, and its own items for
// the commands the window shares with its tool bar, menu bar and keys. The main window's
// result grids and the separate result window both use them.
#pragma once

#include <QObject>
#include <optional>
#include <string>

class QAction;
class QMenu;
class TXlsStringGrid;

// The cell a grid's pop-up menu was opened on, for the copy and the look-ups chosen in that
// menu. A copy of one cell takes that cell when it is chosen in the menu, and the grid's
// selected cell otherwise (the tool bar, a shortcut, a menu opened on no cell): never the
// cell the pointer last passed over, nor a cell of another grid's menu. A command chosen in a
// menu runs once the menu has closed, so the menu counts as open until its command has run,
// and no longer (a later menu's opening is not undone).
class TPopupCell : public QObject {
 public:
  explicit TPopupCell(QObject *parent);
  // Follows the menu's closing.
  void Watch(QMenu *menu);
  // The menu opens on a cell of this text, or on no cell.
  void Opens(const QMenu *menu, std::optional<std::string> text);
  // The text of the cell the menu was opened on, while it is open or its command runs;
  // nothing when it opened on no cell, and nothing for any other menu.
  std::optional<std::string> MenuText(const QMenu *menu) const;
  // The text a copy of one cell of the grid takes, for the copy the menu offers.
  std::string CellText(const TXlsStringGrid &grid, const QMenu *menu) const;

 private:
  const QMenu *FOpen = nullptr;  // the menu open, or whose command is running
  std::optional<std::string> FText;
  int FOpens = 0;
};

// Adds to the menu an item of its own for a command the window shares with its tool bar,
// menu bar or keys: it shows the same caption, image and keys, and chosen, runs the shared
// command. The menu shows, hides, enables and greys its item for the cell it opens on; the
// shared command stays as the window has it, so after a menu opened on a caption the tool
// bar, the menu bar and the keys still work.
QAction *AddSharedCommandItem(QMenu *menu, QAction *shared, const char *name);
