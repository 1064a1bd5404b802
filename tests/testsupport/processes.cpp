/*
 * Starts other programs in two ways, both tied to this process by endWithParent(), which runs in
 * the child before the exec. Tools go through QProcess: run() starts one, and finish() waits for
 * it, kills it when its time is up and collects output and exit code. Helpers go through fork and
 * execve in ChildProcess, which can pass on a descriptor and whose destructor ends and reaps the
 * child.
 */
#include "testsupport/processes.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/waits.h"

extern char** environ;

namespace testsupport {
namespace {

// Environment of a child: ours, with DISPLAY replaced when one is given.
std::vector<std::string> childEnvironment(const QString& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // The match is at the start of the entry only, so WAYLAND_DISPLAY=... stays. The old DISPLAY
    // has to go, since a lookup in a list with two would usually find the first.
    if (!display.isEmpty() && std::string(*e).rfind("DISPLAY=", 0) == 0) continue;
    env.emplace_back(*e);
  }
  if (!display.isEmpty()) env.push_back("DISPLAY=" + display.toStdString());
  return env;
}

// The pointers lead into the strings themselves, so the vector must outlive them and stay
// unchanged. execve needs the null pointer at the end.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

bool reaped(pid_t pid, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  do {
    const pid_t done = waitpid(pid, nullptr, WNOHANG);
    // An error also means there is nothing left to wait for, as when running() has already reaped
    // the child.
    if (done == pid || done < 0) return true;
    QThread::msleep(10);
  } while (clock.elapsed() < scaledMs(timeoutMs));
  return false;
}

}  // namespace

void endWithParent() {
  // Read before the prctl call, to have a value to compare with afterwards. _exit skips the exit
  // handlers that the child inherited from its parent.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have gone before the line above took effect.
  if (getppid() != parent) _exit(1);
}

Ran run(const QString& program, const QStringList& arguments, const RunOptions& options) {
  QProcess process;
  process.setProcessEnvironment(options.env);
  startTiedToThisProcess(process, program, arguments);
  return finish(process, options);
}

Ran finish(QProcess& process, const RunOptions& options) {
  Ran ran;
  if (process.state() == QProcess::Starting) process.waitForStarted(scaledMs(10000));
  // A program still starting after the wait is treated like one that failed to start: exitCode
  // stays -1 and err holds QProcess's message.
  if (process.error() == QProcess::FailedToStart || process.state() == QProcess::Starting) {
    ran.err = process.errorString().toLocal8Bit();
    process.kill();
    return ran;
  }
  const auto ended = [&] { return process.state() == QProcess::NotRunning; };
  // ended() is asked first because waitForFinished() returns false for a process that has already
  // ended, which would look like a timeout.
  const bool finished =
      ended() || (options.serveEvents ? waitFor(ended, options.timeoutMs)
                                      : process.waitForFinished(scaledMs(options.timeoutMs)));
  if (!finished) {
    process.kill();
    process.waitForFinished(5000);
  }
  // Read after a kill too, so the caller sees what a program wrote before its time ran out.
  ran.out = process.readAllStandardOutput();
  ran.err = process.readAllStandardError();
  if (finished && process.exitStatus() == QProcess::NormalExit) ran.exitCode = process.exitCode();
  return ran;
}

void startPixorra(QProcess& process, const QProcessEnvironment& env, const QStringList& arguments) {
  process.setProcessEnvironment(env);
  startTiedToThisProcess(process, QStringLiteral(PIXORRA_BINARY), arguments);
}

Ran runPixorra(const QProcessEnvironment& env, const QStringList& arguments) {
  return run(QStringLiteral(PIXORRA_BINARY), arguments, {.env = env, .timeoutMs = 20000});
}

QString toolPath(const QString& name) {
  QString path = QStandardPaths::findExecutable(name);
  // Given a folder list, findExecutable() searches only those folders, so PATH needs the separate
  // call above.
  if (path.isEmpty()) path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin")});
  return path.isEmpty() ? name : path;
}

void startTiedToThisProcess(QProcess& process, const QString& program,
                            const QStringList& arguments) {
  // QProcess calls the modifier in the child between fork and exec, so it has to be set before
  // start().
  process.setChildProcessModifier(endWithParent);
  process.start(program, arguments);
}

ChildProcess::ChildProcess(const QString& program, const QStringList& arguments,
                           const Options& options) {
  // Everything the child needs is made before the fork: after it, a process
  // with threads may only make async-signal-safe calls.
  const QString found = QStandardPaths::findExecutable(program);
  if (found.isEmpty()) throw std::runtime_error("cannot find " + program.toStdString());
  std::vector<std::string> args{found.toStdString()};
  for (const QString& a : arguments) args.push_back(a.toStdString());
  std::vector<std::string> env = childEnvironment(options.display);
  const std::vector<char*> argv = pointersTo(args);
  const std::vector<char*> envp = pointersTo(env);
  // Closed by itself at the exec; the copies that dup2 makes as 0, 1 and 2 do not inherit that
  // flag and stay open.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);

  const pid_t pid = fork();
  if (pid == 0) {
    endWithParent();
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // dup2 onto the same number does nothing and would leave a close-on-exec flag in place, so it
    // is cleared by hand here. In the other case the copy starts without the flag.
    if (options.passedFd == kPassedFd)
      fcntl(kPassedFd, F_SETFD, 0);
    else if (options.passedFd >= 0)
      dup2(options.passedFd, kPassedFd);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. The constructor does not learn of it; the child just ends,
    // and running() turns false.
    _exit(127);
  }
  if (null >= 0) close(null);
  if (pid < 0) throw std::runtime_error("cannot start " + program.toStdString());
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  const auto pid = static_cast<pid_t>(pid_);
  kill(pid, SIGTERM);
  if (!reaped(pid, 5000)) {
    kill(pid, SIGKILL);
    reaped(pid, 5000);
  }
}

bool ChildProcess::running() const {
  // Zero means that the child has not ended. A child that has is reaped by this call, and later
  // calls get an error, which also reads as not running.
  return pid_ > 0 && waitpid(static_cast<pid_t>(pid_), nullptr, WNOHANG) == 0;
}

}  // namespace testsupport
