#pragma once

#include <QObject>
#include <QString>

// Turns the responder tool's actions into "responder" commands for the IM
// session, which sends them only while presence is on. One process-wide
// session, made by the client context and kept for the whole run. GUI thread.
class ResponderSession : public QObject
{
    Q_OBJECT

public:
    // Makes the default session unless it exists.
    static void create();
    // Null before create().
    static ResponderSession *instance();

    // Returns the counter (from 1), then increments it.
    virtual int nextRequestId() = 0;
    // The command's "timeout" is the given one plus 5 s.
    virtual void sendStart(int id, int timeout, const QString &target) = 0;
    virtual void sendClose(int id, const QString &target) = 0;
    // Empty winner fields and use time "0" for a question that timed out.
    virtual void sendResult(int id, const QString &winUserId, const QString &winUserName, const QString &useTime,
                            const QString &target) = 0;
    virtual void sendAnswer(int id, const QString &target) = 0;
    virtual bool isEnabled() { return true; }
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;

protected:
    ResponderSession() = default;
};

class DefaultResponderSession final : public ResponderSession
{
    Q_OBJECT

public:
    DefaultResponderSession() = default;

    int nextRequestId() override { return requestCounter++; }
    void sendStart(int id, int timeout, const QString &target) override;
    void sendClose(int id, const QString &target) override;
    void sendResult(int id, const QString &winUserId, const QString &winUserName, const QString &useTime,
                    const QString &target) override;
    void sendAnswer(int id, const QString &target) override;
    void reserved1() override {}
    void reserved2() override {}

private:
    int requestCounter = 1;
};
