#pragma once
// cDIBSection: one 24-bit device-independent bitmap in ordinary memory. The
// JPEG writer hands its pixels to the encoder in place: 3 bytes per pixel in
// the order blue, green, red, rows of BytesPerScanLine bytes (a multiple of 4)
// lying from the bottom row of the image up. A section made from a picture
// copies the picture's pixels only when they are first read: the JPEG writer
// lets the encoder read the picture itself, and a frame-sized copy is saved.

#include <cstdint>

#include "platform/imaging/picture.h"
#include "platform/imaging/pixel_transfer.h"

class cDIBSection {
 public:
  struct BITMAPINFOHEADER {
    int32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    int16_t biPlanes = 0;
    int16_t biBitCount = 0;
    int32_t biCompression = 0;
    int32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    int32_t biClrUsed = 0;
    int32_t biClrImportant = 0;
  };
  struct RGBQUAD {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
  };
  // Only the header is ever filled: 24-bit pixels need no colour table.
  struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
  };

  // The pixel memory of a section; empty when there is none.
  using Section = platform::PixelMemory;

  // Location codes of the trapping operations.
  static constexpr int32_t kLocLoadPictureBlt = 81;
  static constexpr int32_t kLocClearUp = 82;
  static constexpr int32_t kLocCreateFromPicture = 83;
  static constexpr int32_t kLocCreateDIB = 84;
  static constexpr int32_t kLocCreate = 85;

  static constexpr uint32_t SRCCOPY = 0x00CC0020;  // the plain copy

  cDIBSection() = default;
  ~cDIBSection();
  cDIBSection(const cDIBSection&) = delete;
  cDIBSection& operator=(const cDIBSection&) = delete;

  // The four properties trap nothing: an overflow reaches the caller as error 6.
  int32_t BytesPerScanLine() const;  // 3 * Width + 3 with the two lowest bits cleared
  int32_t Width() const;             // of the most recent CreateDIB, kept after ClearUp
  int32_t Height() const;
  uint8_t* DIBSectionBitsPtr() const;  // null when there is no section

  // The picture whose pixels the section holds while CreateFromPicture's copy
  // waits for its first reader, else null; and the section's memory, the
  // copy not made.
  const platform::Picture* UncopiedPicture() const;
  uint8_t* UncopiedBitsPtr() const { return bitsAddress_; }

  // Copies the area (lSrcLeft, lSrcTop, lSrcWidth, lSrcHeight) of the picture
  // to the section's top-left, converted to 24 bits; a negative width or
  // height stands for the section's own.
  void LoadPictureBlt(const platform::Picture& picSource, int32_t lSrcLeft, int32_t lSrcTop,
                      int32_t lSrcWidth, int32_t lSrcHeight, uint32_t eRop);
  // Releases the section; the header keeps its size.
  void ClearUp();
  // Makes a section of the picture's size holding the picture's pixels. The
  // picture stays the caller's; the section keeps a reference until it has
  // copied the pixels.
  void CreateFromPicture(const platform::Picture& picThis);
  // Fills the header for lWidth x lHeight and makes zeroed pixel memory in
  // hDib. True when it was made; a size that is not positive makes none.
  bool CreateDIB(int32_t lWidth, int32_t lHeight, Section& hDib);
  // Releases any section, then makes one of the given size.
  bool Create(int32_t lWidth, int32_t lHeight);

  const BITMAPINFO& bitmapInfo() const { return bitmapInfo_; }

 private:
  bool loadPictureBlt(const platform::Picture& picSource, int32_t lSrcLeft, int32_t lSrcTop,
                      int32_t lSrcWidth, int32_t lSrcHeight, uint32_t eRop) const;
  // CreateFromPicture's copy, made now if it is still waiting.
  void copyUncopied() const;

  Section section_;
  mutable platform::Picture uncopied_;
  uint8_t* bitsAddress_ = nullptr;
  BITMAPINFO bitmapInfo_{};
};
