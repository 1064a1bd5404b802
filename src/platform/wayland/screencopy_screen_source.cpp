/*
 * Reads the screen of a Wayland compositor through its screencopy protocol, giving each output's
 * own pixels. A grab opens a short-lived Connection, which gathers the outputs in two roundtrips,
 * turns their logical places into desktop pixels and copies an output through shared memory. The
 * event handlers write into the Connection, its OutputStates or a Frame, and they run while the
 * one wait loop dispatches events, so a caller sends a request and then waits for a condition
 * those handlers set. The screen source on top picks the cheapest way to cover an area: one output
 * where its pixels are the desktop's, else all outputs painted together. Two probes at the end
 * report the outputs and the protocol's presence without raising a RuntimeError.
 */
#include "platform/wayland/screencopy_screen_source.h"

#include <poll.h>
#include <screen-copy-client.h>  // generated from screen-copy.xml
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QImage>
#include <QPainter>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>

#include "platform/core/errors.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/wayland/sway_ipc.h"

namespace platform::wayland {
namespace {

using Clock = std::chrono::steady_clock;

// A compositor busy drawing answers well within this; one that does not is
// not waited on longer.
constexpr auto kAnswerLimit = std::chrono::seconds(5);

// Gives the failures of a connection or a copy the one error code that callers read as the desktop
// refusing. It does not return, so the code after a check may rely on what was checked.
[[noreturn]] void unavailable(const QString& why) {
  raise(err::kDeviceUnavailable,
        QStringLiteral("The compositor did not copy the screen: %1").arg(why));
}

// Filled piece by piece by the wl_output and xdg-output handlers, and complete once the
// constructor's second roundtrip has ended. logicalSize stays empty on a compositor without
// xdg-output, which scaleOf() and layout() take as the sign to use the whole-number scale.
struct OutputState {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  QString name;
  QPoint logicalPlace;
  QSize logicalSize;
  QSize mode;  // the current mode, in device pixels
  int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  int32_t scale = 1;
};

// One connection to the compositor with its outputs, for one call of the
// source: outputs plugged in meanwhile are seen at the next.
class Connection {
 public:
  // needCopy makes a missing screencopy or shared-memory global an error; without it a compositor
  // that cannot copy still has its outputs described. Each roundtrip has its own full time limit,
  // so a slow compositor can hold the constructor for nearly twice that limit.
  explicit Connection(bool needCopy) {
    display_ = wl_display_connect(nullptr);
    if (!display_) unavailable(QStringLiteral("no Wayland display to connect to"));
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The first roundtrip brings the globals, and onGlobal() binds them as they come. Their order
    // is up to the compositor, so the xdg-output manager may follow the outputs; that is why the
    // xdg objects are made after this and not in onGlobal().
    roundtrip();
    if (needCopy && (!manager_ || !shm_))
      unavailable(QStringLiteral("the compositor has no screencopy protocol"));
    if (xdgManager_) {
      for (OutputState& output : outputs_) {
        output.xdg = zxdg_output_manager_v1_get_xdg_output(xdgManager_, output.output);
        zxdg_output_v1_add_listener(output.xdg, &kXdgOutput, &output);
      }
    }
    // The second roundtrip collects what the objects bound during the first one send: modes,
    // scales, names and logical places. Without it layout() would see outputs with no size.
    roundtrip();
  }
  // Objects go before the connection they belong to, and each xdg output before its wl_output. The
  // managers and shm_ may be null, since a compositor need not offer them.
  ~Connection() {
    for (OutputState& output : outputs_) {
      if (output.xdg) zxdg_output_v1_destroy(output.xdg);
      wl_output_destroy(output.output);
    }
    if (xdgManager_) zxdg_output_manager_v1_destroy(xdgManager_);
    if (manager_) zwlr_screencopy_manager_v1_destroy(manager_);
    if (shm_) wl_shm_destroy(shm_);
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Tells that both globals were announced, which is what copy() needs to start; a single copy can
  // still be refused.
  bool copies() const { return manager_ && shm_; }

  // Places at the largest scale of the outputs, so that no two overlap and a
  // picture of the whole layout loses no output's pixels; an output of that
  // scale takes exactly its mode, one of a smaller scale covers more desktop
  // pixels than it has.
  Desktop layout() const {
    // The scales take a pass of their own because every place depends on the largest, which is
    // known only after the last output.
    std::vector<double> scales;
    double largest = 1;
    for (const OutputState& state : outputs_) {
      scales.push_back(scaleOf(state));
      largest = std::max(largest, scales.back());
    }
    Desktop desktop;
    for (size_t i = 0; i < outputs_.size(); ++i) {
      const OutputState& state = outputs_[i];
      const QPoint place(int(std::lround(state.logicalPlace.x() * largest)),
                         int(std::lround(state.logicalPlace.y() * largest)));
      // Without xdg-output the logical size is derived: 3840 x 2160 pixels at scale 2 make 1920 x
      // 1080.
      const QSizeF logical = state.logicalSize.isEmpty() ? QSizeF(pixelsOf(state)) / scales[i]
                                                         : QSizeF(state.logicalSize);
      // Take output A, 2560 x 1440 at scale 1 and logical (0, 0), and B, 3840 x 2160 at scale 2
      // and logical (2560, 0). The largest is 2, so A covers 5120 x 2880 at (0, 0), and B lies at
      // (5120, 0) with its own 3840 x 2160. The exact comparison of doubles works because the
      // largest is a copy of one of the scales or the starting 1.
      const QSize size = scales[i] == largest ? pixelsOf(state) : (logical * largest).toSize();
      // Nothing gathered here tells which output is the primary one, so the first announced is
      // marked.
      desktop.outputs.push_back({.name = state.name,
                                 .place = QRect(place, size),
                                 .scale = scales[i],
                                 .primary = desktop.outputs.empty()});
    }
    return desktop;
  }

  // The output's pixels as the compositor copies them, without the pointer.
  QImage copy(const QString& name) {
    // The name is looked up afresh because callers may hold a layout from an earlier connection;
    // an output unplugged since then ends in the error below.
    const OutputState* state = nullptr;
    for (const OutputState& output : outputs_)
      if (output.name == name) state = &output;
    if (!state) unavailable(QStringLiteral("there is no output \"%1\"").arg(name));

    Frame frame;
    frame.frame = zwlr_screencopy_manager_v1_capture_output(manager_, 0, state->output);
    zwlr_screencopy_frame_v1_add_listener(frame.frame, &kFrame, &frame);
    // The compositor first describes the buffer it wants; its format and size must be known before
    // any memory is made for it.
    waitUntil([&] { return frame.format.has_value() || frame.failed; });
    if (frame.failed) {
      zwlr_screencopy_frame_v1_destroy(frame.frame);
      unavailable(QStringLiteral("it refused to copy output \"%1\"").arg(name));
    }
    QImage::Format format = QImage::Format_Invalid;
    // These two formats have the memory layout of a QImage format on a little-endian machine, so
    // the buffer can be wrapped without converting it first.
    if (*frame.format == WL_SHM_FORMAT_XRGB8888) format = QImage::Format_RGB32;
    if (*frame.format == WL_SHM_FORMAT_ARGB8888) format = QImage::Format_ARGB32;
    // Widened before multiplying, so the product is not formed in 32 bits. A stride of 15360 over
    // 2160 rows gives 33177600 bytes.
    const qsizetype bytes = qsizetype(frame.stride) * frame.height;
    // A row must hold four bytes for each pixel, or the QImage over the buffer would read past the
    // row's end.
    if (format == QImage::Format_Invalid || frame.width == 0 || frame.height == 0 ||
        frame.stride < frame.width * 4) {
      zwlr_screencopy_frame_v1_destroy(frame.frame);
      unavailable(QStringLiteral("it offers a buffer of format 0x%1, %2 x %3")
                      .arg(*frame.format, 0, 16)
                      .arg(frame.width)
                      .arg(frame.height));
    }

    // A new memory file has no length; ftruncate() gives it the buffer's size, without which
    // touching the mapping would fault.
    const int fd = memfd_create("pixorra-screencopy", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
      if (fd >= 0) close(fd);
      zwlr_screencopy_frame_v1_destroy(frame.frame);
      unavailable(QStringLiteral("no memory for the copy: %1")
                      .arg(QString::fromLocal8Bit(strerror(errno))));
    }
    // Shared, so that what the compositor writes through its own mapping of the file appears here.
    void* memory = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    wl_shm_pool* pool =
        memory == MAP_FAILED ? nullptr : wl_shm_create_pool(shm_, fd, int32_t(bytes));
    // The descriptor can go at once: the mapping stays without it, and libwayland duplicated it
    // when the pool request was queued.
    close(fd);
    if (!pool) {
      zwlr_screencopy_frame_v1_destroy(frame.frame);
      unavailable(QStringLiteral("no memory for the copy"));
    }
    wl_buffer* buffer = wl_shm_pool_create_buffer(
        pool, 0, int32_t(frame.width), int32_t(frame.height), int32_t(frame.stride), *frame.format);
    // The buffer keeps the pool's memory in use on the compositor's side, so the pool itself is no
    // longer needed.
    wl_shm_pool_destroy(pool);
    zwlr_screencopy_frame_v1_copy(frame.frame, buffer);
    // The wait that does not raise is used here so that the frame, the buffer and the mapping are
    // released before any error leaves the method.
    const bool answered = waitUntilNoRaise([&] { return frame.ready || frame.failed; });

    QImage image;
    if (answered && frame.ready) {
      const QImage shared(static_cast<const uchar*>(memory), int(frame.width), int(frame.height),
                          qsizetype(frame.stride), format);
      // Pixels of its own before the memory goes; opaque. (Converting to the
      // format it already has would share the memory.)
      image = format == QImage::Format_RGB32 ? shared.copy()
                                             : shared.convertToFormat(QImage::Format_RGB32);
      // Some compositors deliver the rows bottom first and say so with this flag; the flip turns
      // the picture upright.
      if (frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) image.mirror(false, true);
    }
    zwlr_screencopy_frame_v1_destroy(frame.frame);
    wl_buffer_destroy(buffer);
    munmap(memory, size_t(bytes));
    // The image is null in both failures, so silence is tested first to give it its own message.
    if (!answered) unavailable(QStringLiteral("it did not answer"));
    if (image.isNull()) unavailable(QStringLiteral("it failed to copy output \"%1\"").arg(name));
    return image;
  }

 private:
  // One copy in progress, living on the stack of copy() and written by the kFrame handlers. A set
  // format doubles as the sign that the buffer's description has arrived.
  struct Frame {
    zwlr_screencopy_frame_v1* frame = nullptr;
    std::optional<uint32_t> format;
    uint32_t width = 0, height = 0, stride = 0, flags = 0;
    bool ready = false, failed = false;
  };

  static QSize pixelsOf(const OutputState& state) {
    // The flipped quarter turns, 5 and 7, are odd too. A 1920 x 1080 mode turned by 90 degrees
    // counts as 1080 x 1920, which matches the orientation of the logical size.
    const bool turned = state.transform % 2 == 1;  // 90 or 270 degrees
    return turned ? state.mode.transposed() : state.mode;
  }
  // The true one, fractional ones included: the compositor announces 2 for 1.5.
  // The logical size is a whole number (853 for 1280 at 1.5): the ratio is
  // taken to the nearest 120th, the unit compositors scale in. Without
  // xdg-output its whole-number scale is all there is.
  static double scaleOf(const OutputState& state) {
    if (state.logicalSize.width() <= 0) return double(state.scale);
    constexpr double kUnit = 120;
    // For 1280 over 853 the ratio is 1.50059; times 120 that is 180.07, which rounds to 180 and
    // gives 1.5.
    return std::round(double(pixelsOf(state).width()) / state.logicalSize.width() * kUnit) / kUnit;
  }

  // Used instead of wl_display_roundtrip(), which has no time limit. The callback is destroyed
  // before the error is raised, because its handler writes to a local that is gone afterwards.
  void roundtrip() {
    bool done = false;
    wl_callback* callback = wl_display_sync(display_);
    wl_callback_add_listener(callback, &kSync, &done);
    const bool answered = waitUntilNoRaise([&] { return done; });
    wl_callback_destroy(callback);
    if (!answered) unavailable(QStringLiteral("it did not answer"));
  }

  void waitUntil(const std::function<bool()>& done) {
    if (!waitUntilNoRaise(done)) unavailable(QStringLiteral("it did not answer"));
  }

  // Reads the compositor's events until `done`, for no longer than the limit;
  // false when the time ran out or the connection broke.
  bool waitUntilNoRaise(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kAnswerLimit;
    while (!done()) {
      // wl_display_prepare_read() fails while events are still queued, so those are dispatched
      // first. Polling with events left in the queue could wait for an answer that has already
      // been read.
      while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return false;
      }
      // The dispatch just above may have met the condition. A prepared read must then be
      // cancelled, since each one has to end in a read or a cancel.
      if (done()) {
        wl_display_cancel_read(display_);
        break;
      }
      // Requests sit in a local buffer until flushed; without this the compositor might never see
      // the one whose answer is awaited.
      wl_display_flush(display_);
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd descriptor{wl_display_get_fd(display_), POLLIN, 0};
      const int polled = left > 0 ? poll(&descriptor, 1, int(left)) : 0;
      // Zero means the time ran out, also when none was left to poll with. After a signal the loop
      // starts over with the time that remains until the same deadline.
      if (polled <= 0) {
        wl_display_cancel_read(display_);
        if (polled < 0 && errno == EINTR) continue;
        return false;
      }
      if (wl_display_read_events(display_) < 0) return false;
      if (wl_display_dispatch_pending(display_) < 0) return false;
    }
    // A condition met on a connection that has since failed still counts as no answer.
    return wl_display_get_error(display_) == 0;
  }

