// The built program copies a capture and ends; the picture stays pasteable,
// served by a background process or taken over by a clipboard manager, and
// no process stays behind once nothing needs it.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <memory>
#include <optional>

#include "testsupport/clipboard_manager.h"
#include "testsupport/private_display.h"
#include "testsupport/x11_scene.h"

namespace {

// Runs one scenario once for each After value: noise fills a private screen, the program captures
// and copies it, the program ends, and the clipboard is examined. With no rival, or with a
// manager, the PNG is fetched and compared pixel by pixel with the test's own screenshot. The
// order carries the meaning: a manager starts before the program, while a rival copies after the
// program's copy and before its end.
const QString kMainTitle = QStringLiteral("Tessavine Software's Pixorra");

enum class After { NothingElse, ManagerRuns, AnotherProgramCopies };

class ClipboardAfterExit : public testing::TestWithParam<After> {};

TEST_P(ClipboardAfterExit, TheCopiedCaptureStaysPasteable) {
  testsupport::PrivateDisplay x;
  ASSERT_TRUE(x.running()) << "Xvfb did not start";
  ASSERT_TRUE(x.writeConfig(QStringLiteral("Pixorra/Pixorra.conf"), "[Settings]\nAutoUpdate=0\n"));
  const testsupport::XConnection own(x.display());
  const testsupport::NoiseWindow noise(own, 1024, 768, 23);
  // Taken before the program shows its window, so the comparison at the end also fails if that
  // window got into the capture.
  const QImage screen = testsupport::screenImage(own);
  std::unique_ptr<testsupport::ClipboardManager> manager;
  if (GetParam() == After::ManagerRuns) {
    manager =
        std::make_unique<testsupport::ClipboardManager>(x.display(), QStringLiteral("image/png"));
    ASSERT_TRUE(manager->running());
  }
  QProcess app;
  ASSERT_TRUE(x.start(app)) << app.errorString().toStdString();
  const qint64 pid = app.processId();
  const auto isMain = [&](const testsupport::XWindow& w) {
    return w.pid == pid && w.name == kMainTitle;
  };
  auto main = x.waitForWindow(isMain);
  ASSERT_TRUE(main) << "no main window";

  ASSERT_TRUE(x.captureScreenAndCopy(main, isMain)) << "nothing on the clipboard";
  // The call above was handed the optional itself, and endWithCtrlX dereferences it, so it is
  // checked a second time.
  ASSERT_TRUE(main);
  std::optional<testsupport::ClipboardTaker> other;
  if (GetParam() == After::AnotherProgramCopies) {
    other.emplace(x.display());
    ASSERT_TRUE(other->taken());
  }

  x.endWithCtrlX(app, *main);
  ASSERT_EQ(app.state(), QProcess::NotRunning) << "Ctrl+X did not end the program";
  EXPECT_EQ(app.exitCode(), 0);

  const long keeper = testsupport::clipboardOwnerPid(x.display());
  std::optional<QByteArray> pasted;
  switch (GetParam()) {
    case After::NothingElse:
      ASSERT_GT(keeper, 0) << "nothing serves the clipboard";
      pasted = x.paste(QStringLiteral("image/png"));
      break;
    case After::ManagerRuns:
      pasted = manager->waitForSaved(10000);
      break;
    case After::AnotherProgramCopies:
      EXPECT_EQ(keeper, 0) << "a keeper took the clipboard back from its new owner";
      // The clipboard now holds the rival's data, so there is no capture left to compare.
      return;
  }
  ASSERT_TRUE(pasted.has_value());
  const QImage image = QImage::fromData(*pasted, "PNG").convertToFormat(QImage::Format_RGB32);
  // A paste that does not decode gives a null image of size 0 x 0 and stops here; equal sizes also
  // keep the loops below inside both pictures.
  ASSERT_EQ(image.size(), screen.size());
  int wrong = 0;
  for (int py = 0; py < image.height(); ++py)
    for (int px = 0; px < image.width(); ++px)
      if ((image.pixel(px, py) & 0xFFFFFF) != (screen.pixel(px, py) & 0xFFFFFF)) ++wrong;
  EXPECT_EQ(wrong, 0);

  if (keeper > 0) {
    // Without a manager the picture is still being served, so a new owner has to take the
    // clipboard before the keeper can go. With a manager the keeper must end with no such push.
    if (!manager) other.emplace(x.display());
    EXPECT_TRUE(testsupport::waitForProcessEnd(keeper, 5000)) << "the background process stayed";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardAfterExit,
                         testing::Values(After::NothingElse, After::ManagerRuns,
                                         After::AnotherProgramCopies),
                         [](const auto& info) {
                           switch (info.param) {
                             case After::NothingElse:
                               return "NothingElse";
                             case After::ManagerRuns:
                               return "ManagerRuns";
                             case After::AnotherProgramCopies:
                               return "AnotherProgramCopies";
                           }
                           return "";
                         });

}  // namespace
