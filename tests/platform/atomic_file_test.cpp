// Replacing a file through the atomic file: where a file can be made beside
// the target, where it cannot, long names and chains of links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <string>

#include "platform/imaging/atomic_file_test_seam.h"
#include "testsupport/scratch_env.h"
#include "testsupport/scratch_mount.h"

namespace {

// A file that cannot be opened reads as empty, so comparing the result with non-empty bytes also
// fails when the file is gone.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if opening, writing every byte and committing all succeed. The chain stops at the
// first failure, so after a short write the file object is destroyed without a commit.
bool save(const QString& path, const QByteArray& bytes) {
  platform::AtomicFile file(path);
  return file.open() && file.device().write(bytes) == bytes.size() && file.commit();
}

// Runs the save as a user who may not add files to `folder` (root may add
// files anywhere, so it runs as nobody in a child process).
bool saveWhereNoFileCanBeAdded(const QString& folder, const QString& path,
                               const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(folder);
  // Mode 0555 stops even the folder's owner from adding entries. The mode goes back to 0755 after
  // the save, since deleting the folder's contents later needs write permission on it.
  if (::geteuid() != 0) {
    ::chmod(name.constData(), 0555);
    const bool saved = save(path, bytes);
    ::chmod(name.constData(), 0755);
    return saved;
  }
  ::chmod(name.constData(), 0755);
  // The folder was set to 0755 just before because QTemporaryDir makes it private to its owner:
  // nobody must be able to enter it, yet not add to it.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is dropped first, because after setuid the process may no longer change it.
    // Leaving through _exit skips the destructors of the objects copied by fork, so the child does
    // not delete the parent's temporary folder.
    const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    ::_exit(dropped && save(path, bytes) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal counts as a failed save too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AtomicFile, ReplacesAWritableFileInAFolderThatTakesNoNewFiles) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("shot.bmp"));
  testsupport::writeFile(path, QByteArray(5000, 'o'));
  // The file is writable by everyone because, when the tests run as root, the writer is nobody and
  // gets only the rights of others.
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther |
                                              QFileDevice::ReadGroup | QFileDevice::WriteGroup));
  // 300 bytes over 5000: if the old content were not cut off, 4700 old bytes would follow the new
  // ones and the comparison would fail.
  const QByteArray shorter(300, 'n');
  ASSERT_TRUE(saveWhereNoFileCanBeAdded(dir.path(), path, shorter));
  EXPECT_EQ(readAll(path), shorter);
  EXPECT_EQ(testsupport::folderEntries(dir.path()), QStringList{QStringLiteral("shot.bmp")});

  // Where the file itself may not be written either, nothing changes.
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  // Checked only as root, where the writer is another user. Otherwise the writer owns the file,
  // and mode 0600 still lets it write.
  if (::geteuid() == 0) {
    EXPECT_FALSE(saveWhereNoFileCanBeAdded(dir.path(), path, QByteArray(10, 'x')));
    EXPECT_EQ(readAll(path), shorter);
  }
}

TEST(AtomicFile, AFullDiskLeavesTheFileReplacedInPlaceAsItWas) {
  testsupport::ScratchMount mount(64);
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error().toStdString();
  const QString path = mount.path() + QStringLiteral("/shot.bmp");
  const QByteArray old(1000, 'o');
  testsupport::writeFile(path, old);
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadOther | QFileDevice::WriteOther));
  // 1 << 20 is 1048576 bytes, meant to be more than the small mount can hold. The save has to
  // fail, and the 1000 old bytes must still be there afterwards.
  EXPECT_FALSE(saveWhereNoFileCanBeAdded(mount.path(), path, QByteArray(1 << 20, 'n')));
  EXPECT_EQ(readAll(path), old);
}

TEST(AtomicFile, NamesAsLongAsTheFileSystemAllows) {
  QTemporaryDir dir;
  // The four characters of ".bmp" are part of the length: 248 is 244 times 'n' plus the ending.
  // Where names may have 255 bytes, 248 leaves 7 spare and 255 leaves none, so a temporary name
  // cannot simply be the target's name with a long suffix.
  for (const int length : {248, 255}) {
    SCOPED_TRACE(length);
    const QString path =
        dir.filePath(QString(length - 4, QLatin1Char('n')) + QStringLiteral(".bmp"));
    ASSERT_TRUE(save(path, "first"));
    // The first save creates the file and the second replaces it, so both ways are tried at each
    // length.
    ASSERT_TRUE(save(path, "second"));
    EXPECT_EQ(readAll(path), "second");
    // With the target removed, anything still listed is a leftover of the saves.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(testsupport::folderEntries(dir.path()).isEmpty());
  }
}

