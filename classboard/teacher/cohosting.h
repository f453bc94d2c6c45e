#pragma once

#include "model/streamtypes.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class StreamTalkerMonitor;

// The teacher's co-hosting: the students invited or on air with the stream
// type granted to each, the co-host's stream ids mixed beside the teacher's,
// the ping watchdog over the co-host on air, and the rules of the class type
// (how many may co-host, who is authorised when the teacher focuses a
// preview, how long an invitation waits). The board talks to the stream
// session and the students; this remembers and decides.
// GUI thread only.
class CoHosting : public QObject
{
    Q_OBJECT

public:
    // The waits in milliseconds per configured second and of the co-host's
    // ping watchdog; tests shorten them.
    struct Waits
    {
        int secondMs = 1000;
        int pingTickMs = 1000;
        int pingFollowUpMs = 2000;
    };

    explicit CoHosting(QObject *parent = nullptr);
    ~CoHosting() override;

    // The class type, from the client context.
    // Class mode 4 with "smallClassMode" "partial": several students may be
    // authorised and the teacher relays their streams.
    static bool isPartialSmallClass();
    // Class mode 3 whose class needs co-hosting, without the backup mix.
    static bool isInteractiveLargeClass();
    // "maxAuthorizeStreamNum"; 5 when missing, not a number or <= 0.
    static int maxAuthorizeStreamNum();

    // How long an invitation waits for the student's stream: the configured
    // "lianMaiPromptTime" (prompted) or "lianMaiConnectingTime" plus 2 s,
    // else 12 s prompted and 3 s not.
    int inviteMs(bool prompted) const;
    void setWaits(const Waits &waits) { m_waits = waits; }

    // The invited and authorised students.
    const QMap<QString, StreamType> &users() const { return m_users; }
    bool contains(const QString &userId) const { return m_users.contains(userId); }
    void add(const QString &userId, StreamType streamType) { m_users.insert(userId, streamType); }
    void remove(const QString &userId) { m_users.remove(userId); }
    // Forgets the student and tells the class that its authorisation is gone.
    void withdraw(const QString &userId);
    // Whether the student holds a place or one is free under the limit.
    bool hasRoomFor(const QString &userId) const;
    // Whether focusing or floating the student's preview authorises the
    // student: in the partial small class while there is room, in the
    // interactive large class while nobody co-hosts; never the teacher.
    bool authorizesOnFocus(const QString &userId) const;
    // Tells the class that every co-host's authorisation is gone, keeping
    // the list (the class ended).
    void announceAllWithdrawn() const;
    // Tells the class the stream type the student is authorised for; 0 when
    // none.
    static void announce(const QString &userId, StreamType streamType);

    // The co-host's stream ids, the inputs of the mix beside the teacher's.
    const QStringList &mixedStreams() const { return m_mixedStreams; }
    void setMixedStreams(const QStringList &streamIds) { m_mixedStreams = streamIds; }

    // Watches the co-host on air with pings; talkerPingTimeout when they stay
    // unanswered. Starting again replaces the watchdog.
    void startTalkerMonitor(const QString &userId);
    // Safe from within talkerPingTimeout: the watchdog goes later.
    void stopTalkerMonitor();
    StreamTalkerMonitor *talkerMonitor() const { return m_talkerMonitor; }

    // Forgets the students, the mix inputs and the watchdog at once, without
    // telling anyone (the board leaves the class).
    void clear();

signals:
    void talkerPingTimeout(const QString &userId);

private:
    QMap<QString, StreamType> m_users;
    QStringList m_mixedStreams;
    Waits m_waits;
    StreamTalkerMonitor *m_talkerMonitor = nullptr;
};
