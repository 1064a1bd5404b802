#pragma once
// Every command of the main window: its handler (each in a file of its own
// here, given the services it uses), its location code, and its row in the
// one table the menus, their shortcuts and the toolbar are built from. Rows
// are in menu order; a menu appears where the table first names it. Adding a
// command is its file and its lines here.

#include "mainwindow/command.h"

namespace commands {

// Location codes of the commands' trapping procedures.
inline constexpr int kLocMnuAbout = 42;
inline constexpr int kLocMnuCrop = 43;
inline constexpr int kLocMnuHelp = 44;
inline constexpr int kLocMnuRectangle = 46;
inline constexpr int kLocMnuCopy = 47;
inline constexpr int kLocMnuExit = 48;
inline constexpr int kLocMnuOpen = 49;
inline constexpr int kLocMnuPrint = 50;
inline constexpr int kLocMnuSave = 51;
inline constexpr int kLocMnuFullScreen = 52;
inline constexpr int kLocMnuAllScreens = 63;
inline constexpr int kLocMnuUndo = 110;
inline constexpr int kLocMnuRedo = 111;
inline constexpr int kLocMnuZoomIn = 140;
inline constexpr int kLocMnuZoomOut = 141;
inline constexpr int kLocMnuFitToWindow = 142;
inline constexpr int kLocMnuActualSize = 143;

void mnuOpen_Click(CommandServices& s);
void mnuSave_Click(CommandServices& s);
void mnuPrint_Click(CommandServices& s);
void mnuExit_Click(CommandServices& s);
void mnuCrop_Click(CommandServices& s);
void mnuCopy_Click(CommandServices& s);
void mnuUndo_Click(CommandServices& s);
void mnuRedo_Click(CommandServices& s);
void mnuAnnotate_Click(CommandServices& s);
void mnuRectangle_Click(CommandServices& s);
void mnuFullScreen_Click(CommandServices& s);
void mnuAllScreens_Click(CommandServices& s);
void mnuHelp_Click(CommandServices& s);
void mnuAbout_Click(CommandServices& s);
void mnuUpdate_Click(CommandServices& s);
void mnuZoomIn_Click(CommandServices& s);
void mnuZoomOut_Click(CommandServices& s);
void mnuFitToWindow_Click(CommandServices& s);
void mnuActualSize_Click(CommandServices& s);

// clang-format off
inline const CommandDesign kMainWindowCommands[] = {
    {"&File", "mnuOpen", "&Open", "Ctrl+O", mnuOpen_Click,
     ToolbarPlace{2, "Open", "document-open", ":/toolbar/open.png", "Open a new Image."}},
    {"&File", "mnuSave", "Save &As", "Ctrl+A", mnuSave_Click,
     ToolbarPlace{1, "SaveIt", "document-save", ":/toolbar/save.png", "Save This Screen Shot"}},
    {"&File", "mnBB", "-", ""},
    {"&File", "mnuPrint", "&Print", "Ctrl+P", mnuPrint_Click,
     ToolbarPlace{8, "Print", "document-print", ":/toolbar/print.png", "Print Image"}},
    {"&File", "mnuAA", "-", ""},
    {"&File", "mnuExit", "E&xit", "Ctrl+X", mnuExit_Click,
     ToolbarPlace{3, "Exit", "application-exit", ":/toolbar/exit.png", "Exit Pixorra"}},
    {"&Edit", "mnuCrop", "Select Crop &Area", "Ctrl+D", mnuCrop_Click,
     ToolbarPlace{10, "Crop", "transform-crop", ":/toolbar/crop.png", "Select area to crop"}},
    {"&Edit", "mnuCopy", "&Copy Image to Clipboard", "Ctrl+C", mnuCopy_Click,
     ToolbarPlace{9, "Copy", "edit-copy", ":/toolbar/copy.png", "Copy Image to Clipboard"}},
    {"&Edit", "mnuUndo", "&Undo", "Ctrl+Z", mnuUndo_Click},
    {"&Edit", "mnuRedo", "&Redo", "Ctrl+Shift+Z; Ctrl+Y", mnuRedo_Click},
    {"&Edit", "mnuAnnotate", "&Annotate", "Ctrl+E", mnuAnnotate_Click,
     ToolbarPlace{15, "Annotate", "draw-freehand", ":/toolbar/annotate.png",
                  "Annotate the picture", /*checkable=*/true}},
    {"&Capture", "mnuRectangle", "Capture &Specific Area", "Ctrl+R", mnuRectangle_Click,
     ToolbarPlace{5, "Capture1", "select-rectangular", ":/toolbar/capture-area.png",
                  "Capture Rectangular Area"}},
    {"&Capture", "mnuFullScreen", "Capture Full &Screen", "Ctrl+S", mnuFullScreen_Click,
     ToolbarPlace{6, "Capture2", "view-fullscreen", ":/toolbar/capture-full.png",
                  "Capture Full Screen"}},
    {"&Capture", "mnuAllScreens", "Capture &All Screens", "", mnuAllScreens_Click},
    {"&Help", "mnuHelp", "Help", "F1", mnuHelp_Click,
     ToolbarPlace{12, "Help", "help-contents", ":/toolbar/help.png", "Help Using Pixorra"}},
    {"&Help", "mnuAbout", "About", "Ctrl+I", mnuAbout_Click,
     ToolbarPlace{13, "About", "help-about", ":/toolbar/about.png", "About Pixorra"}},
    {"&Help", "mnuUpdate", "Automatically Check For Updates", "Ctrl+U", mnuUpdate_Click,
     std::nullopt, /*checkable=*/true},
    {"&View", "mnuZoomIn", "Zoom &In", "Ctrl++; Ctrl+=", mnuZoomIn_Click},
    {"&View", "mnuZoomOut", "Zoom &Out", "Ctrl+-", mnuZoomOut_Click},
    {"&View", "mnuFitToWindow", "&Fit to Window", "", mnuFitToWindow_Click},
    {"&View", "mnuActualSize", "&Actual Size", "Ctrl+0", mnuActualSize_Click},
};
// clang-format on

// Gives the main window this table.
void InstallMainWindowCommands();

}  // namespace commands
