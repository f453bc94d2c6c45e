#pragma once

#include <QSize>
#include <QString>

// How large a picture that a member or a server names may be for the client
// to show it: the picture viewer and every web view of ours refuse what goes
// beyond, by its bytes (announced or received) and by its pixels, read from
// its header before anything is decoded.
namespace picturebounds {

// Far above any class picture (a phone's full-size photo is a few MiB).
constexpr qint64 MaximumBytes = 32 * 1024 * 1024;
// Decoded at four bytes a pixel: 200 MB at most, for a picture a screen
// shows at a few megapixels.
constexpr qint64 MaximumPixels = 50'000'000;

// What a page is handed of a picture within the bounds but larger than a
// screen: the engine decodes a page's pictures on the GUI thread each time
// it draws them, and holds them decoded while they show (ten of this size
// hold about 120 MB), so a larger one reaches the page scaled down to this
// many pixels (a 1920 x 1080 screen's), on a worker thread. The picture
// viewer shows the picture at its own size.
constexpr qint64 PagePixels = 1920 * 1080;

// What of a picture goes beyond the bounds, for a log line ("16000 x 16000
// px, more than 50000000 pixels"); empty while what is known of it fits. A
// negative byte count or an invalid size is not known yet. maximumBytes
// stands in for MaximumBytes where a caller was given its own.
QString excess(qint64 bytes, const QSize &size, qint64 maximumBytes = MaximumBytes);

} // namespace picturebounds
