#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// Whether a picture the picture program answered is laid out exactly as our
// own encoder in that program writes it (Qt's PNG and JPEG writers, called as
// the program calls them), before a web engine reads a byte of it. Only a
// program that is not ours, or ours taken over by a hostile picture, answers
// anything else: an animation, a chunk or marker that one of the engine's
// decoders reads in its own way, bytes after the end. One function for each
// kind of answer. Each reads the bytes once, without decoding a pixel; safe
// on any input. Each returns what is wrong, for a log line ("an acTL chunk"),
// or an empty string where the bytes pass.
namespace pictureanswercheck {

// A PNG of exactly size pixels: its signature; IHDR, not interlaced; then
// only the chunks Qt's writer adds to pixels without metadata, each at most
// once and in its order: PLTE and tRNS (a palette and its transparency, for
// a picture of a palette or of one bit a pixel) and pHYs (its resolution);
// one unbroken run of IDAT; IEND; nothing after. Every chunk's CRC holds.
// No text, offset or colour profile: the program writes the member's
// picture without them.
QString png(const QByteArray &bytes, const QSize &size);

// A baseline JPEG of exactly size pixels: SOI; one APP0 (JFIF); its
// quantisation tables (DQT, 8-bit); one SOF0 of one or three components;
// its Huffman tables (DHT); one SOS of every component, over the whole
// spectrum; entropy-coded data in which every 0xFF byte is stuffed (the
// program sets no restart interval); EOI; nothing after. No comment, no
// other application marker.
QString jpeg(const QByteArray &bytes, const QSize &size);

} // namespace pictureanswercheck
