// A Wayland desktop without the desktop portal: the capture commands say that
// the screen cannot be captured and why, report nothing, and keep the picture
// the window shows.
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "capture/frm_capture_rectangle.h"
#include "mainwindow/frm_screen_capture.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "platform/screen/screen_source.h"
#include "testsupport/waits.h"
#include "wayland/wayland_desktop.h"

using namespace platform;

namespace {

// Both hooks write into local vectors, so each command's outcome can be read back: one message box
// with the reason, no error report, and the main form left as it was.
TEST(WithoutPortal, EveryCaptureCommandSaysWhyAndKeepsThePicture) {
  std::vector<QString> reports, messages;
  setErrorReporter([&](int32_t number, int32_t, const QString& description) {
    reports.push_back(QString::number(number) + QLatin1Char(' ') + description);
  });
  // Answering OK from here lets a command that asks for a box carry on without a user.
  setMsgBoxResponder([&](const MsgBoxCall& call) {
    messages.push_back(call.prompt);
    return IDOK;
  });
  const std::unique_ptr<ScreenSource> source = MakeScreenSourceOfThisRun();
  EXPECT_EQ(source->Name().toStdString(), "portal");

  frmScreenCapture& main = Forms::Get<frmScreenCapture>();
  main.SetScreenSource(*source);
  main.Show();
  const Picture previous = LoadPicture(wayland_desktop::Fixture(QStringLiteral("quarters.bmp")));
  main.Picture2.SetPicture(previous);
  // Any pixel that differs from the plain background counts as the window being on screen; the
  // commands run only after that.
  ASSERT_TRUE(testsupport::waitFor([] {
    return wayland_desktop::Differences(wayland_desktop::Session().grim(),
                                        wayland_desktop::BareScreen()) != 0;
  })) << "the main window never showed";

  struct Command {
    const char* name;
    const char16_t* item;
  };
  for (const Command& command :
       {Command{"full screen", u"mnuFullScreen"}, Command{"rectangle", u"mnuRectangle"}}) {
    SCOPED_TRACE(command.name);
    // Emptied for each command, so the count of one below belongs to this command alone; `reports`
    // is kept and must stay empty across both.
    messages.clear();
    main.RunCommand(command.item);
    ASSERT_TRUE(testsupport::waitFor([&] { return !messages.empty(); })) << "nothing was said";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(QLatin1String("The screen cannot be captured")) &&
                messages[0].contains(QLatin1String("no screenshot portal")))
        << messages[0].toStdString();
    EXPECT_TRUE(reports.empty()) << reports.front().toStdString();
    // Comparing handles demands the very picture set above, not merely one that looks the same.
    EXPECT_EQ(main.Picture2.GetPicture().Handle(), previous.Handle());
    EXPECT_FALSE(Forms::IsLoaded<frmCaptureRectangle>());
    EXPECT_TRUE(main.Visible());
  }
  // The forms go while `source` and both hooks still exist; the hooks hold references to this
  // function's vectors, so they are cleared before it returns.
  Forms::DiscardAll();
  setMsgBoxResponder(nullptr);
  setErrorReporter(nullptr);
}

}  // namespace
