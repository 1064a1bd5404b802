#include "platform/imaging/detail/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// Links are followed to the end of their chain, so that the file they point
// at is the one replaced; a chain that loops gives no target.
QString resolvedTarget(const QString& target) {
  constexpr int kMostLinks = 40;  // as the kernel follows
  QString path = target;
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    path = info.symLinkTarget();
  }
  return QString();
}

unsigned defaultMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~unsigned(mask);
}

bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

AtomicFile::AtomicFile(const QString& target) : target_(resolvedTarget(target)) {}

AtomicFile::~AtomicFile() = default;  // the temporary file removes itself

bool AtomicFile::open() {
  if (target_.isEmpty()) return fail(QStringLiteral("No such file or directory"));
  const QFileInfo info(target_);
  if (info.isDir()) return fail(QStringLiteral("Is a directory"));
  const QByteArray name = QFile::encodeName(target_);
  struct stat existing {};
  replaces_ = ::stat(name.constData(), &existing) == 0;
  // A rename would put a file in place of a device or a pipe, and would
  // replace a file its owner made read-only, which a plain write may not.
  if (replaces_ && !S_ISREG(existing.st_mode)) return fail(QStringLiteral("Not a regular file"));
  if (replaces_ && ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
    return failWithErrno(errno);
  mode_ = replaces_ ? unsigned(existing.st_mode & 07777) : defaultMode();
  // A short name of our own: the target's name may already be as long as
  // the file system allows.
  temp_.setFileTemplate(info.absolutePath() + QStringLiteral("/.pixorra-XXXXXX"));
  temp_.setAutoRemove(true);
  if (temp_.open()) {
    writer_.attach(temp_.handle());
    return true;
  }
  if (!replaces_) return fail(temp_.errorString());
  return inMemory_.open(QIODevice::WriteOnly);
}

QIODevice& AtomicFile::device() {
  if (inMemory_.isOpen()) return inMemory_;
  return writer_;
}

bool AtomicFile::commit() { return inMemory_.isOpen() ? commitInPlace() : commitRename(); }

QString AtomicFile::errorString() const {
  // A failed write through device() leaves its reason with the writer.
  return error_.isEmpty() ? writer_.errorString() : error_;
}

bool AtomicFile::commitRename() {
  if (!temp_.isOpen()) return fail(QStringLiteral("The file is not open"));
  if (writer_.failed()) return fail(writer_.errorString());
  writer_.close();
  const int fd = temp_.handle();
  if (replaces_ && ::fdatasync(fd) != 0) return failWithErrno(errno);
  if (::fchmod(fd, mode_t(mode_)) != 0) return failWithErrno(errno);
  const QByteArray from = QFile::encodeName(temp_.fileName());
  const QByteArray to = QFile::encodeName(target_);
  temp_.close();
  if (std::rename(from.constData(), to.constData()) != 0) return failWithErrno(errno);
  temp_.setAutoRemove(false);  // it is the target now
  return true;
}

// The old contents go only once the disk has room for the new ones, so that
// a full disk leaves the old file as it was.
bool AtomicFile::commitInPlace() {
  const QByteArray& bytes = inMemory_.data();
  const int fd = ::open(QFile::encodeName(target_).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failWithErrno(errno);
  const int reserved = bytes.isEmpty() ? 0 : ::posix_fallocate(fd, 0, off_t(bytes.size()));
  const bool written = reserved == 0 && writeAll(fd, bytes) &&
                       ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fdatasync(fd) == 0;
  const int writeError = reserved != 0 ? reserved : errno;
  if (::close(fd) != 0 && written) return failWithErrno(errno);
  return written || failWithErrno(writeError);
}

bool AtomicFile::fail(const QString& why) {
  error_ = why;
  return false;
}

bool AtomicFile::failWithErrno(int error) {
  return fail(QString::fromLocal8Bit(std::strerror(error)));
}

void DescriptorWriter::attach(int descriptor) {
  descriptor_ = descriptor;
  QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 DescriptorWriter::writeData(const char* data, qint64 length) {
  qint64 done = 0;
  while (done < length) {
    const ssize_t n = ::write(descriptor_, data + done, size_t(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      setErrorString(n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                           : QStringLiteral("Nothing could be written"));
      return done > 0 ? done : -1;
    }
    done += n;
  }
  return done;
}

}  // namespace platform
