// A picture kept on the clipboard after the process that copied it: served
// by a background process of its own, or handed to a clipboard manager, and
// no process left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cstdint>

#include "platform/core/errors.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/picture_test_seam.h"
#include "testsupport/clipboard_manager.h"
#include "testsupport/clipboard_paste.h"
#include "testsupport/scratch_env.h"
#include "testsupport/waits.h"

using platform::Picture;

namespace {

// Two tests start this program directly, because they set its limits on the command line; the
// others reach the keeper through SetDataKeptAfterExit.
const QString kKeeper = QStringLiteral(PIXORRA_BINARY_DIR "/libexec/pixorra/pixorra-clipboard");

QString display() { return qEnvironmentVariable("DISPLAY"); }

// Noise does not compress: as PNG it is far larger than one X request, so it
// travels piece by piece.
Picture noisePicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  // A fixed seed gives the same picture on each call of the same size, so a failure can be
  // repeated.
  uint32_t seed = 5;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps at 32 bits, which the generator relies on: the first step turns
      // 5 into 0x48DFB85A.
      seed = seed * 1103515245 + 12345;
      // The shift binds tighter than the or: the upper 24 bits of the seed become the colour under
      // an opaque alpha, so the first pixel is 0xFF48DFB8.
      image.setPixel(x, y, 0xFF000000u | seed >> 8);
    }
  }
  return platform::makePicture(image);
}

// Runs the body and turns a raised RuntimeError into its number; 0 means nothing was raised. The
// description is written only on an error, so without one the caller's string keeps its earlier
// text. Exceptions of other types pass through.
int errorOf(const std::function<void()>& body, QString* description = nullptr) {
  try {
    body();
  } catch (const platform::RuntimeError& e) {
    if (description) *description = e.description;
    return e.number;
  }
  return 0;
}

class KeptClipboard : public testing::Test {
 protected:
  void SetUp() override {
    if (display().isEmpty()) GTEST_SKIP() << "needs an X server";
  }
  // Whatever a test leaves on the clipboard goes, and its server with it.
  void TearDown() override {
    const long pid = testsupport::clipboardOwnerPid(display());
    // No owner, or this process as the owner, means there is no separate server to end; waiting
    // for our own pid could only time out.
    if (pid > 0 && pid != ::getpid()) {
      // Taking the clipboard is what makes the server end. The taker lives until the wait below is
      // over, so the next test does not meet an old keeper.
      const testsupport::ClipboardTaker other(display());
      EXPECT_TRUE(testsupport::waitForProcessEnd(pid, 5000));
    }
  }
};

TEST_F(KeptClipboard, AnotherProgramPastesItPixelExactUntilItTakesTheClipboard) {
  const Picture picture = noisePicture(640, 480);
  platform::Clipboard::SetDataKeptAfterExit(picture);

  // The owner is looked up without waiting, so the clipboard must already be served when
  // SetDataKeptAfterExit returns.
  const long keeper = testsupport::clipboardOwnerPid(display());
  ASSERT_GT(keeper, 0);
  EXPECT_NE(keeper, ::getpid()) << "served by this process, gone when it ends";
  for (int paste = 0; paste < 2; ++paste) {  // pasting does not use it up
    const auto png = testsupport::pasteFromClipboard(QStringLiteral("image/png"));
    ASSERT_TRUE(png.has_value());
    // QImage equality also compares the pixel format, and the PNG reader may pick another one, so
    // the pasted image is brought to the format of the original first.
    const QImage back = QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(back, picture.data()->image);
  }

  const testsupport::ClipboardTaker other(display());
  // Without this the wait below would blame the keeper for a clipboard it never lost.
  ASSERT_TRUE(other.taken());
  EXPECT_TRUE(testsupport::waitForProcessEnd(keeper, 5000)) << "the keeper outlived its clipboard";
}

// A script that reads the caller's output until it closes must not wait for
// the keeper, and no file of the caller stays open in it.
TEST_F(KeptClipboard, TheKeeperHoldsNoneOfTheCallersFiles) {
  QTemporaryDir dir;
  const QByteArray inherited = QFile::encodeName(dir.filePath(QStringLiteral("open-file")));
  // The descriptor would survive an exec, so the keeper can be without it only if it is closed on
  // purpose on the way there.
  const int fd = ::open(inherited.constData(), O_CREAT | O_WRONLY, 0600);  // no O_CLOEXEC
  ASSERT_GE(fd, 0);
  // A failing ASSERT returns early from the test; the guard closes the descriptor on that path
  // too.
  const auto closeIt = qScopeGuard([fd] { ::close(fd); });
  platform::Clipboard::SetDataKeptAfterExit(noisePicture(8, 8));
  const long keeper = testsupport::clipboardOwnerPid(display());
  ASSERT_GT(keeper, 0);

  const QString ownOutput = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/1"));
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(keeper));
  // QDir::System is needed to list links that lead to pipes, sockets and devices; Files alone
  // leaves them out.
  const QStringList entries = fds.entryList(QDir::Files | QDir::System);
  // An empty list, as from a keeper that is already gone, would let the loop pass without checking
  // anything.
  ASSERT_FALSE(entries.isEmpty());
  for (const QString& entry : entries) {
    const QString target = QFile::symLinkTarget(fds.filePath(entry));
    SCOPED_TRACE(entry.toStdString() + " -> " + target.toStdString());
    EXPECT_NE(target, QString::fromLocal8Bit(inherited));
    // When the test's own output is /dev/null, a keeper that opened /dev/null for itself would
    // match without having inherited anything.
    if (ownOutput != QLatin1String("/dev/null")) {
      EXPECT_NE(target, ownOutput);
    }
  }
}

