// libFuzzer harness of the picture program's input side, in one process:
// the request's header as the program parses it, then the picture it
// carries rendered and the answer encoded as the program does. Not built by
// CMake nor run by CTest; built with clang beside the tree, for example (the
// SVG renderer draws with librsvg, cairo and GLib; the APNG reader skips its
// chunks' checksums under FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION, which a
// fuzzer's mutations would otherwise never get past):
//
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fPIC -I. \
//       -DFUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION \
//       tests/fuzz/fuzz_pictureprogram.cpp widgets/pictures/pictureanimationcheck.cpp \
//       widgets/pictures/program/{pictureframes,picturerenderer,picturescaler,svgrenderer}.cpp \
//       widgets/pictures/program/{outofmemory,processlimits}.cpp \
//       widgets/pictures/program/{animationreader,animationrenderer,apngreader}.cpp \
//       widgets/pictures/program/{gifframereader,gifwriter,webpframereader}.cpp \
//       $(pkg-config --cflags --libs Qt5Gui librsvg-2.0 cairo glib-2.0 zlib libwebpdemux) -lgif \
//       -o /tmp/fuzzbuild/fuzz_pictureprogram
//
// and run with the program's bounds standing in as libFuzzer's: a time-out
// for the processor bound and a malloc limit for the memory bound, whose
// reports are the bounds doing their work, not findings:
//
//   ASAN_OPTIONS=allocator_may_return_null=1 fuzz_pictureprogram -fork=2 -ignore_ooms=1 -ignore_timeouts=1 \
//       -timeout=10 -malloc_limit_mb=512 -rss_limit_mb=2048 -max_len=262144 corpus/
//
// It renders on the calling thread (PictureRenderer::render): the address-
// space bound under which the program works on a thread of Qt's pool is the
// program's alone.
#include "widgets/pictures/pictureanimationcheck.h"
#include "widgets/pictures/program/pictureframes.h"
#include "widgets/pictures/program/picturerenderer.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

namespace {

// The pixels the client asks for at most (a 1920 x 1080 screen's).
constexpr quint32 PagePixels = 1920 * 1080;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < size_t(pictureprotocol::RequestHeaderBytes)) {
        return 0;
    }
    const char *bytes = reinterpret_cast<const char *>(data);
    const pictureframes::RequestHeader header = pictureframes::parseRequestHeader(bytes);
    const size_t rest = size - size_t(pictureprotocol::RequestHeaderBytes);
    if (!header.valid || header.length > rest) {
        return 0;
    }
    const QByteArray picture(bytes + pictureprotocol::RequestHeaderBytes, int(header.length));
    // The client asks for at most a screen's pixels; more only tries the
    // fuzzing process's own memory.
    const qint64 maximumPixels = qMin<quint32>(header.maximumPixels, PagePixels);
    const PictureRenderer::Rendering rendering = PictureRenderer().render(picture, maximumPixels);
    pictureframes::Answer answer;
    answer.id = header.id;
    answer.kind = rendering.kind;
    answer.sourceSize = rendering.sourceSize;
    answer.size = rendering.size;
    answer.bytes = rendering.bytes;
    const QByteArray encoded = pictureframes::encodeAnswer(answer);
    if (encoded.size() < pictureprotocol::AnswerHeaderBytes) {
        __builtin_trap();
    }
    if (rendering.kind != pictureprotocol::AnswerKind::Refused &&
        qint64(rendering.size.width()) * rendering.size.height() > qMax<qint64>(maximumPixels, 1)) {
        __builtin_trap(); // a picture beyond the pixels asked for
    }
    if (rendering.kind == pictureprotocol::AnswerKind::Gif &&
        !pictureanimationcheck::isOurGif(rendering.bytes, rendering.size)) {
        __builtin_trap(); // an animation the client would not pass
    }
    return 0;
}
