#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/imaging/detail/parallel_bands.h"
#include "platform/imaging/detail/picture_data.h"

namespace platform {
namespace {
const std::vector<uint32_t> kNoPalette;

// Every picture made gets a number of its own, which Handle() hands out.
uint64_t nextSerial() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}
}  // namespace

Picture::Picture(std::shared_ptr<const PictureData> data) : data_(std::move(data)) {}

uint64_t Picture::Handle() const { return data_ ? data_->serial : 0; }
int Picture::Width() const { return data_ ? data_->image.width() : 0; }
int Picture::Height() const { return data_ ? data_->image.height() : 0; }
const std::vector<uint32_t>& Picture::Palette() const {
  return data_ ? data_->palette : kNoPalette;
}

Picture makePicture(QImage image, std::vector<uint32_t> palette) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return Picture();
  auto data = std::make_shared<PictureData>();
  data->image = std::move(image);
  data->palette = std::move(palette);
  data->serial = nextSerial();
  return Picture(std::move(data));
}

Picture makeGrabPicture(QImage image, std::vector<uint32_t> palette) {
  Picture picture = makePicture(std::move(image), std::move(palette));
  if (picture.data()) picture.data()->inGrabMemory = true;
  return picture;
}

void MoveOutOfGrabMemory(const Picture& picture) {
  const PictureData* data = picture.data();
  if (!data || !data->inGrabMemory || !data->image.isDetached()) return;
  const QImage& from = data->image;
  QImage own(from.size(), from.format());
  if (own.isNull()) return;  // no memory for it: the grab's stays in use
  own.setColorTable(from.colorTable());
  own.setDevicePixelRatio(from.devicePixelRatio());
  // Row addresses taken here: a non-const scan line would detach on each thread.
  uchar* to = own.bits();
  const uchar* source = from.constBits();
  const qsizetype toStride = own.bytesPerLine(), fromStride = from.bytesPerLine();
  const auto rowBytes = static_cast<size_t>(std::min(toStride, fromStride));
  bands::RunRowsInParallel(0, from.height(), from.width(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y)
      std::memcpy(to + y * toStride, source + y * fromStride, rowBytes);
  });
  data->image = std::move(own);  // the grab's memory goes back with its last use
  data->inGrabMemory = false;
}

}  // namespace platform
