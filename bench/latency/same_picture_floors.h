#pragma once
// The floors of Save As: the program's own save path (the one BM_SaveJpeg
// times) run in this process on the picture the program captured, each time
// under a new name and with its buffers warm, as in the benchmark.

#include <QImage>
#include <map>
#include <string>
#include <vector>

namespace latency {

class SamePictureFloors {
 public:
  // Adds a few timed saves of the picture as JPEG and as BMP into `folder`.
  void measure(const QImage& picture, const std::string& folder,
               std::map<std::string, std::vector<double>>& samples);

 private:
  int saves_ = 0;
};

}  // namespace latency
