#include "platform/portal/portal_screen_source.h"

#include <QDBusConnection>
#include <QImage>

#include "platform/imaging/detail/picture_data.h"
#include "platform/portal/portal_screenshot.h"

namespace platform::portal {
namespace {

// Long enough for a person to answer the permission dialog that some desktops
// show on the first screenshot; PIXORRA_PORTAL_TIMEOUT_MS changes it.
int requestTimeoutMs() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("PIXORRA_PORTAL_TIMEOUT_MS", &ok);
  return ok && ms > 0 ? ms : kDefaultTimeoutMs;
}

class PortalScreenSource final : public ScreenSource {
 public:
  QString Name() const override { return QStringLiteral("portal"); }
  // The compositor places every window itself.
  bool MayPlaceOwnWindows() const override { return false; }

  // A screenshot taken now, while the window can still be seen, lets the
  // desktop ask; its picture is not wanted. The desktop stores the answer, so
  // this is needed once, and a stored "no" is told before the window hides.
  void AskLeaveToRead() override {
    if (allowed_) return;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    switch (StoredScreenshotAnswer(bus)) {
      case StoredAnswer::kYes:
        break;
      case StoredAnswer::kNo:
      case StoredAnswer::kNone:
        if (DesktopAsksBeforeScreenshots()) TakeScreenshot(bus, requestTimeoutMs());
        break;
    }
    allowed_ = true;
  }

  Picture GrabDesktop() override {
    QImage shot = TakeScreenshot(QDBusConnection::sessionBus(), requestTimeoutMs());
    return makePicture(shot.convertToFormat(QImage::Format_RGB32));
  }

 private:
  bool allowed_ = false;  // the desktop let this run read the screen once
};

}  // namespace

std::unique_ptr<ScreenSource> makeScreenSource() { return std::make_unique<PortalScreenSource>(); }

}  // namespace platform::portal
