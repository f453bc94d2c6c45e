#pragma once

#include "report/reportmsg.h"

// Report records of the scribble whiteboard: authorising a guest to scribble
// and the answer, and the result of entering the scribble room.

class ScribbleAuthMsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setOwnerId(const QString &ownerId) { m_ownerId = ownerId; }
    void setGuestId(const QString &guestId) { m_guestId = guestId; }

private:
    QString m_ownerId;
    QString m_guestId;
};

class ScribbleAuthRetMsg : public ScribbleAuthMsg
{
public:
    QString toQuery() const override;
    void setStatus(int status) { m_status = status; }

private:
    int m_status = 0;
};

class ScribbleEnterRoomRetMsg : public KeyEventMsg
{
public:
    QString toQuery() const override;
    void setStatus(int status) { m_status = status; }

private:
    int m_status = 0;
};
