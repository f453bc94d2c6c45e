#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// The client's check of the picture program's GIF answers: the page is
// handed a GIF only in the one layout the program's writer makes
// (widgets/pictures/program/gifwriter.h), so that the engine decodes nothing
// but what our code encoded, whatever a program a hostile picture took over
// would answer. Reads every byte once, decoding the LZW codes without
// holding a pixel, on the GUI thread: its time grows with the GIF's bytes
// alone, which pictureprotocol::MaximumAnimationBytes bounds.
namespace pictureanimationcheck {

// Whether gif is exactly: "GIF89a"; a logical screen of size (at most
// pictureprotocol::MaximumAnimationFramePixels) without a global table
// (flags 0x77), background 0 and no aspect ratio; at most one NETSCAPE2.0
// loop extension; one or more frames, each a graphic control
// extension (disposal to the background, transparent index 255, any delay)
// and an image descriptor of the whole screen at 0, 0 with a table of 256
// colours of its own and without interlacing, the table, then LZW data of
// 8-bit codes that decode to exactly the screen's pixels and end with the
// end code; the trailer, and nothing after it. At most
// pictureprotocol::MaximumAnimationBytes, MaximumAnimationFrames frames, and
// the frames' composition (the screen's pixels once a frame, what the engine
// keeps of it decoded) at most MaximumAnimationAnsweredPixels. why: set to the
// first thing found wrong.
bool isOurGif(const QByteArray &gif, const QSize &size, QString *why = nullptr);

} // namespace pictureanimationcheck
