// The name of a picture file decides its format.
#include "output/file_format.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
  const char* name;
  std::optional<FileFormat> known;  // none: an unknown name, written as a bitmap
};

TEST(FileFormat, TheExtensionDecidesInAnyLetterCase) {
  const Case cases[] = {
      {"shot.jpg", FileFormat::Jpeg},
      {"shot.JPG", FileFormat::Jpeg},
      {"shot.jpeg", FileFormat::Jpeg},
      {"shot.JpEg", FileFormat::Jpeg},
      {"shot.png", FileFormat::Png},
      {"shot.PNG", FileFormat::Png},
      {"shot.bmp", FileFormat::Bmp},
      {"shot.BMP", FileFormat::Bmp},
      {"/home/me/Aufnahme über.Png", FileFormat::Png},
      {"shot.jpg.bmp", FileFormat::Bmp},
      {"shot.png.jpg", FileFormat::Jpeg},
      {"shot", std::nullopt},
      {"shot.gif", std::nullopt},
      {"shot.jpg.", std::nullopt},
      {"shot.jp", std::nullopt},
      {"shotpng", std::nullopt},
      {"shot.png ", std::nullopt},
      {"pictures.png/shot", std::nullopt},  // a folder's extension is not the file's
      {".png", std::nullopt},               // a hidden file, not an extension
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(KnownFileFormat(name), c.known);
    EXPECT_EQ(FileFormatForName(name), c.known.value_or(FileFormat::Bmp));
  }
}

}  // namespace
