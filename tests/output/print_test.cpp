// Printing on a real CUPS daemon with a PDF-writing queue: where the image
// lands on the page, and what happens when no printer takes the job.
//
// Each test binary runs its own daemons: a queue shared with other tests
// that print would mix their PDFs with ours.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "mainwindow/frm_screen_capture.h"
#include "output/frm_print_screen.h"
#include "platform/core/errors.h"
#include "platform/imaging/picture_test_seam.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/msgbox.h"
#include "platform/runtime/screen.h"
#include "testsupport/private_cups.h"
#include "testsupport/scratch_env.h"
#include "testsupport/waits.h"

using namespace platform;
using testsupport::PrivateCups;
using testsupport::Ran;
using testsupport::run;

namespace {

// The page at 72 dpi: one pixel per point.
QImage renderPage(const QString& pdf) {
  // The rendered page lives in this folder only until the function returns; QImage has loaded it
  // into memory by then.
  QTemporaryDir out;
  const QString prefix = out.filePath(QStringLiteral("page"));
  // With -singlefile, pdftoppm renders just the first page and adds no page number, so the output
  // is exactly page.ppm, the name read back below.
  const Ran ran = run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"),
                                                   QStringLiteral("-singlefile"), pdf, prefix});
  // A null image stands for a failed rendering; expectPage stops on it with its own message.
  if (!ran.ok()) return {};
  return QImage(prefix + QStringLiteral(".ppm")).convertToFormat(QImage::Format_RGB32);
}

// The three colour tests leave room for rendering to shift a colour and do not overlap, so a
// blended edge pixel may belong to none of them. Both fills of quartered pass: red is (200, 30,
// 30), and blue is (30, 60, 200), whose green of 60 stays below isBlue's limit of 120.
bool isWhite(QRgb c) { return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235; }
bool isRed(QRgb c) { return qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100; }
bool isBlue(QRgb c) { return qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 120; }

// The bounding box of the pixels that match.
QRect boxOf(const QImage& page, const std::function<bool(QRgb)>& match) {
  // Uniting a null QRect with a pixel gives that pixel, so the box grows from the first match;
  // without a match it stays null and has no size.
  QRect box;
  for (int y = 0; y < page.height(); ++y) {
    // Reading a row as QRgb needs 32 bits per pixel, which renderPage ensures by converting to
    // RGB32.
    const auto* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
    for (int x = 0; x < page.width(); ++x)
      if (match(row[x])) box |= QRect(x, y, 1, 1);
  }
  return box;
}

// Counts the pixels in the box that are not white. QRect's bottom() and right() are the last row
// and column inside it, hence <= in both loops.
double coveredShare(const QImage& page, const QRect& box) {
  qint64 covered = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (!isWhite(page.pixel(x, y))) ++covered;
  // An empty box yields 0 instead of a division by zero.
  return box.isEmpty() ? 0 : double(covered) / (double(box.width()) * box.height());
}

// An image whose top-left quarter is red and the rest blue: where it lies, how
// it is cut and whether it is turned all show on the page.
Picture quartered(int width, int height) {
  QImage pixels(width, height, QImage::Format_RGB32);
  pixels.fill(qRgb(30, 60, 200));
  // Whole-number halves: a 300 x 200 image is red in columns 0 to 149 and rows 0 to 99.
  // expectedOnPage halves the same way, and the two must stay in step.
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width / 2; ++x) pixels.setPixel(x, y, qRgb(200, 30, 30));
  return makePicture(pixels);
}

struct Report {
  int32_t number;
  int32_t location;
  QString description;
};

// The last four values are margins measured inwards from each edge, not coordinates: kA4Margins
// leaves 595 - 36 - 36 = 523 points of printable width.
struct PageGeometry {
  double width, height, left, top, right, bottom;  // points
};
constexpr PageGeometry kA4{595, 842, 0, 0, 0, 0};
constexpr PageGeometry kA3{842, 1191, 0, 0, 0, 0};
// Mirrors the Margins queue, whose PPD gives the area as left 36, bottom 54, right 559, top 806
// from the bottom-left corner. As margins that is right 595 - 559 = 36 and top 842 - 806 = 36.
// Change both places together.
constexpr PageGeometry kA4Margins{595, 842, 36, 36, 36, 54};

