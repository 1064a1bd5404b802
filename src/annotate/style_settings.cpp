/*
 * Keeps a Style as six text entries in the settings store. LoadStyle starts from the default Style
 * and replaces a field only when its entry passes that field's check, so one bad entry leaves the
 * others in force. SaveStyle writes the forms LoadStyle accepts, and LookName gives both the same
 * words for the looks.
 */
#include "annotate/style_settings.h"

#include "platform/runtime/settings.h"

namespace annotate {
namespace {
const QString kApp = QStringLiteral("Pixorra");
const QString kSection = QStringLiteral("Annotate");

// LoadStyle searches this list, so a look that is not in it could be saved but not read back.
constexpr RedactionLook kLooks[] = {RedactionLook::Solid, RedactionLook::Mosaic,
                                    RedactionLook::Blur};

QString stored(const char* key) { return platform::GetSetting(kApp, kSection, key); }

// A number within the range the palette offers, else the default.
double number(const char* key, double fallback, double lowest, double highest) {
  bool ok = false;
  const double value = stored(key).toDouble(&ok);
  // Out of range means the default, not the nearest bound: a width of 100 gives 4, not 64. A NaN
  // fails both comparisons and ends there too.
  return ok && value >= lowest && value <= highest ? value : fallback;
}

bool flag(const char* key, bool fallback) {
  const QString value = stored(key);
  return value == QLatin1String("1") ? true : value == QLatin1String("0") ? false : fallback;
}
}  // namespace

QString LookName(RedactionLook look) {
  switch (look) {
    case RedactionLook::Solid:
      return QStringLiteral("Solid");
    case RedactionLook::Mosaic:
      return QStringLiteral("Mosaic");
    case RedactionLook::Blur:
      return QStringLiteral("Blur");
  }
  return {};
}

Style LoadStyle() {
  Style style;
  const QString colour = stored("Colour");
  // Exactly '#' and six characters, as SaveStyle writes them: "#E02020" gives 0xE02020.
  if (colour.size() == 7 && colour.startsWith('#')) {
    bool ok = false;
    const uint value = colour.mid(1).toUInt(&ok, 16);
    if (ok) style.colour = value;
  }
  style.width = number("Width", style.width, 1, 64);
  style.fontSize = number("FontSize", style.fontSize, 6, 200);
  style.filled = flag("Filled", style.filled);
  style.textBox = flag("TextBox", style.textBox);
  for (const RedactionLook look : kLooks)
    if (stored("Look") == LookName(look)) style.look = look;
  return style;
}

void SaveStyle(const Style& style) {
  const auto save = [](const char* key, const QString& value) {
    platform::SaveSetting(kApp, kSection, key, value);
  };
  // Padding to six digits keeps the length LoadStyle insists on: 0xFF is stored as "#0000FF".
  save("Colour", QStringLiteral("#%1").arg(style.colour, 6, 16, QLatin1Char('0')).toUpper());
  save("Width", QString::number(style.width));
  save("FontSize", QString::number(style.fontSize));
  save("Filled", style.filled ? "1" : "0");
  save("TextBox", style.textBox ? "1" : "0");
  save("Look", LookName(style.look));
}

}  // namespace annotate
