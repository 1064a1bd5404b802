#include "platform/imaging/detail/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace platform {
namespace {

// A link is followed, so that the file it points at is the one replaced.
QString resolvedTarget(const QString& target) {
  const QFileInfo info(target);
  return info.isSymLink() ? info.symLinkTarget() : target;
}

unsigned defaultMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666u & ~unsigned(mask);
}

}  // namespace

AtomicFile::AtomicFile(const QString& target) : target_(resolvedTarget(target)) {}

AtomicFile::~AtomicFile() = default;  // the temporary file removes itself

bool AtomicFile::open() {
  if (target_.isEmpty()) return false;
  const QFileInfo info(target_);
  if (info.isDir()) return false;
  struct stat existing {};
  replaces_ = ::stat(QFile::encodeName(target_).constData(), &existing) == 0;
  mode_ = replaces_ ? unsigned(existing.st_mode & 07777) : defaultMode();
  temp_.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                        QStringLiteral(".XXXXXX"));
  temp_.setAutoRemove(true);
  return temp_.open();
}

bool AtomicFile::commit() {
  if (!temp_.isOpen() || !temp_.flush()) return false;
  const int fd = temp_.handle();
  if (replaces_ && ::fdatasync(fd) != 0) return false;
  if (::fchmod(fd, mode_t(mode_)) != 0) return false;
  const QByteArray from = QFile::encodeName(temp_.fileName());
  const QByteArray to = QFile::encodeName(target_);
  temp_.close();
  if (std::rename(from.constData(), to.constData()) != 0) return false;
  temp_.setAutoRemove(false);  // it is the target now
  return true;
}

}  // namespace platform
