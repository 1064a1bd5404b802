#pragma once
// Platform-internal: a file written beside its target and renamed over it
// once complete. A failure removes the new file and leaves the target as it
// was. Before an existing file is replaced the new data is forced to the
// disk, so that a crash cannot leave neither; a new name needs no such wait.

#include <QString>
#include <QTemporaryFile>

class QIODevice;

namespace platform {

class AtomicFile {
 public:
  explicit AtomicFile(const QString& target);
  ~AtomicFile();  // discards what was not committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False when the new file cannot be made (a folder that is missing or
  // cannot be written, or a target that is a folder).
  bool open();
  QIODevice& device() { return temp_; }
  // True once the target holds everything written.
  bool commit();

 private:
  QString target_;
  QTemporaryFile temp_;
  bool replaces_ = false;
  unsigned mode_ = 0;
};

}  // namespace platform
