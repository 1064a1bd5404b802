#pragma once
// Platform-internal: a file written beside its target and renamed over it
// once complete. A failure removes the new file and leaves the target as it
// was. Before an existing file is replaced the new data is forced to the
// disk, so that a crash cannot leave neither; a new name needs no such wait.
//
// Where no file can be made beside an existing target (a folder the user may
// not add to), the data is kept in memory and written over the target in
// place once it is complete, with its room on the disk reserved first.

#include <QBuffer>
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
  // cannot be written, a target that is a folder, or links that loop).
  bool open();
  QIODevice& device();
  // True once the target holds everything written.
  bool commit();

 private:
  bool commitRename();
  bool commitInPlace();

  QString target_;
  QTemporaryFile temp_;
  QBuffer inMemory_;  // used when temp_ cannot be made
  bool replaces_ = false;
  unsigned mode_ = 0;
};

}  // namespace platform
