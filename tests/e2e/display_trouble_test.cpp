// The built program when its display is missing, unusable or goes away.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "testsupport/private_display.h"

namespace {

// Puts the program in front of a display that fails it, in two ways. Either the X server is killed
// while the program runs, or the program is started with a DISPLAY it cannot use. For the first,
// newestServer finds the server's process through Linux's /proc, so it must be called before the
// test starts another server. In both, the program has to exit by itself with a failure status;
// the command-line capture and the failed starts must also explain themselves in one line.
const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");

// The X server this test started last: the youngest Xvfb among its children.
pid_t newestServer() {
  pid_t newest = -1;
  unsigned long long newestStart = 0;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile statFile(QStringLiteral("/proc/%1/stat").arg(entry));
    // Entries that are not processes have no such file or fail the name check below, and a process
    // may end between the listing and this read; both are passed over.
    if (!statFile.open(QIODevice::ReadOnly)) continue;
    const QByteArray stat = statFile.readAll();
    // A process name may itself hold spaces and brackets, so the last bracket is the one that ends
    // it. From "4242 (Xvfb) S 4200 ..." the split below yields S as field 0 and the parent 4200 as
    // field 1.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0 || !stat.left(nameEnd).endsWith("(Xvfb")) continue;
    // After the name: state, parent, ... and the start time as the 20th field.
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    // The parent check leaves alone the servers of other tests running at the same time. Twenty
    // fields are needed because index 19 is read next.
    if (fields.size() < 20 || fields[1].toLongLong() != ::getpid()) continue;
    const unsigned long long start = fields[19].toULongLong();
    // Start times decide and not process numbers, which wrap around: a server numbered 310 can be
    // younger than one numbered 32000.
    if (newest < 0 || start > newestStart) {
      newest = pid_t(entry.toLongLong());
      newestStart = start;
    }
  }
  return newest;
}

struct Activity {
  const char* name;
  const char* keys;  // what the program is doing when the server ends
  // The process id is a parameter because the table is built before any program has started.
  std::function<bool(const testsupport::XWindow&, qint64 pid)> shows;
};

