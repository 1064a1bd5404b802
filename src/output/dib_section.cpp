/*
 * Keeps one 24-bit bitmap whose pixels may still be waiting in a picture. CreateFromPicture gets
 * zeroed memory through Create and CreateDIB and only notes the picture; the first
 * DIBSectionBitsPtr or LoadPictureBlt call makes copyUncopied bring the pixels in. Sizes are
 * worked out in 64 bits and checked before they go into the 32-bit header fields.
 */
#include "output/dib_section.h"

#include <cstring>
#include <limits>
#include <utility>

#include "platform/core/errors.h"
#include "platform/imaging/pixel_transfer.h"

namespace {

int32_t checked32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) {
    platform::raise(platform::err::kOverflow);
  }
  return int32_t(value);
}

cDIBSection::Section allocateBits(int32_t width, int32_t height, int32_t bytes) {
  // Two negative sizes multiply to a positive byte count, so width and height are tested on their
  // own as well.
  if (width <= 0 || height <= 0 || bytes <= 0) return {};
  return cDIBSection::Section(size_t(bytes));
}

}  // namespace

cDIBSection::~cDIBSection() { ClearUp(); }

int32_t cDIBSection::BytesPerScanLine() const {
  // Rounds the row up to a multiple of 4: a width of 5 gives 15 + 3 = 18, cleared to 16, and a
  // width of 4 gives 15, cleared to 12.
  return checked32(int64_t(bitmapInfo_.bmiHeader.biWidth) * 3 + 3) & ~int32_t(3);
}

int32_t cDIBSection::Width() const { return bitmapInfo_.bmiHeader.biWidth; }

int32_t cDIBSection::Height() const { return bitmapInfo_.bmiHeader.biHeight; }

uint8_t* cDIBSection::DIBSectionBitsPtr() const {
  copyUncopied();
  return bitsAddress_;
}

const platform::Picture* cDIBSection::UncopiedPicture() const {
  return uncopied_.Handle() != 0 ? &uncopied_ : nullptr;
}

void cDIBSection::copyUncopied() const {
  if (uncopied_.Handle() == 0) return;
  // The waiting picture is taken out before the copy, so a copy that fails is not tried again by
  // the next reader.
  const platform::Picture picture = std::exchange(uncopied_, platform::Picture());
  // The -1 sizes select the section's own width and height. After a failure the memory is zeroed,
  // so readers never see a half-copied image.
  if (!loadPictureBlt(picture, 0, 0, -1, -1, SRCCOPY))
    std::memset(bitsAddress_, 0, section_.size());
}

void cDIBSection::LoadPictureBlt(const platform::Picture& picSource, int32_t lSrcLeft,
                                 int32_t lSrcTop, int32_t lSrcWidth, int32_t lSrcHeight,
                                 uint32_t eRop) {
  copyUncopied();  // the area lands on the whole picture's pixels
  loadPictureBlt(picSource, lSrcLeft, lSrcTop, lSrcWidth, lSrcHeight, eRop);
}

bool cDIBSection::loadPictureBlt(const platform::Picture& picSource, int32_t lSrcLeft,
                                 int32_t lSrcTop, int32_t lSrcWidth, int32_t lSrcHeight,
                                 uint32_t eRop) const {
  return platform::trap(kLocLoadPictureBlt, [&] {
    const int32_t width = lSrcWidth < 0 ? bitmapInfo_.bmiHeader.biWidth : lSrcWidth;
    const int32_t height = lSrcHeight < 0 ? bitmapInfo_.bmiHeader.biHeight : lSrcHeight;
    if (eRop != SRCCOPY) {
      platform::raise(platform::err::kInvalidProcedureCall);
    }
    if (!section_) return;  // nothing to draw into
    platform::BlitToBgrBottomUp(picSource, lSrcLeft, lSrcTop, width, height, bitsAddress_,
                                bitmapInfo_.bmiHeader.biWidth, bitmapInfo_.bmiHeader.biHeight,
                                BytesPerScanLine());
  });
}

void cDIBSection::ClearUp() {
  platform::trap(kLocClearUp, [&] {
    // The waiting picture goes too, or its pixels would be copied into whatever section is made
    // next.
    section_ = Section();
    bitsAddress_ = nullptr;
    uncopied_ = platform::Picture();
  });
}

void cDIBSection::CreateFromPicture(const platform::Picture& picThis) {
  // Create has to run before the picture is noted, because its ClearUp empties uncopied_.
  platform::trap(kLocCreateFromPicture, [&] {
    // The section's memory is new and zeroed, row padding included; the
    // pixels follow when first read.
    if (Create(picThis.Width(), picThis.Height())) uncopied_ = picThis;
  });
}

bool cDIBSection::CreateDIB(int32_t lWidth, int32_t lHeight, Section& hDib) {
  return platform::trapValue(kLocCreateDIB, false, [&] {
    BITMAPINFOHEADER& header = bitmapInfo_.bmiHeader;
    header.biSize = 40;
    header.biWidth = lWidth;
    header.biHeight = lHeight;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = 0;  // BI_RGB
    // BytesPerScanLine reads biWidth, so the width must be in the header by now. For 5 x 2 this is
    // 16 * 2 = 32 bytes.
    header.biSizeImage = checked32(int64_t(BytesPerScanLine()) * lHeight);
    hDib = allocateBits(lWidth, lHeight, header.biSizeImage);
    bitsAddress_ = hDib.data();
    return bool(hDib);
  });
}

bool cDIBSection::Create(int32_t lWidth, int32_t lHeight) {
  return platform::trapValue(kLocCreate, false, [&] {
    ClearUp();
    return CreateDIB(lWidth, lHeight, section_);
  });
}
