// The JPEG library over TurboJPEG: it reads the caller's blue-green-red rows
// in place (pitch and bottom-up order are TurboJPEG's own options), or the
// rows of the picture they stand for, encodes them in strips on every core,
// the same encoder as a picture saved from the command line, and reports
// every failure as a result code; TurboJPEG never ends the process.

#include "platform/imaging/ijl.h"

#include <turbojpeg.h>

#include <QFile>
#include <QImage>
#include <QSysInfo>
#include <future>
#include <limits>
#include <memory>
#include <new>

#include "platform/core/errors.h"
#include "platform/imaging/detail/atomic_file.h"
#include "platform/imaging/detail/jpeg_strips.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/imaging/jpeg_file.h"

namespace platform {

struct IjlEncoder {
  struct Destroy {
    void operator()(void* handle) const { tjDestroy(handle); }
  };
  std::unique_ptr<void, Destroy> handle;
};

namespace {

IjlCallHook& hookSlot() {
  static IjlCallHook hook;
  return hook;
}

std::optional<int> hooked(const char* call, const JPEG_CORE_PROPERTIES& record) {
  if (!hookSlot()) return std::nullopt;
  return hookSlot()(call, record);
}

void releaseEncoder(JPEG_CORE_PROPERTIES& record) {
  std::unique_ptr<IjlEncoder> owned(record.encoder);
  record.encoder = nullptr;
}

int subsamplingOf(IJL_SUBSAMPLING choice) {
  switch (choice) {
    case IJL_444:
      return TJSAMP_444;
    case IJL_422:
      return TJSAMP_422;
    case IJL_420:
      return TJSAMP_420;
  }
  return -1;
}

int pixelFormatOf(IJL_DIBCOLOR colour) {
  switch (colour) {
    case IJL_DIB_BGR:
      return TJPF_BGR;
    case IJL_DIB_RGB:
      return TJPF_RGB;
  }
  return -1;
}

// The file replaces an existing one only once it is complete. An IJL result;
// `why` tells a failure's cause.
int writeFile(const QByteArray& bytes, const QString& path, QString& why) {
  if (bytes.isEmpty()) return IJL_ENCODE_FAILED;
  AtomicFile file(path);
  if (!file.open()) {
    why = file.errorString();
    return IJL_FILE_OPEN_FAILED;
  }
  if (file.device().write(bytes) != bytes.size() || !file.commit()) {
    why = file.errorString();
    return IJL_FILE_WRITE_FAILED;
  }
  return IJL_OK;
}

// The encoder's name for the image's own layout; -1 for one it must be
// converted from. Alpha is dropped as the 24-bit copy drops it, premultiplied
// colours included, so that both ways of saving write the same file.
int encoderFormatOf(QImage::Format format) {
  const bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
  switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return little ? TJPF_BGRX : TJPF_XRGB;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
      return TJPF_RGBX;
    case QImage::Format_RGB888:
      return TJPF_RGB;
    case QImage::Format_BGR888:
      return TJPF_BGR;
    default:
      return -1;
  }
}

// A picture encoded from its own rows: a screen picture's 32-bit pixels go
// to the encoder as they are. Empty when the encoder failed.
QByteArray encodePicture(QImage image, int subsampling, int quality, void* encoder = nullptr) {
  int pixelFormat = encoderFormatOf(image.format());
  if (pixelFormat < 0) {
    image = image.convertToFormat(QImage::Format_RGB32);
    pixelFormat = encoderFormatOf(image.format());
  }
  const jpeg::Rows rows{image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
                        pixelFormat};
  return jpeg::EncodeInStrips(rows, subsampling, quality, encoder);
}

// The encode a save started ahead, while it lives; GUI thread only.
JpegEncodeAhead::Work*& aheadSlot() {
  static JpegEncodeAhead::Work* work = nullptr;
  return work;
}

}  // namespace

struct JpegEncodeAhead::Work {
  uint64_t picture = 0;  // its Handle()
  int subsampling = 0, quality = 0;
  std::future<QByteArray> file;
};

