// The end-to-end latency of the built program, as a user meets it: on a
// desktop of its own at each size, the benchmark starts the program, presses
// its keys through XTEST and times each key press until the result is on the
// screen (damage events and a pixel check), on the disk (inotify) or on the
// clipboard (read as a pasting program does). Each run is a new process, so
// first captures and first saves are measured as often as later ones, and so
// are a capture and an overlay after ten idle seconds, with the memory the
// idle program holds. The floors come from the same run on the same picture:
// the libraries alone (TurboJPEG on one thread and in strips on every core,
// the PNG encoders), an SHM transfer of the screen into a touched segment,
// and the program's own save paths in this process.
//
// With --against, each run also starts an earlier build (interleaved, the
// order alternating), takes it through the steps both builds have, and the
// report sets the two side by side.
//
//   pixorra_latency [--runs N] [--size WIDTHxHEIGHT]... [--program PATH] [--against PATH]

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "latency/desktop.h"
#include "latency/program_memory.h"
#include "latency/same_picture_floors.h"
#include "latency/shm_floor.h"

namespace latency {
namespace {

constexpr const char* kMainTitle = "Tessavine Software's Pixorra";
constexpr double kSplashMs = 1000;
constexpr uint32_t kReturn = 0xff0d, kEscape = 0xff1b;
constexpr uint32_t kViewportGrey = 0x808080;

struct Options {
  int runs = 5;
  std::vector<std::pair<int, int>> sizes;
  std::string program = PIXORRA_BINARY;
  std::string against;  // an earlier build's binary; empty for none
};

// Every figure of one size, in milliseconds unless named otherwise.
using Samples = std::map<std::string, std::vector<double>>;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class Failure : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

void require(bool ok, const std::string& what) {
  if (!ok) throw Failure(what);
}

// One start of the program, from its first window to its end.
class ProgramRun {
 public:
  ProgramRun(Desktop& desktop, const std::string& scratch, int run, Samples& samples)
      : d_(desktop), folder_(scratch + "/run" + std::to_string(run)), run_(run), s_(samples) {
    QDir().mkpath(QString::fromStdString(folder_));
  }

  void startUp(std::vector<std::string> environment, const std::string& program) {
    // The run's folder is home: the first Save As opens there.
    environment.push_back("HOME=" + folder_);
    const Clock::time_point started = Clock::now();
    app_ = Child({program}, environment, folder_);
    require(d_.waitUntil([&] { return locateViewport(); }, 20000), "no main window");
    s_["start-up to main window"].push_back(millisecondsSince(started));
    waitForMainFocus();
    d_.idle(300);
    s_["resident set at start-up, MB"].push_back(megabytes(residentBytes(app_.pid())));
  }

  // Ctrl+S until the canvas shows the new capture: a new marker colour at
  // the screen's top-left, which the capture puts at the canvas's.
  void captureFullScreen(const std::string& name) {
    d_.paintMarker(nextColour());
    d_.idle(100);
    const Clock::time_point pressed = d_.press('s', true);
    require(d_.waitUntil([&] { return canvasShowsMarker(); }, 15000), name + ": no picture");
    s_[name].push_back(millisecondsSince(pressed));
    settle();
  }

  // Ctrl+R until the overlay has been drawn over the whole screen; Escape
  // then brings the main window back.
  void captureRectangle(const std::string& name) {
    d_.paintMarker(nextColour());
    d_.idle(100);
    d_.resetSeen();
    d_.seen().collectDamage = true;
    const Clock::time_point pressed = d_.press('r', true);
    require(
        d_.waitUntil([&] { return !d_.seen().mappedOverrides.empty() && d_.damageCoversScreen(); },
                     15000),
        name + ": no overlay");
    s_[name].push_back(millisecondsSince(pressed));
    d_.seen().collectDamage = false;
    d_.idle(100);
    dragOnOverlay();
    d_.press(kEscape);
    require(d_.waitUntil([&] { return canvasShowsMarker(); }, 15000), name + ": no way back");
    d_.leftButton(false);
    settle();
  }

