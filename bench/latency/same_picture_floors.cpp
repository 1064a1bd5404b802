/*
 * Measures how long several encoders and save paths take on one picture, appending milliseconds to
 * `samples` under a label for each. measure converts the picture once, builds a list of labelled
 * closures over it and runs the whole list round after round. `rounds_` carries over between
 * calls: it separates their file names and keeps the warm-up and the slow libpng runs to the first
 * call.
 */
#include "latency/same_picture_floors.h"

#include <turbojpeg.h>

#include <QBuffer>
#include <QImageWriter>
#include <QString>
#include <functional>
#include <memory>

#include "latency/desktop.h"
#include "output/dib_section.h"
#include "output/intel_jpeg_library.h"
#include "platform/imaging/detail/jpeg_strips.h"
#include "platform/imaging/jpeg_file.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/picture_test_seam.h"

namespace latency {
namespace {

// TurboJPEG on one thread, the picture's own rows to memory, at Save As's
// settings (quality 90, 4:2:0).
void turboJpegAlone(const QImage& image) {
  const std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), tjDestroy);
  // Null with size 0 makes TurboJPEG allocate the output itself, hence the tjFree below.
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  tjCompress2(encoder.get(), image.constBits(), image.width(), int(image.bytesPerLine()),
              image.height(), TJPF_BGRX, &bytes, &size, TJSAMP_420, 90, 0);
  tjFree(bytes);
}

void libpngAlone(const QImage& image, int zlibLevel) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // Adding 8 before dividing by 9 rounds up: level 6 gives 554 / 9 = 61, so quality 39; level 1
  // gives 99 / 9 = 11, so quality 89.
  writer.setQuality(100 - (zlibLevel * 91 + 8) / 9);  // the toolkit's quality for that level
  writer.write(image);
}

}  // namespace

void SamePictureFloors::measure(const QImage& image, const std::string& folder,
                                std::map<std::string, std::vector<double>>& samples) {
  // Converted before any clock starts, and to 32 bits a pixel because the TurboJPEG calls read the
  // rows as BGRX.
  const platform::Picture picture =
      platform::makePicture(image.convertToFormat(QImage::Format_RGB32));
  const QImage& rows = picture.data()->image;
  const QString base = QString::fromStdString(folder) + "/floor";
  int file = 0;
  // `file` restarts in each call, so `rounds_` keeps the names apart: floor0-1.jpg, later
  // floor1-1.jpg.
  const auto name = [&](const char* extension) {
    return base + QString::number(rounds_) + "-" + QString::number(++file) + extension;
  };
  const std::vector<std::pair<std::string, std::function<void()>>> floors = {
      {"floor: TurboJPEG alone, one thread", [&] { turboJpegAlone(rows); }},
      {"floor: TurboJPEG in strips on every core",
       [&] {
         platform::jpeg::EncodeInStrips(
             {rows.constBits(), rows.width(), int(rows.bytesPerLine()), rows.height(), TJPF_BGRX},
             TJSAMP_420, 90);
       }},
      {"floor: command line's JPEG save",
       [&] { platform::SaveJpegPicture(picture, name(".jpg"), 90); }},
      {"floor: JPEG save of the same picture",
       [&] {
         // Copying the picture into the section is part of the time measured.
         cDIBSection section;
         section.CreateFromPicture(picture);
         mIntelJPEGLibrary::WriteJpegFile(section, name(".jpg"), 90);
       }},
      {"floor: BMP save of the same picture",
       [&] { platform::SavePicture(picture, name(".bmp")); }},
      {"floor: PNG encoder alone, to memory", [&] { platform::PngData(picture); }},
      {"floor: PNG save of the same picture",
       [&] { platform::SavePngPicture(picture, name(".png")); }},
  };
  // The first call runs i from -1 to 2, four rounds with three recorded; later calls run three.
  constexpr int kTimed = 3;
  // The first round of all warms the buffers, as the benchmark's first iteration does.
  for (int i = rounds_ == 0 ? -1 : 0; i < kTimed; ++i) {
    for (const auto& [label, run] : floors) {
      const Clock::time_point start = Clock::now();
      run();
      if (i >= 0) samples[label].push_back(millisecondsSince(start));
    }
  }
  // libpng takes seconds at the largest sizes: once a size.
  if (rounds_++ == 0) {
    for (const int level : {6, 1}) {
      const Clock::time_point start = Clock::now();
      libpngAlone(rows, level);
      samples["floor: libpng alone, level " + std::to_string(level)].push_back(
          millisecondsSince(start));
    }
  }
}

}  // namespace latency
