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

  Picture GrabDesktop() override {
    QImage shot = TakeScreenshot(QDBusConnection::sessionBus(), requestTimeoutMs());
    return makePicture(shot.convertToFormat(QImage::Format_RGB32));
  }
};

}  // namespace

std::unique_ptr<ScreenSource> makeScreenSource() { return std::make_unique<PortalScreenSource>(); }

}  // namespace platform::portal
