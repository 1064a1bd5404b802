// pixorra-clipboard-wayland: keeps a picture on a Wayland desktop's clipboard
// after the program that copied it has ended.
//
//   pixorra-clipboard-wayland TYPE < DATA
//
// Reads DATA (for example a PNG file) from standard input, offers it as the
// seat's selection through the compositor's data-control protocol and writes
// "ready" to standard output once the compositor has it, or one line starting
// with "error:" and exits 1 (a compositor without the protocol lets no program
// keep the clipboard). It then sends DATA to every program that pastes it,
// and ends when another program takes the clipboard, or after 12 hours
// without a paste.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "clipboard-control-client.h"

namespace {

constexpr auto kIdleLimit = std::chrono::hours(12);

struct Keeper {
  std::string type;
  std::string data;
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  zwlr_data_control_offer_v1* shownOffer = nullptr;
  bool done = false;
};

void fail(const char* why) {
  std::printf("error: %s\n", why);
  std::fflush(stdout);
  std::exit(1);
}

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* keeper = static_cast<Keeper*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !keeper->seat)
    keeper->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
    keeper->manager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

// A paste: the whole data down the descriptor, then its end.
void onSend(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
  const auto* keeper = static_cast<Keeper*>(data);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size_t sent = 0;
  while (sent < keeper->data.size()) {
    const ssize_t n = write(fd, keeper->data.data() + sent, keeper->data.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the paste went away
    sent += static_cast<size_t>(n);
  }
  close(fd);
}

// Another program has the clipboard now.
void onCancelled(void* data, zwlr_data_control_source_v1*) {
  static_cast<Keeper*>(data)->done = true;
}

const zwlr_data_control_source_v1_listener kSource = {onSend, onCancelled};

void onDataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}

// Each selection's offer is valid until the next; this program never reads one.
void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
  auto* keeper = static_cast<Keeper*>(data);
  if (keeper->shownOffer) zwlr_data_control_offer_v1_destroy(keeper->shownOffer);
  keeper->shownOffer = offer;
}

void onFinished(void* data, zwlr_data_control_device_v1*) {
  static_cast<Keeper*>(data)->done = true;
}

const zwlr_data_control_device_v1_listener kDevice = {onDataOffer, onSelection, onFinished};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pixorra-clipboard-wayland TYPE < DATA\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  Keeper keeper;
  keeper.type = argv[1];
  keeper.data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  if (keeper.data.empty()) fail("nothing to keep");

  wl_display* display = wl_display_connect(nullptr);
  if (!display) fail("no Wayland display");
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &keeper);
  wl_display_roundtrip(display);
  if (!keeper.manager)
    fail(
        "this desktop does not let a program keep the clipboard after it ends (it offers no "
        "data-control protocol)");
  if (!keeper.seat) fail("this desktop has no seat to hold a clipboard");

  zwlr_data_control_device_v1* device =
      zwlr_data_control_manager_v1_get_data_device(keeper.manager, keeper.seat);
  zwlr_data_control_device_v1_add_listener(device, &kDevice, &keeper);
  zwlr_data_control_source_v1* source =
      zwlr_data_control_manager_v1_create_data_source(keeper.manager);
  zwlr_data_control_source_v1_add_listener(source, &kSource, &keeper);
  zwlr_data_control_source_v1_offer(source, keeper.type.c_str());
  zwlr_data_control_device_v1_set_selection(device, source);
  if (wl_display_roundtrip(display) < 0 || keeper.done)
    fail("the compositor refused the clipboard");
  std::printf("ready\n");
  std::fflush(stdout);
  std::fclose(stdout);

  auto lastUse = std::chrono::steady_clock::now();
  while (!keeper.done) {
    wl_display_flush(display);
    pollfd ready{wl_display_get_fd(display), POLLIN, 0};
    const int waited = poll(&ready, 1, 60 * 1000);
    if (waited < 0 && errno != EINTR) break;
    if (waited > 0) {
      if (wl_display_dispatch(display) < 0) break;  // the compositor went away
      lastUse = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastUse > kIdleLimit) {
      break;
    }
  }
  wl_display_disconnect(display);
  return 0;
}
