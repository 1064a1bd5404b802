#pragma once
// Platform-internal: frame-sized memory kept ready between uses. Touching a
// frame's worth of fresh memory costs more than the grab or the conversion
// that needs it, so some blocks are kept once used. What is kept, and when
// it goes:
//
// - Grab segments (x11's segment pool): a picture holds its segment until
//   its last reference goes; the segment then waits in the pool for the
//   next grab. After a few idle seconds the free ones go, but one while no
//   picture holds any: the next grab still finds one, or reuses the one the
//   canvas's picture held (a full-screen capture lets it go first). A
//   moment after the main window shows a picture, that picture and the undo
//   history's steps move their pixels into the program's own memory
//   (MoveOutOfGrabMemory): no picture holds a segment for long, so the one
//   kept is free and touched for the next grab, after an idle minute too.
// - The rectangle overlay's window (runtime's kept window, made while the
//   splash is up) with its screen-sized backing store: kept for the run, so
//   that an overlay after an idle minute shows as fast as one a moment after
//   the last. With the one free grab segment, it is what an idle program
//   holds beside its picture and the undo steps.
// - Pixel memory of a save (pixel_transfer's PixelMemory) and the encoders'
//   output: never kept; a save's blocks go back to the system once written.
//
// The allocator's freed heap goes back with each trim.

namespace platform::frame_memory {

// Each keeper of blocks that go when the program idles says once how its
// spare blocks are let go.
void addTrim(void (*trim)());
// A block was taken or given back: the idle clock starts again. Only the
// GUI thread of a running application has that clock.
void noteUse();

}  // namespace platform::frame_memory