// The client area of the print form, in pixels, as PrintBitmap sizes it.
QSize printFormClient() {
  // Sizes are set in twips and the client area is converted back to pixels, so the result follows
  // the screen the test runs on.
  auto& form = Forms::Get<frmPrintScreen>();
  form.SetVisible(false);
  form.SetHeight(Screen::Height() + 300);
  form.SetWidth(Screen::Width() + 150);
  const QSize client(qRound(form.ScaleWidth() / Screen::TwipsPerPixelX()),
                     qRound(form.ScaleHeight() / Screen::TwipsPerPixelY()));
  // Tests check after expectPage that no print form exists; a form left loaded here would make
  // them fail.
  form.Unload();
  return client;
}

// Where a width x height image must land on the page: the form's client area
// at its physical size on the screen, fitted into the printable area.
struct Expected {
  // Both rectangles are in points from the page's top-left corner; red is the top-left quarter of
  // the image.
  QRectF image, red;
};
Expected expectedOnPage(int width, int height, const PageGeometry& page) {
  const QSize client = printFormClient();
  // A twip is 1/1440 inch and a point 1/72 inch. At 15 twips per pixel this gives 72 * 15 / 1440 =
  // 0.75 points per pixel.
  const double pointsX = 72.0 * Screen::TwipsPerPixelX() / 1440.0;
  const double pointsY = 72.0 * Screen::TwipsPerPixelY() / 1440.0;
  // One factor serves both directions, so the proportions stay, and the 1.0 keeps a small form
  // from being enlarged. A client area 1000 pixels wide at 0.75 points each needs 750 points; on
  // A4 without margins the width allows 595 / 750, about 0.79.
  const double fit =
      std::min({1.0, (page.width - page.left - page.right) / (client.width() * pointsX),
                (page.height - page.top - page.bottom) / (client.height() * pointsY)});
  // The fit depends on the form, not on the image, so a small image shrinks with the form around
  // it. The min cuts each direction separately where the image is larger than the client area.
  const auto onPage = [&](int w, int h) {
    return QRectF(page.left, page.top, std::min(w, client.width()) * pointsX * fit,
                  std::min(h, client.height()) * pointsY * fit);
  };
  return {onPage(width, height), onPage(width / 2, height / 2)};
}

// If the client area were smaller than the screen, a full-screen capture would lose its right or
// bottom edge in print.
TEST(PrintForm, HoldsAScreenSizedImageWhole) {
  const QSize client = printFormClient();
  EXPECT_GE(client.width(), Screen::PixelWidth());
  EXPECT_GE(client.height(), Screen::PixelHeight());
}

void expectNear(const QRect& found, const QRectF& expected, const char* what) {
  constexpr double kSlack = 2.0;  // points: edge softening and rounding
  EXPECT_NEAR(found.left(), expected.left(), kSlack) << what;
  EXPECT_NEAR(found.top(), expected.top(), kSlack) << what;
  // QRect's right() is the last pixel inside the box while QRectF's is the edge itself, so 1 is
  // added to compare edges with edges.
  EXPECT_NEAR(found.right() + 1, expected.right(), kSlack) << what;
  EXPECT_NEAR(found.bottom() + 1, expected.bottom(), kSlack) << what;
}