  // A drag across the overlay, pointer moves of a few pixels as a hand makes
  // them: each from its XTEST motion until the overlay has drawn at the new
  // pointer (the feedback beside it: magnifier and readout). The button
  // stays down, so that Escape then backs out; it is let go afterwards.
  void dragOnOverlay() {
    int x = d_.width() / 4, y = d_.height() / 4;
    d_.movePointer(x, y);
    d_.leftButton(true);
    d_.idle(100);
    for (int move = 0; move < 30; ++move) {
      x += 7;
      y += 4;
      d_.resetSeen();
      d_.seen().collectDamage = true;
      const Clock::time_point moved = d_.movePointer(x, y);
      // The motion's own trip to the server and back, which every move costs.
      s_["floor: XTEST motion's round trip"].push_back(millisecondsSince(moved));
      const Rect beside{x, y, 60, 60};  // where the feedback is drawn
      require(d_.waitUntil([&] { return damageTouches(beside); }, 5000), "a move not drawn");
      s_["overlay: pointer move until drawn"].push_back(millisecondsSince(moved));
      d_.seen().collectDamage = false;
      d_.idle(20);
    }
  }

  bool damageTouches(const Rect& area) const {
    for (const Rect& r : d_.seen().damage)
      if (r.x < area.x + area.width && area.x < r.x + r.width && r.y < area.y + area.height &&
          area.y < r.y + r.height)
        return true;
    return false;
  }

  // Save As with a new name, from Return in the dialog until the file is
  // complete under its name.
  void saveAs(const std::string& name, const std::string& extension) {
    d_.press('a', true);
    require(d_.waitUntil([&] { return d_.focus() != main_; }, 10000), name + ": no dialog");
    d_.idle(500);            // the dialog reads the folder
    d_.press('a', true);     // the name field's text, replaced by what is typed
    std::string file = "r";  // appended to, not "r" + …: GCC 12 -O3 warns falsely on that
    file += std::to_string(run_) + "-" + name.substr(0, 1) + extension;
    d_.type(file);
    d_.idle(200);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    bool written = false;
    const Clock::time_point pressed = d_.press(kReturn);
    const bool done =
        d_.waitUntil([&] { return written = written || fileEvent(watch, file); }, 15000, watch);
    close(watch);
    require(done, name + ": no file");
    s_[name].push_back(millisecondsSince(pressed));
    waitForMainFocus();
  }

  // Ten seconds without input, then what the idle program holds.
  void idleTenSeconds() {
    d_.idle(10000);
    s_["frame memory after 10 s idle, frames"].push_back(frames());
    s_["resident set after 10 s idle, MB"].push_back(megabytes(residentBytes(app_.pid())));
  }

  // Idle memory after the capture and the save: at once, and after a while.
  void measureIdleMemory() {
    d_.idle(500);
    s_["frame memory after capture and save, frames"].push_back(frames());
    s_["resident set after capture and save, MB"].push_back(megabytes(residentBytes(app_.pid())));
    d_.idle(4500);
    s_["frame memory after 5 s idle, frames"].push_back(frames());
    s_["resident set after 5 s idle, MB"].push_back(megabytes(residentBytes(app_.pid())));
  }

  // Ctrl+C until another client has read the whole image off the clipboard
  // as `type`; then the notice is closed.
  void copy(const std::string& type, const std::string& name) {
    const int owners = d_.seen().ownerChanges;
    const Clock::time_point pressed = d_.press('c', true);
    std::optional<std::vector<uint8_t>> image;
    require(d_.waitUntil(
                [&] {
                  if (d_.seen().ownerChanges == owners || d_.seen().clipboardOwner == XCB_NONE)
                    return false;
                  image = d_.readClipboard(type, 15000);
                  return image.has_value();
                },
                15000),
            name + ": nothing to paste");
    s_[name].push_back(millisecondsSince(pressed));
    const size_t least = type == "image/bmp" ? size_t(d_.width()) * d_.height() * 3 : 64;
    require(image->size() >= least, name + ": a short image");
    require(d_.waitUntil([&] { return d_.focus() != main_; }, 10000), name + ": no notice");
    d_.idle(200);
    d_.press(kReturn);
    waitForMainFocus();
    d_.idle(300);
  }

