// Undo and redo of the current picture: a crop comes back exactly, captures
// and opened files only when they replaced an unsaved picture, within bounds.
#include <gtest/gtest.h>

#include <QImage>
#include <QKeySequence>
#include <QTest>
#include <QWidget>
#include <vector>

#include "commands/command_table.h"
#include "mainwindow/frm_screen_capture.h"
#include "mainwindow/picture_history.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/runtime/common_dialog.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/widget_test_seam.h"
#include "platform/screen/screen_source.h"
#include "testsupport/waits.h"
#include "testsupport/x11_scene.h"

using namespace platform;
using Change = frmScreenCapture::PictureChange;

namespace {

Picture filled(int width, int height, uint32_t rgb) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(0xFF000000u | rgb);
  return makePicture(image);
}

TEST(PictureHistory, UndoAndRedoWalkTheStepsAndANewStepDropsTheRedoneOnes) {
  PictureHistory history;
  const Picture a = filled(4, 4, 0xA), b = filled(4, 4, 0xB), c = filled(4, 4, 0xC);
  history.Record(a);  // a -> b
  history.Record(b);  // b -> c
  EXPECT_EQ(history.Undo(c), b);
  EXPECT_EQ(history.Undo(b), a);
  EXPECT_FALSE(history.CanUndo());
  EXPECT_EQ(history.Undo(a).Handle(), 0u);
  EXPECT_EQ(history.Redo(a), b);
  history.Record(b);  // a new change from b
  EXPECT_FALSE(history.CanRedo());
  EXPECT_EQ(history.Undo(filled(1, 1, 0)), b);
}

TEST(PictureHistory, KeepsTheNewestStepsWithinItsBounds) {
  struct Case {
    const char* what;
    size_t maxSteps;
    uint64_t maxBytes;
    int recorded, kept;
  };
  // 10 x 10 pictures: 400 bytes each.
  for (const Case& c : {Case{"twenty steps", 20, 1 << 30, 25, 20}, Case{"bytes", 20, 1000, 5, 2},
                        Case{"a step larger than the bound", 20, 399, 1, 0}}) {
    SCOPED_TRACE(c.what);
    PictureHistory history(c.maxSteps, c.maxBytes);
    std::vector<Picture> pictures;
    for (int i = 0; i < c.recorded; ++i) {
      pictures.push_back(filled(10, 10, static_cast<uint32_t>(i)));
      history.Record(pictures.back());
    }
    EXPECT_EQ(history.Steps(), static_cast<size_t>(c.kept));
    EXPECT_LE(history.Bytes(), c.maxBytes);
    Picture current = filled(10, 10, 0xFFFFFF);
    for (int i = 0; i < c.kept; ++i) {
      current = history.Undo(current);
      EXPECT_EQ(current, pictures[static_cast<size_t>(c.recorded - 1 - i)]);
    }
    EXPECT_FALSE(history.CanUndo());
  }
}

class Undo : public ::testing::Test {
 protected:
  void TearDown() override {
    Forms::DiscardAll();
    testsupport::pumpEvents(50);
  }
  static frmScreenCapture& w() { return Forms::Get<frmScreenCapture>(); }
};

TEST_F(Undo, ACaptureOrOpenReplacingAnUnsavedPictureCanBeUndoneASavedOneNot) {
  const Picture first = filled(8, 8, 0x112233), second = filled(9, 9, 0x445566);
  w().SetCurrentPicture(first, Change::Replace);
  EXPECT_FALSE(w().History().CanUndo()) << "nothing was replaced";
  w().SetCurrentPicture(second, Change::Replace);
  w().Undo();
  EXPECT_EQ(w().CurrentPicture(), first);
  w().Redo();
  EXPECT_EQ(w().CurrentPicture(), second);

  w().MarkSaved();
  w().SetCurrentPicture(first, Change::Replace);
  EXPECT_FALSE(w().History().CanUndo()) << "the history goes with the saved picture";
  EXPECT_EQ(w().History().Steps(), 0u);

  w().MarkSaved();
  w().SetCurrentPicture(second, Change::Edit);
  EXPECT_TRUE(w().History().CanUndo()) << "an edit of a saved picture can be undone";
}

