// The installed program: `cmake --install` into a scratch DESTDIR, the real
// validators on what it laid out, the installed binary started from there
// (which is also a moved prefix: it was installed for /opt/pixorra), and the
// Debian package that cpack builds.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>

#include "testsupport/private_display.h"
#include "testsupport/processes.h"

namespace {

// Used twice over: cmake installs for this prefix, and the launcher's Exec line must name it. The
// files themselves land under the scratch directory, so the path written in the launcher and the
// place they really are differ.
const QString kPrefix = QStringLiteral("/opt/pixorra");

using testsupport::Ran;
using testsupport::run;

// The build tree: the program is built into <build>/src.
QString buildDir() {
  // From <build>/src/<binary>, absoluteDir() gives <build>/src and cdUp() gives <build>. Both
  // `cmake --install` and the path of CPackConfig.cmake rest on this, so a binary built one level
  // deeper would break them.
  QDir dir = QFileInfo(QStringLiteral(PIXORRA_BINARY)).absoluteDir();
  dir.cdUp();
  return dir.absolutePath();
}

// One installation serves the whole suite: it is made once, kept in static members and removed
// after the last test. Tests should only read the tree, since a change made by one would be seen
// by those after it.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<QTemporaryDir>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // cmake puts DESTDIR in front of the absolute prefix, so bin/pixorra goes to
    // <scratch>/root/opt/pixorra/bin/pixorra and the real /opt is not written to. The rest of the
    // environment is inherited.
    env.insert(QStringLiteral("DESTDIR"), scratch_->filePath(QStringLiteral("root")));
    const Ran installed =
        run(QStringLiteral("cmake"),
            {QStringLiteral("--install"), buildDir(), QStringLiteral("--prefix"), kPrefix},
            {.env = env});
    // The outcome is stored here and asserted in SetUp, so that each test reports a failed install
    // with cmake's own output.
    installOutput_ = installed.output();
    installOk_ = installed.exitCode == 0;
  }
  // Destroying the QTemporaryDir deletes the installed tree; without this it would stay until the
  // static is destroyed at exit.
  static void TearDownTestSuite() { scratch_.reset(); }
  // A fatal failure in SetUp keeps the test body from running, so the tests can take a finished
  // install for granted.
  void SetUp() override { ASSERT_TRUE(installOk_) << installOutput_.toStdString(); }

  // kPrefix begins with a slash, so plain concatenation gives <scratch>/root/opt/pixorra.
  static QString root() { return scratch_->filePath(QStringLiteral("root")) + kPrefix; }
  static QString path(const QString& relative) { return root() + QLatin1Char('/') + relative; }

  static inline std::unique_ptr<QTemporaryDir> scratch_;
  static inline QString installOutput_;
  static inline bool installOk_ = false;
};

TEST_F(Installed, LaysOutProgramDataLauncherIconsMetadataAndManual) {
  QStringList expected = {
      QStringLiteral("bin/pixorra"),
      QStringLiteral("libexec/pixorra/pixorra-clipboard"),
      QStringLiteral("lib/pixorra/pixorra-windowed.so"),
      QStringLiteral("share/pixorra/help/index.html"),
      QStringLiteral("share/applications/pixorra.desktop"),
      QStringLiteral("share/metainfo/io.pixorra.Pixorra.metainfo.xml"),
      QStringLiteral("share/man/man1/pixorra.1"),
      QStringLiteral("share/icons/hicolor/scalable/apps/pixorra.svg"),
  };
  // A single arg() fills both places of %1, so 16 gives hicolor/16x16/apps/pixorra.png.
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/pixorra.png").arg(size);
  for (const QString& file : expected)
    EXPECT_TRUE(QFileInfo(path(file)).isFile()) << file.toStdString();
  EXPECT_TRUE(QFileInfo(path(QStringLiteral("bin/pixorra"))).isExecutable());
  EXPECT_TRUE(QFileInfo(path(QStringLiteral("libexec/pixorra/pixorra-clipboard"))).isExecutable());

  // Every help page of the source tree, not just the index.
  const QDir help(QStringLiteral(PIXORRA_SOURCE_DIR "/help"));
  for (const QString& page : help.entryList(QDir::Files))
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("share/pixorra/help/") + page)).isFile())
        << page.toStdString();
}