  // Ctrl+X with a picture on the clipboard until the process has ended: the
  // picture passes to the clipboard keeper first.
  void quit() {
    const Clock::time_point pressed = d_.press('x', true);
    require(app_.waitForExit(60000), "the program did not end on Ctrl+X");
    s_["Ctrl+X until ended, with a copied picture"].push_back(millisecondsSince(pressed));
  }

  // Ctrl+E, then a pen stroke: the press and sixty pointer moves, each
  // timed until the screen shows it drawn (damage where the pointer is),
  // then twenty more marks and Escape, so that the next save flattens them.
  void annotate() {
    d_.press('e', true);
    require(d_.waitUntil([&] { return locateCanvasByMarker(); }, 10000), "annotate: no view");
    settle();
    d_.press('p');
    d_.idle(100);
    const int x0 = canvas_.x + 40, y0 = canvas_.y + 40;
    d_.movePointer(x0, y0);
    d_.idle(50);
    d_.resetSeen();
    d_.seen().collectDamage = true;
    const Clock::time_point pressed = d_.leftButton(true);
    require(d_.waitUntil([&] { return damageAt(x0, y0); }, 5000), "pen: no dot at the press");
    s_["pen stroke: press to its dot painted"].push_back(millisecondsSince(pressed));
    d_.seen().collectDamage = false;
    for (int i = 1; i <= 60; ++i) {
      const int x = x0 + i * 6, y = y0 + (i % 2) * 12;
      d_.resetSeen();
      d_.seen().collectDamage = true;
      const Clock::time_point moved = d_.movePointer(x, y);
      require(d_.waitUntil([&] { return damageAt(x, y); }, 5000), "pen: the move not painted");
      s_["pen stroke: pointer move to painted"].push_back(millisecondsSince(moved));
      s_["pen stroke: pixels repainted per move"].push_back(damagedPixels());
      d_.seen().collectDamage = false;
    }
    d_.leftButton(false);
    d_.idle(100);
    d_.press('r');
    for (int i = 0; i < 20; ++i) {
      const int x = canvas_.x + 20 + (i % 10) * 45, y = canvas_.y + 80 + (i / 10) * 60;
      d_.movePointer(x, y);
      d_.leftButton(true);
      d_.movePointer(x + 15, y + 15);
      d_.movePointer(x + 30, y + 30);
      d_.leftButton(false);
      d_.idle(30);
    }
    d_.press(kEscape);
    settle();
  }

  const std::string& folder() const { return folder_; }

 private:
  size_t frameBytes() const { return size_t(d_.width()) * d_.height() * 4; }

  double frames() {
    return double(frameSizedResidentBytes(app_.pid(), frameBytes())) / double(frameBytes());
  }
  static double megabytes(size_t bytes) { return double(bytes) / (1 << 20); }

  uint32_t nextColour() {
    ++marker_;
    return uint32_t((run_ * 53 + marker_ * 29) % 200 + 40) << 16 |
           uint32_t(marker_ * 71 % 256) << 8 | 0xF0;
  }

  // The viewport's grey interior, found in the main window's client area:
  // down a column to its first grey row, then along that row.
  bool locateViewport() {
    if (!main_) main_ = d_.findWindow(kMainTitle).value_or(XCB_NONE);
    if (!main_) return false;
    const Rect client = d_.geometryOnScreen(main_);
    if (client.width < 100 || client.height < 100) return false;
    const std::vector<uint32_t> shown = d_.pixels(client);
    if (shown.empty()) return false;
    auto at = [&](int x, int y) { return shown[size_t(y) * client.width + x]; };
    const int column = client.width / 3;
    for (int y = 0; y < client.height - 8; ++y) {
      if (at(column, y) != kViewportGrey || at(column, y + 8) != kViewportGrey) continue;
      int x = 0;
      while (x < column && at(x, y + 2) != kViewportGrey) ++x;
      canvas_ = {client.x + x, client.y + y, Desktop::kMarker.width, Desktop::kMarker.height};
      return x < column;
    }
    return false;
  }

