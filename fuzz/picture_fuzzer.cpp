// A picture file's bytes through the reader of one format, as Open reads
// them. The format is fixed at build time (fuzz_bmp, fuzz_gif, ...): inputs
// of another format are left to their own target.
#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

#include "platform/core/errors.h"
#include "platform/imaging/picture_test_seam.h"

namespace {

#if defined(PIXORRA_FUZZ_FORMAT_BMP)
const QByteArray kMagic("BM");
#elif defined(PIXORRA_FUZZ_FORMAT_GIF)
const QByteArray kMagic("GIF8");
#elif defined(PIXORRA_FUZZ_FORMAT_JPEG)
const QByteArray kMagic("\xFF\xD8", 2);
#elif defined(PIXORRA_FUZZ_FORMAT_PNG)
const QByteArray kMagic("\x89PNG\r\n\x1A\n");
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication application(*argc, *argv);  // the image format plugins
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  if (!bytes.startsWith(kMagic)) return -1;  // not kept in the corpus
  try {
    platform::PictureOfFileBytes(bytes);
  } catch (const platform::RuntimeError&) {
    // A clean refusal is the expected outcome for most inputs.
  }
  return 0;
}