// One daemon serves a whole suite, since starting it and adding queues is done in SetUpTestSuite;
// the environment, the recorders and the default queue are set up for each test. A test prints
// through the form, waits for a new PDF, renders it and compares the page with expectedOnPage.
class PrintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cups_ = std::make_unique<PrivateCups>();
    // Returning early leaves cups_ set but not running, and the assertion in SetUp then fails each
    // test with the daemon's error.
    if (!cups_->running()) return;
    // Extra queues for the other page geometries; a case makes its own the default.
    const QString ppd = cups_->folder() + QStringLiteral("/etc/ppd/PDF.ppd");
    QFile file(ppd);
    if (!file.open(QIODevice::ReadOnly)) return;
    QByteArray text = file.readAll();
    const QString a3 = cups_->folder() + QStringLiteral("/a3.ppd");
    const QString margins = cups_->folder() + QStringLiteral("/margins.ppd");
    QByteArray withMargins = text;
    // ImageableArea lists left, bottom, right and top, counted from the bottom-left corner of the
    // page.
    withMargins.replace("*ImageableArea A4/A4: \"0 0 595 842\"",
                        "*ImageableArea A4/A4: \"36 54 559 806\"");
    testsupport::writeFile(margins, withMargins);
    testsupport::writeFile(a3, text);
    for (const auto& [queue, ppdFile] : {std::pair{"A3", a3}, std::pair{"Margins", margins}}) {
      // The -E must follow -p: there it enables the queue and lets it accept jobs, while before -p
      // lpadmin takes it as a request for encryption.
      cups_->admin(QStringLiteral("lpadmin"),
                   {QStringLiteral("-p"), QLatin1String(queue), QStringLiteral("-v"),
                    QStringLiteral("cups-pdf:/"), QStringLiteral("-E"), QStringLiteral("-P"),
                    ppdFile, QStringLiteral("-o"), QStringLiteral("TitlePref=1")});
    }
    // The A3 queue shares the plain PPD, so its paper size comes from this option, which can be
    // set only once the queue exists.
    cups_->admin(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QStringLiteral("A3"),
                                             QStringLiteral("-o"), QStringLiteral("PageSize=A3")});
  }
  static void TearDownTestSuite() { cups_.reset(); }

  void SetUp() override {
    // cups_ is tested first because it may be null. The assertion ends SetUp, and the test body is
    // then not run.
    ASSERT_TRUE(cups_ && cups_->running())
        << "cupsd did not start: " << (cups_ ? cups_->startError().toStdString() : "");
    server_.emplace("CUPS_SERVER", cups_->server());
    // CUPS takes a default printer from PRINTER or LPDEST if they are set, which would override
    // the queue chosen by useQueue.
    printerEnv_.emplace("PRINTER", std::nullopt);
    lpdestEnv_.emplace("LPDEST", std::nullopt);
    // Both recorders capture this fixture object, so TearDown has to remove them before the object
    // is destroyed.
    setErrorReporter([this](int32_t number, int32_t location, const QString& description) {
      reports.push_back({number, location, description});
    });
    setMsgBoxResponder([this](const MsgBoxCall& call) {
      boxes.push_back(call);
      return IDOK;
    });
  }
  void TearDown() override {
    // The forms go while the recorders are still installed, so a report or box raised on the way
    // out lands in a living vector.
    Forms::DiscardAll();
    testsupport::pumpEvents(50);
    setErrorReporter({});
    setMsgBoxResponder({});
    // A case may have made A3 or Margins the default, and the daemon outlives the test, so the
    // next one must find PDF again.
    useQueue(QStringLiteral("PDF"));
  }

  static void useQueue(const QString& queue) {
    // TearDown also runs after a failed SetUp, when there may be no daemon to talk to.
    if (cups_ && cups_->running())
      cups_->admin(QStringLiteral("lpadmin"), {QStringLiteral("-d"), queue});
  }

  // Prints and returns the page the queue wrote.
  QImage print(const Picture& picture) {
    // The list must be taken before printing; the new PDF is recognised by not being in it.
    const QStringList before = cups_->pdfs();
    Forms::Get<frmPrintScreen>().PrintBitmap(picture);
    const std::optional<QString> pdf = cups_->waitForNewPdf(before);
    if (!pdf) return {};
    return renderPage(*pdf);
  }

  void expectPage(const QImage& page, int width, int height, const PageGeometry& geometry) {
    ASSERT_FALSE(page.isNull()) << "no page was printed";
    EXPECT_NEAR(page.width(), geometry.width, 1);
    EXPECT_NEAR(page.height(), geometry.height, 1);
    const Expected expected = expectedOnPage(width, height, geometry);
    // The box spans all ink on the page, so a single stray mark outside the image stretches it and
    // fails the comparison.
    const QRect ink = boxOf(page, [](QRgb c) { return !isWhite(c); });
    expectNear(ink, expected.image, "image (everything else is white)");
    expectNear(boxOf(page, isRed), expected.red, "top-left quarter");
    // The bounding box alone would also fit a bare outline; this demands that it is filled,
    // leaving 1% for soft edges.
    EXPECT_GT(coveredShare(page, ink), 0.99) << "the image has holes";
    const QRect blue = boxOf(page, isBlue);
    EXPECT_EQ(blue, ink.intersected(blue)) << "blue outside the image";
  }

  static std::unique_ptr<PrivateCups> cups_;
  std::optional<testsupport::ScopedEnv> server_, printerEnv_, lpdestEnv_;
  std::vector<Report> reports;
  std::vector<MsgBoxCall> boxes;
};
std::unique_ptr<PrivateCups> PrintTest::cups_;