TEST(AtomicFile, FollowsAChainOfLinksToTheRealFileAndRefusesALoop) {
  QTemporaryDir dir;
  const QString real = dir.filePath(QStringLiteral("real.bmp"));
  testsupport::writeFile(real, "old");
  // This link holds a relative target, which counts from the link's own folder, and the next one
  // an absolute path. The chain a.bmp, b.bmp, real.bmp thus covers both kinds.
  ASSERT_TRUE(QFile::link(QStringLiteral("real.bmp"), dir.filePath(QStringLiteral("b.bmp"))));
  ASSERT_TRUE(
      QFile::link(dir.filePath(QStringLiteral("b.bmp")), dir.filePath(QStringLiteral("a.bmp"))));
  ASSERT_TRUE(save(dir.filePath(QStringLiteral("a.bmp")), "new"));
  EXPECT_EQ(readAll(real), "new");
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("a.bmp"))).isSymLink());
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("b.bmp"))).isSymLink());

  // The target does not exist yet, which a symbolic link allows; the next line closes the loop.
  ASSERT_TRUE(QFile::link(QStringLiteral("loop2.bmp"), dir.filePath(QStringLiteral("loop1.bmp"))));
  ASSERT_TRUE(QFile::link(QStringLiteral("loop1.bmp"), dir.filePath(QStringLiteral("loop2.bmp"))));
  EXPECT_FALSE(save(dir.filePath(QStringLiteral("loop1.bmp")), "new"));
  EXPECT_EQ(
      testsupport::folderEntries(dir.path()),
      (QStringList{QStringLiteral("a.bmp"), QStringLiteral("b.bmp"), QStringLiteral("loop1.bmp"),
                   QStringLiteral("loop2.bmp"), QStringLiteral("real.bmp")}));
}

// Only a regular file is ever replaced: through a link, a device node or a
// pipe stays what it was (as root, a link to /dev/null would otherwise
// replace /dev/null).
TEST(AtomicFile, NeverReplacesAnythingButARegularFile) {
  QTemporaryDir dir;
  const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
  QStringList nodes{QStringLiteral("fifo")};
  const QByteArray device = QFile::encodeName(dir.filePath(QStringLiteral("null")));
  // Where mknod is refused, the loop below runs with the pipe alone.
  if (::mknod(device.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    nodes << QStringLiteral("null");  // only root may make one
  for (const QString& node : nodes) {
    SCOPED_TRACE(node.toStdString());
    const QString link = dir.filePath(node + QStringLiteral(".png"));
    ASSERT_TRUE(QFile::link(node, link));
    for (const QString& path : {dir.filePath(node), link}) {
      platform::AtomicFile file(path);
      // A blocking open of a pipe for writing waits for a reader, and there is none here, so the
      // refusal must come without such an open.
      EXPECT_FALSE(file.open());
      EXPECT_EQ(file.errorString(), QStringLiteral("Not a regular file"));
    }
    // lstat looks at the node itself, so a link put in its place would not pass for what it points
    // to.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath(node)).constData(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));
  }
}

// A file its owner made read-only is refused as a plain write refuses it,
// although the folder would let a new file be renamed over it.
TEST(AtomicFile, RefusesAReadOnlyFileWithTheErrorOfAPlainWrite) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("shot.bmp"));
  testsupport::writeFile(path, "old");
  const QByteArray folder = QFile::encodeName(dir.path()), file = QFile::encodeName(path);
  ASSERT_EQ(::chmod(file.constData(), 0444), 0);
  // Gives one string for either outcome, so that the child can send it to the parent as plain
  // bytes.
  const auto tryToSave = [&] {
    platform::AtomicFile atomic(path);
    if (atomic.open()) return std::string("opened");
    return atomic.errorString().toStdString();
  };
  std::string outcome;
  if (::geteuid() != 0) {
    outcome = tryToSave();
  } else {
    // Root may write any file: the owner here is nobody, in a child.
    ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
    // Nobody now owns both folder and file: it could rename a new file into the folder, and only
    // the file's mode 0444 stands against the save.
    ASSERT_EQ(::chown(file.constData(), 65534, 65534), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      // If the user cannot be dropped, an empty text is sent and the comparison at the end fails,
      // instead of the save being tried as root.
      const std::string said = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? tryToSave() : "";
      const bool sent = ::write(fds[1], said.data(), said.size()) == ssize_t(said.size());
      ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    char said[200];
    ssize_t got = 0;
    // A pipe may deliver the text in pieces, so this reads until the end of the stream or 200
    // bytes. The end is seen only because the parent has closed its own writing end.
    while (got < ssize_t(sizeof said)) {
      const ssize_t n = ::read(fds[0], said + got, sizeof said - size_t(got));
      if (n <= 0) break;
      got += n;
    }
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    // The bytes carry no terminating zero, so the length has to be given.
    outcome.assign(said, size_t(got));
  }
  EXPECT_EQ(outcome, "Permission denied");
  EXPECT_EQ(readAll(path), "old");
  EXPECT_EQ(testsupport::folderEntries(dir.path()), QStringList{QStringLiteral("shot.bmp")});
}

}  // namespace
