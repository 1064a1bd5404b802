// Every command is reachable from its menu item, its shortcut and its toolbar
// button, and each of them runs the same handler.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/runtime/common_dialog.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/settings.h"
#include "platform/runtime/widget_test_seam.h"
#include "support/frm_about.h"
#include "testsupport/scratch_env.h"
#include "testsupport/waits.h"

using namespace platform;

namespace {

// What a command visibly does on a fresh window without an image.
struct CommandCase {
  // Becomes the first half of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  const char* shortcut;
  int toolbarIndex;  // 1-based; 0 for none
  // Polled until it returns true, so it runs before the effect is there as well as after, and must
  // change nothing itself.
  std::function<bool(frmScreenCapture&, const std::vector<QString>& boxes,
                     const std::vector<FileDialogCall>& dialogs)>
      happened;
};

bool boxTitled(const std::vector<QString>& boxes, const char* title) {
  for (const QString& box : boxes)
    if (box == QLatin1String(title)) return true;
  return false;
}

// Each predicate looks for something that does not hold on the fresh window, so it cannot pass
// before the command has run. Several commands need an image and are recognised by the box that
// says there is none.
std::vector<CommandCase> commandCases() {
  using Boxes = const std::vector<QString>&;
  using Dialogs = const std::vector<FileDialogCall>&;
  return {
      {"open", "Ctrl+O", 2,
       [](frmScreenCapture&, Boxes, Dialogs d) { return d.size() == 1 && !d[0].save; }},
      {"save", "Ctrl+A", 1,
       [](frmScreenCapture&, Boxes b, Dialogs) { return boxTitled(b, "Nothing To Save"); }},
      {"print", "Ctrl+P", 8,
       [](frmScreenCapture&, Boxes b, Dialogs) { return boxTitled(b, "Nothing To Print"); }},
      {"copy", "Ctrl+C", 9,
       [](frmScreenCapture&, Boxes b, Dialogs) { return boxTitled(b, "Nothing To Copy"); }},
      {"crop", "Ctrl+D", 10,
       [](frmScreenCapture& w, Boxes, Dialogs) {
         return w.Picture2.MousePointer() == kPointerCrosshair;
       }},
      {"help", "F1", 12,
       [](frmScreenCapture&, Boxes b, Dialogs) { return boxTitled(b, "Browser Not Found"); }},
      {"about", "Ctrl+I", 13,
       [](frmScreenCapture&, Boxes, Dialogs) {
         // Exists is asked first, so that polling calls Get only once the form is there.
         return Forms::Exists<frmAbout>() && Forms::Get<frmAbout>().Visible();
       }},
      {"update", "Ctrl+U", 0,
       [](frmScreenCapture& w, Boxes, Dialogs) { return !w.mnuUpdate->Checked(); }},
      {"full_screen", "Ctrl+S", 6,
       [](frmScreenCapture& w, Boxes, Dialogs) { return w.Picture2.GetPicture().Handle() != 0; }},
      {"annotate", "Ctrl+E", 15,
       [](frmScreenCapture&, Boxes b, Dialogs) { return boxTitled(b, "Nothing To Annotate"); }},
      {"exit", "Ctrl+X", 3,
       [](frmScreenCapture&, Boxes, Dialogs) { return !Forms::Exists<frmScreenCapture>(); }},
  };
}

// The second test parameter. Eleven commands in two ways give 22 cases, of which the toolbar case
// of "update" is skipped.
enum class Via { Shortcut, Toolbar };

class Commands : public ::testing::TestWithParam<std::tuple<CommandCase, Via>> {
 protected:
  void SetUp() override {
    // Stored before the window is first asked for: the update case expects one Ctrl+U to uncheck
    // the item, so the switch has to start as on, whatever an earlier test stored.
    SaveSetting("Pixorra", "Settings", "AutoUpdate", "1");
    setMsgBoxResponder([this](const MsgBoxCall& call) {
      boxes.push_back(call.title);
      return IDOK;
    });
    setFileDialogResponder([this](const FileDialogCall& call) {
      dialogs.push_back(call);
      return QString();
    });
  }
  void TearDown() override {
    // The forms go first, while the responders can still answer a box raised on the way out. The
    // responders are then cleared because they capture this fixture, which is destroyed after the
    // test.
    Forms::DiscardAll();
    testsupport::pumpEvents(50);
    setMsgBoxResponder({});
    setFileDialogResponder({});
  }

