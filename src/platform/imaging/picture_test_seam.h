#pragma once
// Test seam: tests make pictures from images of their own and read a
// picture's pixels back. Program code goes through picture.h alone.

#include "platform/imaging/detail/picture_data.h"