  static void onGlobal(void* data, wl_registry* registry, uint32_t id, const char* interface,
                       uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
      OutputState state;
      // The version is capped at 4 because kOutput has handlers up to that version's events; a
      // higher cap needs handlers for whatever newer versions send.
      state.output = static_cast<wl_output*>(
          wl_registry_bind(registry, id, &wl_output_interface, std::min(version, 4u)));
      state.name = QStringLiteral("output-%1").arg(id);  // until the compositor names it
      self->outputs_.push_back(state);
      // The listener gets the element inside the deque, not the local copy, which ends with this
      // block.
      wl_output_add_listener(state.output, &kOutput, &self->outputs_.back());
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
      self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
      self->manager_ = static_cast<zwlr_screencopy_manager_v1*>(
          wl_registry_bind(registry, id, &zwlr_screencopy_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
      self->xdgManager_ = static_cast<zxdg_output_manager_v1*>(
          wl_registry_bind(registry, id, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
    }
  }
  static void onGlobalRemove(void*, wl_registry*, uint32_t) {}
  static constexpr wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

  static void onSyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
  static constexpr wl_callback_listener kSync = {onSyncDone};

  // Its place until xdg-output tells the logical one.
  static void onGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                         const char*, const char*, int32_t transform) {
    auto* state = static_cast<OutputState*>(data);
    // Events for the wl_output are sent before those of the xdg output, which is requested later,
    // so a logical position replaces this one.
    state->logicalPlace = QPoint(x, y);
    state->transform = transform;
  }
  static void onMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                     int32_t) {
    // A compositor may announce several modes; the others would give a wrong size.
    if (flags & WL_OUTPUT_MODE_CURRENT)
      static_cast<OutputState*>(data)->mode = QSize(width, height);
  }
  // Nothing waits for this event, as the constructor's roundtrip marks the end of the description.
  // The empty handler is still needed: libwayland aborts on an event whose listener entry is null.
  static void onOutputDone(void*, wl_output*) {}
  static void onScale(void* data, wl_output*, int32_t factor) {
    static_cast<OutputState*>(data)->scale = factor;
  }
  static void onName(void* data, wl_output*, const char* name) {
    static_cast<OutputState*>(data)->name = QString::fromUtf8(name);
  }
  static void onDescription(void*, wl_output*, const char*) {}
  static constexpr wl_output_listener kOutput = {onGeometry, onMode, onOutputDone,
                                                 onScale,    onName, onDescription};

  static void onLogicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    static_cast<OutputState*>(data)->logicalPlace = QPoint(x, y);
  }
  static void onLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    static_cast<OutputState*>(data)->logicalSize = QSize(width, height);
  }
  static void onXdgDone(void*, zxdg_output_v1*) {}
  static void onXdgName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<OutputState*>(data)->name = QString::fromUtf8(name);
  }
  static void onXdgDescription(void*, zxdg_output_v1*, const char*) {}
  static constexpr zxdg_output_v1_listener kXdgOutput = {onLogicalPosition, onLogicalSize,
                                                         onXdgDone, onXdgName, onXdgDescription};

