/*
 * Puts a form's window back to normal and, on X11, handles events until the change has been
 * carried out or the time is up.
 */
#include "platform/runtime/window_state.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWindow>

#include "platform/runtime/detail/form_window.h"
#include "platform/x11/window_sync.h"

namespace platform {

void RestoreNormalState(Form& form, int timeoutMs) {
  QWidget& window = form.window();
  // Read before the change, since it decides whether there is anything to wait for.
  const WindowState before = form.GetWindowState();
  form.SetWindowState(WindowState::Normal);
  if (!x11::OnX11() || !window.isVisible() || before == WindowState::Normal) return;

  const x11::ManagedStateReader reader(static_cast<x11::NativeWindow>(window.winId()));
  const QRect maximisedGeometry = window.geometry();
  const auto done = [&] {
    const x11::ManagedState now = reader.read();
    if (now.maximised || now.minimised) return false;
    // No longer being flagged as maximised is not enough: the geometry must have changed too.
    if (before == WindowState::Maximized && window.geometry() == maximisedGeometry) return false;
    const QWindow* handle = window.windowHandle();
    return !handle || handle->isExposed();
  };
  // Each report of the window manager is an event; the deadline wakes the
  // wait when none comes.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(timeoutMs);
  // Event handlers run in here, so the caller's own code may be entered again before this returns.
  while (!done() && deadline.isActive())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace platform
