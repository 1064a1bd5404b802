#pragma once
// A desktop of the benchmark's own: an Xvfb of a given size with a window
// manager, a photo-like picture over the whole screen, and the means to
// watch it from outside as a user would: key presses through XTEST, window
// maps and unmaps, damage, pixels, the clipboard and files.

#include <sys/types.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <QImage>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {
class XServer;
class WindowManager;
}  // namespace testsupport

namespace latency {

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start);

// A process of ours, ended (SIGTERM, then SIGKILL) when this goes.
class Child {
 public:
  Child() = default;
  // Starts argv[0] from PATH with the environment given as NAME=value
  // entries added to ours, in `folder` when not empty.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::string& folder = {});
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  pid_t pid() const { return pid_; }
  bool running();
  // Waits up to timeoutMs for the process to end by itself.
  bool waitForExit(int timeoutMs);

 private:
  void stop();
  pid_t pid_ = 0;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

class Desktop {
 public:
  // Starts the server and the window manager and covers the screen.
  Desktop(int width, int height);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display() const { return display_; }
  int width() const { return width_; }
  int height() const { return height_; }
  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return root_; }
  // What the screen shows where no other window is: the photo-like picture
  // with the marker in its top-left corner.
  const QImage& backdrop() const { return backdrop_; }

  // Paints the top-left kMarker pixels of the backdrop in one colour; each
  // capture is told from the one before by a new colour there.
  static constexpr Rect kMarker{0, 0, 32, 4};
  void paintMarker(uint32_t rgb);

  // Presses and releases a key (an X keysym) with Control held when asked.
  // Returns when the server has the press; the time is that of sending it.
  Clock::time_point press(uint32_t keysym, bool control = false);
  void type(const std::string& text);
  // Moves the pointer to a place on the screen, or presses or releases the
  // left button there; returns when the server has it, the time of sending.
  Clock::time_point movePointer(int x, int y);
  Clock::time_point leftButton(bool down);

  // The pixels of an area of the screen as 0xRRGGBB.
  std::vector<uint32_t> pixels(const Rect& area);
  // A top-level window with this title (the manager's frame holds it).
  std::optional<xcb_window_t> findWindow(const std::string& title);
  Rect geometryOnScreen(xcb_window_t window);
  xcb_window_t focus();

  // Handles events until done() holds, checking it after each batch of
  // events and every few milliseconds; false after timeoutMs. `watchFd`,
  // when given, also wakes the wait.
  bool waitUntil(const std::function<bool()>& done, int timeoutMs, int watchFd = -1);
  // Sleeps while handling events.
  void idle(int milliseconds);

  // What the events told since the last reset.
  struct Seen {
    std::vector<xcb_window_t> mappedOverrides;  // override-redirect windows mapped
    int damageEvents = 0;
    std::vector<Rect> damage;  // areas drawn, when collecting
    bool collectDamage = false;
    int ownerChanges = 0;  // of the clipboard
    xcb_window_t clipboardOwner = XCB_NONE;
  };
  Seen& seen() { return seen_; }
  void resetSeen();
  // True when the collected damage covers the whole screen.
  bool damageCoversScreen() const;

  // Reads the clipboard as `target` (e.g. "image/bmp") the way a pasting
  // program does, following an incremental transfer; nullopt when the owner
  // refuses or does not answer within timeoutMs.
  std::optional<std::vector<uint8_t>> readClipboard(const std::string& target, int timeoutMs);

  xcb_atom_t atom(const char* name);

 private:
  void coverScreen();
  void handle(xcb_generic_event_t* event);
  void sync();
  uint8_t keycodeOf(uint32_t keysym, bool& shifted);

  int width_, height_;
  std::string display_;
  std::unique_ptr<testsupport::XServer> server_;
  std::unique_ptr<testsupport::WindowManager> windowManager_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t backdropWindow_ = 0;
  xcb_window_t reader_ = 0;  // our window for clipboard transfers
  xcb_gcontext_t gc_ = 0;
  uint8_t damageEventBase_ = 0;
  uint8_t fixesEventBase_ = 0;
  QImage backdrop_;
  Seen seen_;
};

}  // namespace latency
