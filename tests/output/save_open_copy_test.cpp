// Save, Open and Copy on the real main window: the files they write, the
// dialogs and boxes they show, and what another program pastes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <string>
#include <vector>

#include "mainwindow/frm_screen_capture.h"
#include "output/file_format.h"
#include "platform/core/errors.h"
#include "platform/desktop/user_dirs.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/runtime/common_dialog.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "testsupport/clipboard_paste.h"
#include "testsupport/scratch_env.h"
#include "testsupport/scratch_mount.h"
#include "testsupport/waits.h"

using namespace platform;

namespace {

// PIXORRA_TEST_FIXTURES has to be a string literal defined by the build, as it is joined with the
// folder name at compile time.
QString fixture(const char* name) {
  return QStringLiteral(PIXORRA_TEST_FIXTURES "/pictures/") + QString::fromLatin1(name);
}

// A file that cannot be opened reads as empty, so comparing with the expected bytes also fails
// when the file is gone.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT macros need a function returning void, and a failure ends only this helper, not the test
// that called it.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Smooth and asymmetric, so that it survives JPEG and shows any flip.
QImage pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Width and height must be at least 2, or the division is by zero. In a 64 x 48 pattern the
      // pixel (3, 3) is (255 * 3 / 63, 255 * 3 / 47, 90) = (12, 16, 90).
      image.setPixel(x, y, qRgb(255 * x / (width - 1), 255 * y / (height - 1), 90));
    }
  }
  return image;
}

// Compares channel by channel and ignores alpha; the tolerance absorbs what JPEG changes.
bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

struct Report {
  int32_t number, location;
  // Lets a test compare the whole list of reports with one expected vector.
  bool operator==(const Report&) const = default;
};

// Runs menu commands on the real window with the user replaced: a file dialog returns chosen, a
// message box returns answer, and each call is recorded for the test to check. Tests set chosen
// and answer before RunCommand.
class Commands : public testing::Test {
 protected:
  void SetUp() override {
    // The responder reads answer at the time of the call, so a test can change its mind between
    // two commands.
    setMsgBoxResponder([this](const MsgBoxCall& call) {
      boxes.push_back(call);
      return answer;
    });
    setFileDialogResponder([this](const FileDialogCall& call) {
      dialogs.push_back(call);
      return chosen;
    });
    setErrorReporter([this](int32_t number, int32_t location, const QString&) {
      reports.push_back({number, location});
    });
    window().Show();
    testsupport::pumpEvents(20);
  }
  void TearDown() override {
    // The window is discarded and its pending events handled while the responders are still there;
    // these capture the fixture and must be removed before it is destroyed.
    Forms::DiscardAll();
    testsupport::pumpEvents(20);
    setMsgBoxResponder({});
    setFileDialogResponder({});
    setErrorReporter({});
  }

  static frmScreenCapture& window() { return Forms::Get<frmScreenCapture>(); }
  static void setImage(const QImage& image) {
    window().Picture2.SetPicture(makePicture(image));
    // Setting the picture directly does not go through Open, so the scroll bars are fitted here.
    window().SetupScrollBars();
  }
  // Clears only the records; chosen and answer keep their values for the next command.
  void forget() {
    boxes.clear();
    dialogs.clear();
    reports.clear();
  }

  QTemporaryDir dir;
  QString chosen;     // what the next file dialog returns; empty: cancelled
  int answer = IDOK;  // the button every box is answered with
  std::vector<MsgBoxCall> boxes;
  std::vector<FileDialogCall> dialogs;
  std::vector<Report> reports;
};

// ------------------------------------------------------------------- save

struct SaveName {
  const char* name;
  FileFormat format;
};

class SaveNames : public Commands, public testing::WithParamInterface<SaveName> {};