TEST_F(KeptClipboard, ARunningManagerTakesItOverAndNothingStaysBehind) {
  // The manager has to run before the picture is copied, since the test is about a handover to one
  // that is already there.
  testsupport::ClipboardManager manager(display(), QStringLiteral("image/png"));
  ASSERT_TRUE(manager.running());
  const Picture picture = noisePicture(640, 480);
  platform::Clipboard::SetDataKeptAfterExit(picture);
  // The pid is noted before the wait for the save, because the last check is about this very
  // process.
  const long keeper = testsupport::clipboardOwnerPid(display());
  ASSERT_GT(keeper, 0);

  const auto saved = manager.waitForSaved(10000);
  ASSERT_TRUE(saved.has_value()) << "the manager was not asked to save the clipboard";
  EXPECT_EQ(QImage::fromData(*saved, "PNG").convertToFormat(QImage::Format_RGB32),
            picture.data()->image);
  EXPECT_TRUE(testsupport::waitForProcessEnd(keeper, 5000))
      << "the keeper stayed after the handover";
}

TEST_F(KeptClipboard, TheKeeperEndsByItselfAfterItsIdleLimit) {
  QProcess keeper;
  keeper.start(kKeeper,
               {QStringLiteral("--idle-limit"), QStringLiteral("1"), QStringLiteral("image/png")});
  ASSERT_TRUE(keeper.waitForStarted(5000));
  keeper.write(platform::PngData(noisePicture(8, 8)));
  // Closing the channel gives the keeper the end of its input, which marks the PNG as complete.
  keeper.closeWriteChannel();
  ASSERT_TRUE(keeper.waitForReadyRead(5000));
  // The keeper reports on its standard output; trimmed() drops the line end before the comparison.
  EXPECT_EQ(keeper.readLine().trimmed(), "ready");
  EXPECT_TRUE(keeper.waitForFinished(8000)) << "still serving after its idle limit";
  EXPECT_EQ(keeper.exitCode(), 0);
}

// A paste that gave up midway must not keep the keeper of a lost clipboard
// alive beyond the transfer timeout.
TEST_F(KeptClipboard, TheKeeperEndsSoonAfterLosingTheClipboardWhateverPastesAbandoned) {
  QProcess keeper;
  keeper.start(kKeeper, {QStringLiteral("--transfer-timeout"), QStringLiteral("1"),
                         QStringLiteral("image/png")});
  ASSERT_TRUE(keeper.waitForStarted(testsupport::scaledMs(5000)));
  // The large noise picture is used here because a small one could be delivered in one go, leaving
  // no transfer to abandon.
  keeper.write(platform::PngData(noisePicture(640, 480)));
  keeper.closeWriteChannel();
  ASSERT_TRUE(keeper.waitForReadyRead(testsupport::scaledMs(5000)));
  ASSERT_EQ(keeper.readLine().trimmed(), "ready");

  // The order matters: the paste must begin while the keeper still owns the clipboard, and only
  // then does another owner take it. The paste object lives to the end of the test, so the
  // transfer is still unfinished during the wait.
  const testsupport::AbandonedPaste paste(display(), QStringLiteral("image/png"));
  ASSERT_TRUE(paste.started());
  const testsupport::ClipboardTaker other(display());
  ASSERT_TRUE(other.taken());
  EXPECT_TRUE(keeper.waitForFinished(testsupport::scaledMs(10000)))
      << "still waiting for the abandoned paste";
}

// Not on the KeptClipboard fixture, so it also runs where there is no X server: each failure here
// is expected without reaching a display.
TEST(KeptClipboardFailures, EachSaysWhatFailed) {
  QString why;
  EXPECT_EQ(errorOf([] { platform::Clipboard::SetDataKeptAfterExit(Picture()); }),
            platform::err::kInvalidPicture);

  for (const char* name : {"", ":99999"}) {
    SCOPED_TRACE(name);
    // This variable hides the display() function within the loop and lives for one pass, so each
    // name gets its own setting.
    const testsupport::ScopedEnv display("DISPLAY", QByteArray(name));
    EXPECT_EQ(errorOf([] { platform::Clipboard::SetDataKeptAfterExit(noisePicture(4, 4)); }, &why),
              platform::err::kCantOpenClipboard);
    EXPECT_TRUE(why.startsWith(QStringLiteral("Can't open Clipboard: "))) << why.toStdString();
    EXPECT_TRUE(why.contains(QStringLiteral("display"))) << why.toStdString();
  }
}

}  // namespace
