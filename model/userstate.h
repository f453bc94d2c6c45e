#pragma once

#include "model/streamtypes.h"

#include <QObject>
#include <QString>

// The class state of one member: hand up, authorisation, stars, speaking
// time, presence and the last stream volume. Owned by the user registry
// (UserManager), one per member id. Hand-up and authorisation travel between
// the clients of a class as small JSON commands inside the IM session's
// "userState" message; the others are set locally. GUI thread only.
class UserState : public QObject
{
    Q_OBJECT

public:
    UserState(const QString &userId, int starCount, bool hasStarCount, int speakLength, bool authorized, bool handup);
    // Resets first, so every state announces its member as not authorised on
    // its way out.
    ~UserState() override;

    QString userId() const { return m_userId; }
    bool isHandUp() const { return m_handup; }
    bool isAuthorized() const { return m_authorized; }
    bool docMode() const { return m_docMode; }
    int starCount() const { return m_starCount; }
    bool hasStarCount() const { return m_hasStarCount; }
    int speakLength() const { return m_speakLength; }
    bool isInRoom() const { return m_inRoom; }
    bool isOnline() const { return m_online; }
    StreamVolumeLevel streamVolume() const { return m_streamVolume; }
    bool requestedAuthorized() const { return m_requestedAuthorized; }

    // Local setters: nothing is sent.
    void setInRoom(bool inRoom) { m_inRoom = inRoom; }
    void setOnline(bool online) { m_online = online; }
    void setHasStarCount(bool has) { m_hasStarCount = has; }
    // Takes effect only once star counts are known for the member; a change
    // is announced here and on the hub's signal_studentRankUpdatedScore.
    void setStarCount(int count);
    void setSpeakLength(int secs);
    // Stores and announces the level on every call.
    void setStreamVolume(StreamVolumeLevel level);

    // Hand, authorisation, stars, speaking time and online flag back to off;
    // announces the member as not authorised.
    void reset();

    // Commands, all sent with this member as the actor. The current user's
    // own hand-up goes to the room; another member's state only changes here.
    void setHandup(bool up);
    // With needAck the flags change only when the member's "authorizeAck"
    // arrives; the current user's own state sends nothing.
    void setAuthorized(bool authorized, bool docMode, bool needAck);
    // The "sync" forms; an empty target is the whole room.
    void syncAuthorize(const QString &to);
    void syncStarCount(const QString &to);
    void syncState(const QString &to);

    // Applies a received command (the "states" of a "userState" message whose
    // actor is this member). Unknown or malformed commands change nothing.
    void applyCommand(const QString &commandJson);

signals:
    void signal_userAuthorized(const QString &usrid, bool authorized);
    void signal_speakLengthSet(const QString &usrid, int secs);
    void signal_userStarCountChanged(const QString &usrid, int count);
    void signal_onStreamVolumeChanged(const QString &userid, StreamVolumeLevel level);

public slots:
    void onRewardChanged(const QString &userid, int all_cnt, int user_cnt);

private:
    bool isCurrentUserState() const;
    void send(const QString &states, const QString &to) const;

    QString m_userId;
    bool m_handup = false;
    bool m_authorized = false;
    bool m_docMode = false;
    int m_starCount = 0;
    int m_speakLength = 0;
    bool m_hasStarCount = false;
    bool m_inRoom = false;
    bool m_online = false;
    StreamVolumeLevel m_streamVolume = 0;
    bool m_requestedAuthorized = false;
};
