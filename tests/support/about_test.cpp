// The about box: its texts, the registry read of GetKeyValue, and where the
// System Info button finds its tool.
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <functional>
#include <vector>

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/desktop/registry.h"
#include "platform/runtime/app.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "support/frm_about.h"
#include "testsupport/scratch_env.h"

namespace {

using platform::HKEY_LOCAL_MACHINE;
using platform::RegistryStore;

// Records message boxes and reported error locations instead of showing them, so that a test can
// run the form's code without a user and then check what it said.
class AboutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Answering at once with IDOK lets the calling code go on. Both callbacks hold this fixture's
    // address, so TearDown has to replace them before the fixture is gone.
    platform::setMsgBoxResponder([this](const platform::MsgBoxCall& call) {
      boxes_.push_back(call);
      return platform::IDOK;
    });
    platform::setErrorReporter(
        [this](int32_t, int32_t location, const QString&) { reported_.push_back(location); });
  }
  void TearDown() override {
    // The store, the callbacks and the loaded forms belong to the process, not to the fixture.
    // Left in place, they would carry over into the next test.
    platform::setRegistryStore(std::nullopt);
    platform::setMsgBoxResponder({});
    platform::setErrorReporter({});
    platform::Forms::DiscardAll();
  }
  frmAbout& about() { return platform::Forms::Get<frmAbout>(); }
  QString scratch(const QString& relative) const { return dir_.path() + "/" + relative; }
  // Asks for exactly one box, so a second message fails as well. A test that calls this for
  // several cases must clear boxes_ before each.
  bool saidUnavailable() const {
    return boxes_.size() == 1 &&
           boxes_[0].prompt == "System Information Is Unavailable At This Time" &&
           boxes_[0].style == 0 && boxes_[0].title == platform::App::Title();
  }

  QTemporaryDir dir_;
  std::vector<platform::MsgBoxCall> boxes_;
  std::vector<int32_t> reported_;
};

TEST_F(AboutTest, LoadSetsCaptionTitleAndVersion) {
  about().Load();
  EXPECT_EQ(about().Caption(), "About Tessavine Software's Pixorra");
  EXPECT_EQ(about().lblTitle.Caption(), "Tessavine Software's Pixorra");
  EXPECT_EQ(about().lblVersion.Caption(), "Version 1.0.5");
  EXPECT_EQ(about().lblDescription.Caption(),
            "Pixorra allows you to quickly and easily capture all or part of your desktop and "
            "save it to a file.");
  EXPECT_EQ(about().cmdSysInfo.Caption(), "&System Info...");
  EXPECT_EQ(about().picIcon.GetPicture().Width(), 48) << "the program icon";
}

// The rows separate three kinds of failure or near failure: a value that is not found or does not
// fit empties the caller's text, a value of size 0 leaves it and reports an error, and a type that
// is not handled leaves it but still counts as success.
struct KeyCase {
  const char* name;
  std::function<void(RegistryStore&)> store;
  const char* key;
  bool result;
  // Starting from "before" shows whether the call wrote an empty text or did not touch the
  // variable.
  QString value;  // what KeyVal holds afterwards; it starts as "before"
  bool reported;  // with code 14
};

const char* const kKey = "SOFTWARE\\Pixorra Test";

// Stores raw bytes under a type of the caller's choice. The rows need it for data that is not a
// plain text or number, such as a string value of no bytes at all.
void put(RegistryStore& s, uint32_t type, QByteArray data) {
  s.SetValue(HKEY_LOCAL_MACHINE, kKey, "V", {type, std::move(data)});
}

