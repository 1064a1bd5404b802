#include "platform/portal/portal_screen_source.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "platform/imaging/detail/picture_data.h"
#include "platform/portal/portal_screenshot.h"
#include "platform/wayland/screencopy_screen_source.h"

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
  // The compositor places every window itself, and hands out one picture of
  // the whole layout.
  Capabilities Can() const override { return {}; }

  // The compositor's outputs in their true device pixels where it is a
  // Wayland one (the toolkit rounds a fractional scale up), else the
  // toolkit's screens where it runs, else the layout as one output whose size
  // only a screenshot would tell (an empty place).
  Desktop Layout() override {
    Desktop desktop = wayland::CompositorOutputs();
    if (!desktop.outputs.empty()) return desktop;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      const QScreen* primary = QGuiApplication::primaryScreen();
      for (const QScreen* screen : QGuiApplication::screens()) {
        desktop.outputs.push_back({.name = screen->name(),
                                   .place = screen->geometry(),
                                   .scale = screen->devicePixelRatio(),
                                   .primary = screen == primary});
      }
    }
    if (desktop.outputs.empty())
      desktop.outputs.push_back(
          {.name = QStringLiteral("screen"), .place = QRect(), .scale = 1, .primary = true});
    return desktop;
  }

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

  // The portal reads nothing smaller than the whole layout, whose picture
  // starts at the layout's top-left.
  Picture GrabArea(const QRect& area) override {
    if (area.isEmpty()) return Picture();
    return CutArea(GrabDesktop(), Layout().Bounds().topLeft(), area, Name());
  }

  Picture GrabOutput(const Output& output) override {
    return output.place.isNull() ? GrabDesktop() : GrabArea(output.place);
  }

 private:
  bool allowed_ = false;  // the desktop let this run read the screen once
};

}  // namespace

std::unique_ptr<ScreenSource> makeScreenSource() { return std::make_unique<PortalScreenSource>(); }

}  // namespace platform::portal
