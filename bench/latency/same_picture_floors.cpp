#include "latency/same_picture_floors.h"

#include <QString>

#include "latency/desktop.h"
#include "output/dib_section.h"
#include "output/intel_jpeg_library.h"
#include "platform/imaging/picture.h"
#include "platform/imaging/picture_test_seam.h"

namespace latency {

void SamePictureFloors::measure(const QImage& image, const std::string& folder,
                                std::map<std::string, std::vector<double>>& samples) {
  const platform::Picture picture = platform::makePicture(image);
  constexpr int kTimed = 3;
  // The first of all warms the buffers, as the benchmark's first iteration does.
  const int untimed = saves_ == 0 ? 1 : 0;
  for (int i = 0; i < untimed + kTimed; ++i, ++saves_) {
    const QString name = QString::fromStdString(folder) + "/floor" + QString::number(saves_);
    const Clock::time_point jpegStart = Clock::now();
    cDIBSection section;
    section.CreateFromPicture(picture);
    mIntelJPEGLibrary::WriteJpegFile(section, name + ".jpg", 90);
    const double jpeg = millisecondsSince(jpegStart);
    const Clock::time_point bmpStart = Clock::now();
    platform::SavePicture(picture, name + ".bmp");
    const double bmp = millisecondsSince(bmpStart);
    if (i < untimed) continue;
    samples["floor: JPEG save of the same picture"].push_back(jpeg);
    samples["floor: BMP save of the same picture"].push_back(bmp);
  }
}

}  // namespace latency