TEST_F(AboutTest, GetKeyValueReadsTheValueByItsType) {
  const QString longText(2000, QLatin1Char('x'));
  // Numbers must come out in decimal and unsigned. 258 is 0x0102, so a mix-up in the byte order or
  // a lost byte shows. 0xFF000001 is 255 * 16777216 + 1 = 4278190081; read as signed it would be
  // -16777215. The value 0 must give "0", not an empty text.
  const KeyCase cases[] = {
      {"string with its terminating zero",
       [](auto& s) { s.SetString(HKEY_LOCAL_MACHINE, kKey, "V", "/usr/bin/tool", true); }, kKey,
       true, "/usr/bin/tool", false},
      {"string without it",
       [](auto& s) { s.SetString(HKEY_LOCAL_MACHINE, kKey, "V", "/usr/bin/tool", false); }, kKey,
       true, "/usr/bin/tool", false},
      {"empty string", [](auto& s) { put(s, platform::REG_SZ, QByteArray(1, '\0')); }, kKey, true,
       "", false},
      {"string of non-ASCII text",
       [](auto& s) { s.SetString(HKEY_LOCAL_MACHINE, kKey, "V", "/opt/Gerät/info"); }, kKey, true,
       "/opt/Gerät/info", false},
      {"32-bit 258", [](auto& s) { s.SetDword(HKEY_LOCAL_MACHINE, kKey, "V", 258); }, kKey, true,
       "258", false},
      {"32-bit with a high last byte",
       [](auto& s) { s.SetDword(HKEY_LOCAL_MACHINE, kKey, "V", 0xFF000001u); }, kKey, true,
       "4278190081", false},
      {"32-bit 0", [](auto& s) { s.SetDword(HKEY_LOCAL_MACHINE, kKey, "V", 0); }, kKey, true, "0",
       false},
      {"other types keep the caller's text",
       [](auto& s) { put(s, platform::REG_BINARY, QByteArray("\x01\x02", 2)); }, kKey, true,
       "before", false},
      {"size 0 is an error", [](auto& s) { put(s, platform::REG_SZ, {}); }, kKey, false, "before",
       true},
      {"missing value", [](auto& s) { s.CreateKey(HKEY_LOCAL_MACHINE, kKey); }, kKey, false, "",
       false},
      {"missing key", [](auto&) {}, kKey, false, "", false},
      {"value larger than the buffer",
       [&](auto& s) { s.SetString(HKEY_LOCAL_MACHINE, kKey, "V", longText); }, kKey, false, "",
       false},
      {"key names ignore letter case",
       [](auto& s) { s.SetString(HKEY_LOCAL_MACHINE, kKey, "V", "x"); }, "software\\PIXORRA test",
       true, "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, so the report from the size 0 row would otherwise count against
    // the rows after it.
    reported_.clear();
    RegistryStore store;
    c.store(store);
    platform::setRegistryStore(store);
    QString value = QStringLiteral("before");
    EXPECT_EQ(about().GetKeyValue(HKEY_LOCAL_MACHINE, c.key, "V", value), c.result);
    EXPECT_EQ(value, c.value);
    // Compares the whole list, so a row that expects a report also fails when the same error is
    // reported twice.
    EXPECT_EQ(reported_, c.reported ? std::vector<int32_t>{14} : std::vector<int32_t>{});
  }
}

// The registry keys as a desktop would fill them, with tools that record their start.
class SysInfoTest : public AboutTest {
 protected:
  // The base class goes first because it installs the callbacks and checks the scratch folder that
  // the tools are then written to.
  void SetUp() override {
    AboutTest::SetUp();
    // The blanks in both paths matter: a start that split its command at blanks would look for a
    // program called "info" or "tools" and leave no record.
    testsupport::writeRecordingProgram(firstTool(), scratch("first.record"));
    testsupport::writeRecordingProgram(scratch("tools dir/MSINFO32.EXE"), scratch("second.record"));
  }
  QString firstTool() const { return scratch("info tool/sys info"); }
  // This key holds the full path of the program, while the one set by setFolderKey holds only a
  // folder, to which the code under test has to add MSINFO32.EXE.
  void setPathKey(RegistryStore& s, const QString& path) {
    s.SetString(HKEY_LOCAL_MACHINE, frmAbout::kSysInfoPathKey, "PATH", path);
  }
  void setFolderKey(RegistryStore& s, const QString& folder) {
    s.SetString(HKEY_LOCAL_MACHINE, frmAbout::kSysInfoFolderKey, "MSINFO", folder);
  }
};

TEST_F(SysInfoTest, FirstKeyWinsOverTheSecond) {
  RegistryStore store;
  setPathKey(store, firstTool());
  setFolderKey(store, scratch("tools dir"));
  platform::setRegistryStore(store);

  about().StartSysInfo();

  // An empty list means that the tool ran and got no arguments. A tool that never ran leaves no
  // list at all, which does not compare equal to an empty one.
  EXPECT_EQ(testsupport::waitForRecord(scratch("first.record")), QStringList{});
  EXPECT_TRUE(boxes_.empty());
  // What is tested is that nothing more comes: no event marks that, so the
  // second tool, started wrongly beside the first, is given time to write.
  QThread::msleep(200);
  EXPECT_FALSE(QFileInfo::exists(scratch("second.record")));
}

TEST_F(SysInfoTest, SecondKeyNamesTheFolderOfTheTool) {
  RegistryStore store;
  // Only the folder key is stored, so the lookup has to get past the missing first key without a
  // message.
  setFolderKey(store, scratch("tools dir"));
  platform::setRegistryStore(store);

  about().StartSysInfo();

  EXPECT_EQ(testsupport::waitForRecord(scratch("second.record")), QStringList{});
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SysInfoTest, WithoutAToolItSaysUnavailable) {
  // The folder "info tool" exists but holds only "sys info", so the rows that use it test for a
  // missing MSINFO32.EXE, not for a missing folder. In the last row the first value has size 0,
  // which GetKeyValue reports as an error before the second key is tried.
  struct Case {
    const char* name;
    std::function<void(RegistryStore&)> fill;
  } cases[] = {
      {"neither key", [](RegistryStore&) {}},
      {"second key, folder without the tool",
       [&](RegistryStore& s) { setFolderKey(s, scratch("info tool")); }},
      {"first key names a program that cannot start",
       [&](RegistryStore& s) { setPathKey(s, scratch("missing/tool")); }},
      {"first key unreadable, second names an empty folder",
       [&](RegistryStore& s) {
         s.SetValue(HKEY_LOCAL_MACHINE, frmAbout::kSysInfoPathKey, "PATH", {platform::REG_SZ, {}});
         setFolderKey(s, scratch("info tool"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the boxes are cleared here. reported_ is left to grow over all four rows, so the check
    // after the loop also shows that the other three reported nothing.
    boxes_.clear();
    RegistryStore store;
    c.fill(store);
    platform::setRegistryStore(store);
    about().cmdSysInfo_Click();
    EXPECT_TRUE(saidUnavailable());
  }
  // Only the unreadable value reached the error dialog, from GetKeyValue itself.
  EXPECT_EQ(reported_, std::vector<int32_t>{14});
}

TEST_F(SysInfoTest, OnThisDesktopTheToolIsFoundOnPath) {
  testsupport::writeRecordingProgram(scratch("bin/hardinfo2"), scratch("desktop.record"));
  {
    // The scratch folder goes in front of the existing PATH, so its hardinfo2 is found before one
    // that is installed on the machine. No registry store is set in this test.
    testsupport::ScopedEnv path("PATH", scratch("bin").toUtf8() + ":" + qgetenv("PATH"));
    about().StartSysInfo();
    EXPECT_EQ(testsupport::waitForRecord(scratch("desktop.record")), QStringList{});
    EXPECT_TRUE(boxes_.empty());
  }
  // This folder is never created, so no tool can be found through PATH. boxes_ is still empty from
  // the first half, as saidUnavailable needs.
  testsupport::ScopedEnv path("PATH", scratch("nothing here").toUtf8());
  about().StartSysInfo();
  EXPECT_TRUE(saidUnavailable());
}

TEST_F(AboutTest, AboutCommandShowsOneBoxWithoutBlockingTheMainWindow) {
  auto& main = platform::Forms::Get<frmScreenCapture>();
  main.RunCommand(u"mnuAbout");  // returns at once: the box is not modal
  frmAbout* first = &about();
  EXPECT_TRUE(first->Visible());
  EXPECT_EQ(first->Caption(), "About Tessavine Software's Pixorra");
  // The second command has to find the form that is already loaded. An equal address shows that no
  // second box was made.
  main.RunCommand(u"mnuAbout");
  EXPECT_EQ(&about(), first);
  EXPECT_TRUE(reported_.empty());
}

TEST_F(AboutTest, OkEnterAndEscapeUnloadTheBox) {
  about().Show();
  about().cmdOK_Click();
  // Gives an unload that waits for the event loop the chance to happen before the check.
  QApplication::processEvents();
  EXPECT_FALSE(platform::Forms::IsLoaded<frmAbout>());

  // Each key unloads the form, so every round has to show it again and look up its new window.
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    SCOPED_TRACE(key);
    about().Show();
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      // The window is looked up by its title among the visible top-level widgets, because the main
      // window or others may exist beside it.
      if (w->isVisible() && w->windowTitle().startsWith("About ")) window = w;
    }
    ASSERT_NE(window, nullptr);
    // The window's keys work once it is the active window.
    QElapsedTimer waited;
    waited.start();
    // Activation comes from the window system as an event, so the loop must process events while
    // it waits. After 3000 ms it gives up, and the assertion below reports the failure instead of
    // the test hanging.
    while (QApplication::activeWindow() != window && waited.elapsed() < 3000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(QApplication::activeWindow(), window);
    // As from the keyboard, so that shortcuts and the focused button see the key.
    using Sys = QWindowSystemInterface;
    // Synchronous delivery has the key handled before the call returns, so the check below does
    // not race with a queued event.
    Sys::handleKeyEvent<Sys::SynchronousDelivery>(window->windowHandle(), QEvent::KeyPress, key,
                                                  Qt::NoModifier);
    Sys::handleKeyEvent<Sys::SynchronousDelivery>(window->windowHandle(), QEvent::KeyRelease, key,
                                                  Qt::NoModifier);
    QApplication::processEvents();
    EXPECT_FALSE(platform::Forms::IsLoaded<frmAbout>());
  }
}

}  // namespace
