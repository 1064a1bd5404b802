// main() of the Wayland test binaries: starts the binary's own desktop, puts
// the process on it (as the session's user when run as root: the compositor
// refuses root, and the bus and the portal only serve their own user), and
// runs the tests there. Where this machine lacks a program of the test-bed,
// every test is skipped and says which.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "commands/command_table.h"
#include "platform/core/errors.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/screen.h"
#include "testsupport/waits.h"
#include "wayland/wayland_desktop.h"

#ifndef PIXORRA_TEST_OUTPUT_SCALE
#define PIXORRA_TEST_OUTPUT_SCALE 1
#endif
#ifndef PIXORRA_TEST_SECOND_OUTPUT_SCALE
#define PIXORRA_TEST_SECOND_OUTPUT_SCALE 0
#endif
#ifndef PIXORRA_TEST_PORTAL
#define PIXORRA_TEST_PORTAL 1
#endif
#ifndef PIXORRA_TEST_XWAYLAND
#define PIXORRA_TEST_XWAYLAND 0
#endif
#ifndef PIXORRA_TEST_DESKTOP
#define PIXORRA_TEST_DESKTOP "sway"
#endif
#ifndef PIXORRA_TEST_KWIN_ADMITTED
#define PIXORRA_TEST_KWIN_ADMITTED 0
#endif

namespace wayland_desktop {
namespace {

std::unique_ptr<testsupport::WaylandSession> session;

class SkipEverything : public ::testing::Environment {
 public:
  explicit SkipEverything(QString why) : why_(std::move(why)) {}
  void SetUp() override { GTEST_SKIP() << "No Wayland test-bed here: " << why_.toStdString(); }

