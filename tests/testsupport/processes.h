#pragma once
// Other programs a test starts: tools run to their end, and helpers (servers,
// a window manager) that live as long as an object. Neither outlives the test
// binary: should it crash, they end with it instead of holding its output
// open or keeping a display alive.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

// For a child between fork and exec: it gets SIGTERM once this process is
// gone. Ties the child to the calling thread, which must outlive it.
void endWithParent();

struct Ran {
  int exitCode = -1;  // -1 when it did not start, crashed or outlived its time
  QByteArray out, err;
  bool ok() const { return exitCode == 0; }
  QString output() const { return QString::fromLocal8Bit(out + err); }
};

struct RunOptions {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  int timeoutMs = 120000;
  // Processes this thread's events while it waits: for tools that need an
  // answer from this process's windows or clipboard.
  bool serveEvents = false;
};

// Runs a program to its end; killed once it outlives the time limit.
Ran run(const QString& program, const QStringList& arguments, const RunOptions& options = {});
// Waits for the end of a program already started, as run() does.
Ran finish(QProcess& process, const RunOptions& options = {});

// The built program, tied to this process, in the environment given: started,
// or run to its end within 20 s (scaled).
void startPixorra(QProcess& process, const QProcessEnvironment& env, const QStringList& arguments);
Ran runPixorra(const QProcessEnvironment& env, const QStringList& arguments);

// A program found on PATH, or else in /usr/sbin (where the CUPS tools live);
// the bare name when neither has it.
QString toolPath(const QString& name);

// Starts the program with the environment on the channels as set up; it is
// killed should this process die first.
void startTiedToThisProcess(QProcess& process, const QString& program,
                            const QStringList& arguments);

// A program that lives as long as the object, with no terminal output: ended
// (SIGTERM, then SIGKILL) and reaped on destruction.
class ChildProcess {
 public:
  // The descriptor under which the child finds Options::passedFd.
  static constexpr int kPassedFd = 9;
  struct Options {
    QString display{};  // replaces DISPLAY when not empty
    int passedFd = -1;  // handed to the child as kPassedFd
  };

  // Throws std::runtime_error when the program cannot be started.
  ChildProcess(const QString& program, const QStringList& arguments, const Options& options);
  ChildProcess(const QString& program, const QStringList& arguments)
      : ChildProcess(program, arguments, Options{}) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const;
  long pid() const { return pid_; }

 private:
  long pid_ = -1;
};

}  // namespace testsupport
