#pragma once
// Platform-internal: shared-memory segments attached to the X server, kept
// between grabs.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::x11 {

// One shared-memory segment attached to the server.
struct Segment {
  xcb_shm_seg_t id = 0;
  void* address = nullptr;
  size_t size = 0;
};

// Segments between grabs. A picture keeps its segment until its last reference
// goes; the segment then comes back here for the next grab, since touching
// fresh frame-sized memory costs more than the transfer itself. Once the
// program idles, the free ones go, but one while no picture holds a segment:
// the next grab then still finds one, or reuses the one its picture held.
class SegmentPool {
 public:
  explicit SegmentPool(xcb_connection_t* connection) : connection_(connection) {}
  ~SegmentPool();
  SegmentPool(const SegmentPool&) = delete;
  SegmentPool& operator=(const SegmentPool&) = delete;

  // A segment of at least `size` bytes; none when the server cannot share memory.
  std::optional<Segment> acquire(size_t size);

  void release(const Segment& segment);

  void trim();

  // The connection is about to close: the server lets go of every segment
  // when it does, so from now on only our own mappings are undone.
  void disconnect();

 private:
  std::optional<Segment> create(size_t size);

  void destroy(const Segment& segment);

  std::mutex mutex_;
  xcb_connection_t* connection_;
  std::vector<Segment> free_;
  int held_ = 0;  // by pictures and bitmaps
};

}  // namespace platform::x11
