#pragma once
// A small JPEG library: a properties record that describes a 24-bit bitmap in
// the caller's memory and the file to write, and three calls on it. Every call
// returns 0 for success and a negative code for failure; nothing ends the
// process and nothing throws.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/imaging/picture.h"

namespace platform {

inline constexpr int IJL_OK = 0;

// Results of failures, one per cause.
inline constexpr int IJL_INVALID_RECORD = -1;      // no record given
inline constexpr int IJL_NOT_INITIALISED = -2;     // ijlWrite without ijlInit
inline constexpr int IJL_UNSUPPORTED_IOTYPE = -3;  // only whole-image file writes exist
inline constexpr int IJL_NO_PIXELS = -4;           // DIBBytes is null
inline constexpr int IJL_INVALID_SIZE = -5;        // a dimension <= 0, or DIB and JPG sizes differ
inline constexpr int IJL_INVALID_PADDING = -6;     // DIBPadBytes < 0 or a row too long
inline constexpr int IJL_INVALID_QUALITY = -7;     // jquality outside 1..100
inline constexpr int IJL_INVALID_COLOUR = -8;      // an unknown colour or subsampling choice
inline constexpr int IJL_NO_FILE_NAME = -9;        // JPGFile null or empty
inline constexpr int IJL_ENCODER_UNAVAILABLE = -10;  // the encoder could not be made
inline constexpr int IJL_ENCODE_FAILED = -11;        // the encoder refused the image
inline constexpr int IJL_FILE_OPEN_FAILED = -12;     // the target cannot be created
inline constexpr int IJL_FILE_WRITE_FAILED = -13;    // writing or completing the file failed
inline constexpr int IJL_OUT_OF_MEMORY = -14;

// ijlWrite's input/output type: encode the whole bitmap into the file JPGFile.
inline constexpr int IJL_JFILE_WRITEWHOLEIMAGE = 8;

enum IJL_DIBCOLOR : int32_t { IJL_DIB_BGR = 1, IJL_DIB_RGB = 2 };

// Chroma subsampling of the file. 4:2:0, the default, halves the colour
// resolution both ways: on photo-like screens its files are about a sixth
// smaller and it encodes 1.7 to 2 times faster than 4:4:4, at the cost of
// softer edges on small coloured text.
enum IJL_SUBSAMPLING : int32_t { IJL_444 = 1, IJL_422 = 2, IJL_420 = 3 };
inline constexpr IJL_SUBSAMPLING IJL_DEFAULT_SUBSAMPLING = IJL_420;

struct IjlEncoder;  // library-internal

struct JPEG_CORE_PROPERTIES {
  // The bitmap: rows of DIBWidth pixels, 3 bytes each, followed by DIBPadBytes
  // bytes that belong to no pixel. A negative DIBHeight means the rows lie in
  // memory from the bottom row of the image up.
  const uint8_t* DIBBytes = nullptr;
  int32_t DIBWidth = 0;
  int32_t DIBHeight = 0;
  int32_t DIBPadBytes = 0;
  IJL_DIBCOLOR DIBColor = IJL_DIB_BGR;
  // Set where the bitmap stands for a picture whose pixels are not copied
  // into DIBBytes yet: the library reads the picture's own rows in their
  // place, sparing the copy; the DIB fields still describe the bitmap.
  const Picture* DIBSource = nullptr;

  // The file: a narrow path ending in a zero byte, its size (equal to the
  // bitmap's), quality 1..100 and chroma subsampling.
  const char* JPGFile = nullptr;
  int32_t JPGWidth = 0;
  int32_t JPGHeight = 0;
  IJL_SUBSAMPLING JPGSubsampling = IJL_DEFAULT_SUBSAMPLING;
  int32_t jquality = 75;

  // Set by ijlInit, released by ijlFree.
  IjlEncoder* encoder = nullptr;
};

// Fills in the defaults (BGR rows, 4:2:0, quality 75) and prepares the encoder.
int ijlInit(JPEG_CORE_PROPERTIES* record);
// With IJL_JFILE_WRITEWHOLEIMAGE: encodes the bitmap straight from the
// caller's rows (or DIBSource's) into JPGFile, in strips on every core. An
// existing file is replaced only once the new one is complete.
int ijlWrite(JPEG_CORE_PROPERTIES* record, int ioType);
// Releases what ijlInit prepared; the record may be initialised again.
int ijlFree(JPEG_CORE_PROPERTIES* record);

// A save's encode started the moment its name is chosen, while the file
// dialog is still going away: as long as it lives, an ijlWrite of the same
// picture (DIBSource) at the same quality and subsampling writes the file
// from it, waiting for it where need be, with the results its own encode
// would have. GUI thread only; it waits for its encode when it goes.
class JpegEncodeAhead {
 public:
  JpegEncodeAhead() = default;
  ~JpegEncodeAhead();
  JpegEncodeAhead(const JpegEncodeAhead&) = delete;
  JpegEncodeAhead& operator=(const JpegEncodeAhead&) = delete;
  // The encode ijlWrite would make of `picture` at `quality` and the default
  // subsampling, on other threads.
  void Start(const Picture& picture, int quality);

  struct Work;  // library-internal

 private:
  std::shared_ptr<Work> work_;
};

// Test seam: when set, each of the three calls first passes its name
// ("ijlInit", "ijlWrite", "ijlFree") and the record to the hook; a returned
// value is then the call's result and the call does nothing else.
using IjlCallHook =
    std::function<std::optional<int>(const char* call, const JPEG_CORE_PROPERTIES& record)>;
void setIjlCallHook(IjlCallHook hook);

}  // namespace platform
