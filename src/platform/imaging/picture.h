#pragma once
// Picture objects: shared, immutable images. Handle() is 0 for an empty one.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

struct PictureData;  // platform-internal: the pixels behind a picture

class Picture {
 public:
  Picture() = default;  // the empty picture
  explicit Picture(std::shared_ptr<const PictureData> data);

  // The bitmap behind the picture; 0 when there is none.
  uint64_t Handle() const;
  int Width() const;   // pixels
  int Height() const;  // pixels
  // The display's colour map at the time of a capture (0xRRGGBB entries);
  // empty for pictures that carry no palette.
  const std::vector<uint32_t>& Palette() const;

  const PictureData* data() const { return data_.get(); }
  bool operator==(const Picture& other) const { return data_ == other.data_; }

 private:
  std::shared_ptr<const PictureData> data_;
};

// Moves a grab's pixels into the program's own memory, so that the memory
// kept for grabs is free for the next one (a fresh grab buffer costs more to
// fill than the grab itself). The picture stays the same picture with the
// same pixels. Does nothing for other pictures, or while something else
// shares the pixels, which then hold the grab's memory anyway. GUI thread only.
void MoveOutOfGrabMemory(const Picture& picture);

// Reads a BMP, GIF, JPEG or PNG file. Raises 53 for a missing file and 481 for
// one that is not a readable picture.
Picture LoadPicture(const QString& path);
inline Picture LoadPicture() { return Picture(); }

// Writes the picture as a Windows bitmap file, replacing any file of that
// name only once the new one is complete. Raises 75 when it cannot be written.
void SavePicture(const Picture& picture, const QString& path);

// The same as a PNG file, compressed on several cores.
void SavePngPicture(const Picture& picture, const QString& path);

// The picture as the bytes of a PNG file; empty for the empty picture.
QByteArray PngData(const Picture& picture);

namespace Clipboard {
void Clear();
// Raises 521 when the clipboard cannot be taken.
void SetData(const Picture& picture);

// Puts the picture on the clipboard so that it stays there after this process
// ends (X11, XWayland included): the desktop's clipboard manager takes it
// over where one runs, else a small background process serves it until
// another program takes the clipboard. Needs no GUI application object.
// Raises 481 for the empty picture and 521, with the reason in the
// description, when the clipboard cannot be kept.
void SetDataKeptAfterExit(const Picture& picture);

// As the program ends: when the clipboard still holds what SetData put there,
// keeps it as SetDataKeptAfterExit does. A failure is written to standard error.
void KeepAfterExit();
}  // namespace Clipboard

}  // namespace platform