TEST_F(Installed, LauncherMetadataAndManualPassTheirValidators) {
  const Ran desktop = run(QStringLiteral("desktop-file-validate"),
                          {path(QStringLiteral("share/applications/pixorra.desktop"))});
  EXPECT_EQ(desktop.exitCode, 0) << desktop.output().toStdString();
  // Warnings alone leave the validator's exit status at 0, so the text is searched as well.
  EXPECT_FALSE(desktop.output().contains(QStringLiteral("error:")) ||
               desktop.output().contains(QStringLiteral("warning:")))
      << desktop.output().toStdString();

  const Ran metainfo =
      run(QStringLiteral("appstreamcli"),
          {QStringLiteral("validate"), QStringLiteral("--no-net"),
           path(QStringLiteral("share/metainfo/io.pixorra.Pixorra.metainfo.xml"))});
  EXPECT_EQ(metainfo.exitCode, 0) << metainfo.output().toStdString();
  // The tree as a whole: the launcher the metadata names is there too.
  const Ran tree = run(QStringLiteral("appstreamcli"),
                       {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), root()});
  EXPECT_EQ(tree.exitCode, 0) << tree.output().toStdString();

  const Ran manual = run(QStringLiteral("groff"),
                         {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"),
                          path(QStringLiteral("share/man/man1/pixorra.1"))});
  EXPECT_EQ(manual.exitCode, 0);
  // -z suppresses the formatted page and -ww turns on all warnings, so whatever is printed is a
  // complaint, even when groff exits with 0.
  EXPECT_TRUE(manual.output().trimmed().isEmpty()) << manual.output().toStdString();
}

TEST_F(Installed, TheLauncherNamesTheInstalledBinaryInFullAndAsksKWinForTheScreen) {
  // KWin admits a program to its screenshot interface by the path it runs
  // from, matched against the first word of an installed launcher's Exec.
  QFile launcher(path(QStringLiteral("share/applications/pixorra.desktop")));
  ASSERT_TRUE(launcher.open(QIODevice::ReadOnly));
  const QByteArray text = launcher.readAll();
  // The newlines on both sides make this a match of the whole line: a scratch path in front or an
  // argument after the program would fail it.
  EXPECT_TRUE(text.contains("\nExec=" + kPrefix.toUtf8() + "/bin/pixorra\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n"));
}