// A width or height of 0 stands for the screen's own, looked up when the test runs.
struct PlacementCase {
  const char* name;
  int width, height;  // image, pixels
  const char* queue;
  PageGeometry page;
};

class PrintPlacementTest : public PrintTest, public ::testing::WithParamInterface<PlacementCase> {};

// The form's image at its size on the screen, fitted to the printable area,
// from its top-left corner; images larger than the form are cut to it.
TEST_P(PrintPlacementTest, ImageLiesAtTheTopLeftOfThePrintableArea) {
  const PlacementCase& c = GetParam();
  const int width = c.width > 0 ? c.width : Screen::PixelWidth();
  const int height = c.height > 0 ? c.height : Screen::PixelHeight();
  useQueue(QLatin1String(c.queue));
  const QImage page = print(quartered(width, height));
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(reports.empty()) << reports.front().description.toStdString();
  expectPage(page, width, height, c.page);
  EXPECT_FALSE(Forms::Exists<frmPrintScreen>()) << "the form was not unloaded";
}

INSTANTIATE_TEST_SUITE_P(
    Print, PrintPlacementTest,
    ::testing::Values(PlacementCase{"SmallerThanTheScreen", 300, 200, "PDF", kA4},
                      PlacementCase{"TheScreen", 0, 0, "PDF", kA4},
                      PlacementCase{"LargerThanTheScreen", 1600, 1200, "PDF", kA4},
                      PlacementCase{"PhysicalSizeWhenItFits", 300, 200, "A3", kA3},
                      PlacementCase{"WithinThePrintersMargins", 300, 200, "Margins", kA4Margins},
                      PlacementCase{"LargerWithinMargins", 1600, 1200, "Margins", kA4Margins}),
    [](const auto& info) { return std::string(info.param.name); });

// The first print must leave no form or state behind that changes the second; the two pages are
// compared pixel by pixel.
TEST_F(PrintTest, PrintingTwiceGivesTheSamePageTwice) {
  const Picture picture = quartered(400, 300);
  const QImage first = print(picture);
  EXPECT_FALSE(Forms::Exists<frmPrintScreen>());
  const QImage second = print(picture);
  EXPECT_FALSE(Forms::Exists<frmPrintScreen>());
  EXPECT_TRUE(reports.empty());
  expectPage(first, 400, 300, kA4);
  EXPECT_EQ(first, second);
}

TEST_F(PrintTest, PrintCommandPrintsTheCurrentImage) {
  auto& window = Forms::Get<frmScreenCapture>();
  const Picture picture = quartered(500, 240);
  window.Picture2.SetPicture(picture);
  const QStringList before = cups_->pdfs();
  window.RunCommand(u"mnuPrint");
  const std::optional<QString> pdf = cups_->waitForNewPdf(before);
  ASSERT_TRUE(pdf);
  expectPage(renderPage(*pdf), 500, 240, kA4);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(reports.empty());
  // Printing must leave the canvas with the very picture it had.
  EXPECT_EQ(window.Picture2.GetPicture(), picture);
}

TEST_F(PrintTest, PrintCommandWithoutAnImageSaysSoAndPrintsNothing) {
  auto& window = Forms::Get<frmScreenCapture>();
  // Precondition: a handle of 0 means the canvas holds no picture.
  ASSERT_EQ(window.Picture2.GetPicture().Handle(), 0u);
  const QStringList before = cups_->pdfs();
  window.RunCommand(u"mnuPrint");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].prompt, QStringLiteral("Please capture or load an image before printing."));
  EXPECT_EQ(boxes[0].title, QStringLiteral("Nothing To Print"));
  EXPECT_EQ(boxes[0].style, 64);
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(Forms::Exists<frmPrintScreen>());
  // An idle service is checked before the list of PDFs, since a job still in work could write its
  // file later.
  EXPECT_TRUE(cups_->idle());
  EXPECT_EQ(cups_->pdfs(), before);
}