TEST_P(SaveNames, TheNameAloneDecidesTheFormat) {
  // The bitmap comes from the canvas's persistent image, the JPEG from its
  // picture: paint a block that only the persistent image holds.
  const QImage picture = pattern(64, 48);
  // Sets both the picture and what the canvas shows; the block painted next makes the two differ.
  setImage(picture);
  QImage block(8, 8, QImage::Format_RGB32);
  block.fill(qRgb(255, 0, 255));
  // The block covers the pixels from (0, 0) to (7, 7), so (3, 3) tells the two sources apart and
  // (60, 44) lies outside it.
  window().Picture2.PaintPicture(makePicture(block), 0, 0, 8, 8, 0, 0, 8, 8);

  chosen = dir.filePath(QString::fromUtf8(GetParam().name));
  window().RunCommand(u"mnuSave");

  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].save);
  EXPECT_EQ(dialogs[0].filter,
            QStringLiteral(
                "JPEG Files (*.jpg)|*.jpg|Bitmap Files (*.bmp)|*.bmp|PNG Files (*.png)|*.png"));
  // Filter entries count from 1, so the dialog starts on JPEG.
  EXPECT_EQ(dialogs[0].filterIndex, 1);
  EXPECT_EQ(dialogs[0].flags, 4);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(reports.empty());
  // Exactly this one name must exist: no extension is added to it and no temporary file stays
  // behind.
  EXPECT_EQ(testsupport::folderEntries(dir.path()),
            QStringList{QString::fromUtf8(GetParam().name)});

  const QByteArray bytes = contents(chosen);
  // The format is detected from the bytes here, so a bitmap saved as shot.gif still loads.
  const QImage written = QImage::fromData(bytes);
  ASSERT_EQ(written.size(), picture.size());
  switch (GetParam().format) {
    case FileFormat::Jpeg:
      // Each format is recognised by its opening bytes, independent of the file's name.
      EXPECT_TRUE(bytes.startsWith("\xFF\xD8"));
      // The picture has (12, 16, 90) here and the block (255, 0, 255), far beyond the tolerance of
      // 24.
      EXPECT_PRED3(near, written.pixel(3, 3), picture.pixel(3, 3), 24) << "not from the picture";
      EXPECT_PRED3(near, written.pixel(60, 44), picture.pixel(60, 44), 24);
      break;
    case FileFormat::Png:
    case FileFormat::Bmp:
      EXPECT_TRUE(bytes.startsWith(GetParam().format == FileFormat::Png ? "\x89PNG" : "BM"));
      // PNG and bitmap lose nothing, so these pixels must match exactly.
      EXPECT_EQ(written.pixel(3, 3), qRgb(255, 0, 255)) << "not from the persistent image";
      EXPECT_EQ(written.pixel(60, 44), picture.pixel(60, 44));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SaveNames,
    testing::Values(SaveName{"shot.jpg", FileFormat::Jpeg}, SaveName{"shot.JPG", FileFormat::Jpeg},
                    SaveName{"shot.jpeg", FileFormat::Jpeg}, SaveName{"shot.png", FileFormat::Png},
                    SaveName{"shot.PNG", FileFormat::Png}, SaveName{"shot.bmp", FileFormat::Bmp},
                    SaveName{"shot", FileFormat::Bmp}, SaveName{"shot.jpg.bmp", FileFormat::Bmp},
                    SaveName{"shot.gif", FileFormat::Bmp}, SaveName{"shot*?.jpg", FileFormat::Jpeg},
                    SaveName{"Aufnahme über.jpg", FileFormat::Jpeg}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(Commands, SavingOverAFileAsksFirst) {
  setImage(pattern(16, 16));
  const QByteArray oldBytes("the old file");
  // JPEG is written from a different source than the bitmap, so the question is checked for both.
  for (const char* name : {"shot.bmp", "shot.jpg"}) {
    SCOPED_TRACE(name);
    chosen = dir.filePath(QString::fromLatin1(name));
    writeBytes(chosen, oldBytes);

    forget();
    // Refusing must leave the old bytes as they were.
    answer = IDCANCEL;
    window().RunCommand(u"mnuSave");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].prompt,
        QStringLiteral("The file already exist, are you sure you wish to overwrite this file?"));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Confirm Overwrite"));
    EXPECT_EQ(boxes[0].style, 1);
    EXPECT_EQ(contents(chosen), oldBytes);

    forget();
    answer = IDOK;
    window().RunCommand(u"mnuSave");
    EXPECT_EQ(boxes.size(), 1u);
    // The old bytes are no picture, so a file that decodes proves it was replaced.
    EXPECT_FALSE(QImage::fromData(contents(chosen)).isNull());
  }
  EXPECT_EQ(testsupport::folderEntries(dir.path()).size(), 2);
  EXPECT_TRUE(reports.empty());

  // A name with pattern characters is just a name: "shot?.bmp" does not exist.
  forget();
  chosen = dir.filePath(QStringLiteral("shot?.bmp"));
  window().RunCommand(u"mnuSave");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(QFile::exists(chosen));
}

TEST_F(Commands, ACancelledDialogChangesNothing) {
  setImage(pattern(16, 16));
  const Picture before = window().Picture2.GetPicture();
  chosen.clear();
  window().RunCommand(u"mnuSave");
  window().RunCommand(u"mnuOpen");
  // Both commands got as far as their dialog; it is the empty name that stops them.
  EXPECT_EQ(dialogs.size(), 2u);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(testsupport::folderEntries(dir.path()).isEmpty());
  EXPECT_EQ(window().Picture2.GetPicture(), before);
}

