#include "output/intel_jpeg_library.h"

#include <QFile>
#include <limits>

#include "output/dib_section.h"
#include "platform/core/errors.h"
#include "platform/imaging/ijl.h"
#include "platform/runtime/msgbox.h"

namespace mIntelJPEGLibrary {
namespace {

int32_t checked32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
    platform::raise(platform::err::kOverflow);
  }
  return int32_t(value);
}

// Frees the record on every way out once it was initialised, a trapped error
// included.
struct Initialised {
  platform::JPEG_CORE_PROPERTIES& record;
  bool freed = false;
  void free() {
    if (!freed) platform::ijlFree(&record);
    freed = true;
  }
  ~Initialised() { free(); }
};

}  // namespace

bool WriteJpegFile(cDIBSection& oSection, QString sTargetFile, int32_t lJpegQuality) {
  return platform::trapValue(kLocWriteJpegFile, false, [&] {
    platform::JPEG_CORE_PROPERTIES tJpeg{};
    const int lResult = platform::ijlInit(&tJpeg);
    if (lResult != platform::IJL_OK) {
      platform::MsgBox(
          QStringLiteral("Failed to initialise the IJL library: ") + QString::number(lResult),
          platform::MsgBoxStyle::Exclamation);
      return false;
    }
    Initialised library{tJpeg};

    // The rows lie bottom row first, hence the negative height; the library
    // reads them where they are, or the picture's own rows where the section
    // has not copied them yet.
    tJpeg.DIBWidth = oSection.Width();
    tJpeg.DIBHeight = checked32(-int64_t(oSection.Height()));
    tJpeg.DIBSource = oSection.UncopiedPicture();
    tJpeg.DIBBytes = tJpeg.DIBSource ? oSection.UncopiedBitsPtr() : oSection.DIBSectionBitsPtr();
    tJpeg.DIBPadBytes =
        checked32(int64_t(oSection.BytesPerScanLine()) - checked32(int64_t(oSection.Width()) * 3));

    // The narrow path lives until the library is done with it.
    const QByteArray sNarrowPath = QFile::encodeName(sTargetFile);
    tJpeg.JPGFile = sNarrowPath.constData();
    tJpeg.JPGWidth = oSection.Width();
    tJpeg.JPGHeight = oSection.Height();
    tJpeg.jquality = lJpegQuality;

    if (platform::ijlWrite(&tJpeg, platform::IJL_JFILE_WRITEWHOLEIMAGE) != platform::IJL_OK) {
      platform::MsgBox(QStringLiteral("Failed to save to JPG"), platform::MsgBoxStyle::Exclamation);
      library.free();
      return false;
    }
    library.free();
    return true;
  });
}

}  // namespace mIntelJPEGLibrary
