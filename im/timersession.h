#pragma once

#include <QObject>
#include <QString>

// Turns the class timer's actions into "timer" commands (and sync requests
// into "reqsyncstate") for the IM session, which sends them only while
// presence is on. One process-wide session, made by the client context and
// kept for the whole run. GUI thread only.
class TimerSession : public QObject
{
    Q_OBJECT

public:
    // Makes the default session unless it exists.
    static void create();
    // Null before create().
    static TimerSession *instance();

    // Returns the counter (from 1), then increments it; the timer index.
    virtual int nextRequestId() = 0;
    virtual void sendStart(int index, int seconds, const QString &target) = 0;
    virtual void sendPause(int index, const QString &target) = 0;
    virtual void sendContinue(int index, const QString &target) = 0;
    virtual void sendReset(int index, const QString &target) = 0;
    virtual void sendClose(int index, const QString &target) = 0;
    virtual void sendRestart(int index, const QString &target) = 0;
    virtual void sendSync(int index, int seconds, const QString &state, const QString &target) = 0;
    virtual void requestSync(const QString &target) = 0;
    virtual bool isEnabled() { return true; }
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;

protected:
    TimerSession() = default;
};

class DefaultTimerSession final : public TimerSession
{
    Q_OBJECT

public:
    DefaultTimerSession() = default;

    int nextRequestId() override { return requestCounter++; }
    void sendStart(int index, int seconds, const QString &target) override;
    void sendPause(int index, const QString &target) override;
    void sendContinue(int index, const QString &target) override;
    void sendReset(int index, const QString &target) override;
    void sendClose(int index, const QString &target) override;
    void sendRestart(int index, const QString &target) override;
    void sendSync(int index, int seconds, const QString &state, const QString &target) override;
    void requestSync(const QString &target) override;
    void reserved1() override {}
    void reserved2() override {}

private:
    void sendCloseWithCause(int index, const char *cause, const QString &target);

    int requestCounter = 1;
};
