// A test binary that crashes ends at once, reported as a crash, and leaves no
// process behind: its output pipe (as ctest reads it) closes with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// This process's environment with one variable added or replaced.
std::vector<char*> environmentWith(const char* assignment) {
  const std::string_view name(assignment, std::strchr(assignment, '=') + 1 - assignment);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with(name)) env.push_back(*e);
  env.push_back(const_cast<char*>(assignment));
  env.push_back(nullptr);
  return env;
}

// The processes whose parent is this one.
QSet<pid_t> ourChildren() {
  QSet<pid_t> children;
  const QString self = QString::number(getpid());
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    // "pid (name) state ppid ...": the name may hold spaces, so count from its end.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1] == self.toLatin1()) children.insert(entry.toInt());
  }
  return children;
}

// Reads the pipe to its end (true) or until the deadline (false).
bool readToEnd(int fd, QByteArray& output, qint64& crashAt, const QElapsedTimer& clock,
               int timeoutMs) {
  while (clock.elapsed() < timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return true;
    output.append(buffer, n);
    if (crashAt < 0 && output.contains("crashing now")) crashAt = clock.elapsed();
  }
  return false;
}

TEST(Teardown, ACrashedTestBinaryEndsAtOnceAndLeavesNoProcessBehind) {
  // Whatever the crashed binary leaves running becomes our child, to be seen here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const QSet<pid_t> before = ourChildren();

  // The scratch folders it never gets to remove go with ours.
  const QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QByteArray tmpdir = "TMPDIR=" + QFile::encodeName(scratch.path());
  const std::vector<char*> env = environmentWith(tmpdir.constData());

  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t binary = fork();
  if (binary == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    execle(CRASHING_BINARY, CRASHING_BINARY, static_cast<char*>(nullptr), env.data());
    _exit(127);
  }
  ASSERT_GT(binary, 0);
  close(out[1]);

  QElapsedTimer clock;
  clock.start();
  QByteArray output;
  qint64 crashAt = -1;
  const bool ended = readToEnd(out[0], output, crashAt, clock, 120000);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(binary, &status, 0), binary);

  ASSERT_TRUE(ended) << "something the binary started holds its output open";
  ASSERT_GE(crashAt, 0) << output.toStdString();
  EXPECT_LT(clock.elapsed() - crashAt, 10000) << "the output closed long after the crash";
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the crash went unreported";

  QSet<pid_t> left;
  const qint64 deadline = clock.elapsed() + 20000;
  do {
    left = ourChildren() - before;
    for (const pid_t pid : left) waitpid(pid, nullptr, WNOHANG);
    left = ourChildren() - before;
    if (left.isEmpty()) break;
    QThread::msleep(100);
  } while (clock.elapsed() < deadline);
  QStringList names;
  for (const pid_t pid : left) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    names << (comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                             : QString::number(pid));
  }
  EXPECT_TRUE(left.isEmpty()) << "still running: " << names.join(' ').toStdString();
}

}  // namespace