TEST_F(Installed, ProgramRunsFromThereAndOpensTheInstalledHelp) {
  testsupport::PrivateDisplay x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  ASSERT_TRUE(x.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"), "[Settings]\nAutoUpdate=0\n"));
  // A stand-in browser that writes down the page it was given.
  QTemporaryDir browser;
  const QString recorder = browser.filePath(QStringLiteral("browser"));
  const QString record = browser.filePath(QStringLiteral("page"));
  {
    QFile script(recorder);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The page is written to "$0.part" and then renamed within the same directory. The polling
    // loop below therefore finds either no file or the complete path, never half of one.
    script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.part\" && mv \"$0.part\" " +
                 QFile::encodeName(record) + "\n");
    // Closed before the program can start it: Linux refuses to execute a file that is still open
    // for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QProcessEnvironment env = x.environment();
  env.insert(QStringLiteral("BROWSER"), recorder);
  QProcess app;
  ASSERT_TRUE(x.start(app, path(QStringLiteral("bin/pixorra")), env))
      << app.errorString().toStdString();
  const qint64 pid = app.processId();

  const auto main = x.waitForWindow([&](const testsupport::XWindow& w) {
    // The splash belongs to the same process, so the pid alone would not tell the main window from
    // it.
    return w.pid == pid && w.name == QStringLiteral("Tessavine Software's Pixorra");
  });
  ASSERT_TRUE(main) << "the installed program showed no main window";

  // F1 opens the help: the page must be the installed one.
  const auto opened = [&]() -> std::optional<QString> {
    // F1 is pressed again if no page is recorded within 3 seconds, up to three presses and about
    // nine seconds in all.
    for (int attempt = 0; attempt < 3; ++attempt) {
      x.pressKeys(*main, QStringLiteral("F1"));
      QElapsedTimer clock;
      clock.start();
      while (clock.elapsed() < 3000) {
        QFile page(record);
        if (page.open(QIODevice::ReadOnly)) return QString::fromUtf8(page.readAll());
        QThread::msleep(50);
      }
    }
    return std::nullopt;
  }();
  const QString installedIndex = path(QStringLiteral("share/pixorra/help/index.html"));
  // canonicalFilePath() is empty for a file that does not exist, so without this check two missing
  // files would compare as equal below.
  EXPECT_TRUE(QFileInfo(installedIndex).isFile());
  ASSERT_TRUE(opened) << "F1 started no browser";
  EXPECT_EQ(QFileInfo(*opened).canonicalFilePath(), QFileInfo(installedIndex).canonicalFilePath())
      << opened->toStdString();

  x.endWithCtrlX(app, *main);
  // Checked along with the exit code, which means something only once the process has finished.
  EXPECT_EQ(app.state(), QProcess::NotRunning);
  EXPECT_EQ(app.exitCode(), 0);
}

// The package: its files under /usr, its control fields, and a dependency
// for every shared library the program needs.
TEST(Package, DebHasTheFilesAndTheLibraryDependencies) {
  QTemporaryDir scratch;
  const Ran packed =
      run(QStringLiteral("cpack"),
          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), scratch.path(),
           QStringLiteral("--config"), buildDir() + QStringLiteral("/CPackConfig.cmake")});
  ASSERT_EQ(packed.exitCode, 0) << packed.output().toStdString();
  // The pattern leaves version and architecture open, so a wrong name is reported by the
  // comparison below rather than as a missing package.
  const QStringList debs = QDir(scratch.path()).entryList({QStringLiteral("pixorra_*.deb")});
  ASSERT_EQ(debs.size(), 1) << packed.output().toStdString();
  const QString deb = scratch.filePath(debs.front());
  const QString arch =
      run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).output().trimmed();
  EXPECT_EQ(debs.front(), QStringLiteral("pixorra_1.0.5_%1.deb").arg(arch));

  const Ran contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
  ASSERT_EQ(contents.exitCode, 0) << contents.output().toStdString();
  for (const char* file :
       {"./usr/bin/pixorra", "./usr/libexec/pixorra/pixorra-clipboard",
        "./usr/lib/pixorra/pixorra-windowed.so", "./usr/share/pixorra/help/index.html",
        "./usr/share/applications/pixorra.desktop",
        "./usr/share/metainfo/io.pixorra.Pixorra.metainfo.xml",
        "./usr/share/icons/hicolor/scalable/apps/pixorra.svg",
        "./usr/share/icons/hicolor/48x48/apps/pixorra.png", "./usr/share/man/man1/pixorra.1"}) {
    // dpkg-deb -c ends each line of a regular file with its path. The leading space and the
    // per-line $ match that path whole, so pixorra.1.gz would not pass for pixorra.1.
    EXPECT_TRUE(contents.output().contains(QRegularExpression(
        QStringLiteral(" ") + QRegularExpression::escape(QString::fromUtf8(file)) +
            QStringLiteral("$"),
        QRegularExpression::MultilineOption)))
        << file;
  }
  // The package is made for /usr, so no path of the /opt prefix may turn up in it.
  EXPECT_FALSE(contents.output().contains(QStringLiteral("/opt/")));

  // Asked for a single field, dpkg-deb prints the value without the field's name, so it can be
  // compared directly.
  const auto field = [&](const char* name) {
    return run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QString::fromUtf8(name)})
        .output()
        .trimmed();
  };
  EXPECT_EQ(field("Package"), QStringLiteral("pixorra"));
  EXPECT_EQ(field("Version"), QStringLiteral("1.0.5"));
  EXPECT_EQ(field("Section"), QStringLiteral("graphics"));
  EXPECT_FALSE(field("Maintainer").isEmpty());
  EXPECT_FALSE(field("Description").isEmpty());

  // Each library the program links directly belongs to a package named in
  // Depends (the ones those pull in are their packages' business).
  QStringList depends;
  for (const QString& item : field("Depends").split(QLatin1Char(','), Qt::SkipEmptyParts))
    depends << item.trimmed().section(QLatin1Char(' '), 0, 0);
  ASSERT_FALSE(depends.isEmpty());
  const Ran needed =
      run(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral(PIXORRA_BINARY)});
  ASSERT_EQ(needed.exitCode, 0) << needed.output().toStdString();
  // Captures the name between the brackets, such as libc.so.6 from "Shared library: [libc.so.6]".
  const QRegularExpression library(
      QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
  int checked = 0;
  for (auto it = library.globalMatch(needed.output()); it.hasNext();) {
    const auto match = it.next();
    const QString soname = match.captured(1);
    const Ran owner =
        run(QStringLiteral("dpkg-query"), {QStringLiteral("-S"), QStringLiteral("*/") + soname});
    if (owner.exitCode != 0) continue;  // a library of no package: nothing to depend on
    bool named = false;
    for (const QString& line : owner.output().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      // A line such as "libc6:amd64: /usr/lib/libc.so.6" is cut at ": " to "libc6:amd64", then at
      // the colon to "libc6". Several owners are separated by commas, and one of them in Depends
      // is enough.
      for (const QString& package :
           line.section(QStringLiteral(": "), 0, 0).split(QStringLiteral(", ")))
        named = named || depends.contains(package.section(QLatin1Char(':'), 0, 0).trimmed());
    }
    EXPECT_TRUE(named) << soname.toStdString() << " (" << owner.output().trimmed().toStdString()
                       << ") is not in Depends: "
                       << depends.join(QStringLiteral(", ")).toStdString();
    ++checked;
  }
  // Guards against an empty pass, when the pattern matches nothing or no library has an owning
  // package.
  EXPECT_GT(checked, 0);
}

}  // namespace
