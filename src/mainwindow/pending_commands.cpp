// Commands whose implementation has not landed yet. Whoever defines one of
// them in its own subsystem removes its entry here (and this file with the last).
#include "mainwindow/frm_screen_capture.h"

void frmScreenCapture::mnuCrop_Click() {}
void frmScreenCapture::mnuRectangle_Click() {}
void frmScreenCapture::EnterCropMode() {}
void frmScreenCapture::Picture2_MouseDown(int, int, float, float) {}
void frmScreenCapture::Picture2_MouseMove(int, int, float, float) {}
void frmScreenCapture::Picture2_MouseUp(int, int, float, float) {}
