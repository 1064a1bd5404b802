#include "app/frm_splash.h"

#include "mainwindow/frm_screen_capture.h"
#include "platform/core/conversions.h"
#include "platform/core/errors.h"
#include "platform/runtime/artwork.h"
#include "platform/runtime/forms.h"
#include "platform/runtime/screen.h"
#include "platform/runtime/settings.h"
#include "support/frm_new_release.h"
#include "support/update_check.h"

using namespace platform;

namespace {
constexpr int kArtworkWidth = 450;   // pixels
constexpr int kArtworkHeight = 250;  // pixels

FormDesign splashDesign() {
  FormDesign design;
  design.border = BorderStyle::FixedSingle;
  design.showCaption = false;
  design.minMaxButtons = false;
  design.inTaskbar = false;
  design.clientWidth = kArtworkWidth * 15.0;
  design.clientHeight = kArtworkHeight * 15.0;
  design.backColorSet = true;
  design.backColor = kDialogGrey;
  return design;
}
}  // namespace

frmSplash::frmSplash()
    : Form(splashDesign()),
      lblStatus(*this, "lblStatus", {1920, 3270, 4695, 255}, "Loading...", {.bold = true},
                Label::Align::Centre),
      tmrInitializeApp(*this, 1000, true) {
  resumeNext([this] { SetPicture(LoadArtwork(":/splash.jpg")); });
  tmrInitializeApp.OnTimer = [this] { tmrInitializeApp_Timer(); };
}

void frmSplash::Form_Load() {
  trap(kLocFormLoad, [this] {
    // The artwork's pixels at the screen's scale, as the picture is drawn.
    SetWidth(ScaledPixels(kArtworkWidth) * Screen::TwipsPerPixelX());
    SetHeight(ScaledPixels(kArtworkHeight) * Screen::TwipsPerPixelY());
  });
}

// The start-up step. The marker tells in a report how far the step had come.
void frmSplash::tmrInitializeApp_Timer() {
  int16_t marker = 0;
  const auto report = [&](const RuntimeError& e) {
    reportError(kLocInitializeAppTimer, {e.number, e.description + QStringLiteral(" Position: ") +
                                                       QString::number(marker)});
  };
  try {
    marker = 1;
    tmrInitializeApp.SetEnabled(false);
    double autoUpdate = 1;
    try {
      autoUpdate = CDbl(GetSetting("Pixorra", "Settings", "AutoUpdate", "1"));
    } catch (const RuntimeError& e) {
      // A stored text that is no number is reported, then read as the default,
      // so that it cannot keep the program from starting for good.
      report(e);
    }
    if (autoUpdate == 1) RunUpdateCheck(lblStatus, Inet1);

    marker = 12;
    auto& mainWindow = Forms::Get<frmScreenCapture>();
    try {
      mainWindow.Show();
    } catch (const RuntimeError& e) {
      report(e);
      mainWindow.Show();  // loaded by now: shows it with the default settings
    }
    if (Forms::Exists<frmNewRelease>() && Forms::Get<frmNewRelease>().Visible())
      Forms::Get<frmNewRelease>().ZOrder();

    marker = 13;
    Unload();
  } catch (const RuntimeError& e) {
    report(e);
  }
}
