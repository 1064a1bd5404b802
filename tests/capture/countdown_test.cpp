// The one delay before a capture (the command line's --delay and Capture with
// Delay): the seconds it shows, when it ends, and that the program's events
// go on meanwhile.
#include "capture/countdown.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <vector>

#include "testsupport/waits.h"

namespace {

TEST(Countdown, ShowsEachWholeSecondLeftAndEndsNoSoonerThanPromised) {
  struct Case {
    double seconds;
    std::vector<int> ticks;
  };
  for (const Case& c : {Case{0, {}}, Case{0.4, {1}}, Case{2, {2, 1}}}) {
    std::vector<int> ticks;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    qint64 endedAfterMs = -1;
    {
      const Capture::Countdown countdown(
          c.seconds, [&](int left) { ticks.push_back(left); },
          [&] {
            done = true;
            endedAfterMs = clock.elapsed();
          });
      EXPECT_TRUE(ticks.empty()) << "ticked before the event loop ran";
      ASSERT_TRUE(testsupport::waitFor([&] { return done; }, 10000)) << c.seconds;
    }
    EXPECT_EQ(ticks, c.ticks) << c.seconds;
    EXPECT_GE(endedAfterMs, qint64(c.seconds * 1000)) << c.seconds;
  }
}

TEST(Countdown, WaitOutLetsEventsRunWhileItWaits) {
  bool otherWorkRan = false;
  QTimer::singleShot(0, [&] { otherWorkRan = true; });
  QElapsedTimer clock;
  clock.start();
  Capture::WaitOut(0.3);
  EXPECT_GE(clock.elapsed(), 300);
  EXPECT_TRUE(otherWorkRan);
}

}  // namespace
