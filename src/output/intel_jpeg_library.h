#pragma once
// Writes a cDIBSection to a JPEG file through the JPEG library.

#include <QString>
#include <cstdint>

class cDIBSection;

namespace mIntelJPEGLibrary {

inline constexpr int32_t kLocWriteJpegFile = 79;

// The section must already hold the image. Reports a library failure with a
// message box and returns false; true when the file was written.
bool WriteJpegFile(cDIBSection& oSection, QString sTargetFile, int32_t lJpegQuality);

}  // namespace mIntelJPEGLibrary
