/*
 * Times whole-screen MIT-SHM transfers from the X server into one shared segment. A first, untimed
 * transfer shows whether the server can use the segment and makes it touch the pages; only then do
 * up to five timed ones follow.
 */
#include "latency/shm_floor.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cstdlib>
#include <cstring>

namespace latency {
namespace {

// One GetImage into the segment; false when the server refused.
bool transfer(Desktop& desktop, xcb_shm_seg_t segment) {
  const xcb_shm_get_image_cookie_t cookie =
      xcb_shm_get_image(desktop.connection(), desktop.root(), 0, 0, uint16_t(desktop.width()),
                        uint16_t(desktop.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0);
  xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(desktop.connection(), cookie, nullptr);
  // Waiting for the reply makes the call synchronous, so the clock covers the finished transfer.
  const bool ok = reply != nullptr;
  std::free(reply);
  return ok;
}

}  // namespace

void measureShmFloor(Desktop& desktop, std::map<std::string, std::vector<double>>& samples) {
  xcb_connection_t* c = desktop.connection();
  const size_t bytes = size_t(desktop.width()) * desktop.height() * 4;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return;
  void* address = shmat(id, nullptr, 0);
  // Removal takes effect at the last detach, so no return below leaves the segment behind; Linux
  // still lets the server attach it by id.
  shmctl(id, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) return;
  std::memset(address, 0, bytes);  // touched on this side
  const xcb_shm_seg_t segment = xcb_generate_id(c);
  xcb_shm_attach(c, segment, uint32_t(id), 0);
  if (transfer(desktop, segment)) {  // and on the server's
    constexpr int kTimed = 5;
    for (int i = 0; i < kTimed; ++i) {
      const Clock::time_point start = Clock::now();
      if (!transfer(desktop, segment)) break;
      samples["floor: SHM transfer of the screen into a touched segment"].push_back(
          millisecondsSince(start));
    }
  }
  xcb_shm_detach(c, segment);
  xcb_flush(c);
  shmdt(address);
}

}  // namespace latency