  // The canvas's top-left corner, where the picture's marker shows.
  bool locateCanvasByMarker() {
    const Rect client = d_.geometryOnScreen(main_);
    const std::vector<uint32_t> shown = d_.pixels(client);
    const uint32_t wanted = d_.backdrop().pixel(0, 0) & 0xFFFFFF;
    for (int y = 0; y < client.height && !shown.empty(); ++y)
      for (int x = 0; x + Desktop::kMarker.width <= client.width; ++x) {
        const uint32_t* row = &shown[size_t(y) * client.width + x];
        if (std::all_of(row, row + Desktop::kMarker.width,
                        [&](uint32_t p) { return p == wanted; })) {
          canvas_ = {client.x + x, client.y + y, Desktop::kMarker.width, Desktop::kMarker.height};
          return true;
        }
      }
    return false;
  }

  bool damageAt(int x, int y) const {
    return std::any_of(d_.seen().damage.begin(), d_.seen().damage.end(), [&](const Rect& r) {
      return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
    });
  }

  double damagedPixels() const {
    double pixels = 0;
    for (const Rect& r : d_.seen().damage) pixels += double(r.width) * r.height;
    return pixels;
  }

  bool canvasShowsMarker() {
    const std::vector<uint32_t> shown = d_.pixels(canvas_);
    const uint32_t wanted = d_.backdrop().pixel(0, 0) & 0xFFFFFF;
    return !shown.empty() &&
           std::all_of(shown.begin(), shown.end(), [&](uint32_t p) { return p == wanted; });
  }

  static bool fileEvent(int watch, const std::string& file) {
    alignas(inotify_event) char buffer[4096];
    bool seen = false;
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->len && file == event->name) seen = true;
        p += sizeof(inotify_event) + event->len;
      }
    }
    return seen;
  }

  void waitForMainFocus() {
    require(d_.waitUntil([&] { return d_.focus() == main_; }, 10000),
            "the main window has no focus");
  }

  void settle() {
    waitForMainFocus();
    d_.idle(300);
  }

  Desktop& d_;
  std::string folder_;
  int run_;
  Samples& s_;
  Child app_;
  xcb_window_t main_ = XCB_NONE;
  Rect canvas_;
  int marker_ = 0;
};

std::vector<std::string> programEnvironment(const Desktop& desktop, const std::string& scratch) {
  QDir().mkpath(QString::fromStdString(scratch + "/config/Pixorra"));
  QDir().mkpath(QString::fromStdString(scratch + "/runtime"));
  std::ofstream(scratch + "/config/Pixorra/Pixorra.conf") << "[Settings]\nAutoUpdate=0\n";
  return {"DISPLAY=" + desktop.display(), "XDG_CONFIG_HOME=" + scratch + "/config",
          "XDG_RUNTIME_DIR=" + scratch + "/runtime", "PIXORRA_SITE_URL=http://127.0.0.1:9",
          "QT_QPA_PLATFORM=xcb"};
}

// The steps every build has: captures first, later and after idle, a JPEG
// Save As and the idle memory after it.
void captureAndSave(ProgramRun& program) {
  program.captureFullScreen("Ctrl+S first");
  program.captureFullScreen("Ctrl+S second");
  for (int i = 0; i < 3; ++i) program.captureFullScreen("Ctrl+S later");
  program.captureRectangle("Ctrl+R first");
  program.captureRectangle("Ctrl+R later");
  program.idleTenSeconds();
  program.captureFullScreen("Ctrl+S after 10 s idle");
  program.idleTenSeconds();
  program.captureRectangle("Ctrl+R after 10 s idle");
  program.saveAs("JPEG Save As, first save", ".jpg");
  program.measureIdleMemory();
}