// The server ends under the program, as at logout: the program ends with a
// failure status, not by a crash, whatever it was doing.
TEST(DisplayTrouble, TheProgramEndsWithoutACrashWhenTheDisplayGoesAway) {
  // Each row names a state and how to recognise it on screen. The file dialog counts as any titled
  // window of the program other than the main one, and the overlay as one covering the whole 1024
  // x 768 screen.
  const Activity activities[] = {
      {"idle", "",
       [](const testsupport::XWindow& w, qint64 pid) {
         return w.pid == pid && w.name == kMainTitle;
       }},
      {"in a message box", "ctrl+a",
       [](const testsupport::XWindow& w, qint64 pid) {
         return w.pid == pid && w.name == QStringLiteral("Nothing To Save");
       }},
      {"in the file dialog", "ctrl+o",
       [](const testsupport::XWindow& w, qint64 pid) {
         return w.pid == pid && !w.name.isEmpty() && w.name != kMainTitle;
       }},
      {"in a rectangle capture", "ctrl+r",
       [](const testsupport::XWindow& w, qint64 pid) {
         return w.pid == pid && w.x == 0 && w.y == 0 && w.width == 1024 && w.height == 768;
       }},
  };
  for (const Activity& activity : activities) {
    SCOPED_TRACE(activity.name);
    // Each round needs a server of its own, since the round ends by killing it.
    testsupport::PrivateDisplay x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    ASSERT_TRUE(
        x.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"), "[Settings]\nAutoUpdate=0\n"));
    QProcess app;
    ASSERT_TRUE(x.start(app));
    const qint64 pid = app.processId();
    const auto main = x.waitForWindow(
        [&](const testsupport::XWindow& w) { return w.pid == pid && w.name == kMainTitle; });
    ASSERT_TRUE(main) << "no main window";
    const auto shows = [&](const testsupport::XWindow& w) { return activity.shows(w, pid); };
    // An empty key string means there is nothing to press, and the main window already satisfies
    // the condition.
    const auto shown = *activity.keys
                           ? x.pressKeysUntil(*main, QString::fromLatin1(activity.keys), shows)
                           : x.waitForWindow(shows);
    ASSERT_TRUE(shown) << "the program did not get there";

    const pid_t server = newestServer();
    ASSERT_GT(server, 0);
    // SIGKILL cannot be handled, so the server says no goodbye and the program just finds its
    // connection gone.
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    ASSERT_TRUE(app.waitForFinished(15000)) << "the program outlived its display";
    // QProcess reports death by a signal as CrashExit, so NormalExit means the program ended
    // itself. The exit code is checked separately because a plain 0 would hide the loss.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "crashed";
    EXPECT_NE(app.exitCode(), 0);
  }
}

// A capture from the command line that loses its display under the overlay
// fails with its one line, as every other failure does.
TEST(DisplayTrouble, TheRectangleCommandSaysInOneLineThatItsDisplayWentAway) {
  testsupport::PrivateDisplay x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  QProcess app;
  app.setProcessEnvironment(x.environment());
  app.start(QStringLiteral(PIXORRA_BINARY),
            {QStringLiteral("--rectangle"), x.configHome() + QStringLiteral("/area.png")});
  ASSERT_TRUE(x.waitForWindow([&](const testsupport::XWindow& w) {
    return w.pid == app.processId() && w.x == 0 && w.y == 0 && w.width == 1024;
  })) << "no overlay";
  const pid_t server = newestServer();
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(app.waitForFinished(15000)) << "the program outlived its display";
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "crashed";
  // The command line promises exactly 1 for a failed capture, while the windowed program above
  // need only return something other than 0.
  EXPECT_EQ(app.exitCode(), 1);
  const QString said = QString::fromLocal8Bit(app.readAllStandardError());
  EXPECT_EQ(said.count(QLatin1Char('\n')), 1) << said.toStdString();
  EXPECT_TRUE(said.startsWith(QLatin1String("pixorra: "))) << said.toStdString();
}

struct Trouble {
  const char* name;
  // Changes a copy of the environment just before the start, so one row cannot affect the next.
  std::function<void(QProcessEnvironment&)> display;
  const char* says;
};

// Without a display it can use the program says why in one line and fails.
TEST(DisplayTrouble, AMissingOrPaletteDisplayIsNamedInOneLine) {
  // The first screen has 8 bits a pixel, the palette case; the server stays up through all the
  // rows because the last one needs it.
  testsupport::PrivateDisplay palette({QStringLiteral("800x600x8"), QStringLiteral("1024x768x24")});
  ASSERT_TRUE(palette.running());
  const Trouble troubles[] = {
      {"no server there", [](QProcessEnvironment& env) { env.insert("DISPLAY", ":4097"); },
       "No display at \":4097\""},
      {"no display named", [](QProcessEnvironment& env) { env.remove("DISPLAY"); },
       "DISPLAY is not set"},
      {"a palette screen",
       [&](QProcessEnvironment& env) { env.insert("DISPLAY", palette.display()); },
       "is a palette screen (8 bits a pixel), which Qt cannot paint on"},
  };
  for (const Trouble& trouble : troubles) {
    SCOPED_TRACE(trouble.name);
    QProcessEnvironment env = palette.environment();
    // With either variable set, Qt could choose a platform other than X11, and DISPLAY would no
    // longer decide the outcome.
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    trouble.display(env);
    QProcess app;
    app.setProcessEnvironment(env);
    // No arguments, so this is the ordinary windowed start and not a command-line capture.
    app.start(QStringLiteral(PIXORRA_BINARY), {});
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(app.readAllStandardError());
    EXPECT_EQ(said.count(QLatin1Char('\n')), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String(trouble.says))) << said.toStdString();
  }
}

}  // namespace
