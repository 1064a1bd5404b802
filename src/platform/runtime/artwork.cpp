/*
 * Picks the drawn size of a built-in picture that best suits the screen's scale and resamples it
 * to the exact pixels needed. LoadArtwork loads the design picture first, since its own size
 * determines the wanted one; artworkImage then gathers the drawn files, chooses one and loads it.
 * Nothing is cached here, so a call that needs another size searches the folder again.
 */
#include "platform/runtime/artwork.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <vector>

#include "platform/core/errors.h"
#include "platform/imaging/detail/picture_data.h"
#include "platform/runtime/detail/artwork_image.h"
#include "platform/runtime/screen.h"

namespace platform {
namespace {

struct Drawn {
  QString path;
  QSize size;
};

bool covers(QSize drawn, QSize wanted) {
  return drawn.width() >= wanted.width() && drawn.height() >= wanted.height();
}
qint64 area(QSize size) { return qint64(size.width()) * size.height(); }

// The sizes drawn of the artwork: the design size where the resources hold
// that file, and every "name-WxH.ext" beside it.
std::vector<Drawn> drawnSizes(const QString& resource, QSize designSize) {
  const QFileInfo info(resource);
  std::vector<Drawn> drawn;
  if (info.exists()) drawn.push_back({resource, designSize});
  static const QRegularExpression sized(QStringLiteral("^(\\d+)x(\\d+)$"));
  const QString prefix = info.completeBaseName() + QLatin1Char('-');
  const QStringList pattern{prefix + QStringLiteral("*.") + info.suffix()};
  for (const QFileInfo& variant : QDir(info.path()).entryInfoList(pattern, QDir::Files)) {
    // For "name-48x48.png" this leaves "48x48"; the anchored expression drops other names the
    // wildcard lets in, such as "name-big.png".
    const QRegularExpressionMatch match =
        sized.match(variant.completeBaseName().mid(prefix.size()));
    if (match.hasMatch())
      drawn.push_back(
          {variant.filePath(), QSize(match.captured(1).toInt(), match.captured(2).toInt())});
  }
  return drawn;
}

// The one drawn at the wanted size, else the smallest larger, else the largest.
const Drawn* bestFor(const std::vector<Drawn>& drawn, QSize wanted) {
  // Points into the caller's vector, which must outlive the result; stays null when nothing is
  // drawn.
  const Drawn* best = nullptr;
  for (const Drawn& candidate : drawn) {
    if (candidate.size == wanted) return &candidate;
    // With 32x32, 64x64 and 96x96 drawn and 48x48 wanted, 64x64 replaces 32x32 because it covers
    // the wanted size, then 96x96 loses on area.
    const bool better =
        !best || (covers(candidate.size, wanted)
                      ? !covers(best->size, wanted) || area(candidate.size) < area(best->size)
                      : !covers(best->size, wanted) && area(candidate.size) > area(best->size));
    if (better) best = &candidate;
  }
  return best;
}

QSize scaled(QSize designSize) {
  return QSize(ScaledPixels(designSize.width()), ScaledPixels(designSize.height()));
}

QImage sizedTo(QImage image, QSize wanted) {
  if (image.size() == wanted) return image;
  // Ignoring the aspect ratio makes the result exactly the wanted size.
  return image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

int ScaledPixels(int designPixels) {
  // At 10 twips per pixel, 33 gives 49.5 and rounds to 50. The vertical scale serves widths too.
  return static_cast<int>(std::lround(designPixels * 15.0 / Screen::TwipsPerPixelY()));
}

QImage artworkImage(const QString& resource, QSize designSize, QSize wanted) {
  const std::vector<Drawn> drawn = drawnSizes(resource, designSize);
  const Drawn* best = bestFor(drawn, wanted);
  if (!best) return QImage();
  const Picture picture = LoadPicture(best->path);
  return sizedTo(picture.data()->image, wanted);
}

Picture LoadArtwork(const QString& resource) {
  const Picture design = LoadPicture(resource);
  const QSize designSize(design.Width(), design.Height());
  const QSize wanted = scaled(designSize);
  if (wanted == designSize) return design;
  return makePicture(artworkImage(resource, designSize, wanted));
}

}  // namespace platform