  static void onBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                       uint32_t height, uint32_t stride) {
    auto* frame = static_cast<Frame*>(data);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->stride = stride;
  }
  static void onFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    static_cast<Frame*>(data)->flags = flags;
  }
  static void onReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Frame*>(data)->ready = true;
  }
  static void onFailed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Frame*>(data)->failed = true;
  }
  // Covers the events of protocol version 1, the version onGlobal() binds. Binding a later one
  // means adding its events here and waiting for the end of its buffer descriptions in copy().
  static constexpr zwlr_screencopy_frame_v1_listener kFrame = {onBuffer, onFlags, onReady,
                                                               onFailed};

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  zwlr_screencopy_manager_v1* manager_ = nullptr;
  zxdg_output_manager_v1* xdgManager_ = nullptr;
  std::deque<OutputState> outputs_;  // listeners hold their places
};

// Holds no state between calls: the layout and the pixels are read anew, so one grab may open more
// than one connection, and outputs are matched between them by name.
class ScreencopyScreenSource final : public ScreenSource {
 public:
  QString Name() const override { return QStringLiteral("screencopy"); }
  // Each output is copied at its own scale; windows are the compositor's to
  // place, and the pointer is left out.
  // Single windows where sway's IPC says which one is focused and where.
  Capabilities Can() const override {
    // The remaining fields keep their defaults, so a failed read still counts as a possible
    // refusal by the desktop.
    return {.singleWindows = SwayIpcNamed(), .perOutputPixels = true};
  }

