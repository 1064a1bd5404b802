/*
 * Runs the check for a new version against a local HTTP server, and the menu switch that stores
 * whether to check. RunUpdateCheck first asks for a version text; if that announces another
 * version, a message box comes up, then the news page is fetched and shown in frmNewRelease.
 * UpdateCheckTest leads the check to its server through an environment variable and judges a run
 * by the requests, the boxes and the notice. These pile up over several runs, so tests with more
 * than one clear what they compare. UpdateSwitchTest keeps its settings in a scratch folder.
 */
#include "support/update_check.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "app/frm_errors.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/net/inet.h"
#include "platform/runtime/app.h"
#include "platform/runtime/controls.h"
#include "platform/runtime/form.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/widget_test_seam.h"
#include "support/frm_new_release.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/waits.h"

namespace {

using platform::Forms;
using testsupport::HttpResponse;
using testsupport::LoopbackHttpServer;

const std::string kVersionPath = "/products/Pixorra/version.asp";
const std::string kNewsPath = "/products/Pixorra/whatsnew.html";
// What the notice's text field holds when no news has been put into it.
const QString kDesignText = "The latest version news.";
// Holds tags and an entity so that any rendering or decoding on the way to the notice would change
// the text.
const std::string kNews = "<html><body><h1>Pixorra 1.0.6</h1>\n<p>Faster &amp; smaller.</p>";

// Stands in for the splash window: the check only needs its status label.
class StatusWindow : public platform::Form {
 public:
  StatusWindow() : Form(platform::FormDesign{}) {}
  platform::Label lblStatus{
      *this, "lblStatus", {1920, 3270, 4695, 255}, "Loading...", {.bold = true}};
};

// The request count is taken while the box is up. That is how a test can tell whether the box came
// before or after the news request, which the final lists would not show.
struct Box {
  platform::MsgBoxCall call;
  size_t requestsBefore;  // requests the server had seen when the box came up
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server is a member and already has its address when SetUp runs, so each check started by
    // a test finds this variable set.
    qputenv("PIXORRA_SITE_URL", server.baseUrl().c_str());
    platform::setMsgBoxResponder([this](const platform::MsgBoxCall& call) {
      boxes.push_back({call, server.requests().size()});
      return platform::IDOK;
    });
  }
  void TearDown() override {
    Forms::DiscardAll();
    platform::setMsgBoxResponder({});
    platform::setErrorReporter({});
    qunsetenv("PIXORRA_SITE_URL");
    // Removed here even though only one test sets it, so that a failed assertion in that test
    // cannot leave the short time limit behind.
    qunsetenv("PIXORRA_HTTP_TIMEOUT_MS");
  }

  // The tests look at the results right after this call, so RunUpdateCheck has to be finished when
  // it returns. The status text is the same for every outcome, also when the server does not
  // answer.
  void runCheck() {
    RunUpdateCheck(status.lblStatus, inet);
    EXPECT_EQ(status.lblStatus.Caption(), "Checking for newer version");
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> seen;
    for (const auto& request : server.requests()) seen.push_back(request.target);
    return seen;
  }

  // The notice, when the check left one on screen.
  std::optional<QString> noticeText() const {
    // Exists is asked first because Get creates a form that is not there yet, which would spoil
    // the later checks that no notice was made.
    if (!Forms::Exists<frmNewRelease>() || !Forms::Get<frmNewRelease>().Visible())
      return std::nullopt;
    return Forms::Get<frmNewRelease>().txtNewVersion.Text();
  }

  LoopbackHttpServer server;
  StatusWindow status;
  platform::Inet inet;
  std::vector<Box> boxes;
};

TEST_F(UpdateCheckTest, AnswersThatAnnounceNothing) {
  // The news is made available although it must not be fetched. A wrong request would then succeed
  // and leave a notice, instead of failing unseen.
  server.setResponse(kNewsPath, {.body = kNews});
  // Each answer is either the program's own version, 1.0.5, or not exactly digit, dot, digit, dot,
  // digit. 1.0.10 is one character too long, 10605 has the right length but no dots, and a line
  // break or a blank around 1.0.6 spoils it too.
  for (const std::string answer :
       {"1.0.5", "1.0.10", "10605", "", "1.0.6\r\n", "1.0.6\n", " 1.0.6", "Not Found", "1.0"}) {
    SCOPED_TRACE(answer);
    server.clearRequests();
    server.setResponse(kVersionPath, {.body = answer});
    runCheck();
    EXPECT_EQ(targets(), std::vector<std::string>{kVersionPath});
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(noticeText().has_value());
    // Stronger than the check above, which would also pass for a notice that was created but
    // stayed hidden.
    EXPECT_FALSE(Forms::Exists<frmNewRelease>());
  }
}

