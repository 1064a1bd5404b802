// The program's entry. A capture from the command line runs without the
// windowed program: its libraries (widgets, printing, HTTP) take longer to
// load than the whole capture, so it lives in a module of its own, loaded
// only for a run with windows.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "cli/capture_command.h"

namespace {

// Beside the program's own folder, in the build tree as when installed; found
// from the executable itself, never from the environment.
std::string windowedModulePath() {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  const std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/')) + "/../lib/pixorra/pixorra-windowed.so";
}

int runWindowed(int argc, char** argv) {
  const std::string module = windowedModulePath();
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  using Entry = int (*)(int, char**);
  const auto entry =
      handle ? reinterpret_cast<Entry>(::dlsym(handle, "pixorra_run_windowed")) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "pixorra: cannot start the program's windows: %s\n", ::dlerror());
    return 1;
  }
  return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return runWindowed(argc, argv);
  return cli::RunCommandLine(argc, argv, runWindowed);
}