// Captures the window shows or keeps for undo give their grab memory back a
// moment later, so that the next capture fills memory already touched; the
// pictures stay the same pictures, with the same pixels.
TEST_F(Undo, ShownAndKeptCapturesLeaveTheGrabMemory) {
  const auto source = MakeScreenSource(QStringLiteral("x11"));
  const Picture first = source->GrabDesktop(), second = source->GrabDesktop();
  const QImage firstPixels = testsupport::imageOf(first).copy();
  const uchar* firstGrab = testsupport::imageOf(first).constBits();
  const uchar* secondGrab = testsupport::imageOf(second).constBits();
  w().SetCurrentPicture(first, Change::Replace);
  w().SetCurrentPicture(second, Change::Replace);
  ASSERT_TRUE(w().History().CanUndo());
  ASSERT_TRUE(testsupport::waitFor([&] {
    return testsupport::imageOf(first).constBits() != firstGrab &&
           testsupport::imageOf(second).constBits() != secondGrab;
  })) << "a capture still holds its grab memory";
  const uchar* third = testsupport::imageOf(source->GrabDesktop()).constBits();
  EXPECT_TRUE(third == firstGrab || third == secondGrab) << "the next grab took fresh memory";
  w().Undo();
  EXPECT_EQ(w().CurrentPicture(), first);
  EXPECT_EQ(testsupport::imageOf(w().CurrentPicture()), firstPixels);
}

// Through the keys a user presses, after a crop: the exact picture comes back.
TEST_F(Undo, TheKeysUndoACropAndRedoIt) {
  QImage image(300, 200, QImage::Format_RGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) image.setPixel(x, y, 0xFF000000u | uint32_t(x << 8 | y));
  const Picture original = makePicture(image);
  w().Show();
  w().SetCurrentPicture(original, Change::Replace);
  QWidget* top = &w().window();
  ASSERT_TRUE(testsupport::waitFor([&] { return top->isActiveWindow(); }));

  w().RunCommand(u"mnuCrop");
  w().Picture2.MouseDown(1, 0, 10, 20);
  w().Picture2.MouseMove(1, 0, 110, 70);
  w().Picture2.MouseUp(1, 0, 110, 70);
  const Picture cropped = w().CurrentPicture();
  ASSERT_EQ(cropped.Width(), 100);

  QTest::keySequence(top, QKeySequence(QStringLiteral("Ctrl+Z")));
  ASSERT_TRUE(testsupport::waitFor([&] { return w().CurrentPicture() == original; }));
  EXPECT_EQ(testsupport::imageOf(w().CurrentPicture()), image);
  for (const char* redo : {"Ctrl+Shift+Z", "Ctrl+Y"}) {
    SCOPED_TRACE(redo);
    QTest::keySequence(top, QKeySequence(QString::fromLatin1(redo)));
    ASSERT_TRUE(testsupport::waitFor([&] { return w().CurrentPicture() == cropped; }));
    QTest::keySequence(top, QKeySequence(QStringLiteral("Ctrl+Z")));
    ASSERT_TRUE(testsupport::waitFor([&] { return w().CurrentPicture() == original; }));
  }
}

// A command runs on the services it is given, without the menus or the rest
// of the program: here a file dialog of the test's own and no screen source.
TEST_F(Undo, ACommandRunsOnTheServicesItIsGiven) {
  CommonDialog dialog;
  const Picture first = filled(8, 8, 0x010203), second = filled(5, 5, 0x040506);
  w().SetCurrentPicture(first, Change::Replace);
  w().SetCurrentPicture(second, Change::Replace);
  CommandServices services{w(), dialog, nullptr};  // undo needs no screen
  commands::mnuUndo_Click(services);
  EXPECT_EQ(w().CurrentPicture(), first);
  commands::mnuRedo_Click(services);
  EXPECT_EQ(w().CurrentPicture(), second);
}

}  // namespace