TEST_F(UpdateCheckTest, AnyOtherVersionIsAnnouncedWithTheNewsAsPlainText) {
  server.setResponse(kNewsPath, {.body = kNews});
  // 1.0.4 is older than the running 1.0.5 and is announced all the same: the versions are compared
  // for being different, not for being newer.
  for (const std::string answer : {"1.0.6", "1.0.4", "2.0.0", "1.1.5"}) {
    SCOPED_TRACE(answer);
    // Without this, the notice from the answer before could pass for the result of this one.
    Forms::DiscardAll();
    boxes.clear();
    server.clearRequests();
    server.setResponse(kVersionPath, {.body = answer});
    runCheck();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].call.prompt,
              "I would just like to let you know that there is a new version of this software "
              "available on our web site.  " +
                  QString::fromStdString(server.baseUrl()));
    EXPECT_EQ(boxes[0].call.style, platform::MsgBoxStyle::Information);
    EXPECT_EQ(boxes[0].call.title, "New Version Available");
    EXPECT_EQ(boxes[0].requestsBefore, 1u);  // the box comes before the news request

    EXPECT_EQ(targets(), (std::vector<std::string>{kVersionPath, kNewsPath}));
    EXPECT_EQ(noticeText(), QString::fromStdString(kNews));
  }
}

TEST_F(UpdateCheckTest, AnErrorPageIsNewsLikeAnyOther) {
  server.setResponse(kVersionPath, {.body = "1.0.6"});
  // The status code makes no difference: the body of a 404 answer is shown as the news.
  server.setResponse(kNewsPath, {.status = 404, .body = "No news today"});
  runCheck();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(noticeText(), "No news today");
}

// An overlong page is shown up to its last whole line within 64 KiB.
TEST_F(UpdateCheckTest, OverlongNewsIsCutAfterALine) {
  server.setResponse(kVersionPath, {.body = "1.0.6"});
  std::string lines;
  while (lines.size() < 1000000) lines += "Fixed: item " + std::to_string(lines.size()) + "\n";
  struct Case {
    const char* name;
    std::string news;
    qsizetype shown;
  };
  const std::string oneLine(1000000, 'x');
  // The search starts at index 65535, the last one within 64 KiB, and goes backwards. Adding 1
  // turns the index of the line break into a length that includes it, so a break at 65535 would
  // give 65536.
  const qsizetype lastLineEnd = qsizetype(lines.rfind('\n', 64 * 1024 - 1)) + 1;
  // Without a line break there is no better place to cut, so the single line ends at exactly 65536
  // characters. Both texts are plain ASCII, so bytes and characters count the same.
  for (const Case& c : {Case{"lines", lines, lastLineEnd}, Case{"one line", oneLine, 64 * 1024}}) {
    SCOPED_TRACE(c.name);
    Forms::DiscardAll();
    server.setResponse(kNewsPath, {.body = c.news});
    runCheck();
    const auto text = noticeText();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), c.shown);
    EXPECT_EQ(*text, QString::fromStdString(c.news.substr(0, size_t(c.shown))));
  }
}

TEST_F(UpdateCheckTest, FailedNewsKeepsTheDesignText) {
  server.setResponse(kVersionPath, {.body = "1.0.6"});
  server.setResponse(kNewsPath, {.action = HttpResponse::Action::Close});
  runCheck();
  // The news was asked for and the request failed. The box had already been shown by then, so the
  // notice still appears.
  EXPECT_EQ(targets(), (std::vector<std::string>{kVersionPath, kNewsPath}));
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(noticeText(), kDesignText);
}

TEST_F(UpdateCheckTest, SilentOrMissingServerEndsTheCheckQuietly) {
  // Keeps the wait for the silent server short. The limit is set before the first run, which has
  // to end through it.
  qputenv("PIXORRA_HTTP_TIMEOUT_MS", "300");
  server.setSilent(true);
  runCheck();
  EXPECT_EQ(targets(), std::vector<std::string>{kVersionPath});

  std::string closedBase;
  {
    // Started only to get an address where nothing listens any more once this block ends, so the
    // address must be copied out before that.
    LoopbackHttpServer gone;
    closedBase = gone.baseUrl();
  }
  qputenv("PIXORRA_SITE_URL", closedBase.c_str());
  runCheck();

  // An address with a scheme that is not HTTP must end the check as quietly as a server that is
  // not there.
  qputenv("PIXORRA_SITE_URL", "gopher://127.0.0.1/");
  runCheck();

  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(Forms::Exists<frmNewRelease>());
}

