#pragma once
// The Wayland desktop each binary of this folder runs on, started by its
// main() (session_main.cpp) before the application object: one output of
// 1280 x 800 device pixels at the scale the binary was built for, with or
// without the desktop portal; for some, a second one of the same mode to its
// right, at a scale of its own.

#include <QImage>
#include <QPoint>
#include <QRasterWindow>
#include <QSize>
#include <QString>
#include <vector>

#include "testsupport/wayland_session.h"

namespace wayland_desktop {

inline constexpr QSize kOutputPixels{1280, 800};
inline constexpr unsigned kBackground = 0x336699;  // the output's solid colour
// The scene window's title, and where the compositor puts it, in the
// output's logical (unscaled) coordinates.
inline constexpr char kSceneTitle[] = "pixorra-test-scene";
inline constexpr QPoint kSceneLogicalPlace{100, 60};

double OutputScale();
// The second output's scale; 0 where the desktop has one output.
double SecondOutputScale();
inline constexpr char kSecondOutputName[] = "HEADLESS-2";
inline constexpr unsigned kSecondBackground = 0x993366;
// "sway", "gnome" or "kde": the desktop the binary was built for.
QString Desktop();
testsupport::WaylandSession& Session();
// A picture of tests/fixtures/pictures, copied where the session's user can
// read it.
QString Fixture(const QString& name);

// A window of noise at a known place, drawn one image pixel per device pixel.
class SceneWindow : public QRasterWindow {
 public:
  explicit SceneWindow(QSize pixels);
  const QImage& picture() const { return picture_; }
  // Where its pixels are on the output.
  QPoint devicePlace() const { return kSceneLogicalPlace * OutputScale(); }
  // Shown, and on the output as the compositor's screenshot tool sees it.
  bool showAndWait();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage picture_;
};

// What the output shows with only the scene window on it, and with nothing.
QImage ExpectedScreen(const SceneWindow& scene);
QImage BareScreen();

// Pixels where the two pictures differ (every pixel when the sizes differ).
int Differences(const QImage& got, const QImage& expected);

// While it lives, every error the program reports ("NUMBER description") and
// every message box it shows (its prompt, answered OK) go into `into`, in
// order; a test fixture declares it after the vector.
class CollectReportsAndBoxes {
 public:
  explicit CollectReportsAndBoxes(std::vector<QString>& into);
  ~CollectReportsAndBoxes();
  CollectReportsAndBoxes(const CollectReportsAndBoxes&) = delete;
  CollectReportsAndBoxes& operator=(const CollectReportsAndBoxes&) = delete;
};

}  // namespace wayland_desktop