// A print service with no way to print: each failure is reported with code 35,
// nothing is printed, the form stays loaded, and the next print works.
struct FailureCase {
  // breakIt works on a daemon of the test's own, so the suite's daemon stays usable for the print
  // that follows.
  const char* name;
  std::function<void(PrivateCups&)> breakIt;
  const char* description;  // part of the reported text
};

class PrintFailureTest : public PrintTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PrintFailureTest, IsReportedAndNothingIsPrinted) {
  const FailureCase& c = GetParam();
  PrivateCups broken;
  ASSERT_TRUE(broken.running()) << broken.startError().toStdString();
  c.breakIt(broken);
  {
    // CUPS_SERVER points to the broken daemon only within this block; afterwards it names the
    // suite's daemon again, which the last print needs.
    testsupport::ScopedEnv server("CUPS_SERVER", broken.server());
    Forms::Get<frmPrintScreen>().PrintBitmap(quartered(300, 200));
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].number, err::kPrinterError);
  EXPECT_EQ(reports[0].location, frmPrintScreen::kLocPrintBitmap);
  EXPECT_TRUE(reports[0].description.contains(QLatin1String(c.description)))
      << reports[0].description.toStdString();
  EXPECT_TRUE(Forms::IsLoaded<frmPrintScreen>()) << "the form stays loaded after a failure";
  EXPECT_TRUE(broken.pdfs().isEmpty());
  // A missing PDF does not rule out a job that waits in the queue, so lpstat is asked for all
  // jobs, finished ones included.
  const Ran jobs =
      broken.admin(QStringLiteral("lpstat"),
                   {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")});
  EXPECT_TRUE(jobs.out.trimmed().isEmpty()) << "a job was queued: " << jobs.out.toStdString();

  // The program goes on: with a printer again, the next print works.
  reports.clear();
  // The form left loaded by the failure is used again here, and a successful print must then
  // unload it.
  const QImage page = print(quartered(300, 200));
  EXPECT_TRUE(reports.empty());
  expectPage(page, 300, 200, kA4);
  EXPECT_FALSE(Forms::Exists<frmPrintScreen>());
}

QString userName() {
  // getpwuid returns null for a user id without an account entry, as can happen in a container.
  const passwd* user = getpwuid(getuid());
  return user ? QString::fromLocal8Bit(user->pw_name) : QStringLiteral("root");
}

Ran lpadmin(PrivateCups& cups, const QStringList& args) {
  return cups.admin(QStringLiteral("lpadmin"), args);
}

INSTANTIATE_TEST_SUITE_P(
    Print, PrintFailureTest,
    ::testing::Values(
        FailureCase{"NoPrintService", [](PrivateCups& cups) { cups.stop(); }, "does not answer"},
        FailureCase{"NoPrinterInstalled",
                    [](PrivateCups& cups) {
                      lpadmin(cups, {QStringLiteral("-x"), QStringLiteral("PDF")});
                    },
                    "No printer is installed"},
        FailureCase{"PrintersButNoDefault",
                    [](PrivateCups& cups) {
                      // The spare queue is added first and PDF, the default, removed after it,
                      // which leaves a printer but no default.
                      lpadmin(cups, {QStringLiteral("-p"), QStringLiteral("Spare"),
                                     QStringLiteral("-v"), QStringLiteral("cups-pdf:/"),
                                     QStringLiteral("-E"), QStringLiteral("-P"),
                                     cups.folder() + QStringLiteral("/etc/ppd/PDF.ppd")});
                      lpadmin(cups, {QStringLiteral("-x"), QStringLiteral("PDF")});
                    },
                    "No default printer"},
        FailureCase{"QueueNotAcceptingJobs",
                    [](PrivateCups& cups) {
                      // The queue stays installed and stays the default; it just takes no new
                      // jobs.
                      cups.admin(QStringLiteral("cupsreject"), {QStringLiteral("PDF")});
                    },
                    "not accepting jobs"},
        FailureCase{"JobRefused",
                    [](PrivateCups& cups) {
                      // The queue still accepts jobs in general and denies only the user running
                      // the test, so the failure comes when the job is submitted.
                      lpadmin(cups, {QStringLiteral("-p"), QStringLiteral("PDF"),
                                     QStringLiteral("-u"), QStringLiteral("deny:") + userName()});
                    },
                    "refused the job"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
