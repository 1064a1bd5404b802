#include "platform/runtime/app.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/errors.h"
#include "platform/runtime/artwork.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/screen.h"
#include "platform/x11/display_check.h"

namespace platform {

namespace {

// Once the first window is painted, while it is up.
constexpr int kPrepareAfterMs = 100;

std::vector<std::function<void()>>& advanceWork() {
  static std::vector<std::function<void()>> work;
  return work;
}

void prepareWhileTheFirstWindowIsUp() {
  for (const auto& prepare : std::exchange(advanceWork(), {})) {
    try {
      prepare();
    } catch (const RuntimeError&) {
      // The work meets the error again when it is really done, and reports it then.
    }
  }
}

}  // namespace

QString App::Title() { return QStringLiteral("Tessavine Software's Pixorra"); }

QString App::Path() { return QCoreApplication::applicationDirPath(); }

QString App::DataPath(const QString& folder) {
  const QString installed = Path() + QStringLiteral("/../share/pixorra/") + folder;
  if (QFileInfo(installed).isDir()) return QDir::cleanPath(installed);
  return Path() + QLatin1Char('/') + folder;
}

Picture App::Icon() {
  static const Picture icon = [] {
    try {
      return LoadArtwork(QStringLiteral(":/icons/pixorra.png"));
    } catch (const RuntimeError&) {
      return Picture();
    }
  }();
  return icon;
}

int App::Run(int argc, char** argv, const std::function<void()>& entry) {
  // One image pixel per device pixel: the layout is in twips, not in scaled pixels.
  if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING"))
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  auto display = std::make_unique<x11::DisplayCheck>();
  if (!display->Problem().isEmpty()) {
    std::fprintf(stderr, "pixorra: %s\n", qPrintable(display->Problem()));
    return 1;
  }
  QApplication app(argc, argv);
  display.reset();  // the toolkit has a connection of its own now
  if (qEnvironmentVariable("QT_ENABLE_HIGHDPI_SCALING") == QLatin1String("0"))
    Screen::UseDevicePixels();
  QApplication::setApplicationName(QStringLiteral("Pixorra"));
  QApplication::setOrganizationName(QStringLiteral("Pixorra"));
  // Hidden windows (a capture in progress) must not end the program; the
  // form registry decides when the last window is gone.
  QApplication::setQuitOnLastWindowClosed(false);
  Forms::SetEndWithLastWindow(true);
  entry();
  if (Forms::AnyLoaded()) QTimer::singleShot(kPrepareAfterMs, prepareWhileTheFirstWindowIsUp);
  const int status = Forms::AnyLoaded() ? QApplication::exec() : 0;
  Forms::DiscardAll();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  Clipboard::KeepAfterExit();
  return status;
}

void App::PrepareInAdvance(std::function<void()> prepare) {
  advanceWork().push_back(std::move(prepare));
}

void App::End() {
  Forms::DiscardAll();
  QCoreApplication::exit(0);
}

QString MakerSiteUrl() {
  const QByteArray overridden = qgetenv("PIXORRA_SITE_URL");
  if (!overridden.isEmpty()) return QString::fromUtf8(overridden);
  return QStringLiteral(PIXORRA_SITE_URL_DEFAULT);
}

}  // namespace platform
