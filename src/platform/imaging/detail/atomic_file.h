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
#include <QIODevice>
#include <QString>
#include <QTemporaryFile>

namespace platform {

// Writes straight to a file descriptor. A write the system refuses keeps the
// system's reason, which a buffered file drops after a short write (a disk
// that fills up midway).
class DescriptorWriter final : public QIODevice {
 public:
  void attach(int descriptor);
  bool failed() const { return failed_; }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 length) override;

 private:
  int descriptor_ = -1;
  bool failed_ = false;
};

class AtomicFile {
 public:
  explicit AtomicFile(const QString& target);
  ~AtomicFile();  // discards what was not committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False when the new file cannot be made (a folder that is missing or
  // cannot be written, links that loop) or the target may not be replaced:
  // anything but a regular file, or one this process may not write.
  bool open();
  QIODevice& device();
  // True once the target holds everything written.
  bool commit();
  // Why the last step failed, in the system's words.
  QString errorString() const;

 private:
  bool commitRename();
  bool commitInPlace();
  bool fail(const QString& why);
  bool failWithErrno(int error);

  QString target_;
  QTemporaryFile temp_;
  DescriptorWriter writer_;  // into temp_
  QBuffer inMemory_;         // used when temp_ cannot be made
  bool replaces_ = false;
  unsigned mode_ = 0;
  QString error_;
};

}  // namespace platform
