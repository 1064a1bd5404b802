/*
 * Picks a picture format by matching the end of a file name against a small extension table, with
 * the bitmap as fallback.
 */
#include "output/file_format.h"

#include <QFileInfo>
#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<QLatin1StringView, FileFormat>, 4> kExtensions{{
    {QLatin1StringView(".bmp"), FileFormat::Bmp},
    {QLatin1StringView(".jpg"), FileFormat::Jpeg},
    {QLatin1StringView(".jpeg"), FileFormat::Jpeg},
    {QLatin1StringView(".png"), FileFormat::Png},
}};

}  // namespace

std::optional<FileFormat> KnownFileFormat(const QString& fileName) {
  // Only the last path component counts: "shots.png/picture" has no extension.
  const QString name = QFileInfo(fileName).fileName();
  for (const auto& [extension, format] : kExtensions) {
    // The name must be longer than the extension, so a file called just ".png" matches nothing and
    // FileFormatForName gives Bmp.
    if (name.size() > extension.size() && name.endsWith(extension, Qt::CaseInsensitive)) {
      return format;
    }
  }
  return std::nullopt;
}

FileFormat FileFormatForName(const QString& fileName) {
  return KnownFileFormat(fileName).value_or(FileFormat::Bmp);
}
