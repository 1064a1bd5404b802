// Form printing. Qt's own print engine is not used: it falls back to the first
// printer when no default is set and does not report a job that the print
// service refused. Instead the page is rendered to PDF here and handed to the
// default destination through libcups, checking every answer.

#include "platform/print/printing.h"

#include <cups/cups.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <memory>
#include <optional>

#include "platform/core/errors.h"
#include "platform/runtime/detail/form_window.h"
#include "platform/runtime/screen.h"

namespace platform {
namespace {

constexpr char kJobName[] = "Pixorra";
constexpr int kConnectTimeoutMs = 10000;
constexpr double kIoTimeoutSeconds = 60.0;
constexpr double kPointsPerInch = 72.0;
constexpr double kHundredthsMmPerInch = 2540.0;

[[noreturn]] void fail(const QString& description) { raise(err::kPrinterError, description); }
[[noreturn]] void failToPrepare() {
  fail(QStringLiteral("The page could not be prepared for printing."));
}
[[noreturn]] void refused(const QString& printer, const QString& why) {
  fail(QStringLiteral("The printer \"%1\" refused the job: %2").arg(printer, why));
}

QString lastCupsError() { return QString::fromUtf8(cupsLastErrorString()); }

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
struct DestFree {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct DestInfoFree {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using Http = std::unique_ptr<http_t, HttpClose>;
using Dest = std::unique_ptr<cups_dest_t, DestFree>;
using DestInfo = std::unique_ptr<cups_dinfo_t, DestInfoFree>;

// The page in points: its size and the printable rectangle on it.
struct Page {
  double width, height;
  double left, top, right, bottom;  // margins
};

// The form's client area as the screen would show it.
QImage formImage(Form& form) {
  QWidget* client = form.window().client();
  client->ensurePolished();
  if (client->width() <= 0 || client->height() <= 0) return {};
  QImage image(client->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  client->render(&image, QPoint(), QRegion(),
                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
  return image;
}

// A fresh connection per print: it follows the current configuration, and a
// print service that stops answering cannot hold the program for long.
Http connect() {
  cupsSetServer(nullptr);  // re-read the configured server
  // Never ask for a password on the terminal.
  cupsSetPasswordCB2(
      [](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
      nullptr);
  Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                         kConnectTimeoutMs, nullptr));
  if (!http) fail(QStringLiteral("No printer is available: the print service does not answer."));
  httpSetTimeout(http.get(), kIoTimeoutSeconds, nullptr, nullptr);
  return http;
}

Dest defaultDestination(http_t* http) {
  Dest dest(cupsGetNamedDest(http, nullptr, nullptr));
  if (dest) return dest;
  const ipp_status_t status = cupsLastError();
  const QString why = lastCupsError();
  cups_dest_t* all = nullptr;
  const int count = cupsGetDests2(http, &all);
  cupsFreeDests(count, all);
  if (count > 0) fail(QStringLiteral("No default printer is set."));
  if (status != IPP_STATUS_OK && status != IPP_STATUS_ERROR_NOT_FOUND)
    fail(QStringLiteral("No printer is available: %1").arg(why));
  fail(QStringLiteral("No printer is installed."));
}

double points(int hundredthsMm) { return hundredthsMm * kPointsPerInch / kHundredthsMmPerInch; }

bool usable(const Page& page) {
  return page.width > 0 && page.height > 0 && page.left >= 0 && page.top >= 0 && page.right >= 0 &&
         page.bottom >= 0 && page.left + page.right < page.width &&
         page.top + page.bottom < page.height;
}

std::optional<Page> mediaNamed(http_t* http, cups_dest_t* dest, cups_dinfo_t* info,
                               const char* name) {
  cups_size_t size{};
  if (!name || !cupsGetDestMediaByName(http, dest, info, name, CUPS_MEDIA_FLAGS_DEFAULT, &size))
    return std::nullopt;
  const Page page{points(size.width), points(size.length), points(size.left),
                  points(size.top),   points(size.right),  points(size.bottom)};
  if (!usable(page)) return std::nullopt;
  return page;
}

// A media-col value: the size and the margins of the printable area.
std::optional<Page> mediaCollection(ipp_attribute_t* attr) {
  ipp_t* col = attr ? ippGetCollection(attr, 0) : nullptr;
  ipp_attribute_t* sizeAttr =
      col ? ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
  ipp_t* size = sizeAttr ? ippGetCollection(sizeAttr, 0) : nullptr;
  if (!size) return std::nullopt;
  const auto value = [](ipp_t* in, const char* name) {
    ipp_attribute_t* a = ippFindAttribute(in, name, IPP_TAG_INTEGER);
    return a ? ippGetInteger(a, 0) : 0;
  };
  const Page page{
      points(value(size, "x-dimension")),       points(value(size, "y-dimension")),
      points(value(col, "media-left-margin")),  points(value(col, "media-top-margin")),
      points(value(col, "media-right-margin")), points(value(col, "media-bottom-margin"))};
  if (!usable(page)) return std::nullopt;
  return page;
}

// The paper the printer uses by default, and its printable area: the user's
// own choice of media first, then the printer's default.
Page pageOf(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  if (auto page =
          mediaNamed(http, dest, info, cupsGetOption("media", dest->num_options, dest->options)))
    return *page;
  if (auto page = mediaCollection(cupsFindDestDefault(http, dest, info, "media-col"))) return *page;
  if (ipp_attribute_t* media = cupsFindDestDefault(http, dest, info, "media"))
    if (auto page = mediaNamed(http, dest, info, ippGetString(media, 0, nullptr))) return *page;
  // The printer does not say: the paper of the user's country, with the
  // quarter-inch margins that every printer manages.
  const bool letter = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
  const QSizeF paper = QPageSize(letter ? QPageSize::Letter : QPageSize::A4).size(QPageSize::Point);
  const double margin = kPointsPerInch / 4;
  return {paper.width(), paper.height(), margin, margin, margin, margin};
}

// One page with the image at the top-left of the printable area, at its size
// on the screen, scaled down to fit when it is larger.
QByteArray renderPdf(const QImage& image, const Page& page) {
  QByteArray pdf;
  QBuffer buffer(&pdf);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setTitle(QString::fromLatin1(kJobName));
    writer.setCreator(QString::fromLatin1(kJobName));
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(page.width, page.height), QPageSize::Point,
                                               QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&writer)) failToPrepare();
    if (!image.isNull()) {
      const double unitsPerPoint = writer.resolution() / kPointsPerInch;
      const double printableWidth = page.width - page.left - page.right;
      const double printableHeight = page.height - page.top - page.bottom;
      const double dpiX = 1440.0 / Screen::TwipsPerPixelX();
      const double dpiY = 1440.0 / Screen::TwipsPerPixelY();
      double width = image.width() * kPointsPerInch / dpiX;
      double height = image.height() * kPointsPerInch / dpiY;
      const double fit = std::min({1.0, printableWidth / width, printableHeight / height});
      width *= fit;
      height *= fit;
      // Screen pictures must stay sharp: no lossy compression.
      painter.setRenderHint(QPainter::LosslessImageRendering);
      painter.drawImage(QRectF(page.left * unitsPerPoint, page.top * unitsPerPoint,
                               width * unitsPerPoint, height * unitsPerPoint),
                        image);
    }
    if (!painter.end()) failToPrepare();
  }
  return pdf;
}

// Hands the document to the destination; cancels the job on any failure, so
// that nothing half-sent is printed.
void submit(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const QByteArray& pdf) {
  const QString printer = QString::fromUtf8(dest->name);
  int jobId = 0;
  if (cupsCreateDestJob(http, dest, info, &jobId, kJobName, 0, nullptr) >
          IPP_STATUS_OK_EVENTS_COMPLETE ||
      jobId <= 0)
    refused(printer, lastCupsError());

  const auto refuse = [&](const QString& why) {
    cupsCancelDestJob(http, dest, jobId);
    refused(printer, why);
  };
  if (cupsStartDestDocument(http, dest, info, jobId, kJobName, CUPS_FORMAT_PDF, 0, nullptr, 1) !=
      HTTP_STATUS_CONTINUE)
    refuse(lastCupsError());
  if (cupsWriteRequestData(http, pdf.constData(), static_cast<size_t>(pdf.size())) !=
      HTTP_STATUS_CONTINUE) {
    const QString why = lastCupsError();
    cupsFinishDestDocument(http, dest, info);
    refuse(why);
  }
  if (cupsFinishDestDocument(http, dest, info) > IPP_STATUS_OK_EVENTS_COMPLETE)
    refuse(lastCupsError());
}

}  // namespace

void PrintForm(Form& form) {
  const QImage image = formImage(form);

  Http http = connect();
  Dest dest = defaultDestination(http.get());
  const QString printer = QString::fromUtf8(dest->name);
  const char* accepting =
      cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  if (accepting && qstrcmp(accepting, "false") == 0)
    fail(QStringLiteral("The printer \"%1\" is not accepting jobs.").arg(printer));

  DestInfo info(cupsCopyDestInfo(http.get(), dest.get()));
  if (!info)
    fail(QStringLiteral("The printer \"%1\" does not answer: %2").arg(printer, lastCupsError()));

  const QByteArray pdf = renderPdf(image, pageOf(http.get(), dest.get(), info.get()));
  submit(http.get(), dest.get(), info.get(), pdf);
}

}  // namespace platform
