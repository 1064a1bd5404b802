// The help command's browser launch on a stand-in desktop: the page reaches
// the browser as one argument, and each failure has its own message.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/app.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "support/browser_launcher.h"
#include "testsupport/scratch_env.h"

namespace {

// Points the desktop's lookup of default applications at a scratch folder, so that the result does
// not depend on the browser of the machine and no real browser is started.
class OpenInBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const auto at = [&](const char* sub) { return (dir_.path() + "/" + sub).toUtf8(); };
    // The config variables lead to the list of default applications, the data variables to the
    // .desktop files. All four are redirected, because one left alone could bring in the machine's
    // own associations.
    for (const auto& [name, value] :
         {std::pair{"XDG_CONFIG_HOME", at("config")}, std::pair{"XDG_CONFIG_DIRS", at("etc")},
          std::pair{"XDG_DATA_HOME", at("data")}, std::pair{"XDG_DATA_DIRS", at("share")}}) {
      env_.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    }
    // BROWSER would be used before the desktop default that most tests set up, and
    // XDG_CURRENT_DESKTOP can bring in lists meant for one desktop only.
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("BROWSER", std::nullopt));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("XDG_CURRENT_DESKTOP", std::nullopt));

    platform::setMsgBoxResponder([this](const platform::MsgBoxCall& call) {
      boxes_.push_back(call);
      return platform::IDOK;
    });
    platform::setErrorReporter(
        [this](int32_t, int32_t location, const QString&) { reported_.push_back(location); });
  }
  void TearDown() override {
    platform::setMsgBoxResponder({});
    platform::setErrorReporter({});
  }

  // The desktop's default for HTML pages is an application whose Exec line is `exec`.
  void associate(const QByteArray& exec) {
    // The list in the config folder names the .desktop file, and the file in the data folder gives
    // the command. Both are needed for a default. A later call writes the same two files again, so
    // a test can change the command between cases.
    testsupport::writeFile(dir_.path() + "/config/mimeapps.list",
                           "[Default Applications]\ntext/html=test-browser.desktop\n");
    testsupport::writeFile(
        dir_.path() + "/share/applications/test-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + exec + "\n");
  }

  // The folder name has a blank in it, so each Exec line and the BROWSER value must put the path
  // in quotes.
  QString stubPath() const { return dir_.path() + "/web browser/run"; }
  QString recordPath() const { return dir_.path() + "/record"; }

  QTemporaryDir dir_;
  // Kept as members so that the settings last for the whole test. They are declared after dir_ and
  // so are destroyed before the folder they point to.
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
  std::vector<platform::MsgBoxCall> boxes_;
  std::vector<int32_t> reported_;
};

TEST_F(OpenInBrowserTest, PassesThePagePathAsOneArgument) {
  testsupport::writeRecordingProgram(stubPath(), recordPath());
  associate("\"" + stubPath().toUtf8() + "\" --new-window %u");
  // A shell would split this name at the blanks and the semicolon and would run the part in
  // $(...). It can arrive unchanged only if no shell takes part and the name is passed as one
  // argument.
  const QString page = QStringLiteral("my page; $(touch pwned) & echo.html");

  basGeneral::OpenInBrowser(page);

  const auto arguments = testsupport::waitForRecord(recordPath());
  ASSERT_TRUE(arguments) << "the browser was not started";
  // The whole list is compared: the fixed option stays in front, and %u becomes the plain path,
  // not a file: address.
  EXPECT_EQ(*arguments,
            (QStringList{"--new-window", platform::App::DataPath("help") + "/" + page}));
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(reported_.empty());
}

TEST_F(OpenInBrowserTest, HelpCommandOpensTheStartPage) {
  testsupport::writeRecordingProgram(stubPath(), recordPath());
  associate("\"" + stubPath().toUtf8() + "\" %f");

  platform::Forms::Get<frmScreenCapture>().RunCommand(u"mnuHelp");
  // This fixture's TearDown does not discard forms, so the main window loaded for the command has
  // to go here.
  platform::Forms::DiscardAll();

  const auto arguments = testsupport::waitForRecord(recordPath());
  ASSERT_TRUE(arguments);
  EXPECT_EQ(*arguments, QStringList{platform::App::DataPath("help") + "/index.html"});
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(reported_.empty());
}

