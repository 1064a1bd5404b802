#include "latency/program_memory.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace latency {
namespace {

std::string procFile(pid_t pid, const char* name) {
  return "/proc/" + std::to_string(pid) + "/" + name;
}

}  // namespace

size_t residentBytes(pid_t pid) {
  std::ifstream status(procFile(pid, "status"));
  for (std::string line; std::getline(status, line);) {
    size_t kb = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %zu kB", &kb) == 1) return kb * 1024;
  }
  return 0;
}

size_t frameSizedResidentBytes(pid_t pid, size_t frameBytes) {
  std::ifstream maps(procFile(pid, "smaps"));
  size_t frameSized = 0;
  bool large = false;
  for (std::string line; std::getline(maps, line);) {
    unsigned long start = 0, end = 0;
    size_t kb = 0;
    char path[256] = "";
    if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %255s", &start, &end, path) >= 2) {
      // Anonymous or shared with the server; not the heap, nor a file.
      const std::string name = path;
      const bool pixels =
          name.empty() || name.rfind("/SYSV", 0) == 0 || name.rfind("/memfd:", 0) == 0;
      large = pixels && end - start >= frameBytes / 2;
    } else if (large && std::sscanf(line.c_str(), "Rss: %zu kB", &kb) == 1) {
      // Thread stacks and allocator arenas are mapped that large too, but
      // only a few of their pages are ever touched.
      if (kb * 1024 >= frameBytes / 16) frameSized += kb * 1024;
    }
  }
  return frameSized;
}

}  // namespace latency