 private:
  QString why_;
};

// Run as root, the binary takes namespaces of its own before it starts
// anything: a /tmp of its own (the portal's wlroots backend writes every
// screenshot to /tmp/out.png, XWayland keeps its sockets and locks there) and
// a network of its own (XWayland's abstract sockets). Its session then shares
// nothing with a desktop or another test binary beside it. The source and
// build trees stay visible where they lie below /tmp. False where the binary
// may not (not root): it then takes turns with the screenshot file.
bool takeOwnTmpAndNetwork() {
  if (geteuid() != 0) return false;
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return false;
  // Opened inside the new namespace: a bind from a mount of the old one fails.
  const int oldTmp = ::open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (oldTmp < 0 || ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
    return false;
  for (const char* root : {PIXORRA_SOURCE_DIR, PIXORRA_BINARY_DIR}) {
    const QString tree = QString::fromLocal8Bit(root);
    if (!tree.startsWith(QLatin1String("/tmp/"))) continue;
    const QString below = QStringLiteral("/proc/self/fd/%1/%2").arg(oldTmp).arg(tree.mid(5));
    if (!QDir().mkpath(tree) ||
        ::mount(QFile::encodeName(below).constData(), QFile::encodeName(tree).constData(), nullptr,
                MS_BIND | MS_REC, nullptr) != 0)
      return false;
  }
  return true;
}

// Where no namespace of its own can be had: the session removes /tmp/out.png
// when it stops, so test runs of other build trees on this machine take turns
// with this one through a lock on a file of their own. Held until the process
// ends; -1 when it cannot be had.
int takeScreenshotFileTurn() {
  constexpr char kLock[] = "/tmp/pixorra-portal-screenshot.lock";
  // Opened as it is first: /tmp may refuse to create over another user's file.
  int fd = ::open(kLock, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fd = ::open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) fchmod(fd, 0666);  // whoever runs the next test binary
  }
  if (fd < 0) return -1;
  return flock(fd, LOCK_EX) == 0 ? fd : -1;
}

bool copyFixtures(const QString& to) {
  const QDir from(QStringLiteral(PIXORRA_TEST_FIXTURES "/pictures"));
  if (!QDir().mkpath(to)) return false;
  for (const QString& name : from.entryList(QDir::Files)) {
    if (!QFile::copy(from.filePath(name), to + name)) return false;
  }
  return true;
}

// A launcher for the KDE session, as a package installs one.
bool writeLauncher(const QString& path, const QByteArray& text) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The launchers KWin finds the test programs by: the keys tool's, which asks
// for fake input, and where the binary is to be admitted to KWin's screenshot
// interface the program's own (its launcher as installed) for this binary and
// the program. Start-script arguments that install them; empty on failure.
QStringList kdeLaunchers(const QString& folder) {
  const QString keys = folder + QStringLiteral("/pixorra-test-kwin-keys.desktop");
  if (!writeLauncher(keys,
                     "[Desktop Entry]\nType=Application\nName=Pixorra test keys\n"
                     "Exec=" PIXORRA_KWIN_KEYS "\n"
                     "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"))
    return {};
  QStringList arguments{QStringLiteral("--application"), keys};
  if (!PIXORRA_TEST_KWIN_ADMITTED) return arguments;
  QFile installed(QStringLiteral(PIXORRA_SOURCE_DIR "/resources/pixorra.desktop.in"));
  if (!installed.open(QIODevice::ReadOnly)) return {};
  const QByteArray launcher = installed.readAll();
  const QString programs[] = {QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                              QStringLiteral(PIXORRA_BINARY)};
  for (const QString& program : programs) {
    const QString path = folder + QLatin1Char('/') + QFileInfo(program).fileName() + ".desktop";
    if (!writeLauncher(path,
                       QByteArray(launcher).replace("@PIXORRA_EXEC@", QFile::encodeName(program))))
      return {};
    arguments << QStringLiteral("--application") << path;
  }
  return arguments;
}

uint32_t noiseAt(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return (h ^ (h >> 15)) & 0xFFFFFFu;
}

}  // namespace

double OutputScale() { return PIXORRA_TEST_OUTPUT_SCALE; }
double SecondOutputScale() { return PIXORRA_TEST_SECOND_OUTPUT_SCALE; }
QString Fixture(const QString& name) {
  return session->variables().value(QStringLiteral("PIXORRA_WAYLAND_DIR")) +
         QStringLiteral("/fixtures/") + name;
}
QString Desktop() { return QStringLiteral(PIXORRA_TEST_DESKTOP); }
testsupport::WaylandSession& Session() { return *session; }

SceneWindow::SceneWindow(QSize pixels) : picture_(pixels, QImage::Format_RGB32) {
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) picture_.setPixel(x, y, 0xFF000000u | noiseAt(x, y));
  setTitle(QString::fromLatin1(kSceneTitle));
  resize(pixels);
}

void SceneWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

bool SceneWindow::showAndWait() {
  show();
  return testsupport::waitFor(
      [&] {
        const QImage shown = Session().grim(QStringLiteral("HEADLESS-1"));
        return !shown.isNull() && shown.copy(QRect(devicePlace(), picture_.size())) == picture_;
      },
      10000);
}

QImage BareScreen() {
  QImage screen(kOutputPixels, QImage::Format_RGB32);
  screen.fill(0xFF000000u | kBackground);
  return screen;
}

QImage ExpectedScreen(const SceneWindow& scene) {
  QImage screen = BareScreen();
  QPainter painter(&screen);
  painter.drawImage(scene.devicePlace(), scene.picture());
  return screen;
}

int Differences(const QImage& got, const QImage& expected) {
  if (got.size() != expected.size()) return expected.width() * expected.height();
  int wrong = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      if ((got.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF)) ++wrong;
  return wrong;
}

CollectReportsAndBoxes::CollectReportsAndBoxes(std::vector<QString>& into) {
  platform::setErrorReporter([&into](int32_t number, int32_t, const QString& description) {
    into.push_back(QString::number(number) + QLatin1Char(' ') + description);
  });
  platform::setMsgBoxResponder([&into](const platform::MsgBoxCall& call) {
    into.push_back(call.prompt);
    return platform::IDOK;
  });
}