TEST_F(UpdateCheckTest, NoticeWindowTakesTheMainIconAndCancelUnloadsIt) {
  server.setResponse(kVersionPath, {.body = "1.0.6"});
  server.setResponse(kNewsPath, {.body = kNews});
  runCheck();
  ASSERT_TRUE(noticeText().has_value());

  auto& notice = Forms::Get<frmNewRelease>();
  EXPECT_EQ(notice.Caption(), "A New Version Is Now Available");
  EXPECT_DOUBLE_EQ(notice.ScaleWidth(), 7635);
  EXPECT_DOUBLE_EQ(notice.ScaleHeight(), 4710);
  EXPECT_EQ(notice.cmd1.Caption(), "Cancel");
  EXPECT_EQ(notice.cmd1.widget()->toolTip(), "Click here to close this message");
  const platform::Picture mainIcon = Forms::Get<frmScreenCapture>().Icon();
  // Checked before the comparison, because two missing icons would have equal handles as well.
  EXPECT_NE(mainIcon.Handle(), 0);
  EXPECT_EQ(notice.Icon().Handle(), mainIcon.Handle());

  static_cast<QAbstractButton*>(notice.cmd1.widget())->click();
  // The unload may come only after the click has returned, so the test waits for it instead of
  // checking once.
  EXPECT_TRUE(testsupport::waitFor([] { return !Forms::Exists<frmNewRelease>(); }));
}

// The menu command, through the menu item as the user chooses it.
class UpdateSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config.isValid());
    // The path applies only to QSettings objects created afterwards, so it has to be set before a
    // form or a test reads or writes a setting.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
  }
  void TearDown() override {
    Forms::DiscardAll();
    platform::setErrorReporter({});
  }

  static QString stored() {
    // The default "absent" tells an entry that was never written from a stored "0".
    return platform::GetSetting("Pixorra", "Settings", "AutoUpdate", "absent");
  }

  // Chooses "Automatically Check For Updates" in the main window's menu.
  static void choose(frmScreenCapture& main) {
    // Looks the item up by its visible text and triggers it, so the connection from the menu to
    // the command is tested too. Without a match the test fails instead of doing nothing.
    for (QAction* action : main.window().findChildren<QAction*>()) {
      if (action->text() == "Automatically Check For Updates") {
        action->trigger();
        return;
      }
    }
    ADD_FAILURE() << "no menu item for the update switch";
  }

  QTemporaryDir config;
};

TEST_F(UpdateSwitchTest, StoresZeroOrOneAndFlipsTheCheckMark) {
  auto& main = Forms::Get<frmScreenCapture>();
  ASSERT_NE(main.mnuUpdate, nullptr);
  // The command flips the current mark, so the test starts from a known one: on, then "0" and off,
  // then "1" and on.
  main.mnuUpdate->SetChecked(true);

  choose(main);
  EXPECT_EQ(stored(), "0");
  EXPECT_FALSE(main.mnuUpdate->Checked());

  choose(main);
  EXPECT_EQ(stored(), "1");
  EXPECT_TRUE(main.mnuUpdate->Checked());

  // Reads the file itself, which shows that the setting reached the scratch folder under the
  // expected name and group.
  QSettings file(config.path() + "/Pixorra/Pixorra.conf", QSettings::IniFormat);
  EXPECT_EQ(file.value("Settings/AutoUpdate").toString(), "1");
}

TEST_F(UpdateSwitchTest, AFailedStoreLeavesTheCheckMarkAndReportsNothing) {
  // With the dialog installed, an error that got as far as the reporter would load frmErrors. The
  // last check relies on that.
  installErrorDialog();
  // A file where the settings folder should be: the store cannot be written.
  QFile blocker(config.path() + "/Pixorra");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  auto& main = Forms::Get<frmScreenCapture>();
  main.mnuUpdate->SetChecked(true);
  choose(main);
  // The mark was on and would be off had it been flipped, so it must change only when the new
  // value has been stored.
  EXPECT_TRUE(main.mnuUpdate->Checked());
  EXPECT_FALSE(Forms::Exists<frmErrors>());
}

}  // namespace
