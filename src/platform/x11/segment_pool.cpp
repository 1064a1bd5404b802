/*
 * Lends out shared-memory segments that both this process and the X server have mapped, and takes
 * them back for reuse. acquire() serves from the free list or creates a segment; release() puts it
 * back and evicts the oldest one beyond the limit. The mutex guards the connection, the free list
 * and the count of lent segments. create() and destroy() lock it themselves, so they must be
 * called without it held.
 */
#include "platform/x11/detail/segment_pool.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include "platform/imaging/detail/frame_memory.h"
#include "platform/x11/detail/xcb_util.h"

namespace platform::x11 {
namespace {
// Free segments kept beyond those pictures hold.
constexpr size_t kMaxFreeSegments = 1;
}  // namespace

SegmentPool::~SegmentPool() {
  for (const Segment& segment : free_) destroy(segment);
}

std::optional<Segment> SegmentPool::acquire(size_t size) {
  frame_memory::noteUse();
  {
    const std::lock_guard lock(mutex_);
    if (!connection_) return std::nullopt;
    // The smallest free one that fits without wasting more than its need.
    auto best = free_.end();
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      // For a need of 6 MB, a free segment of 8 MB will do (half of it is 4), but one of 16 MB
      // will not (half of it is 8).
      if (it->size >= size && it->size / 2 <= size &&
          (best == free_.end() || it->size < best->size))
        best = it;
    }
    if (best != free_.end()) {
      const Segment segment = *best;
      free_.erase(best);
      ++held_;
      return segment;
    }
  }
  std::optional<Segment> made = create(size);
  const std::lock_guard lock(mutex_);
  if (made) ++held_;
  return made;
}

void SegmentPool::release(const Segment& segment) {
  frame_memory::noteUse();
  std::optional<Segment> evicted;
  {
    const std::lock_guard lock(mutex_);
    --held_;
    if (connection_) {
      free_.push_back(segment);
      if (free_.size() <= kMaxFreeSegments) return;
      // The front is the segment returned longest ago, so the one just used stays for the next
      // grab.
      evicted = free_.front();
      free_.erase(free_.begin());
    } else {
      evicted = segment;
    }
  }
  destroy(*evicted);
}

void SegmentPool::trim() {
  std::vector<Segment> released;
  {
    const std::lock_guard lock(mutex_);
    // While a segment is lent out no free one is kept, since the lent one can refill the list when
    // it returns.
    const size_t kept = held_ == 0 ? 1 : 0;
    while (free_.size() > kept) {
      released.push_back(free_.back());
      free_.pop_back();
    }
  }
  for (const Segment& segment : released) destroy(segment);
}

void SegmentPool::disconnect() {
  std::vector<Segment> segments;
  {
    const std::lock_guard lock(mutex_);
    segments.swap(free_);
  }
  // Must run before connection_ is cleared: destroy() reads it to tell the server to detach.
  for (const Segment& segment : segments) destroy(segment);
  const std::lock_guard lock(mutex_);
  connection_ = nullptr;
}

std::optional<Segment> SegmentPool::create(size_t size) {
  xcb_connection_t* connection;
  {
    const std::lock_guard lock(mutex_);
    connection = connection_;
  }
  if (!connection) return std::nullopt;
  const int shmId = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shmId < 0) return std::nullopt;
  void* address = shmat(shmId, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(shmId, IPC_RMID, nullptr);
    return std::nullopt;
  }
  Segment segment{xcb_generate_id(connection), address, size};
  // Waits for the server's verdict. The server finds the segment by its id, so the id may be
  // removed only after this.
  Reply<xcb_generic_error_t> error(xcb_request_check(
      connection, xcb_shm_attach_checked(connection, segment.id, static_cast<uint32_t>(shmId), 0)));
  // Once both sides are attached the segment can go from the system's list:
  // it then disappears with the last mapping, even if the program crashes.
  shmctl(shmId, IPC_RMID, nullptr);
  if (error) {
    shmdt(address);
    return std::nullopt;
  }
  return segment;
}

void SegmentPool::destroy(const Segment& segment) {
  xcb_connection_t* connection;
  {
    const std::lock_guard lock(mutex_);
    connection = connection_;
  }
  if (connection) {
    xcb_shm_detach(connection, segment.id);
    // Sends the detach now instead of leaving it in the output buffer until some later request.
    xcb_flush(connection);
  }
  shmdt(segment.address);
}

}  // namespace platform::x11
