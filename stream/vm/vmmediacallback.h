#pragma once

#include "platform/vedramedia/vedramediasdk.h"

#include <QObject>

#include <atomic>
#include <mutex>
#include <vector>

// Receives the decoded local frames of one media type (4 camera, 3 screen)
// that a vm live capture offers, turns each into one 32-bit ARGB picture
// (as libyuv writes it: blue, green, red, alpha in memory) and announces its
// size. Frames are dropped until output is enabled; only the mix stream
// enables it.
//
// OnMediaCallBack runs on the library's thread and writes the picture under
// the mutex; the context reads it on the GUI thread between lockFrame and
// unlockFrame.
class VmMediaCallback : public QObject, public VedraMediaSdk::IMediaCallBack
{
    Q_OBJECT

public:
    explicit VmMediaCallback(int mediaType, QObject *parent = nullptr);
    ~VmMediaCallback() override;

    int mediaType() const { return m_mediaType; }
    void setOutputEnabled(bool enabled);
    bool isOutputEnabled() const { return m_outputEnabled; }

    // Locks the picture. *frame is set to it only when it has exactly this
    // size, and left untouched otherwise. unlockFrame must follow in every case.
    void lockFrame(const unsigned char **frame, int width, int height);
    void unlockFrame();

    void OnMediaCallBack(int mediaType, int videoFormat, int width, int height, int rotation, const uint8_t *planeY,
                         const uint8_t *planeU, const uint8_t *planeV, int strideY, int strideU, int strideV,
                         int64_t timestampMs, void *userData) override;

signals:
    // Emitted on the library's thread after each accepted frame, also when
    // its format could not be converted.
    void signal_dataOutput(int width, int height);

private:
    const int m_mediaType;
    std::atomic<bool> m_outputEnabled{false};
    std::atomic<bool> m_formatLogged{false};
    // A standard mutex, so that thread checkers see the hand-over.
    std::mutex m_mutex;
    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_frame;
};
