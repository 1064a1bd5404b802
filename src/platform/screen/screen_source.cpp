// The desktop model and what a source does unless it knows better.
#include "platform/screen/screen_source.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <cmath>

#include "platform/core/errors.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/screen/detail/grab_error.h"

namespace platform {

// The smallest rectangle around all outputs; a null one, from which the loop starts, adds nothing.
// 1920 x 1080 at (0, 0) and 1280 x 1024 at (1920, 0) give 3200 x 1080.
QRect Desktop::Bounds() const {
  QRect bounds;
  for (const Output& output : outputs) bounds = bounds.united(output.place);
  return bounds;
}

// Without an output marked as primary the first one counts, so null means there are none. The
// pointer leads into the outputs list and is good only while that list stands unchanged.
const Output* Desktop::Primary() const {
  for (const Output& output : outputs)
    if (output.primary) return &output;
  return outputs.empty() ? nullptr : &outputs.front();
}

const Output* Desktop::Named(const QString& name) const {
  for (const Output& output : outputs)
    if (output.name == name) return &output;
  return nullptr;
}

bool Desktop::HasHoles() const {
  QRegion covered;
  for (const Output& output : outputs) covered += output.place;
  // In the example of Bounds() a strip of 1280 x 56 below the second output belongs to no output,
  // so there is a hole.
  return covered != QRegion(Bounds());
}

double Desktop::LargestScale() const {
  // Starting from 1, the result is never smaller, even without outputs or with scales below 1.
  double largest = 1;
  for (const Output& output : outputs) largest = std::max(largest, output.scale);
  return largest;
}

Picture ScreenSource::GrabDesktop() { return GrabArea(Layout().Bounds()); }

Picture ScreenSource::GrabOutput(const Output& output) { return GrabArea(output.place); }

Picture ScreenSource::GrabActiveWindow() {
  raise(err::kDeviceUnavailable, QString::fromLatin1(kNoSingleWindows));
}

Picture ScreenSource::GrabPickedWindow() {
  // Called for its error, so that a source without single windows reports that rather than the
  // missing pick.
  if (!Can().singleWindows) GrabActiveWindow();
  raise(err::kDeviceUnavailable, QString::fromLatin1(kNoWindowPick));
}

constexpr WindowHandle kWholeDesktop = 1;

WindowHandle ScreenSource::DesktopWindow() { return kWholeDesktop; }

Picture ScreenSource::GrabWindowArea(WindowHandle window, bool, const QRect& area) {
  if (window != DesktopWindow()) grab_error::InvalidWindow();
  return GrabArea(area);
}

// origin is where the top-left pixel of whole lies in the coordinates of area. With an origin of
// (1920, 0) and an area from (2000, 100), whole is drawn at (-80, -100), so its pixel (80, 100)
// comes first; what it does not cover stays black.
Picture CutArea(const Picture& whole, const QPoint& origin, const QRect& area,
                const QString& sourceName) {
  // Comes before the check of the image: an empty area gives the empty picture even when nothing
  // could be read.
  if (area.isEmpty()) return Picture();
  if (!whole.data() || whole.data()->image.isNull())
    grab_error::ScreenUnreadable(QStringLiteral(" through ") + sourceName);
  QImage cut(area.size(), QImage::Format_RGB32);
  cut.fill(Qt::black);
  QPainter painter(&cut);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(origin - area.topLeft(), whole.data()->image);
  painter.end();
  return makePicture(std::move(cut));
}

namespace grab_error {
void InvalidWindow() { raise(err::kInvalidProcedureCall, QStringLiteral("Invalid window handle")); }
void InvalidBitmapSize() {
  raise(err::kInvalidProcedureCall, QStringLiteral("Invalid bitmap size"));
}
void ScreenUnreadable(const QString& detail) {
  raise(err::kInvalidProcedureCall, QStringLiteral("The screen could not be read") + detail);
}
}  // namespace grab_error

}  // namespace platform
