#include <atomic>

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

}  // namespace platform
