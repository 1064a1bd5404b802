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

// Makes one toolkit pixel one device pixel on every screen, now and as screens
// come, also where the desktop scales its outputs itself (Wayland): the
// program's pixels are the screen's, as a capture's are.
void UseDevicePixels();
}  // namespace Screen

}  // namespace platform