// Until a Save As of the run has returned a name, its dialog starts with a new
// name in the pictures folder; from then on every dialog keeps the last path.
TEST_F(Commands, SaveStartsWherePicturesLiveThenTheDialogsKeepTheLastName) {
  const QString pictures = dir.filePath(QStringLiteral("Bilder"));
  ASSERT_TRUE(QDir().mkpath(pictures));
  // The pictures folder is looked up in this file, so the test gets one of its own instead of the
  // user's.
  testsupport::writeFile(dir.filePath(QStringLiteral("config/user-dirs.dirs")),
                         "XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
  const testsupport::ScopedEnv config("XDG_CONFIG_HOME",
                                      dir.filePath(QStringLiteral("config")).toUtf8());
  setImage(pattern(16, 16));

  QDateTime before = QDateTime::currentDateTime();
  // The suggested name holds whole seconds. Without dropping the milliseconds, a save at
  // 10:00:05.700 would be named 10-00-05 and seem to come before the start.
  before.setTime(QTime(before.time().hour(), before.time().minute(), before.time().second()));
  chosen.clear();
  // A cancelled dialog returns no name, so the next save must suggest a new one again.
  window().RunCommand(u"mnuSave");  // cancelled
  chosen = dir.filePath(QStringLiteral("first.bmp"));
  window().RunCommand(u"mnuSave");
  const QDateTime after = QDateTime::currentDateTime();
  const QString first = chosen;

  chosen = fixture("quarters.gif");
  window().RunCommand(u"mnuOpen");
  chosen = dir.filePath(QStringLiteral("second.jpg"));
  window().RunCommand(u"mnuSave");

  ASSERT_EQ(dialogs.size(), 4u);
  // The path is escaped because it may hold characters with a meaning in patterns. The 19
  // characters are the time: 10 for the date, a space and 8 for the hour, minute and second.
  const QRegularExpression suggested(QRegularExpression::escape(pictures) +
                                     QStringLiteral("/Pixorra (.{19})\\.jpg"));
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    const QRegularExpressionMatch match = suggested.match(dialogs[i].fileName);
    ASSERT_TRUE(match.hasMatch()) << dialogs[i].fileName.toStdString();
    const QDateTime when =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    EXPECT_GE(when, before) << match.captured(1).toStdString();
    EXPECT_LE(when, after) << match.captured(1).toStdString();
  }
  // Save and Open share the last path: Open is offered the file just saved, and the next save the
  // picture just opened.
  EXPECT_EQ(dialogs[2].fileName, first);
  EXPECT_EQ(dialogs[3].fileName, fixture("quarters.gif"));
  // The first Open starts in the pictures folder, which stays for the save
  // dialog too.
  EXPECT_EQ(dialogs[2].initDir, pictures);
  // Open selects its fifth entry, all pictures, and the save after it must be back on its first.
  EXPECT_EQ(dialogs[2].filterIndex, 5);
  EXPECT_EQ(dialogs[3].initDir, pictures);
  EXPECT_EQ(dialogs[3].filterIndex, 1);
  EXPECT_TRUE(reports.empty());
}

TEST_F(Commands, WithoutAnImageSaveAndCopySaySo) {
  struct Case {
    const char16_t* command;
    const char* prompt;
    const char* title;
  };
  for (const Case& c :
       {Case{u"mnuSave", "Please capture or load an image before saving.", "Nothing To Save"},
        Case{u"mnuCopy", "Please capture or load an image before copying to clipboard.",
             "Nothing To Copy"}}) {
    SCOPED_TRACE(c.title);
    forget();
    window().RunCommand(c.command);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].prompt, QString::fromLatin1(c.prompt));
    EXPECT_EQ(boxes[0].title, QString::fromLatin1(c.title));
    EXPECT_EQ(boxes[0].style, 64);
    // The message comes instead of the file dialog, not after it.
    EXPECT_TRUE(dialogs.empty());
  }
}

