// The one place that decides which source the program reads the screen from.
#include <QGuiApplication>
#include <QStringList>

#include "platform/core/errors.h"
#include "platform/kwin/kwin_screen_source.h"
#include "platform/portal/portal_screen_source.h"
#include "platform/screen/screen_source.h"
#include "platform/wayland/screencopy_screen_source.h"
#include "platform/x11/x11_screen_source.h"

namespace platform {
namespace {

struct KnownSource {
  const char* name;
  std::unique_ptr<ScreenSource> (*make)();
};

// Every source of this build.
constexpr KnownSource kSources[] = {{"x11", &x11::makeScreenSource},
                                    {"portal", &portal::makeScreenSource},
                                    {"screencopy", &wayland::makeScreenSource},
                                    {"kwin", &kwin::makeScreenSource}};

// A Wayland compositor that copies its outputs itself (the wlroots ones) gives
// each output's exact pixels without asking, and KWin to a program installed
// with its leave; elsewhere, and where KWin refuses, only the portal reads the
// screen.
const char* waylandSource() {
  if (wayland::CompositorCopiesOutputs()) return "screencopy";
  return kwin::KWinAdmitsScreenshots() ? "kwin" : "portal";
}

// The source that serves this desktop. A Wayland compositor's X server for
// X11 programs (XWayland) answers a grab of the root with black or not at all.
const char* sourceOfThisDesktop() {
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland"))) return waylandSource();
  if (platform == QLatin1String("xcb"))
    return x11::ToolkitServerIsXWayland() ? waylandSource() : "x11";
  if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")) return waylandSource();
  // Without the toolkit (the command line) the X server itself is asked.
  if (platform.isEmpty() && x11::OwnServerIsXWayland()) return waylandSource();
  return "x11";
}

}  // namespace

std::unique_ptr<ScreenSource> MakeScreenSource(const QString& name) {
  const QString wanted = name.isEmpty() ? QLatin1String(sourceOfThisDesktop()) : name;
  QStringList names;
  for (const KnownSource& source : kSources) {
    if (wanted == QLatin1String(source.name)) return source.make();
    names << QLatin1String(source.name);
  }
  raise(err::kInvalidProcedureCall,
        QStringLiteral("There is no screen source \"%1\" (PIXORRA_SCREEN_SOURCE); known: %2")
            .arg(name, names.join(QStringLiteral(", "))));
}

std::unique_ptr<ScreenSource> MakeScreenSourceOfThisRun() {
  return MakeScreenSource(qEnvironmentVariable("PIXORRA_SCREEN_SOURCE"));
}

}  // namespace platform
