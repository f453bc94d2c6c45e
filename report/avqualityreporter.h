#pragma once

#include "foundation/safesingleton.h"

#include <QList>
#include <QMap>
#include <QString>

#include <mutex>

// One quality sample of one stream, as the stream service delivers it.
struct AVQualitySample
{
    QString streamId;
    QString userId;
    int quality = 0;
    int bitrate = 0;
    int lostRate = 0;
    int delay = 0;
    int fps = 0;
    // Empty for the local (published) streams.
    QString service;
};

// Collects the quality statistics of the published and the played streams and
// reports them every 30 s ("mediaupqos", "mediadownqos" on "common.gif").
//
// Threads: the stream services feed samples from their SDKs' threads; the
// main window, the class board and the client context call the rest on the
// GUI thread. Every member is guarded by one mutex. The samples are judged
// against a snapshot of the current user and class that the GUI thread keeps
// up to date (refreshClientSnapshot), never against the client context itself,
// which only the GUI thread may read.
class AVQualityReporter : public ns_utils::SafeSingleton<AVQualityReporter>
{
    friend class ns_utils::SafeSingleton<AVQualityReporter>;

public:
    using ns_utils::SafeSingleton<AVQualityReporter>::instance;

    // Any thread.
    void updateLocalQuality(const QString &streamId, int quality, int bitrate, int lostRate, int delay, int fps);
    void updateRemoteQuality(const AVQualitySample &sample);

    // GUI thread: copies the client context's current user and class. The
    // client context calls it whenever either changes.
    void refreshClientSnapshot();

    // GUI thread.
    void setTeacherStreamId(const QString &streamId);
    // The co-host whose played stream a teacher's downstream report covers;
    // empty when nobody co-hosts.
    void setStreamTalkerId(const QString &userId);
    QString streamTalkerId() const;
    // The main window's 30000 ms tick: sends and clears the collected samples.
    void onTimer();
    // Leaving the classroom: drops every sample and the teacher stream id.
    void reset();
    // A new stream service: drops every sample.
    void clearSamples();

private:
    AVQualityReporter();
    ~AVQualityReporter();

    struct ClientSnapshot
    {
        bool hasUser = false;
        QString userId;
        bool isTeacher = false;
        bool hasClass = false;
        int classType = 0;
    };

    static ClientSnapshot readClientContext();
    // Both run with the mutex held.
    void sendUpstreamQuality();
    void sendDownstreamQuality();

    // Non-recursive; onTimer calls the send steps without taking it again.
    mutable std::mutex m_lock;
    QMap<QString, QList<AVQualitySample>> m_remoteSamples;
    QList<AVQualitySample> m_localSamples;
    QString m_teacherStreamId;
    QString m_streamTalkerId;
    ClientSnapshot m_client;
};
