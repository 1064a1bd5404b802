// One QApplication per test binary, on the X server in $DISPLAY
// (the test command starts an Xvfb of its own).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
