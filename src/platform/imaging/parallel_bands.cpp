#include "platform/imaging/detail/parallel_bands.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace platform::bands {
namespace {

// The bands of one call: each thread takes the next band not yet taken.
struct Job {
  const std::function<void(int)>* band = nullptr;
  int count = 0;
  int next = 0;
  int running = 0;  // bands taken and not yet done
};

class Workers {
 public:
  // Never destroyed: its threads sleep in it until the process ends.
  static Workers& instance() {
    static Workers* workers = new Workers;
    return *workers;
  }

  void run(int count, const std::function<void(int)>& band) {
    const std::lock_guard<std::mutex> turn(turn_);
    startThreads(count - 1);
    {
      const std::lock_guard<std::mutex> guard(lock_);
      job_ = Job{&band, count, 0, 0};
    }
    wake_.notify_all();
    std::unique_lock<std::mutex> guard(lock_);
    work(guard);
    done_.wait(guard, [&] { return job_.next >= job_.count && job_.running == 0; });
    job_ = Job{};
    if (const std::exception_ptr error = std::exchange(error_, nullptr))
      std::rethrow_exception(error);
  }

 private:
  void startThreads(int wanted) {
    while (threads_ < wanted) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::system_error&) {
        return;  // no more threads to be had: the others take the bands
      }
      ++threads_;
    }
  }

  void serve() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return job_.next < job_.count; });
      work(guard);
    }
  }

  // Takes bands until none is left; the lock is held between bands.
  void work(std::unique_lock<std::mutex>& guard) {
    while (job_.next < job_.count) {
      const int taken = job_.next++;
      const std::function<void(int)>& band = *job_.band;
      ++job_.running;
      guard.unlock();
      std::exception_ptr error;
      try {
        band(taken);
      } catch (...) {
        error = std::current_exception();  // the caller's to see
      }
      guard.lock();
      if (error && !error_) error_ = error;
      if (--job_.running == 0 && job_.next >= job_.count) done_.notify_all();
    }
  }

  std::mutex turn_;  // one call at a time
  std::mutex lock_;
  std::condition_variable wake_, done_;
  Job job_;
  std::exception_ptr error_;  // the first band's failure of this call
  int threads_ = 0;
};

}  // namespace

void RunInParallel(int count, const std::function<void(int band)>& band) {
  if (count <= 0) return;
  if (count == 1) {
    band(0);
    return;
  }
  Workers::instance().run(count, band);
}

void RunRowsInParallel(int first, int last, int rowPixels,
                       const std::function<void(int begin, int end)>& rows) {
  constexpr int64_t kBandPixels = int64_t(1) << 18;
  constexpr int kMostBands = 8;
  const int count = last - first;
  if (count <= 0) return;
  static const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  const int bands = int(std::clamp<int64_t>(
      std::min<int64_t>({int64_t(count) * rowPixels / kBandPixels, kMostBands, cores}), 1, count));
  const int rowsPerBand = (count + bands - 1) / bands;
  RunInParallel(bands, [&](int band) {
    const int begin = first + band * rowsPerBand;
    rows(begin, std::min(last, begin + rowsPerBand));
  });
}

}  // namespace platform::bands