TEST_F(OpenInBrowserTest, NoAssociationSaysBrowserNotFoundAndStartsNothing) {
  // The stand-in is installed but not associated with HTML pages.
  testsupport::writeRecordingProgram(stubPath(), recordPath());
  // This entry would start the recording program but declares only image/png. Code that took any
  // installed application instead of one for HTML would leave a record.
  testsupport::writeFile(dir_.path() + "/share/applications/viewer.desktop",
                         "[Desktop Entry]\nType=Application\nName=V\nMimeType=image/png;\nExec=\"" +
                             stubPath().toUtf8() + "\" %f\n");

  basGeneral::OpenInBrowser(QStringLiteral("index.html"));

  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].prompt, "Could not find associated Browser");
  EXPECT_EQ(boxes_[0].style, 48);
  EXPECT_EQ(boxes_[0].title, "Browser Not Found");
  // What is tested is that nothing starts: no event marks that, so a wrongly
  // started program is given time to write.
  QThread::msleep(300);
  EXPECT_FALSE(QFileInfo::exists(recordPath()));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(OpenInBrowserTest, ProgramThatCannotStartSaysUrlFailed) {
  // In each row an association exists, so the message must be "URL Failed" and not "Browser Not
  // Found". The rows fail for different reasons: no such file, a file that is no program, and a
  // quote that is never closed.
  struct Case {
    const char* name;
    QByteArray exec;
  } cases[] = {
      {"missing program", "\"" + dir_.path().toUtf8() + "/no such browser\" %u"},
      {"not executable", "\"" + dir_.path().toUtf8() + "/plain file\" %u"},
      {"unreadable Exec line", "\"unterminated %u"},
  };
  testsupport::writeFile(dir_.path() + "/plain file", "not a program\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    associate(c.exec);
    basGeneral::OpenInBrowser(QStringLiteral("index.html"));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].prompt, "Web Page not Opened");
    EXPECT_EQ(boxes_[0].style, 48);
    EXPECT_EQ(boxes_[0].title, "URL Failed");
  }
  EXPECT_TRUE(reported_.empty());
}

TEST_F(OpenInBrowserTest, BrowserVariableIsUsedBeforeTheDesktopDefault) {
  testsupport::writeRecordingProgram(stubPath(), recordPath());
  // The desktop default cannot start and would bring up a box. The empty boxes_ at the end
  // therefore shows that it was not tried first.
  associate("\"" + dir_.path().toUtf8() + "/no such browser\" %u");
  // The value is a list separated by colons, and the first entry that works is used. That entry
  // has no placeholder for the page, so the path is added as its only argument.
  testsupport::ScopedEnv browser("BROWSER", "\"" + stubPath().toUtf8() + "\":firefox");

  basGeneral::OpenInBrowser(QStringLiteral("index.html"));

  const auto arguments = testsupport::waitForRecord(recordPath());
  ASSERT_TRUE(arguments);
  EXPECT_EQ(*arguments, QStringList{platform::App::DataPath("help") + "/index.html"});
  EXPECT_TRUE(boxes_.empty());
}

TEST(HelpPages, EveryLinkLeadsToAPageOfTheHelp) {
  const QDir help(QStringLiteral(PIXORRA_SOURCE_DIR "/help"));
  ASSERT_TRUE(help.exists("index.html"));
  // The captured part stops at "#", so "index.html#top" gives "index.html" and "#top" gives an
  // empty text.
  const QRegularExpression link(QStringLiteral(R"((?:href|src)="([^"#]*)[^"]*")"));
  for (const QString& name : help.entryList({QStringLiteral("*.html")}, QDir::Files)) {
    QFile page(help.filePath(name));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    for (auto it = link.globalMatch(text); it.hasNext();) {
      const QString target = it.next().captured(1);
      if (target.isEmpty() || target.contains(QLatin1Char(':'))) continue;  // anchors, web links
      // Links are relative to the page that holds them. The pages read here lie directly in the
      // help folder, so a target can be looked up from there.
      EXPECT_TRUE(help.exists(target)) << name.toStdString() << " -> " << target.toStdString();
    }
  }
}

}  // namespace
