// pixorra-test-kwin-keys CHORD...: presses keys on a KWin desktop as a
// keyboard would, through KWin's fake-input protocol (the only input a
// virtual KWin has). A chord is evdev key codes joined by '+' ("29+31" is
// Ctrl+S): pressed in order, released in reverse. KWin offers the protocol
// only to a program whose installed launcher declares
// X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input. Exits 0 once KWin has
// taken every key, 1 without a display, 2 when KWin does not offer it.
#include <kwin-fake-input-client.h>  // generated from kwin-fake-input.xml
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void onGlobal(void*, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fakeInput = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, id, &org_kde_kwin_fake_input_interface, 4));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

std::vector<uint32_t> keysOf(const char* chord) {
  std::vector<uint32_t> keys;
  for (const char* at = chord; *at;) {
    char* end = nullptr;
    keys.push_back(uint32_t(std::strtoul(at, &end, 10)));
    at = *end == '+' ? end + 1 : end + std::strlen(end);
  }
  return keys;
}

// Each key reaches KWin before the next, as a person's presses do.
void send(wl_display* display, uint32_t key, bool down) {
  org_kde_kwin_fake_input_keyboard_key(fakeInput, key, down ? 1 : 0);
  wl_display_roundtrip(display);
}

}  // namespace

int main(int argc, char** argv) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (!fakeInput) {
    std::fprintf(stderr, "the compositor offers this program no fake input\n");
    return 2;
  }
  org_kde_kwin_fake_input_authenticate(fakeInput, "pixorra tests", "pressing keys in tests");
  for (int i = 1; i < argc; ++i) {
    const std::vector<uint32_t> keys = keysOf(argv[i]);
    for (uint32_t key : keys) send(display, key, true);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) send(display, *key, false);
  }
  const bool ok = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return ok ? 0 : 1;
}
