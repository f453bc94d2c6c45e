#pragma once

#include <QObject>
#include <QString>

// The class's online test: receives the "onlineTest" commands of the class
// channel and announces a test's start, stop and dialog close to the class
// board. One per class board. GUI thread only.
class WebOnlineTest : public QObject
{
    Q_OBJECT

public:
    explicit WebOnlineTest(QObject *parent = nullptr);
    ~WebOnlineTest() override;

    // The running test's id; -1 when none.
    int currentTestId() const { return m_currentTestId; }
    // A received "onlineTest" command ("start" {id, url, args}, "stop"
    // {id, args}, "closedialog" {id}); version "1.0" only. Malformed text is
    // logged once and dropped.
    void onReceivedCommand(const QString &command, const QString &version);
    // A teacher tells the room to close the test dialog: {"cmd": "closedialog","id": "%1"}.
    void closeDialog(int id);

    // Announce directly (what a received command does).
    void startTest(int id, const QString &url, const QString &args);
    void stopTest(int id, const QString &args);

signals:
    void signal_startTest(int id, const QString &url, const QString &args);
    void signal_stopTest(int id, const QString &args);
    void signal_closeDialog(int id, const QString &args);

private:
    int m_currentTestId = -1;
};
