#pragma once
// The clipboard from outside the program: a clipboard manager of the test's
// own, the process that serves the clipboard, and another program taking it.

#include <xcb/xcb.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace testsupport {

// Owns CLIPBOARD_MANAGER on the display for as long as it lives. When the
// clipboard's owner asks it to save the clipboard (SAVE_TARGETS), it copies
// one type the way desktop managers do — TARGETS first, then MULTIPLE, a large
// value piece by piece — and confirms.
class ClipboardManager {
 public:
  ClipboardManager(const QString& display, const QString& type);
  ~ClipboardManager();
  ClipboardManager(const ClipboardManager&) = delete;
  ClipboardManager& operator=(const ClipboardManager&) = delete;

  bool running() const { return running_; }
  // The data of the first confirmed save; nullopt when none came within timeoutMs.
  std::optional<QByteArray> waitForSaved(int timeoutMs);

 private:
  void run(const QString& display, const QString& type);

  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable savedChanged_;
  std::optional<QByteArray> saved_;
  std::thread thread_;
};

// The process id that the clipboard's owner window announces (_NET_WM_PID);
// 0 when the clipboard has no owner or the owner names none.
long clipboardOwnerPid(const QString& display);

// Another program's copy: takes the clipboard on a connection of its own and
// holds it while it lives.
class ClipboardTaker {
 public:
  explicit ClipboardTaker(const QString& display);
  ~ClipboardTaker();
  ClipboardTaker(const ClipboardTaker&) = delete;
  ClipboardTaker& operator=(const ClipboardTaker&) = delete;
  bool taken() const { return taken_; }

 private:
  xcb_connection_t* connection_ = nullptr;
  bool taken_ = false;
};

// A paste that starts an incremental transfer of `type` and then never asks
// for the next piece, while its connection stays open.
class AbandonedPaste {
 public:
  AbandonedPaste(const QString& display, const QString& type);
  ~AbandonedPaste();
  AbandonedPaste(const AbandonedPaste&) = delete;
  AbandonedPaste& operator=(const AbandonedPaste&) = delete;
  // True once the owner has announced the incremental transfer.
  bool started() const { return started_; }

 private:
  xcb_connection_t* connection_ = nullptr;
  bool started_ = false;
};

// Polls until the process has ended (a zombie counts as ended).
bool waitForProcessEnd(long pid, int timeoutMs);

}  // namespace testsupport
