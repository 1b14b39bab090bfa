/*
 * Works out where positioned dialogs open and runs the file dialogs through the dialog services.
 * PlaceDialog passes DialogPlacement to PlaceWithFinalFrame, which may call it more than once with
 * the framed size. Execute copies the fields into a request and writes back FileName only when a
 * path is chosen.
 */
#include "components/PosDlgs.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "components/DialogServices.h"

QPoint DialogPlacement(const QRect &WorkArea, const QSize &DialogSize, const TDlgPosition &Position,
                       const QWidget *Owner) {
  QPoint p(Position.X, Position.Y);
  switch (Position.Option) {
    case dpDefault:
      if (Owner) p = Owner->mapToGlobal(QPoint(0, 0));
      break;
    case dpCenter:
      // Example: a 1920x1040 work area at the origin and a 400x300 frame give (760, 370).
      p = QPoint(WorkArea.left() + (WorkArea.width() - DialogSize.width()) / 2,
                 WorkArea.top() + (WorkArea.height() - DialogSize.height()) / 2);
      break;
    case dpDesigned:
      break;
  }
  return KeepInsideArea(WorkArea, p, DialogSize);
}

void PlaceDialog(QWidget *Dialog, const TDlgPosition &Position, const QWidget *Owner) {
  QScreen *screen = Owner ? Owner->screen() : Dialog->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  // With no screen at all, the dialog stays where it is.
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The placement may run after the owner is gone, and then dpDefault falls back to (X, Y).
  QPointer<const QWidget> owner(Owner);
  PlaceWithFinalFrame(Dialog, Owner, area, [area, Position, owner](const QSize &frame) {
    return DialogPlacement(area, frame, Position, owner.data());
  });
}

bool TFileDialogPos::Execute() {
  TFileDialogRequest request;
  request.Save = IsSave();
  request.Owner = Owner;
  request.Title = Title;
  request.Filter = Filter;
  request.DefaultExt = DefaultExt;
  request.InitialDir = InitialDir;
  request.FileName = FileName;
  request.OverwritePrompt = OverwritePrompt();
  request.Position = FPosition;
  TDialogAnswer answer = DialogServices().FileDialog(request);
  // A cancelled dialog or an empty path leaves FileName as it was.
  if (!answer.Ok || answer.Path.empty()) return false;
  FileName = answer.Path;
  return true;
}
