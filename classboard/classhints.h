#pragma once

#include <QString>

// The sticky toasts of an entered class while something is wrong: the
// whiteboard room pulling the strokes drawn so far or disconnected, and the
// network offline. Each shows once until what it tells of ends, which
// closes it.
class ClassHints
{
public:
    // The whiteboard room pulls the strokes drawn so far.
    bool isPullingStrokes() const { return m_pullingToastId > 0; }
    void showPullingStrokes();
    void closePullingStrokes();

    // The whiteboard room lost its connection.
    bool isScribbleDisconnected() const { return m_scribbleDisconnectToastId > 0; }
    void showScribbleDisconnected();
    // Closes the disconnect toast when one is shown.
    void closeScribbleDisconnected();
    void showScribbleReconnected();

    // Offline, a toast stays and the time is noted; back online it closes
    // and the time offline is reported.
    void setNetworkConnected(bool connected);
    // -1 while none is shown.
    int networkStateToast() const { return m_networkStateToastId; }
    int networkQualityToast() const { return m_networkQualityToastId; }

    // The memory toast's text key for a usage in MB: the second level from
    // "memoryWarningLevel2" (at least 500, 1843 unset).
    static QString memoryHintKey(int usage);

    // Forgets the shown toasts; the toast manager closed them all.
    void reset();

private:
    int m_pullingToastId = 0;
    int m_scribbleDisconnectToastId = 0;
    int m_networkQualityToastId = -1;
    int m_networkStateToastId = -1;
};