void runAgainst(Desktop& desktop, const Options& options, const std::string& scratch, int run,
                Samples& samples) {
  try {
    ProgramRun program(desktop, scratch + "/against", run, samples);
    program.startUp(programEnvironment(desktop, scratch + "/against"), options.against);
    captureAndSave(program);
    program.quit();
  } catch (const Failure& e) {
    throw Failure(std::string("the build --against: ") + e.what());
  }
}

void runOnce(Desktop& desktop, const Options& options, const std::string& scratch, int run,
             Samples& samples, SamePictureFloors& floors) {
  ProgramRun program(desktop, scratch, run, samples);
  program.startUp(programEnvironment(desktop, scratch), options.program);
  captureAndSave(program);
  program.saveAs("BMP Save As", ".bmp");
  program.saveAs("PNG Save As", ".png");
  program.annotate();
  program.saveAs("Marked PNG Save As, twenty marks", ".png");
  program.copy("image/png", "Copy to image pasted (PNG)");
  program.copy("image/bmp", "Copy to image pasted (BMP)");
  program.quit();
  floors.measure(desktop.backdrop(), program.folder(), samples);
  measureShmFloor(desktop, samples);
}

void printRow(const std::string& name, const std::vector<double>& v) {
  if (v.empty()) return;
  std::printf("  %-40s %9.2f %9.2f %9.2f\n", name.c_str(), *std::min_element(v.begin(), v.end()),
              median(v), *std::max_element(v.begin(), v.end()));
}

void printRatio(const char* what, double value, double target, const char* unit = "x") {
  std::printf("  %-58s %7.2f%s  (target <= %.2f%s)%s\n", what, value, unit, target, unit,
              value <= target ? "" : "  MISSED");
}

void report(int width, int height, int runs, Samples& s) {
  std::printf("\n%d x %d, %d runs (min / median / max)\n", width, height, runs);
  for (const auto& [name, values] : s) printRow(name, values);
  auto m = [&](const char* name) { return median(s[name]); };
  std::printf(" ratios of medians\n");
  printRatio("first Ctrl+S / later Ctrl+S", m("Ctrl+S first") / m("Ctrl+S later"), 1.3);
  printRatio("first Ctrl+R / later Ctrl+S", m("Ctrl+R first") / m("Ctrl+S later"), 1.3);
  printRatio("later Ctrl+R / later Ctrl+S", m("Ctrl+R later") / m("Ctrl+S later"), 1.3);
  printRatio("Ctrl+S after 10 s idle / later Ctrl+S",
             m("Ctrl+S after 10 s idle") / m("Ctrl+S later"), 1.3);
  printRatio("Ctrl+R after 10 s idle / later Ctrl+R",
             m("Ctrl+R after 10 s idle") / m("Ctrl+R later"), 1.3);
  printRatio("JPEG Save As (first save) / the command line's save in-process",
             m("JPEG Save As, first save") / m("floor: command line's JPEG save"), 1.2);
  printRatio("JPEG Save As (first save) / TurboJPEG alone, one thread",
             m("JPEG Save As, first save") / m("floor: TurboJPEG alone, one thread"), 1.0);
  printRatio("PNG Save As / the PNG encoder in-process, to memory",
             m("PNG Save As") / m("floor: PNG encoder alone, to memory"), 1.3);
  printRatio("BMP Save As / the save path in-process",
             m("BMP Save As") / m("floor: BMP save of the same picture"), 1.3);
  printRatio("PNG Save As with twenty marks / without",
             m("Marked PNG Save As, twenty marks") / m("PNG Save As"), 1.2);
  const std::vector<double>& strokeMoves = s["pen stroke: pointer move to painted"];
  if (!strokeMoves.empty())
    printRatio("pen stroke: slowest pointer move to painted",
               *std::max_element(strokeMoves.begin(), strokeMoves.end()), 16, " ms");
  const std::vector<double>& moves = s["overlay: pointer move until drawn"];
  if (!moves.empty())
    printRatio("slowest overlay pointer move until drawn",
               *std::max_element(moves.begin(), moves.end()), 16, " ms");
  printRatio("start-up - splash interval", m("start-up to main window") - kSplashMs, 40, " ms");
  printRatio("frame memory after capture and save",
             m("frame memory after capture and save, frames"), 2, " frames");
  // Idle, the program holds its picture and, one frame above it, the
  // overlay's window, kept so that Ctrl+R is as quick after an idle minute.
  printRatio("frame memory after 5 s idle", m("frame memory after 5 s idle, frames"), 2, " frames");
  printRatio("frame memory after 10 s idle", m("frame memory after 10 s idle, frames"), 2,
             " frames");
}

