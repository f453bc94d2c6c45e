#pragma once

#include <QJsonObject>
#include <QString>

class QObject;

// What the IM session tells the class room's stream session: members
// joining and leaving, every parsed message and control message, and when to
// re-send or reset the streams. The stream session implements it and makes
// itself current while its service runs. GUI thread only.
class ImStreamHooks
{
public:
    // The running stream session, or null.
    static ImStreamHooks *current();
    // The hooks' own object is followed: once it is gone, current() is null.
    static void setCurrent(QObject *owner, ImStreamHooks *hooks);

    virtual void resetStreams() = 0;
    // True for a teacher, who then starts with nobody muted locally.
    virtual bool userJoined(const QString &actorId, const QString &actorType) = 0;
    virtual void userLeft(const QString &actorId) = 0;
    virtual void resendStreamState(bool on) = 0;
    virtual void resendMuteState(const QString &userId, bool reset) = 0;
    virtual void onParsedMessage(const QString &message, const QJsonObject &object) = 0;
    virtual void onControlMessage(int code, const QString &message) = 0;

protected:
    ~ImStreamHooks() = default;
};
