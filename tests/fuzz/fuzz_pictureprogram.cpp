// libFuzzer harness of the picture program's input side, in one process: a
// request as the program reads it (its header, the fragment of the
// picture's address a fragment request carries, the picture), the picture
// rendered and the answer encoded as the program does, and the answer
// checked as the client checks it. It links the program's own library
// (lumora_pictureprogram) and the client's answer check, never a list of
// their files, so that it builds as the program does.
//
// tests/fuzz/CMakeLists.txt builds it twice: always with fuzzreplay.cpp,
// a main() that replays the request files it is given (CTest replays the
// seeds beside it), and, in a clang build configured with
// -DLUMORA_FUZZ=ON, with libFuzzer itself. Run that one with the program's
// bounds standing in as libFuzzer's: a time-out for the processor bound and
// a malloc limit for the memory bound, whose reports are the bounds doing
// their work, not findings:
//
//   ASAN_OPTIONS=allocator_may_return_null=1 fuzz_pictureprogram -fork=2 -ignore_ooms=1 -ignore_timeouts=1
//       -timeout=10 -malloc_limit_mb=512 -rss_limit_mb=2048 -max_len=262144 tests/fuzz/seeds/ corpus/
//
// (one command line).
//
// It renders on the calling thread (PictureRenderer::render): the address-
// space bound under which the program works on a thread of Qt's pool is the
// program's alone.
#include "fuzz_pictureprogram.h"

#include "widgets/pictures/pictureanimationcheck.h"
#include "widgets/pictures/program/pictureframes.h"
#include "widgets/pictures/program/picturerenderer.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

namespace {

// The pixels the client asks for at most (a 1920 x 1080 screen's).
constexpr quint32 PagePixels = 1920 * 1080;

// The bytes of the input not read yet.
struct Input
{
    const char *at;
    size_t left;

    bool take(size_t count, QByteArray *into)
    {
        if (count > left) {
            return false;
        }
        *into = QByteArray(at, int(count));
        at += count;
        left -= count;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

std::optional<PictureRenderer::Rendering> fuzzpictureprogram::replay(const QByteArray &bytes)
{
    Input input{bytes.constData(), size_t(bytes.size())};
    QByteArray headerBytes;
    if (!input.take(size_t(pictureprotocol::RequestHeaderBytes), &headerBytes)) {
        return std::nullopt;
    }
    const pictureframes::RequestHeader header = pictureframes::parseRequestHeader(headerBytes.constData());
    if (!header.valid) {
        return std::nullopt;
    }
    // As the program reads a fragment request: the fragment's length, the
    // fragment, which must be one, then the picture.
    QByteArray fragment;
    if (header.fragmentFollows) {
        QByteArray length;
        if (!input.take(4, &length)) {
            return std::nullopt;
        }
        const quint32 fragmentBytes = pictureprotocol::numberAt(length.constData(), 0);
        if (fragmentBytes == 0 || fragmentBytes > quint32(pictureprotocol::MaximumFragmentBytes) ||
            !input.take(fragmentBytes, &fragment) || !pictureprotocol::isFragment(fragment)) {
            return std::nullopt;
        }
    }
    QByteArray picture;
    if (!input.take(header.length, &picture)) {
        return std::nullopt;
    }
    // The client asks for at most a screen's pixels; more only tries the
    // fuzzing process's own memory.
    const qint64 maximumPixels = qMax<qint64>(1, qMin<quint32>(header.maximumPixels, PagePixels));
    const PictureRenderer::Rendering rendering =
        PictureRenderer().render(picture, maximumPixels, fragment, header.pixelRatio);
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
        qint64(rendering.size.width()) * rendering.size.height() > maximumPixels) {
        __builtin_trap(); // a picture beyond the pixels asked for
    }
    if (rendering.kind == pictureprotocol::AnswerKind::Gif &&
        !pictureanimationcheck::isOurGif(rendering.bytes, rendering.size)) {
        __builtin_trap(); // an animation the client would not pass
    }
    return rendering;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzpictureprogram::replay(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    return 0;
}
