// From the splash window to the main window, against a loopback web site.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QSettings>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/frm_errors.h"
#include "app/frm_splash.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/widget_test_seam.h"
#include "support/frm_new_release.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/scratch_env.h"
#include "testsupport/waits.h"
#include "testsupport/window_manager.h"

using namespace platform;

namespace {

struct Report {
  int32_t number;
  int32_t location;
  QString description;
};

struct StartupCase {
  // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores.
  const char* name;
  std::optional<QString> stored;  // nullopt: the setting is absent
  // This and checkMark differ for the stored text 2: no check runs, yet the menu item is ticked.
  bool checkRuns;
  bool checkMark;
  bool reported;  // the stored text is no number
};

class Startup : public ::testing::TestWithParam<StartupCase> {
 protected:
  void SetUp() override {
    server.setResponse("/products/Pixorra/version.asp", {.body = "1.0.5"});
    // Records reports in place of a dialog. The lambda keeps a pointer to this fixture, so
    // TearDown takes it out before the fixture goes.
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

  // Members are built in the order they are declared, and site reads the server's address, so
  // server has to stay before it.
  testsupport::LoopbackHttpServer server;
  testsupport::ScopedEnv site{"PIXORRA_SITE_URL", QByteArray::fromStdString(server.baseUrl())};
  std::vector<Report> reports;
};

// For an absent value the key has to be removed, or the text saved by an earlier case would be
// read instead.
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

  // Exists comes first because Get creates a window that is not there yet, and the poll itself
  // must not do that.
  ASSERT_TRUE(testsupport::waitFor(
      [] { return Forms::Exists<frmScreenCapture>() && Forms::Get<frmScreenCapture>().Visible(); },
      4000));
  // What is tested is that a second tick of the timer does not start the step
  // again: the timer is given the time of one more tick.
  testsupport::pumpEvents(1300);
  // The result is not used: if no request comes, the count below fails.
  if (c.checkRuns) testsupport::waitFor([&] { return !server.requests().empty(); });

  EXPECT_EQ(server.requests().size(), c.checkRuns ? 1u : 0u);
  EXPECT_EQ(Forms::Get<frmScreenCapture>().mnuUpdate->Checked(), c.checkMark);
  EXPECT_FALSE(Forms::Exists<frmSplash>());
  if (c.reported) {
    // One report, from the step's own reading; the main window's reading
    // takes the text as absent.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].location, 32);
    EXPECT_EQ(reports[0].number, err::kTypeMismatch);
    EXPECT_TRUE(reports[0].description.endsWith(" Position: 1"))
        << reports[0].description.toStdString();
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
  // 450 pixels at 15 twips each make 6750 twips, and 250 make 3750; 15 is the scale at 96 DPI.
  EXPECT_DOUBLE_EQ(splash.Width(), 450 * 15);
  EXPECT_DOUBLE_EQ(splash.Height(), 250 * 15);
  EXPECT_EQ(splash.lblStatus.Caption(), "Loading...");
  EXPECT_NE(splash.GetPicture().Handle(), 0u);
  Forms::DiscardAll();
  testsupport::pumpEvents(50);
}

// The window manager's stacking order, bottom first.
std::vector<xcb_window_t> clientStacking() {
  // The caller owns each reply xcb returns and has to release it with free, which the returned
  // pointer does.
  const auto freeing = [](auto* reply) {
    return std::unique_ptr<std::remove_pointer_t<decltype(reply)>, decltype(&std::free)>(
        reply, &std::free);
  };
  xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  const char name[] = "_NET_CLIENT_LIST_STACKING";
  // The length leaves out the closing zero byte. The 0 before it lets the X server create the atom
  // if it is missing, so that a valid atom comes back.
  const auto atom =
      freeing(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto list = freeing(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr));
  // An empty order makes stackedAbove false, so a failed query does not pass for the right order.
  if (!list) return {};
  const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  // The length is in bytes and an id takes four: 12 bytes give 3 windows. The ids are copied
  // before the reply is freed.
  return {ids, ids + xcb_get_property_value_length(list.get()) / 4};
}

// A window further along the list lies higher. A window not listed yet gives false, so the
// function can be polled until both are there.
bool stackedAbove(const Form& upper, const Form& lower) {
  const std::vector<xcb_window_t> order = clientStacking();
  const auto at = [&](const Form& f) {
    return std::find(order.begin(), order.end(), static_cast<xcb_window_t>(f.window().winId()));
  };
  return at(upper) != order.end() && at(lower) != order.end() && at(upper) > at(lower);
}

// Start-up under a window manager, which maps each window in its own time.
class ManagedStartup : public Startup {
 protected:
  testsupport::WindowManager wm;
};

TEST_F(ManagedStartup, TheNoticeOfANewVersionEndsUpInFrontOfTheMainWindow) {
  ASSERT_TRUE(wm.ready());
  // Replaces the answer SetUp stored; the absent setting below lets the version check run.
  server.setResponse("/products/Pixorra/version.asp", {.body = "1.0.6"});
  storeAutoUpdate(std::nullopt);
  Forms::Get<frmSplash>().Show();
  ASSERT_TRUE(testsupport::waitFor([] { return !Forms::Exists<frmSplash>(); }, 5000));
  ASSERT_TRUE(Forms::Get<frmNewRelease>().Visible());
  // The window manager updates its list in its own time, so the order is polled.
  EXPECT_TRUE(testsupport::waitFor(
      [] { return stackedAbove(Forms::Get<frmNewRelease>(), Forms::Get<frmScreenCapture>()); }));
}

TEST_F(ManagedStartup, AStartUpErrorStaysInFrontOfTheMainWindow) {
  ASSERT_TRUE(wm.ready());
  // Has to come after SetUp, whose recorder it replaces, so that the report brings up the dialog.
  installErrorDialog();
  storeAutoUpdate(QString("abc"));
  Forms::Get<frmSplash>().Show();
  ASSERT_TRUE(testsupport::waitFor([] { return !Forms::Exists<frmSplash>(); }, 5000));
  auto& dialog = Forms::Get<frmErrors>();
  ASSERT_TRUE(dialog.Visible());
  // What is tested is that it stays there: the main window, shown after it,
  // is given time to come up above it, as it wrongly would.
  testsupport::pumpEvents(1000);
  EXPECT_TRUE(stackedAbove(dialog, Forms::Get<frmScreenCapture>()));
}

}  // namespace
