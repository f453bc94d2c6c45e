#pragma once

#include <QList>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class QIODevice;
class QLabel;

// A push button that plays a ".pnga" frame animation in a loop.
//
// ".pnga" (big-endian, Qt data stream): int32 file mark (not checked), int32
// frame interval in ms, int32 frame count N, then N byte arrays (uint32 length,
// 0xFFFFFFFF for null, then the bytes of one PNG image).
class AnimationButton : public QPushButton
{
    Q_OBJECT

public:
    explicit AnimationButton(QWidget *parent = nullptr);

    void playPngaFile(const QString &path);
    // Hides the animation; the button itself is left as it is.
    void stop();

    // Reads the frames of a ".pnga" stream. Reading stops at the end of the
    // data even when the header claims more frames; a frame that does not
    // decode is an empty pixmap. False when the header is incomplete. The
    // frames keep the decoder's pixel format and are read on the calling
    // thread alone, with no work handed to Qt's global thread pool.
    static bool readPnga(QIODevice *device, int *intervalMs, QList<QPixmap> *frames);
    // Opens a file or resource and reads it as above: the one reading procedure
    // of every ".pnga" player. A file that cannot be opened (or whose header is
    // incomplete) is logged and leaves the interval and the frames as they were.
    static bool readPnga(const QString &path, int *intervalMs, QList<QPixmap> *frames);
    // Reads the frames of a ".pnga" stream as above but keeps each one as the
    // PNG it is stored as, for players that decode a frame only when they
    // show it (a 500 x 500 frame is 1 MB decoded and a few KB stored).
    static bool readPngaFrames(QIODevice *device, int *intervalMs, QList<QByteArray> *pngs);
    // One stored frame decoded as readPnga decodes it; an empty pixmap when it
    // does not decode.
    static QPixmap decodePngaFrame(const QByteArray &png);
    // The same into an image, whose pixels are reused when it already has the
    // frame's size and format (a player that decodes at every tick then
    // allocates nothing); false, and a null image, when it does not decode.
    static bool decodePngaFrame(const QByteArray &png, QImage *frame);

    const QList<QPixmap> &frames() const { return m_frames; }
    int frameInterval() const { return m_frameInterval; }
    int currentFrameIndex() const { return m_currentIndex; }
    bool isPlaying() const { return m_frameTimerId != 0; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void showNextFrame();

    QLabel *m_label;
    QString m_filePath;
    QList<QPixmap> m_frames;
    int m_frameInterval = 16;
    int m_frameTimerId = 0;
    int m_currentIndex = 0;
};
