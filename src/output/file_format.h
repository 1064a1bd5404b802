#pragma once
// Which kind of picture file a name stands for: its extension decides, in
// any letter case, so that a file's content never contradicts its name.

#include <QString>
#include <optional>

enum class FileFormat { Bmp, Jpeg, Png };

// ".jpg" and ".jpeg" give JPEG, ".png" PNG, and every other name (".bmp",
// no extension at all, anything unknown) a Windows bitmap.
FileFormat FileFormatForName(const QString& fileName);

// The format of a name that ends in one of the known extensions (.bmp,
// .jpg, .jpeg, .png); none for any other name.
std::optional<FileFormat> KnownFileFormat(const QString& fileName);
