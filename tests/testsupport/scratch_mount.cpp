/*
 * Mounts a tmpfs of limited size on a scratch folder and can turn it read-only later. Mounting
 * needs privileges, so a failure is kept in error_ and mounted_ stays false.
 */
#include "testsupport/scratch_mount.h"

#include <sys/mount.h>

#include <QDir>
#include <cerrno>
#include <cstring>

namespace testsupport {

ScratchMount::ScratchMount(int sizeKiB) {
  if (!dir_.isValid()) {
    error_ = QStringLiteral("no scratch folder");
    return;
  }
  const QByteArray options = "size=" + QByteArray::number(sizeKiB) + "k,mode=0755";
  if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
              options.constData()) != 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return;
  }
  mounted_ = true;
}

ScratchMount::~ScratchMount() {
  // Detaching works even while files are open, and it comes before the members, dir_ among them,
  // are destroyed.
  if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

bool ScratchMount::makeReadOnly() {
  return mounted_ && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                             MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

QStringList folderEntries(const QString& path) {
  // Hidden and System bring in dot files and broken links too.
  return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                              QDir::Name);
}

}  // namespace testsupport
