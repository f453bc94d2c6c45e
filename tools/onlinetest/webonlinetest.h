#pragma once

#include "im/imsession.h"
#include "widgets/webadapter.h"

#include <QObject>
#include <QPointer>
#include <QString>

// The class's online test: keeps the current test, builds the "onlineTest"
// commands a teacher's test page and a student's answer page give, sends them
// through the IM session and interprets the received ones. One per class
// board, for the board's lifetime. GUI thread only.
//
// Commands are JSON objects with "cmd" and the test "id" (a string when sent,
// read as a number), plus "args" and, for a start, "url":
//   start       {"cmd": "start","id": "<id>","args": <args>,"url": "<url>"}  teacher to the room
//   stop        {"cmd": "stop","id": "<id>","args":{"reason": "stop_by_teacher", "qoption":<args>} }
//   closedialog {"cmd": "closedialog","id": "<id>"}                          teacher to the room
//   report      {"cmd": "report","id": "<id>", "args":{"qid": "<tid>", "qoption": "<answer>"} }
//                                                                           student to the teacher
class WebOnlineTest : public QObject
{
    Q_OBJECT

public:
    explicit WebOnlineTest(QObject *parent = nullptr);
    ~WebOnlineTest() override;

    // Where commands go; the process's IM session unless one is given.
    void setImSession(ImSession *session) { m_session = session; }

    // Teacher: starts a test (a running one is stopped first) and returns its
    // id, from one counter per process starting at 1; -1 for any other user,
    // and nothing is sent then. The callback gets {"notify": "started"}.
    int startOnlineTest(const QString &args, const QString &callback);
    // Student: sends the answer to the class's teacher and posts it to the
    // business server; nothing without a current test.
    void reportOnlineTest(const QString &option);
    // Teacher: stops the test for the room; the arguments become the stop
    // reason's "qoption" ({} when empty).
    void stopOnlineTest(int testId, const QString &stopArgs);
    // Teacher: closes the answer windows; -1 closes whichever is open and
    // leaves the teacher's test current.
    void closeDialog(int testId);
    // Forgets the current test.
    void reset();
    // Emits onSignal_Callback when the id is the current test's.
    void notifyCallback(int testId, const QString &content);

    int currentTestId() const { return m_testId; }
    QString callback() const { return m_callback; }
    QString tid() const { return m_tid; }
    QString type() const { return m_type; }

public slots:
    // A received "onlineTest" command. A student obeys start, stop and
    // closedialog (a start whose "url" is not http or https opens nothing and
    // changes nothing); a teacher's page gets the matching reports and
    // messages without "cmd". Anything else is ignored.
    void onRecivedOnlineTestCmd(const QString &msg, const QString &version);

signals:
    // Content (JSON text) for the teacher page's callback function.
    void onSignal_Callback(int test_id, const QString &callback, const QString &content);
    void signal_startTest(int test_id, const QString &url, const QString &args);
    void signal_stopTest(int test_id, const QString &args);
    void signal_closeDialog(int test_id, const QString &args);

private:
    void send(const QString &command, const QString &target);
    void takeTestArgs(const QString &args);
    void onStudentCommand(const QString &cmd, int id, const QString &args, const QString &url);
    void onTeacherCommand(const QString &cmd, int id, const QString &args, const QString &msg);

    int m_testId = -1;
    QString m_callback;
    QString m_tid;
    QString m_type;
    QPointer<ImSession> m_session;
};

// The bridge of an online test page, published as "webAdapter": the page's
// calls go to the controller, the controller's callbacks run in the page. It
// does nothing once the controller is gone. A page that moves to a new
// address is handed to the owning window (signal_loadNewPage), which
// replaces view and bridge. Owned by that window.
class WebOnlineTestAdapter : public WebAdapter
{
    Q_OBJECT

public:
    WebOnlineTestAdapter(WebOnlineTest *test, QWebView *view, const QString &name);

public slots:
    // The page's interface (besides the base's).
    void startOnlineTest(const QString &json, const QString &callback);
    void reportOnlineTest(const QString &result);
    void stopOnlineTest(int testid);
    void stopOnlineTestV2(int testid, const QString &args);

    // Runs "try{<callback>(<id>, <content>)}catch(e){}" in the page. The
    // content goes in as JSON when it is JSON, else as a JSON string; a
    // callback that is no dotted identifier is not called.
    void onWebOnlineTestCallback(int test_id, const QString &callback, const QString &content);

protected:
    void loadNewPage(const QString &url) override;

private:
    QPointer<WebOnlineTest> m_test;
};
