// A picture copied on a Wayland desktop reaches other programs as this
// program's own PNG file, and in every other type it offers as the same
// pixels. The copy is made with real keys: the compositor takes a clipboard
// only on the serial of an input event.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <vector>

#include "mainwindow/frm_screen_capture.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "testsupport/processes.h"
#include "testsupport/waits.h"

using namespace platform;
using testsupport::Ran;

namespace {

QImage pattern() {
  QImage image(301, 203, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      image.setPixel(x, y, qRgb(x * 7, y * 5, (x ^ y) & 0xFF));
  return image;
}

// What another program pastes. Into a file: this process serves the paste
// while it waits, and would block writing to a full pipe it has yet to read.
QByteArray paste(const QString& type) {
  const QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("pasted"));
  const Ran ran =
      testsupport::run(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("wl-paste -t \"$1\" > \"$2\""),
                        QStringLiteral("sh"), type, file},
                       {.serveEvents = true});
  QFile pasted(file);
  if (!ran.ok() || !pasted.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << type.toStdString() << ": " << ran.output().toStdString();
    return {};
  }
  return pasted.readAll();
}

TEST(WaylandClipboard, ACopyIsTheProgramsOwnPngAndTheSamePixelsInEveryOtherType) {
  const QImage image = pattern();
  const Picture picture = makePicture(image);
  frmScreenCapture& main = Forms::Get<frmScreenCapture>();
  main.Picture2.SetPicture(picture);
  std::vector<QString> boxes;
  setMsgBoxResponder([&](const MsgBoxCall& call) {
    boxes.push_back(call.prompt);
    return IDOK;
  });
  main.Show();
  // The keyboard comes with the keys: the window takes it a moment after it
  // appears, so the keys follow a pause and are sent until one copy is made.
  const QStringList ctrlC{QStringLiteral("-s"),   QStringLiteral("300"), QStringLiteral("-M"),
                          QStringLiteral("ctrl"), QStringLiteral("c"),   QStringLiteral("-m"),
                          QStringLiteral("ctrl")};
  Ran keys;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        keys = testsupport::run(QStringLiteral("wtype"), ctrlC, {.serveEvents = true});
        return testsupport::waitFor([] { return QGuiApplication::clipboard()->ownsClipboard(); },
                                    1000);
      },
      20000))
      << "Ctrl+C copied nothing: " << keys.output().toStdString();
  Ran types;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        types = testsupport::run(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")},
                                 {.serveEvents = true});
        return types.ok() && types.out.contains("image/png");
      },
      10000))
      << "nothing was copied: " << types.output().toStdString();
  EXPECT_FALSE(types.out.contains("application/x-qt-image")) << types.out.toStdString();

  const QByteArray png = paste(QStringLiteral("image/png"));
  EXPECT_EQ(png, PngData(picture)) << "the toolkit's PNG writer made the file";
  for (const char* type : {"image/bmp", "image/x-portable-pixmap"}) {
    EXPECT_EQ(QImage::fromData(paste(QLatin1String(type))).convertToFormat(QImage::Format_RGB32),
              image)
        << type;
  }
  EXPECT_EQ(boxes.size(), 1u) << "only the copy's own notice";
  // Another copy lets the first go, pixels and all (the sanitizer build tells
  // of any left behind).
  Clipboard::SetData(picture);
  Forms::DiscardAll();
  setMsgBoxResponder(nullptr);
}

}  // namespace
