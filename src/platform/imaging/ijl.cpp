// The JPEG library over TurboJPEG: it reads the caller's blue-green-red rows
// in place (pitch and bottom-up order are TurboJPEG's own options) and
// reports every failure as a result code; TurboJPEG never ends the process.

#include "platform/imaging/ijl.h"

#include <turbojpeg.h>

#include <QFile>
#include <limits>
#include <memory>
#include <new>

#include "platform/imaging/detail/atomic_file.h"
#include "platform/imaging/pixel_transfer.h"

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

int writeWholeImage(JPEG_CORE_PROPERTIES& r) {
  if (!r.encoder || !r.encoder->handle) return IJL_NOT_INITIALISED;
  if (!r.DIBBytes) return IJL_NO_PIXELS;
  const int64_t rows = r.DIBHeight < 0 ? -int64_t(r.DIBHeight) : int64_t(r.DIBHeight);
  if (r.DIBWidth <= 0 || rows == 0 || r.JPGWidth != r.DIBWidth || r.JPGHeight != rows) {
    return IJL_INVALID_SIZE;
  }
  const int64_t pitch = int64_t(r.DIBWidth) * 3 + r.DIBPadBytes;
  if (r.DIBPadBytes < 0 || pitch > std::numeric_limits<int>::max()) return IJL_INVALID_PADDING;
  const int subsampling = subsamplingOf(r.JPGSubsampling);
  const int pixelFormat = pixelFormatOf(r.DIBColor);
  if (subsampling < 0 || pixelFormat < 0) return IJL_INVALID_COLOUR;
  if (r.jquality < 1 || r.jquality > 100) return IJL_INVALID_QUALITY;
  if (!r.JPGFile || !*r.JPGFile) return IJL_NO_FILE_NAME;

  // The worst-case size, mapped: only the part the encoder writes is ever
  // touched, and nothing is copied as the file grows.
  const unsigned long capacity = tjBufSize(r.DIBWidth, int(rows), subsampling);
  if (capacity == static_cast<unsigned long>(-1)) return IJL_ENCODE_FAILED;
  PixelMemory output(capacity, PixelMemory::Fill::Undefined);
  if (!output) return IJL_OUT_OF_MEMORY;
  const int flags = (r.DIBHeight < 0 ? TJFLAG_BOTTOMUP : 0) | TJFLAG_NOREALLOC;
  unsigned char* encoded = output.data();
  unsigned long encodedSize = capacity;
  const int status =
      tjCompress2(r.encoder->handle.get(), r.DIBBytes, r.DIBWidth, int(pitch), int(rows),
                  pixelFormat, &encoded, &encodedSize, subsampling, r.jquality, flags);
  if (status != 0 || encoded != output.data() || encodedSize > capacity) return IJL_ENCODE_FAILED;

  AtomicFile file(QFile::decodeName(r.JPGFile));
  if (!file.open()) return IJL_FILE_OPEN_FAILED;
  const auto length = qint64(encodedSize);
  if (file.device().write(reinterpret_cast<const char*>(encoded), length) != length ||
      !file.commit()) {
    return IJL_FILE_WRITE_FAILED;
  }
  return IJL_OK;
}

}  // namespace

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

}  // namespace platform
