// Every text of the program's windows fits the control made for it, at the
// desktop's usual DPI settings (Xft.dpi), and the main window's pictures and
// layout follow the same scale. The DPI is read when the toolkit starts, so
// each case runs this binary again on an X server of its own at that DPI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTemporaryFile>
#include <QToolBar>
#include <algorithm>
#include <cmath>

#include "app/frm_errors.h"
#include "app/frm_splash.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/widget_test_seam.h"
#include "support/frm_about.h"
#include "support/frm_new_release.h"
#include "testsupport/private_display.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"

using namespace platform;

namespace {

const char* const kDpiVariable = "PIXORRA_TEST_TEXTS_DPI";

// A label's text needs no more room than the label has.
void expectFits(const QLabel& label) {
  SCOPED_TRACE(label.objectName().toStdString() + ": " + label.text().toStdString());
  const QFontMetrics metrics(label.font());
  const QRect room = label.contentsRect();
  if (!label.wordWrap()) {
    EXPECT_LE(metrics.horizontalAdvance(label.text()), room.width());
    EXPECT_LE(metrics.height(), room.height());
    return;
  }
  for (const QString& word : label.text().split(QRegularExpression(QStringLiteral("\\s+"))))
    EXPECT_LE(metrics.horizontalAdvance(word), room.width()) << word.toStdString();
  // The lines as the label wraps them; the bottom of the last line's descent
  // may go where no letter of the text reaches.
  const int unusedDescent =
      metrics.descent() - std::max(0, metrics.tightBoundingRect(label.text()).bottom());
  EXPECT_LE(metrics.boundingRect(room, Qt::TextWordWrap, label.text()).height() - unusedDescent,
            room.height());
}

// A button's caption fits where the style draws it.
void expectFits(QPushButton& button) {
  SCOPED_TRACE(button.objectName().toStdString() + ": " + button.text().toStdString());
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  const QRect room =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  const QFontMetrics metrics(button.font());
  EXPECT_LE(metrics.horizontalAdvance(QString(button.text()).remove(QLatin1Char('&'))),
            room.width());
  EXPECT_LE(metrics.height(), room.height());
}

void expectTextsFit(Form& form) {
  SCOPED_TRACE(form.Caption().toStdString());
  for (QLabel* label : form.window().findChildren<QLabel*>()) expectFits(*label);
  for (QPushButton* button : form.window().findChildren<QPushButton*>()) expectFits(*button);
}

// The checks, in the process that runs at the case's DPI.
void checkWindowsAt(int dpi) {
  ASSERT_EQ(std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchY()), dpi);
  const double perPixel = Screen::TwipsPerPixelY();

  auto& errors = Forms::Get<frmErrors>();
  errors.ErrorNumber = -2147221504;
  errors.ErrorLocation = 32;
  errors.ErrorDescription = QStringLiteral("Type mismatch Position: 1");
  errors.Show();
  testsupport::pumpEvents(100);
  expectTextsFit(errors);

  auto& about = Forms::Get<frmAbout>();
  about.Show();
  expectTextsFit(about);

  auto& notice = Forms::Get<frmNewRelease>();
  notice.Show();
  expectTextsFit(notice);

  auto& splash = Forms::Get<frmSplash>();
  splash.Load();
  splash.tmrInitializeApp.SetEnabled(false);
  expectTextsFit(splash);
  splash.lblStatus.SetCaption(QStringLiteral("Checking for newer version"));
  expectTextsFit(splash);

  // The toolbar's pictures scale with the toolbar, and the viewport fills
  // the window below it: no band of the window's face under or beside it.
  auto& main = Forms::Get<frmScreenCapture>();
  main.Show();
  testsupport::pumpEvents(200);
  const auto* toolbar = static_cast<const QToolBar*>(main.Toolbar1.widget());
  EXPECT_EQ(toolbar->iconSize().width(), std::lround(32 * 15 / perPixel));
  const QWidget* viewport = main.Picture1.widget();
  const QWidget* client = viewport->parentWidget();
  EXPECT_LE(viewport->geometry().bottom(), client->height() - 1);
  EXPECT_GE(viewport->geometry().bottom(), client->height() - 2) << "a band under the viewport";
  EXPECT_LE(viewport->geometry().right(), client->width() - 1);
  EXPECT_GE(viewport->geometry().right(), client->width() - 2) << "a band beside the viewport";

  Forms::DiscardAll();
  testsupport::pumpEvents(50);
}

class TextsFit : public ::testing::TestWithParam<int> {};

TEST_P(TextsFit, InEveryWindow) {
  const int dpi = GetParam();
  if (qEnvironmentVariableIsSet(kDpiVariable)) {
    if (qEnvironmentVariableIntValue(kDpiVariable) != dpi) GTEST_SKIP() << "another DPI's run";
    checkWindowsAt(dpi);
    return;
  }
  testsupport::PrivateDisplay x({QStringLiteral("1920x1080x24")});
  ASSERT_TRUE(x.running());
  const testsupport::XConnection own(x.display());  // keeps the server's resources
  QTemporaryFile resources;
  ASSERT_TRUE(resources.open());
  resources.write(QByteArray("Xft.dpi: ") + QByteArray::number(dpi) + '\n');
  resources.flush();
  ASSERT_TRUE(x.run(QStringLiteral("xrdb"),
                    {QStringLiteral("-nocpp"), QStringLiteral("-merge"), resources.fileName()}));

  QProcess self;
  QProcessEnvironment env = x.environment();
  env.insert(QStringLiteral("PIXORRA_TEST_SHARED_DISPLAY"), QStringLiteral("1"));
  env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
  env.insert(QString::fromLatin1(kDpiVariable), QString::number(dpi));
  self.setProcessEnvironment(env);
  self.setProcessChannelMode(QProcess::ForwardedChannels);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  self.start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  ASSERT_TRUE(self.waitForFinished(60000));
  EXPECT_EQ(self.exitCode(), 0) << "the run at " << dpi << " DPI failed (its output is above)";
}

INSTANTIATE_TEST_SUITE_P(Dpi, TextsFit, ::testing::Values(96, 144, 192),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
