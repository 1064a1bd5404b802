#pragma once
// The floors of Save As, Copy and the encoders on the picture the program
// captured, in this process: the libraries alone (TurboJPEG on one thread and
// in strips on every core, to memory; the program's PNG encoder to memory;
// libpng through the toolkit at zlib levels 6 and 1), and the program's own
// save paths (Save As's JPEG path, the command line's JPEG save, the BMP and
// PNG saves), each time under a new name and with its buffers warm, as in the
// benchmark.

#include <QImage>
#include <map>
#include <string>
#include <vector>

namespace latency {

class SamePictureFloors {
 public:
  // Adds a few timed runs of each into `samples`, files into `folder`.
  void measure(const QImage& picture, const std::string& folder,
               std::map<std::string, std::vector<double>>& samples);

 private:
  int rounds_ = 0;
};

}  // namespace latency