  Picture GrabActiveWindow() override {
    // Without sway's IPC the base class answers, with its error that single windows are not
    // supported.
    if (!SwayIpcNamed()) return ScreenSource::GrabActiveWindow();
    const std::optional<FocusedWindow> focused = SwayFocusedWindow();
    if (!focused) raise(err::kInvalidProcedureCall, QStringLiteral("No window is focused"));
    return grabLogicalRect(focused->rect);
  }

  WindowHandle ActiveWindow() override {
    if (!SwayIpcNamed()) return 0;
    const std::optional<FocusedWindow> focused = SwayFocusedWindow();
    return focused ? static_cast<WindowHandle>(focused->id) : 0;
  }

  Desktop Layout() override { return Connection(false).layout(); }

  // On mixed scales each output is scaled up to the largest without
  // filtering, so that no colour is made up.
  Picture GrabDesktop() override {
    // One connection serves the layout and all the copies, so the names and sizes used below come
    // from the same description of the outputs.
    Connection connection(true);
    const Desktop desktop = connection.layout();
    const QRect bounds = desktop.Bounds();
    if (bounds.isEmpty()) unavailable(QStringLiteral("the desktop has no outputs"));
    QImage whole(bounds.size(), QImage::Format_RGB32);
    whole.fill(Qt::black);  // the holes between outputs
    {
      QPainter painter(&whole);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      for (const Output& output : desktop.outputs) {
        QImage own = connection.copy(output.name);
        // With a largest scale of 2, an output of 2560 x 1440 at scale 1 is blown up to 5120 x
        // 2880, each pixel becoming a block of four.
        if (own.size() != output.place.size())
          own = own.scaled(output.place.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // Places may be negative while the image starts at (0, 0): with bounds starting at x =
        // -1920, an output at -1920 is drawn at 0.
        painter.drawImage(output.place.topLeft() - bounds.topLeft(), own);
      }
    }
    return makePicture(std::move(whole));
  }

  // From the one output the area lies on where its pixels are the desktop's.
  Picture GrabArea(const QRect& area) override {
    if (area.isEmpty()) return Picture();
    const Desktop desktop = Layout();
    for (const Output& output : desktop.outputs) {
      // At the largest scale the output's pixels and the desktop's match one to one, so one copy
      // is enough. An output of a smaller scale needs the enlarging that GrabDesktop() does.
      if (output.place.contains(area) && output.scale == desktop.LargestScale())
        return CutArea(GrabOutput(output), output.place.topLeft(), area, Name());
    }
    return CutArea(GrabDesktop(), desktop.Bounds().topLeft(), area, Name());
  }

  Picture GrabOutput(const Output& output) override {
    return makePicture(Connection(true).copy(output.name));
  }

 private:
  // A rectangle of the compositor's logical layout (as sway's IPC gives
  // windows): in the own pixels of the output it starts on where it lies
  // within that output, else cut from the whole desktop. Outputs lie at their
  // logical place times the layout's largest scale.
  Picture grabLogicalRect(const QRect& logicalRect) {
    const Desktop desktop = Layout();
    const double largest = desktop.LargestScale();
    const auto times = [](int units, double scale) { return int(std::lround(units * scale)); };
    for (const Output& output : desktop.outputs) {
      // Undoes the multiplication in layout() to get back to the compositor's units, in which the
      // window's rectangle is given.
      const QPointF logicalPlace = QPointF(output.place.topLeft()) / largest;
      const QRectF logical(logicalPlace, QSizeF(output.place.size()) / largest);
      if (!logical.contains(logicalRect.topLeft())) continue;
      const QPoint offset = logicalRect.topLeft() - logicalPlace.toPoint();
      // With A and B as in layout(), a window of 800 x 600 at (2660, 50) starts on B at offset
      // (100, 50). At scale 2 that is 1600 x 1200 pixels at (200, 100) of B's own picture.
      const QRect own(QPoint(times(offset.x(), output.scale), times(offset.y(), output.scale)),
                      QSize(times(logicalRect.width(), output.scale),
                            times(logicalRect.height(), output.scale)));
      const QRect ownPixels(QPoint(0, 0), QSize(times(int(logical.width()), output.scale),
                                                times(int(logical.height()), output.scale)));
      if (ownPixels.contains(own)) return CutArea(GrabOutput(output), QPoint(0, 0), own, Name());
      // The window reaches beyond the output it starts on, so no single output can supply it.
      break;
    }
    // An 800 x 600 window at (2400, 50) starts on A but runs on into B; at the largest scale of 2
    // it becomes 1600 x 1200 at (4800, 100) of the desktop.
    const QRect desktopRect(
        QPoint(times(logicalRect.x(), largest), times(logicalRect.y(), largest)),
        QSize(times(logicalRect.width(), largest), times(logicalRect.height(), largest)));
    return GrabArea(desktopRect);
  }
};

}  // namespace

// Does not connect yet; a missing compositor shows at the first call that reads from it.
std::unique_ptr<ScreenSource> makeScreenSource() {
  return std::make_unique<ScreencopyScreenSource>();
}

Desktop CompositorOutputs() {
  // With the variable unset, wl_display_connect() would try the default socket name and might
  // reach a compositor this program was not started under.
  if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return {};
  try {
    return Connection(false).layout();
  } catch (const RuntimeError&) {
    return {};
  }
}

// Opens a connection of its own at each call and may wait for a slow compositor. True means the
// protocol is offered, not that a copy will succeed.
bool CompositorCopiesOutputs() {
  if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return false;
  try {
    return Connection(false).copies();
  } catch (const RuntimeError&) {
    return false;
  }
}

}  // namespace platform::wayland
