#pragma once

#include <QByteArray>
#include <QtEndian>
#include <QtGlobal>

// What the client and its picture program (LumoraPictures) say to each other
// over the program's standard input and output. The client writes one
// request at a time and waits for its answer before the next; every number
// is a 32-bit unsigned integer, little-endian.
//
// Request:  "LPR1", id, maximum pixels, length, pixel ratio, then length
//           bytes: the picture as a member or a server wrote it. The pixel
//           ratio is the screen's device pixels to a CSS pixel, in
//           hundredths (100: one), at which an SVG is drawn. Or, for a
//           picture whose address named a fragment ("icons.svg#star"):
//           "LPRF", the same numbers, the fragment's length, the fragment
//           (see isFragment), then the picture.
// Answer:   "LPA1", id, kind, source width, source height, width, height,
//           length, then length bytes: for Png, Jpeg or Gif the picture as
//           the program encoded it (width x height, at most the maximum
//           pixels; a Gif is an animation of our own layout, see
//           pictureanimationcheck.h); for Refused a short UTF-8 text that
//           says why, for a log line; for SvgDrawing an SVG drawn by the
//           program: a sizing's length, the sizing (below), then a PNG of
//           width x height.
//           The source size is the picture's own (0 x 0 where it is not
//           known).
//
// The program answers every request it can read; anything else it does
// (a crash, a time or memory bound reached) ends it, and the client refuses
// the picture it was working on and hands the next to a fresh program.
namespace pictureprotocol {

constexpr char RequestMagic[4] = {'L', 'P', 'R', '1'};
constexpr char FragmentRequestMagic[4] = {'L', 'P', 'R', 'F'};
constexpr char AnswerMagic[4] = {'L', 'P', 'A', '1'};

constexpr int RequestHeaderBytes = 20;
// The pixel ratios a drawing takes; one beyond them is taken at the nearest.
constexpr quint32 MinimumPixelRatio = 100;
constexpr quint32 MaximumPixelRatio = 400;
constexpr int AnswerHeaderBytes = 32;

enum class AnswerKind : quint32 {
    Refused = 0,
    Png = 1,
    Jpeg = 2,
    Gif = 3,
    SvgDrawing = 4,
};

// What an animation may cost to be answered as one: its frames, and its
// frames' pixels counted at its canvas, the size every frame is composed
// at (as many as the largest still picture a page is handed has:
// decoding, composing and encoding them takes about a second of the
// program's four). An animation beyond either is answered by its first
// frame, as a still picture.
constexpr int MaximumAnimationFrames = 1000;
constexpr qint64 MaximumAnimationPixels = 50'000'000;
// Nor larger frames than this, whatever the page may take: the engine holds
// a decoded frame of every animation a view showed, for as long as the view
// holds it (a chat, a whole class), on top of its bytes. At a screen's size
// that is 8 MB an animation, forty of them a third of a GB; at this size
// (as wide as a chat's column shows an animation, or wider), 1.2 MB.
constexpr qint64 MaximumAnimationFramePixels = 640 * 480;
// Nor more than this of frames' pixels together (frames times the pixels of
// one); an animation beyond it is answered in fewer frames, spread evenly
// over it, each shown for as long as the frames it stands for: it moves, at
// its own pace, through fewer steps. The bound follows what the engine keeps
// of an animation: of one whose decoded frames take more than 5 MiB
// together (its BitmapImage's large animation cutoff, 5,242,880 bytes) it
// holds the frame shown and decodes each next one from the picture's
// bytes, and of a smaller one every frame, as it does of the original in a
// plain view. So every frame a chat shows at its own size costs what a
// plain view's does, and what an answer adds is its bytes: a GIF takes at
// most about a byte of these pixels, and far less where its frames are
// flat (within the 32 MiB the original may take). 8 Mi pixels hold every
// frame of a reaction GIF (50 of 480 x 270), of a loop of 100 frames of
// 200 x 200 and 27 of 640 x 480; 1,000 frames of 200 x 200 move through 209.
constexpr qint64 MaximumAnimationAnsweredPixels = 8 * 1024 * 1024;
// Nor is one whose GIF would take more bytes than this: the client's check
// of an answer reads all of it on the GUI thread, in a time that grows with
// its bytes alone; a class's animations take a few MiB at most.
constexpr int MaximumAnimationBytes = 16 * 1024 * 1024;

// An SvgDrawing's sizing: how the original SVG's root places it in a page,
// and what of its user space the PNG covers, in ASCII:
//   <width>;<height>;<viewBox>;<preserveAspectRatio>;<region>
// width, height: a number and one of the units px in cm mm pt pc em ex %
// (100% where the root gives none, as a page takes it); viewBox: "none" or
// x,y,width,height; preserveAspectRatio: one of its ten alignments, a
// space, "meet" or "slice"; region: x,y,width,height. A number is an
// optional "-", at most 10 digits and at most 4 decimals after a ".", of at
// most MaximumSizingNumber; a viewBox's and the region's width and height
// are above 0, and so are the lengths' numbers or 0.
constexpr int MaximumSizingBytes = 256;
constexpr double MaximumSizingNumber = 1e9;

// A number as the sizing writes it, on both ends: no exponent, at most four
// decimals, no trailing zeros.
inline QByteArray sizingNumber(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    while (text.endsWith('0')) {
        text.chop(1);
    }
    if (text.endsWith('.')) {
        text.chop(1);
    }
    return text == "-0" ? QByteArray("0") : text;
}

// A fragment of a picture's address, decoded, as the client hands it on
// and the program takes it: an element's id (an ASCII XML name without a
// colon) or an SVG view, "svgView(...)", of letters, digits, spaces and
// the signs ( ) , . ; + - only; at most MaximumFragmentBytes. Anything else
// is never sent: the picture is then drawn whole.
constexpr int MaximumFragmentBytes = 256;

inline bool isFragment(const QByteArray &fragment)
{
    if (fragment.isEmpty() || fragment.size() > MaximumFragmentBytes) {
        return false;
    }
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (fragment.startsWith("svgView(") && fragment.endsWith(')')) {
        for (const char c : fragment) {
            if (!letter(c) && !digit(c) && c != ' ' && c != '(' && c != ')' && c != ',' && c != '.' && c != ';' &&
                c != '+' && c != '-') {
                return false;
            }
        }
        return true;
    }
    if (!letter(fragment.at(0)) && fragment.at(0) != '_') {
        return false;
    }
    for (const char c : fragment) {
        if (!letter(c) && !digit(c) && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// No picture larger than this is ever sent (picturebounds::MaximumBytes is
// below it); the program refuses to read a length beyond it.
constexpr quint32 MaximumRequestBytes = 64u * 1024u * 1024u;
// Nor an answer: an encoded picture of at most picturebounds::PagePixels, or a
// reason.
constexpr quint32 MaximumAnswerBytes = 64u * 1024u * 1024u;

// How the program ends where it does not answer, as its exit status: 0 at
// the end of its input; a signal where a bound or a fault ended it (SIGXCPU:
// the processor time of one picture; SIGSEGV and the like: a fault).
enum ExitCode : int {
    ExitEndOfInput = 0,
    // It could not start: the sandbox or a bound could not be set up, or
    // Qt could not.
    ExitStartFailed = 1,
    // A request it could not read: a wrong magic, a length beyond
    // MaximumRequestBytes, a fragment that is not one, input cut short
    // inside a request.
    ExitRequestUnreadable = 2,
    // A picture asked for more memory than the bound lets the program have.
    ExitOutOfMemory = 3,
    // Its life's processor time has no room for another picture: it ends
    // before it starts on one, and the picture it was handed (if any) goes
    // to a fresh program.
    ExitRetired = 4,
};

// The variable of the program's environment that holds its client's process
// id: the program ends where its parent is another (its client went before
// the program bound its own end to the client's).
constexpr char ClientVariable[] = "LUMORA_PICTURES_CLIENT";

// The protocol's numbers: appended to a message, and read at a byte offset.
inline void appendNumber(QByteArray &bytes, quint32 value)
{
    char little[4];
    qToLittleEndian<quint32>(value, little);
    bytes.append(little, 4);
}

inline quint32 numberAt(const char *bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes + offset);
}

} // namespace pictureprotocol
