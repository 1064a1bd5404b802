#pragma once
// The screen object: the primary display's size, in twips (1/1440 inch) and pixels.

namespace platform {

namespace Screen {
double TwipsPerPixelX();  // 1440 / logical DPI: 15 at 96 DPI
double TwipsPerPixelY();
double Width();   // twips
double Height();  // twips
int PixelWidth();
int PixelHeight();
}  // namespace Screen

}  // namespace platform