namespace {

// The file the save started ahead encodes, when it is for this picture at
// these settings; it serves once.
std::optional<QByteArray> encodedAhead(const Picture& picture, int subsampling, int quality) {
  JpegEncodeAhead::Work* work = aheadSlot();
  if (!work || !work->file.valid() || work->picture != picture.Handle() ||
      work->subsampling != subsampling || work->quality != quality)
    return std::nullopt;
  return work->file.get();
}

QByteArray encodeSource(const Picture& picture, int subsampling, int quality, void* encoder) {
  if (std::optional<QByteArray> ahead = encodedAhead(picture, subsampling, quality))
    return *std::move(ahead);
  return encodePicture(picture.data()->image, subsampling, quality, encoder);
}

bool hasPixels(const Picture* picture) {
  return picture && picture->data() && !picture->data()->image.isNull();
}

int writeWholeImage(JPEG_CORE_PROPERTIES& r) {
  if (!r.encoder || !r.encoder->handle) return IJL_NOT_INITIALISED;
  if (!r.DIBBytes) return IJL_NO_PIXELS;
  const int64_t rows = r.DIBHeight < 0 ? -int64_t(r.DIBHeight) : int64_t(r.DIBHeight);
  if (r.DIBWidth <= 0 || rows == 0 || r.JPGWidth != r.DIBWidth || r.JPGHeight != rows) {
    return IJL_INVALID_SIZE;
  }
  if (r.DIBSource && (!hasPixels(r.DIBSource) || r.DIBSource->Width() != r.DIBWidth ||
                      r.DIBSource->Height() != rows)) {
    return IJL_INVALID_SIZE;
  }
  const int64_t pitch = int64_t(r.DIBWidth) * 3 + r.DIBPadBytes;
  if (r.DIBPadBytes < 0 || pitch > std::numeric_limits<int>::max()) return IJL_INVALID_PADDING;
  const int subsampling = subsamplingOf(r.JPGSubsampling);
  const int pixelFormat = pixelFormatOf(r.DIBColor);
  if (subsampling < 0 || pixelFormat < 0) return IJL_INVALID_COLOUR;
  if (r.jquality < 1 || r.jquality > 100) return IJL_INVALID_QUALITY;
  if (!r.JPGFile || !*r.JPGFile) return IJL_NO_FILE_NAME;

  void* encoder = r.encoder->handle.get();
  const QByteArray file = r.DIBSource
                              ? encodeSource(*r.DIBSource, subsampling, r.jquality, encoder)
                              : jpeg::EncodeInStrips({r.DIBBytes, r.DIBWidth, int(pitch), int(rows),
                                                      pixelFormat, r.DIBHeight < 0},
                                                     subsampling, r.jquality, encoder);
  QString why;
  return writeFile(file, QFile::decodeName(r.JPGFile), why);
}

}  // namespace

JpegEncodeAhead::~JpegEncodeAhead() {
  if (work_ && aheadSlot() == work_.get()) aheadSlot() = nullptr;
}

void JpegEncodeAhead::Start(const Picture& picture, int quality) {
  if (!hasPixels(&picture)) return;
  auto work = std::make_shared<Work>();
  work->picture = picture.Handle();
  work->subsampling = subsamplingOf(IJL_DEFAULT_SUBSAMPLING);
  work->quality = quality;
  // The image is shared here, on this thread: the pixels stay where they are
  // while the encode reads them.
  work->file = std::async(std::launch::async,
                          [image = picture.data()->image, subsampling = work->subsampling,
                           quality] { return encodePicture(image, subsampling, quality); });
  if (work_ && aheadSlot() == work_.get()) aheadSlot() = nullptr;
  work_ = std::move(work);
  aheadSlot() = work_.get();
}

void setIjlCallHook(IjlCallHook hook) { hookSlot() = std::move(hook); }

int ijlInit(JPEG_CORE_PROPERTIES* record) {
  if (!record) return IJL_INVALID_RECORD;
  if (const auto result = hooked("ijlInit", *record)) return *result;
  try {
    releaseEncoder(*record);
    *record = JPEG_CORE_PROPERTIES{};
    auto encoder = std::make_unique<IjlEncoder>();
    encoder->handle.reset(tjInitCompress());
    if (!encoder->handle) return IJL_ENCODER_UNAVAILABLE;
    record->encoder = encoder.release();
    return IJL_OK;
  } catch (const std::bad_alloc&) {
    return IJL_OUT_OF_MEMORY;
  }
}

int ijlWrite(JPEG_CORE_PROPERTIES* record, int ioType) {
  if (!record) return IJL_INVALID_RECORD;
  if (const auto result = hooked("ijlWrite", *record)) return *result;
  if (ioType != IJL_JFILE_WRITEWHOLEIMAGE) return IJL_UNSUPPORTED_IOTYPE;
  try {
    return writeWholeImage(*record);
  } catch (const std::bad_alloc&) {
    return IJL_OUT_OF_MEMORY;
  } catch (...) {
    return IJL_ENCODE_FAILED;
  }
}

int ijlFree(JPEG_CORE_PROPERTIES* record) {
  if (!record) return IJL_INVALID_RECORD;
  if (const auto result = hooked("ijlFree", *record)) return *result;
  releaseEncoder(*record);
  return IJL_OK;
}

void SaveJpegPicture(const Picture& picture, const QString& path, int quality) {
  if (!hasPixels(&picture)) raise(err::kInvalidPicture);
  if (quality < 1 || quality > 100) raise(err::kInvalidPropertyValue);
  const QByteArray file =
      encodePicture(picture.data()->image, subsamplingOf(IJL_DEFAULT_SUBSAMPLING), quality);
  if (file.isEmpty()) raise(err::kOutOfMemory);
  QString why;
  if (writeFile(file, path, why) != IJL_OK)
    raise(err::kPathFileAccess, ErrorText(err::kPathFileAccess) + QStringLiteral(": ") + why);
}

}  // namespace platform