  // No browser for the help page: the launcher says so in a box.
  testsupport::ScopedEnv browser{"BROWSER", std::nullopt};
  // Set to a folder that does not exist rather than unset: by the XDG rules an unset variable
  // falls back to the system's default folders, where a browser could be found.
  testsupport::ScopedEnv dataDirs{"XDG_DATA_DIRS", QByteArray("/nonexistent")};
  testsupport::ScopedEnv dataHome{"XDG_DATA_HOME", QByteArray("/nonexistent")};
  // The window is handed this object by reference, so it must live until TearDown has discarded
  // the forms.
  std::unique_ptr<ScreenSource> source = MakeScreenSourceOfThisRun();
  std::vector<QString> boxes;
  std::vector<FileDialogCall> dialogs;
};

TEST_P(Commands, RunTheirHandler) {
  // Plain variables: not every compiler lets the lambdas below capture a structured binding.
  const auto& command = std::get<0>(GetParam());
  const Via via = std::get<1>(GetParam());
  if (via == Via::Toolbar && command.toolbarIndex == 0) GTEST_SKIP() << "no toolbar button";
  auto& window = Forms::Get<frmScreenCapture>();
  window.SetScreenSource(*source);
  window.Show();
  QWidget* top = &window.window();
  // Key events reach the shortcuts only in an active window, so the test stops here if the window
  // never becomes active.
  ASSERT_TRUE(testsupport::waitFor([&] { return top->isActiveWindow(); }));

  if (via == Via::Shortcut) {
    const QKeySequence keys(QString::fromLatin1(command.shortcut));
    QTest::keySequence(top, keys);
  } else {
    window.Toolbar1.Click(command.toolbarIndex);
  }
  EXPECT_TRUE(testsupport::waitFor([&] {
    // The exit command discards the form, after which `window` no longer refers to a live one. A
    // predicate that can run in that state must leave its first argument alone, as the one for
    // exit does.
    auto& current = Forms::Exists<frmScreenCapture>() ? Forms::Get<frmScreenCapture>() : window;
    return command.happened(current, boxes, dialogs);
  }));
}

INSTANTIATE_TEST_SUITE_P(All, Commands,
                         ::testing::Combine(::testing::ValuesIn(commandCases()),
                                            ::testing::Values(Via::Shortcut, Via::Toolbar)),
                         [](const auto& info) {
                           // Gives names such as "open_shortcut" and "open_toolbar".
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Via::Shortcut ? "_shortcut"
                                                                            : "_toolbar");
                         });

TEST(Toolbar, SpacersAndUnknownKeysDoNothing) {
  SaveSetting("Pixorra", "Settings", "AutoUpdate", "1");
  std::vector<QString> boxes;
  setMsgBoxResponder([&](const MsgBoxCall& call) {
    boxes.push_back(call.title);
    return IDOK;
  });
  auto& window = Forms::Get<frmScreenCapture>();
  window.Show();
  // No command in the table above uses these positions. A click on them must neither raise a box
  // nor close the window.
  for (int spacer : {4, 7, 11}) {
    EXPECT_TRUE(window.Toolbar1.Buttons(spacer).Key().isEmpty());
    window.Toolbar1.Click(spacer);
  }
  // Differs from the exit command's key only in case. If it matched, the window would be gone by
  // the check below.
  ToolbarButton lowerCase("exit", 99);
  window.Toolbar1_ButtonClick(lowerCase);  // keys compare exactly
  testsupport::pumpEvents(100);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(Forms::Exists<frmScreenCapture>());
  // Discarded before the responder is cleared, and both before `boxes` goes out of scope, since
  // the responder holds a reference to it.
  Forms::DiscardAll();
  testsupport::pumpEvents(50);
  setMsgBoxResponder({});
}

}  // namespace
