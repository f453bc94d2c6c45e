#pragma once

#include "foundation/safesingleton.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <atomic>

// Carries every Qt log record of the process into the process log. The
// message handler hands each record to onMessage() on the thread that logged
// it; the bridge moves it by a queued signal to its own thread (the GUI
// thread) and writes it there with its level name. Critical records are also
// reported as error tips. Every record has its secrets masked before it is
// written or reported. Records before start() and after stop() are lost.
class LogBridge : public QObject, public ns_utils::SafeSingleton<LogBridge>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<LogBridge>;

public:
    using ns_utils::SafeSingleton<LogBridge>::instance;

    // GUI thread only.
    void start();
    void stop();
    bool isStarted() const { return m_started.load(std::memory_order_acquire); }

    // Any thread.
    void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);

    // The level name a record of the type is written with; empty for a type
    // that is not written (INFO while the debug flag is off, unknown types).
    static QString levelName(int type);

signals:
    void signal_logmsg(int type, const QString &msg);

private slots:
    void slot_onLogmsg(int type, const QString &msg);

private:
    LogBridge();
    ~LogBridge() override;

    // Sends an error tip with the text after the current call has returned, on
    // the bridge's thread.
    void scheduleErrorTip(const QString &text);

    std::atomic<bool> m_started{false};
};

// The message handler the program entry installs with qInstallMessageHandler:
// it passes every record to the log bridge.
void logBridgeMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg);
