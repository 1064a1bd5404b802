// The update switch across two runs of the built program with one settings
// folder: on by default, switched off with Ctrl+U, no check at the next start.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "testsupport/loopback_http_server.h"
#include "testsupport/private_display.h"
#include "testsupport/waits.h"

namespace {

const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");

// One process of the built program, tied to the scope of the object: the constructor starts it and
// the destructor sees that it is gone. The display must outlive it, since only a reference is
// kept.
class ProgramRun {
 public:
  ProgramRun(const testsupport::PrivateDisplay& x, const testsupport::LoopbackHttpServer& site)
      : x_(x) {
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("PIXORRA_SITE_URL"), QString::fromStdString(site.baseUrl()));
    x.start(app_, QStringLiteral(PIXORRA_BINARY), env);
  }
  ~ProgramRun() {
    // A failed ASSERT leaves the block with the program still up, so it is killed and waited for
    // here. After a good exit() this does nothing.
    if (app_.state() != QProcess::NotRunning) {
      app_.kill();
      app_.waitForFinished(3000);
    }
  }

  std::optional<testsupport::XWindow> mainWindow() {
    if (app_.state() != QProcess::Running) return std::nullopt;
    const qint64 pid = app_.processId();
    // The process id keeps out a window of another process with the same title, and the title
    // keeps out other windows of this process.
    return x_.waitForWindow(
        [&](const testsupport::XWindow& w) { return w.pid == pid && w.name == kMainTitle; });
  }

  void keys(const testsupport::XWindow& window, const QString& combination) {
    x_.pressKeys(window, combination);
  }

  bool exit(const testsupport::XWindow& window) {
    x_.endWithCtrlX(app_, window);
    return app_.state() == QProcess::NotRunning && app_.exitCode() == 0;
  }

 private:
  const testsupport::PrivateDisplay& x_;
  QProcess app_;
};

// Reads the file afresh on each call, so it can be polled. A file that cannot be opened, as before
// the first save, gives an empty string and so contains no setting.
QString storedSetting(const testsupport::PrivateDisplay& x) {
  QFile file(x.configHome() + QStringLiteral("/Pixorra/Pixorra.conf"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

TEST(UpdateSwitch, HoldsAcrossRuns) {
  testsupport::PrivateDisplay x;
  ASSERT_TRUE(x.running());
  testsupport::LoopbackHttpServer site;
  site.setResponse("/products/Pixorra/version.asp", {.body = "1.0.5"});

  {
    ProgramRun first(x, site);
    const auto window = first.mainWindow();
    ASSERT_TRUE(window) << "no main window";
    testsupport::waitFor([&] { return !site.requests().empty(); });
    // Exactly one request: a missing check and a repeated one both fail. The wait above is not
    // asserted, so a timeout shows up here as a count of 0.
    EXPECT_EQ(site.requests().size(), 1u) << "the check runs when nothing is stored";
    // Ctrl+U stores "0"; pressed again only when a press found no focus, as a
    // second one that lands switches the check on again.
    const auto switchedOff = [&] {
      return storedSetting(x).contains(QStringLiteral("AutoUpdate=0"));
    };
    for (int press = 0; press < 5 && !switchedOff(); ++press) {
      first.keys(*window, QStringLiteral("ctrl+u"));
      testsupport::waitFor(switchedOff, 3000);
    }
    EXPECT_TRUE(storedSetting(x).contains(QStringLiteral("[Settings]")));
    ASSERT_TRUE(storedSetting(x).contains(QStringLiteral("AutoUpdate=0")))
        << storedSetting(x).toStdString();
    ASSERT_TRUE(first.exit(*window));
  }

  // Cleared only after the first process has ended, so no late request of its own can be counted
  // against the second run.
  site.clearRequests();
  {
    ProgramRun second(x, site);
    const auto window = second.mainWindow();
    ASSERT_TRUE(window) << "no main window on the second run";
    EXPECT_TRUE(site.requests().empty()) << "the check ran although it was switched off";
    ASSERT_TRUE(second.exit(*window));
  }
}

}  // namespace
