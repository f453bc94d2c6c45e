#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include "widgets/pictures/pictureroom.h"

#include <memory>

// A picture for a window of ours that is not a web page (the chat's picture
// viewer, a picture document, a courseware thumbnail) from bytes a member or
// a server sent. The bytes are decoded only by the picture program
// (PictureQueue), at most a given number of pixels; what the client reads
// is the program's answer, and only once it was checked to be laid out as
// our encoder writes it (pictureanswercheck). A file is read and the
// answer decoded off the GUI thread: the GUI thread only hands bytes on.
//
// One picture at a time: a later decode() forgets an earlier one, whose
// outcome is never reported. GUI thread only.
class ProgramPicture final : public QObject
{
    Q_OBJECT

public:
    explicit ProgramPicture(QObject *parent = nullptr);
    ~ProgramPicture() override;

    // The picture in bytes; ready() or failed() follows, once, from the
    // event loop.
    void decode(const QByteArray &bytes, qint64 maximumPixels);
    // The picture in a file, read whole where it holds at most
    // picturebounds::MaximumBytes.
    void decodeFile(const QString &path, qint64 maximumPixels);

    // Whether a picture is on its way.
    bool isBusy() const { return m_busy; }
    // Where the last picture ready() gave is an animation: the program's
    // GIF of it, checked to be laid out as the program's writer writes it
    // (pictureanimationcheck), which ready()'s image is the first frame of;
    // empty for a still picture.
    const QByteArray &animation() const { return m_animation; }

signals:
    // image: the picture, at most the pixels asked for; sourceSize: its own
    // size where the program told it.
    void ready(const QImage &image, const QSize &sourceSize);
    // why: for a log line ("more than 33554432 bytes", "the picture program
    // refused it (...)"); tooLarge where it was refused for its size.
    void failed(const QString &why, bool tooLarge);

private:
    void submit(quint64 generation, const QByteArray &bytes, qint64 maximumPixels);
    // Hands the picture to the program once the room holds its bytes.
    void hand(quint64 generation, const QByteArray &bytes, qint64 maximumPixels);
    void fail(quint64 generation, const QString &why, bool tooLarge);

    // Counts requests: an outcome of an earlier one is dropped.
    quint64 m_generation = 0;
    quint64 m_ticket = 0;
    // Its bytes' place in the room of pictures on their way: the pictures of
    // one window (a deck's thumbnails) are one source, served in turn with
    // the views'.
    std::unique_ptr<PictureRoom::Claim> m_claim;
    bool m_busy = false;
    QByteArray m_animation;
};
