#pragma once
// Small file systems of a test's own, for writes that must fail: a tmpfs that
// is nearly full, or one remounted read-only. Mounting needs root; a test
// skips itself when it is not permitted.

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class ScratchMount {
 public:
  // A tmpfs of sizeKiB at a fresh folder; check mounted() before use.
  explicit ScratchMount(int sizeKiB);
  ~ScratchMount();
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  QString path() const { return dir_.path(); }
  QString error() const { return error_; }  // why it did not mount
  // Remounts it read-only; false when that failed.
  bool makeReadOnly();

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  QString error_;
};

// The names in a folder, "." and ".." left out, hidden files included.
QStringList folderEntries(const QString& path);

}  // namespace testsupport