// A save that fails reports and leaves the old file byte for byte.
TEST_F(Commands, AFailedSaveKeepsTheOldFile) {
  QImage noise(300, 300, QImage::Format_RGB32);  // far bigger than the disk, in both formats
  // A fixed seed gives the same picture on each run.
  uint32_t seed = 7;
  for (int y = 0; y < noise.height(); ++y) {
    for (int x = 0; x < noise.width(); ++x) {
      // Unsigned arithmetic wraps on overflow by definition, which this generator relies on.
      seed = seed * 1103515245 + 12345;
      // The shift drops the low bits, which repeat in short cycles in such a generator; what is
      // left fills red, green and blue, so the noise hardly compresses.
      noise.setPixel(x, y, seed >> 8);
    }
  }
  setImage(noise);
  const QByteArray oldBytes(2000, 'o');

  struct Case {
    const char* name;
    bool readOnly;
  };
  for (const Case& c : {Case{"shot.bmp", false}, Case{"shot.bmp", true}, Case{"shot.jpg", false},
                        Case{"shot.jpg", true}, Case{"shot.png", false}, Case{"shot.png", true}}) {
    SCOPED_TRACE(testing::Message() << c.name << (c.readOnly ? " read-only" : " full"));
    // Each case gets a new mount, so neither a full disk nor a read-only one carries over to the
    // next.
    testsupport::ScratchMount mount(16);
    if (!mount.mounted()) {
      // Skipping returns from the whole test, so the remaining cases are not tried either.
      GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error().toStdString();
    }
    chosen = mount.path() + QLatin1Char('/') + QLatin1String(c.name);
    // The old file must be in place before the mount is made read-only.
    writeBytes(chosen, oldBytes);
    if (c.readOnly) {
      ASSERT_TRUE(mount.makeReadOnly());
    }

    forget();
    window().RunCommand(u"mnuSave");
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Confirm Overwrite"));
    // The two ways of failing differ: a JPEG shows a second box after the overwrite question,
    // while bitmap and PNG raise an error report and show no further box.
    if (QLatin1String(c.name).endsWith(QLatin1String(".jpg"))) {
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[1].prompt, QStringLiteral("Failed to save to JPG"));
      EXPECT_TRUE(reports.empty());
    } else {
      EXPECT_EQ(boxes.size(), 1u);
      EXPECT_EQ(reports, (std::vector<Report>{{err::kPathFileAccess, 51}}));
    }
    // The old file survives even on a full disk, so a save must not empty it before the new
    // content is complete.
    EXPECT_EQ(contents(chosen), oldBytes);
    // No half-written file may stay next to the old one.
    EXPECT_EQ(testsupport::folderEntries(mount.path()), QStringList{QLatin1String(c.name)});
  }
}

TEST_F(Commands, SavingOntoAFolderIsReported) {
  setImage(pattern(16, 16));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("shot.bmp")));
  chosen = dir.filePath(QStringLiteral("shot.bmp"));
  window().RunCommand(u"mnuSave");
  EXPECT_TRUE(boxes.empty()) << "a folder is not a file to overwrite";
  // The attempt to write is what fails, with the same error and location as a bitmap save on a
  // full disk.
  EXPECT_EQ(reports, (std::vector<Report>{{err::kPathFileAccess, 51}}));
}

TEST_F(Commands, ABitmapSavedFromATransparentPictureHoldsWhatTheCanvasShows) {
  chosen = fixture("transparent.gif");  // the blue quarter is transparent
  window().RunCommand(u"mnuOpen");
  // Grabbing the widget gives the pixels a user sees, background included, to compare the file
  // with.
  const QImage shown = window().Picture2.widget()->grab().toImage();
  ASSERT_EQ(shown.pixel(4, 27), qRgb(128, 128, 128)) << "the canvas shows its background there";

  chosen = dir.filePath(QStringLiteral("shot.bmp"));
  window().RunCommand(u"mnuSave");
  const QImage saved(chosen, "BMP");
  ASSERT_EQ(saved.size(), QSize(32, 32));
  // One point well inside each quarter of the 32 x 32 picture; (4, 27) is the transparent one.
  for (const QPoint at : {QPoint(4, 4), QPoint(27, 4), QPoint(4, 27), QPoint(27, 27)}) {
    SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
    EXPECT_EQ(saved.pixel(at), shown.pixel(at));
  }
  EXPECT_TRUE(reports.empty());
}

// ------------------------------------------------------------------- open

