#pragma once
// The platform's own use of the artwork: pictures the toolkit draws.

#include <QImage>
#include <QSize>
#include <QString>

namespace platform {

// The artwork at `wanted` pixels, chosen as LoadArtwork chooses, among the
// resource itself (of designSize, where the resources hold it) and its
// "name-WxH" sizes. A null image when there is none.
QImage artworkImage(const QString& resource, QSize designSize, QSize wanted);

}  // namespace platform
