#include "widgets/pictures/program/requestloop.h"

#include "widgets/pictures/program/outofmemory.h"
#include "widgets/pictures/program/pictureframes.h"
#include "widgets/pictures/program/processlimits.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include <malloc.h>

#include <unistd.h>

RequestLoop::RequestLoop(int input, int output)
    : m_input(input)
    , m_output(output)
{}

int RequestLoop::run()
{
    // A drawing's surfaces (librsvg's filters take several of the drawing's
    // size each) come from the heap and go back to it for the next, rather
    // than each mapped afresh and zeroed by the kernel, page by page: that
    // was half of a diagram's time. What is free stays within the address
    // space bound, for the next picture's use.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    for (;;) {
        char header[pictureprotocol::RequestHeaderBytes];
        qint64 read = 0;
        if (!readExactly(header, sizeof header, &read)) {
            if (read == 0) {
                return pictureprotocol::ExitEndOfInput;
            }
            std::fprintf(stderr, "LumoraPictures::RequestLoop::run: the input ended inside a request's header\n");
            return pictureprotocol::ExitRequestUnreadable;
        }
        const pictureframes::RequestHeader request = pictureframes::parseRequestHeader(header);
        if (!request.valid) {
            std::fprintf(stderr, "LumoraPictures::RequestLoop::run: a request that is not one (magic or length)\n");
            return pictureprotocol::ExitRequestUnreadable;
        }
        QByteArray fragment;
        if (request.fragmentFollows && !readFragment(&fragment)) {
            std::fprintf(stderr, "LumoraPictures::RequestLoop::run: request %u's fragment is not one\n", request.id);
            return pictureprotocol::ExitRequestUnreadable;
        }
        QByteArray picture;
        try {
            picture.resize(int(request.length));
        } catch (const std::bad_alloc &) {
            outofmemory::end("a request's bytes");
        }
        if (!readExactly(picture.data(), request.length, &read)) {
            std::fprintf(stderr, "LumoraPictures::RequestLoop::run: the input ended inside request %u's picture\n",
                         request.id);
            return pictureprotocol::ExitRequestUnreadable;
        }
        // Retired rather than failing the picture: the client hands it to a
        // fresh program.
        if (!processlimits::hasTimeForAnotherPicture()) {
            return pictureprotocol::ExitRetired;
        }
        const PictureRenderer::Rendering rendering =
            m_renderer.renderOnPoolThread(picture, request.maximumPixels, fragment, request.pixelRatio);
        picture.clear();
        pictureframes::Answer answer;
        answer.id = request.id;
        answer.kind = rendering.kind;
        answer.sourceSize = rendering.sourceSize;
        answer.size = rendering.kind == pictureprotocol::AnswerKind::Refused ? QSize() : rendering.size;
        answer.bytes = rendering.bytes;
        if (!writeAll(pictureframes::encodeAnswer(answer))) {
            // The client is gone or closed its end: nobody waits for more.
            return pictureprotocol::ExitEndOfInput;
        }
        // Before the client hands it the next one.
        if (!processlimits::hasTimeForAnotherPicture()) {
            return pictureprotocol::ExitRetired;
        }
    }
}

bool RequestLoop::readExactly(char *into, qint64 count, qint64 *read)
{
    *read = 0;
    while (*read < count) {
        const ssize_t got = ::read(m_input, into + *read, size_t(count - *read));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        *read += got;
    }
    return true;
}

bool RequestLoop::readFragment(QByteArray *fragment)
{
    char length[4];
    qint64 read = 0;
    if (!readExactly(length, sizeof length, &read)) {
        return false;
    }
    const quint32 bytes = pictureprotocol::numberAt(length, 0);
    if (bytes == 0 || bytes > quint32(pictureprotocol::MaximumFragmentBytes)) {
        return false;
    }
    fragment->resize(int(bytes));
    return readExactly(fragment->data(), bytes, &read) && pictureprotocol::isFragment(*fragment);
}

bool RequestLoop::writeAll(const QByteArray &bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(m_output, bytes.constData() + written, size_t(bytes.size() - written));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        written += put;
    }
    return true;
}
