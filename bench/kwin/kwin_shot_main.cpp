// pixorra_kwin_shot FILE: KWin's own screenshot of the whole workspace
// (org.kde.KWin.ScreenShot2.CaptureWorkspace, without the pointer) written as
// a PPM: the floor a capture on KDE is measured against, as `grim -t ppm` is
// on sway. KWin answers it only where a launcher admits it (scripts/start-kde
// --application) or the session is open (--open).
#include <QCoreApplication>
#include <QImage>
#include <cstdio>

#include "testsupport/wayland_session.h"

int main(int argc, char** argv) {
  const QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: pixorra_kwin_shot FILE\n");
    return 2;
  }
  const QImage shot = testsupport::KWinOwnScreenshot();
  if (shot.isNull()) {
    std::fprintf(stderr, "KWin took no screenshot\n");
    return 1;
  }
  return shot.save(QString::fromLocal8Bit(argv[1]), "PPM") ? 0 : 1;
}