std::string loadAverage() {
  std::string one, five, fifteen;
  std::ifstream("/proc/loadavg") >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// This build's medians over the earlier build's, on the steps both have.
void compare(Samples& ours, Samples& theirs) {
  std::printf(" this build / the build --against (medians, ms)\n");
  for (const char* name : {"Ctrl+S first", "Ctrl+S later", "Ctrl+S after 10 s idle", "Ctrl+R first",
                           "Ctrl+R later", "Ctrl+R after 10 s idle"}) {
    const double a = median(ours[name]), b = median(theirs[name]);
    std::printf("  %-24s %9.2f %9.2f  %7.2fx  (target <= 1.10x)%s\n", name, a, b, a / b,
                a / b <= 1.1 ? "" : "  MISSED");
  }
  const double a = median(ours["JPEG Save As, first save"]);
  const double b = median(theirs["JPEG Save As, first save"]);
  std::printf("  %-24s %9.2f %9.2f  %7.2fx\n", "JPEG Save As", a, b, a / b);
  for (const char* name :
       {"frame memory after capture and save, frames", "frame memory after 5 s idle, frames",
        "frame memory after 10 s idle, frames", "resident set after 10 s idle, MB"}) {
    std::printf("  %-48s %7.2f %7.2f  (+%.2f)\n", name, median(ours[name]), median(theirs[name]),
                median(ours[name]) - median(theirs[name]));
  }
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--runs" && hasValue) {
      options.runs = std::max(1, std::stoi(argv[++i]));
    } else if (arg == "--size" && hasValue) {
      int w = 0, h = 0;
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2) throw Failure("--size WIDTHxHEIGHT");
      options.sizes.emplace_back(w, h);
    } else if (arg == "--program" && hasValue) {
      options.program = argv[++i];
    } else if (arg == "--against" && hasValue) {
      options.against = argv[++i];
    } else {
      throw Failure(
          "usage: pixorra_latency [--runs N] [--size WxH]... [--program PATH] [--against PATH]");
    }
  }
  if (options.sizes.empty()) options.sizes = {{1920, 1080}, {3840, 2160}, {7680, 4320}};
  return options;
}

}  // namespace
}  // namespace latency

int main(int argc, char** argv) {
  using namespace latency;
  const QCoreApplication app(argc, argv);  // for the test-support helpers
  try {
    const Options options = parse(argc, argv);
    char scratchTemplate[] = "/tmp/pixorra-latency-XXXXXX";
    const std::string scratch = mkdtemp(scratchTemplate);
    for (const auto& [width, height] : options.sizes) {
      Desktop desktop(width, height);
      Samples samples, against;
      SamePictureFloors floors;
      const std::string loadBefore = loadAverage();
      for (int run = 1; run <= options.runs; ++run) {
        const std::string folder = scratch + "/" + std::to_string(width);
        const bool againstFirst = !options.against.empty() && run % 2 == 0;
        if (againstFirst) runAgainst(desktop, options, folder, run, against);
        runOnce(desktop, options, folder, run, samples, floors);
        if (!options.against.empty() && !againstFirst)
          runAgainst(desktop, options, folder, run, against);
        std::fprintf(stderr, "%dx%d: run %d of %d done\n", width, height, run, options.runs);
      }
      report(width, height, options.runs, samples);
      if (!options.against.empty()) compare(samples, against);
      std::printf(" load average before / after: %s / %s\n", loadBefore.c_str(),
                  loadAverage().c_str());
    }
    QDir(QString::fromStdString(scratch)).removeRecursively();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pixorra_latency: %s\n", e.what());
    return 1;
  }
  return 0;
}