TEST_F(Commands, OpenReplacesTheImageAndRefitsTheView) {
  const QString big = dir.filePath(QStringLiteral("big.bmp"));
  // Larger than the view in both directions, so both scroll bars have to appear.
  ASSERT_TRUE(pattern(1500, 1000).save(big, "BMP"));

  chosen = big;
  window().RunCommand(u"mnuOpen");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0].save);
  // The Part's four entries at their indexes, every picture after them and
  // chosen; the pictures folder (home here, which has none) to start in.
  EXPECT_EQ(dialogs[0].filter, QStringLiteral("GIF Files (*.gif)|*.gif|JPEG Files(*.jpg)|*.jpg|"
                                              "Bitmap Files (*.bmp)|*.bmp|PNG Files(*.png)|*.png|"
                                              "All Pictures (*.bmp *.gif *.jpg *.jpeg *.png)|"
                                              "*.bmp;*.gif;*.jpg;*.jpeg;*.png"));
  EXPECT_EQ(dialogs[0].filterIndex, 5);
  EXPECT_EQ(dialogs[0].initDir, UserPicturesFolder());
  EXPECT_EQ(dialogs[0].flags, 0x80000);
  EXPECT_EQ(window().Picture2.GetPicture().Width(), 1500);
  EXPECT_TRUE(window().VScroll1.Visible());
  EXPECT_TRUE(window().HScroll1.Visible());
  // Without this scroll the canvas would already lie at 0, and the checks for Left and Top after
  // the next Open would show nothing.
  window().HScroll1.SetValue(window().HScroll1.Max());  // scroll away from the origin
  EXPECT_LT(window().Picture2.Left(), 0);

  for (const char* name : {"quarters.bmp", "quarters.gif", "quarters.jpg", "quarters.png"}) {
    SCOPED_TRACE(name);
    // Each later Open starts where the picture opened before it lies.
    const QString previous = chosen;
    // A new handle shows that the picture was really replaced, since the fixtures after the first
    // all have the same size.
    const uint64_t before = window().Picture2.GetPicture().Handle();
    chosen = fixture(name);
    window().RunCommand(u"mnuOpen");
    // In the first round this is the folder of big.bmp, afterwards the fixtures folder.
    EXPECT_EQ(dialogs.back().initDir, QFileInfo(previous).absolutePath());
    const Picture now = window().Picture2.GetPicture();
    EXPECT_NE(now.Handle(), before);
    EXPECT_EQ(now.Width(), 32);
    EXPECT_EQ(now.Height(), 32);
    // The bottom-right quarter is yellow in all four files; the tolerance of 12 is for the JPEG.
    EXPECT_PRED3(near, now.data()->image.pixel(27, 27), qRgb(255, 255, 0), 12);
    EXPECT_FALSE(window().VScroll1.Visible());
    EXPECT_FALSE(window().HScroll1.Visible());
    EXPECT_EQ(window().Picture2.Left(), 0);
    EXPECT_EQ(window().Picture2.Top(), 0);
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(Commands, ABadFileIsReportedAndTheImageStays) {
  setImage(pattern(16, 16));
  const Picture before = window().Picture2.GetPicture();
  for (const char* name :
       {"missing.bmp", "empty.bmp", "not_a_picture.bmp", "truncated.bmp", "truncated.gif",
        "truncated.jpg", "truncated.png", "huge_header.bmp", "bomb.bmp", "bomb.gif"}) {
    SCOPED_TRACE(name);
    forget();
    chosen = fixture(name);
    window().RunCommand(u"mnuOpen");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].location, 49);
    // Only a name with no file behind it gives "file not found"; a file that exists but does not
    // decode gives "invalid picture". Both are reported at the same location.
    EXPECT_EQ(reports[0].number, QFile::exists(chosen) ? err::kInvalidPicture : err::kFileNotFound);
    // A failed Open must not clear or replace the picture already shown.
    EXPECT_EQ(window().Picture2.GetPicture(), before);
  }
}

// ------------------------------------------------------------------- copy

TEST_F(Commands, CopyPutsTheImageOnTheClipboard) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") {
    GTEST_SKIP() << "needs an X server";
  }
  const QImage image = pattern(40, 30);
  setImage(image);
  // The copy runs inside the callback, and the helper returns the clipboard's PNG bytes, or
  // nothing if the paste failed.
  const auto pasted = testsupport::pasteOwnData(QStringLiteral("image/png"), [this] {
    forget();
    window().RunCommand(u"mnuCopy");
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt,
            QStringLiteral("Image saved to Windows clipboard.  Use Paste or CTL+V in another "
                           "application, such as Word, to paste image from clipboard."));
  EXPECT_EQ(boxes[0].title, QStringLiteral("Copy Image to Clipboard"));
  EXPECT_EQ(boxes[0].style, 64);
  EXPECT_TRUE(reports.empty());
  ASSERT_TRUE(pasted.has_value());
  // The same format on both sides makes the pixels comparable, alpha included.
  const QImage back = QImage::fromData(*pasted).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(back.size(), image.size());
  for (int y = 0; y < image.height(); ++y) {
    // PNG keeps each pixel exactly, so no tolerance is needed; the assertion stops at the first
    // difference instead of reporting up to 1200.
    for (int x = 0; x < image.width(); ++x) ASSERT_EQ(back.pixel(x, y), image.pixel(x, y));
  }
}

}  // namespace