CollectReportsAndBoxes::~CollectReportsAndBoxes() {
  platform::setErrorReporter(nullptr);
  platform::setMsgBoxResponder(nullptr);
}

}  // namespace wayland_desktop

int main(int argc, char** argv) {
  using namespace wayland_desktop;
  ::testing::InitGoogleTest(&argc, argv);
  const QString desktop = QStringLiteral(PIXORRA_TEST_DESKTOP);
  const QString missing = testsupport::WaylandTestBedMissing(desktop);
  if (!missing.isEmpty()) {
    ::testing::AddGlobalTestEnvironment(new SkipEverything(missing));
    return RUN_ALL_TESTS();
  }

  testsupport::WaylandSessionOptions options;
  options.desktop = desktop;
  options.scale = PIXORRA_TEST_OUTPUT_SCALE;
  options.portal = PIXORRA_TEST_PORTAL != 0;
  options.xwayland = PIXORRA_TEST_XWAYLAND != 0;
  options.config =
      QStringLiteral("for_window [title=\"%1\"] floating enable, move absolute position %2 %3\n")
          .arg(QLatin1String(kSceneTitle))
          .arg(kSceneLogicalPlace.x())
          .arg(kSceneLogicalPlace.y())
          .toUtf8();
  if (SecondOutputScale() > 0) {
    // Right of the first, in the layout's logical units.
    options.config +=
        QStringLiteral("output %1 mode %2x%3 position %4 0 scale %5 bg #%6 solid_color\n")
            .arg(QLatin1String(kSecondOutputName))
            .arg(kOutputPixels.width())
            .arg(kOutputPixels.height())
            .arg(int(kOutputPixels.width() / OutputScale()))
            .arg(SecondOutputScale())
            .arg(kSecondBackground, 6, 16, QLatin1Char('0'))
            .toUtf8();
  }
  if (!takeOwnTmpAndNetwork() && desktop == QLatin1String("sway") && options.portal &&
      takeScreenshotFileTurn() < 0) {
    std::fprintf(stderr, "could not take a turn with the portal's screenshot file\n");
    return 1;
  }
  // In the /tmp the binary may have taken.
  QTemporaryDir launchers;
  if (desktop == QLatin1String("kde")) {
    const QStringList install = kdeLaunchers(launchers.path());
    if (install.isEmpty()) {
      std::fprintf(stderr, "could not write the launchers of the KDE session\n");
      return 1;
    }
    options.arguments << install;
  }
  session = std::make_unique<testsupport::WaylandSession>(options);
  launchers.remove();  // installed for the session; this process's user changes below
  if (!session->running()) {
    std::fprintf(stderr, "could not start the Wayland desktop: %s\n", qPrintable(session->error()));
    return 1;
  }
  // The session's user may not reach the source tree (a clone in a folder of
  // mode 0700, as root's home is): the pictures the tests open go with it.
  if (!copyFixtures(Fixture(QString()))) {
    std::fprintf(stderr, "could not copy the test pictures for the Wayland session's user\n");
    return 1;
  }
  if (!session->enter()) {
    std::fprintf(stderr, "could not become the Wayland session's user\n");
    return 1;
  }
  if (SecondOutputScale() > 0 && !session->swaymsg({QStringLiteral("create_output")})) {
    std::fprintf(stderr, "could not add the second output\n");
    return 1;
  }
  int result;
  {
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // As the program runs itself: one image pixel per device pixel.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
#ifdef PIXORRA_TEST_SCREEN_SOURCE
    // The source these tests are about, where the desktop would choose another.
    qputenv("PIXORRA_SCREEN_SOURCE", PIXORRA_TEST_SCREEN_SOURCE);
#endif
    QApplication app(argc, argv);
    commands::InstallMainWindowCommands();  // as the program's start does
    platform::Screen::UseDevicePixels();
    result = RUN_ALL_TESTS();
  }
  session.reset();
  return result;
}
