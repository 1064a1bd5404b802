// From the splash window to the main window, against a loopback web site.
#include <gtest/gtest.h>

#include <QSettings>
#include <optional>
#include <vector>

#include "app/frm_splash.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/settings.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/scratch_env.h"
#include "testsupport/waits.h"

using namespace platform;

namespace {

struct Report {
  int32_t number;
  int32_t location;
  QString description;
};

struct StartupCase {
  const char* name;
  std::optional<QString> stored;  // nullopt: the setting is absent
  bool checkRuns;
  bool checkMark;
  bool reported;  // the stored text is no number
};

class Startup : public ::testing::TestWithParam<StartupCase> {
 protected:
  void SetUp() override {
    server.setResponse("/products/Pixorra/version.asp", {.body = "1.0.5"});
    setErrorReporter([this](int32_t number, int32_t location, const QString& description) {
      reports.push_back({number, location, description});
    });
    setMsgBoxResponder([](const MsgBoxCall&) { return IDOK; });
  }
  void TearDown() override {
    Forms::DiscardAll();
    testsupport::pumpEvents(50);
    setErrorReporter({});
    setMsgBoxResponder({});
  }

  testsupport::LoopbackHttpServer server;
  testsupport::ScopedEnv site{"PIXORRA_SITE_URL", QByteArray::fromStdString(server.baseUrl())};
  std::vector<Report> reports;
};

void storeAutoUpdate(const std::optional<QString>& value) {
  if (value) {
    SaveSetting("Pixorra", "Settings", "AutoUpdate", *value);
  } else {
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Pixorra", "Pixorra")
        .remove("Settings/AutoUpdate");
  }
}

TEST_P(Startup, SplashThenMainWindow) {
  const StartupCase& c = GetParam();
  storeAutoUpdate(c.stored);
  Forms::Get<frmSplash>().Show();
  ASSERT_TRUE(Forms::Get<frmSplash>().Visible());

  ASSERT_TRUE(testsupport::waitFor(
      [] { return Forms::Exists<frmScreenCapture>() && Forms::Get<frmScreenCapture>().Visible(); },
      4000));
  testsupport::pumpEvents(1300);  // a second tick of the timer must not start the step again

  EXPECT_EQ(server.requests().size(), c.checkRuns ? 1u : 0u);
  EXPECT_EQ(Forms::Get<frmScreenCapture>().mnuUpdate->Checked(), c.checkMark);
  EXPECT_FALSE(Forms::Exists<frmSplash>());
  if (c.reported) {
    // Both conversions report the text, each with the step's code and marker.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].location, 32);
    EXPECT_EQ(reports[0].number, err::kTypeMismatch);
    EXPECT_TRUE(reports[0].description.endsWith(" Position: 1"))
        << reports[0].description.toStdString();
    EXPECT_TRUE(reports[1].description.endsWith(" Position: 12"));
  } else {
    EXPECT_TRUE(reports.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    AutoUpdate, Startup,
    ::testing::Values(StartupCase{"absent", std::nullopt, true, true, false},
                      StartupCase{"off", QString("0"), false, false, false},
                      StartupCase{"one_point_zero", QString("1.0"), true, true, false},
                      StartupCase{"two", QString("2"), false, true, false},
                      StartupCase{"letters", QString("yes please"), true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplashWindow, IsTheArtworkSizeFromEdgeToEdge) {
  auto& splash = Forms::Get<frmSplash>();
  splash.Load();
  EXPECT_DOUBLE_EQ(splash.Width(), 450 * 15);
  EXPECT_DOUBLE_EQ(splash.Height(), 250 * 15);
  EXPECT_EQ(splash.lblStatus.Caption(), "Loading...");
  EXPECT_NE(splash.GetPicture().Handle(), 0u);
  Forms::DiscardAll();
  testsupport::pumpEvents(50);
}

}  // namespace
