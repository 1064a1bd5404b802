#pragma once
// A window manager (openbox) on $DISPLAY or another display, for tests that
// need frames, minimising or maximising.

#include <QString>
#include <memory>

#include "testsupport/processes.h"
#include "testsupport/x11_scene.h"

namespace testsupport {

// Runs for as long as the object lives. The constructor returns once the
// manager has announced itself (it owns the screen's WM_Sn selection) and
// frames a window mapped now; ready() tells whether it got that far.
class WindowManager {
 public:
  explicit WindowManager(const QString& display = {});
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool ready() const { return ready_; }

 private:
  bool waitForSelectionOwner() const;
  bool waitUntilItFramesAProbe() const;

  // Held open while the manager runs: a closed connection's window ids go to
  // the next client, and the manager may still act on the old ones.
  std::unique_ptr<XConnection> connection_;
  std::unique_ptr<ChildProcess> process_;
  bool ready_ = false;
};

}  // namespace testsupport
