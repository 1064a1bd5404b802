#pragma once
// What a screen source implements behind GrabSource and ScreenBitmap: the
// calls of screen_grab.h go to these.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/picture.h"
#include "platform/screen/screen_grab.h"

namespace platform {

struct GrabSource::Impl {
  virtual ~Impl() = default;
  virtual ScreenBitmap CreateCompatibleBitmap(int32_t width, int32_t height) const = 0;
  virtual bool IsPaletteDevice() const = 0;
  virtual int PaletteSize() const = 0;
  virtual std::vector<uint32_t> SystemPaletteEntries() const = 0;
  // Raises when the bitmap was not made for this source.
  virtual void BitBlt(ScreenBitmap& destination, int32_t sourceX, int32_t sourceY) const = 0;
};

struct ScreenBitmap::Impl {
  virtual ~Impl() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void SelectPalette(const std::vector<uint32_t>& palette) = 0;
  // The picture that takes over `self`'s pixels (self is this bitmap).
  virtual Picture IntoPicture(std::unique_ptr<Impl> self, std::vector<uint32_t> palette) = 0;
};

// What every source raises alike, all as err::kInvalidProcedureCall.
namespace grab_error {
[[noreturn]] void InvalidWindow();
[[noreturn]] void InvalidBitmapSize();
[[noreturn]] void ForeignBitmap();  // a bitmap made for another source or screen
[[noreturn]] void ScreenUnreadable(const QString& detail = {});  // detail follows the text
}  // namespace grab_error

}  // namespace platform
