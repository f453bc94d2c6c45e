#pragma once

#include <QPointer>
#include <QString>

#include <memory>

class StudentClassBoard;
class WebOnlineTest;
class WebOnlineTestDialog;
class WebOnlineTestPopup;

// The online test as the student takes it, from the class's online-test
// object's start, stop and close: the 1-to-N and small class answer in a
// dialog at the bottom of the content (it waits for nothing: the start comes
// from a class message), the large class in a popup over its video. It
// remembers the running test, so that a teacher who joins or leaves ends
// it. The dialog and the popup live in the board's slots, where the board's
// class-exit steps close them. Owned by the board, which outlives it. GUI
// thread only.
class StudentOnlineTest
{
public:
    // dialog, popup: the board's online-test slots, read and filled here.
    StudentOnlineTest(StudentClassBoard &board, std::weak_ptr<WebOnlineTest> test,
                      QPointer<WebOnlineTestDialog> &dialog, QPointer<WebOnlineTestPopup> &popup);

    // -1 while no test is shown.
    int runningTestId() const { return m_runningTestId; }

    // args: the test's JSON text; its "type" goes into the address. The
    // dialog opens 1 ms later, and only for the test still current then;
    // the popup at once.
    void start(int testId, const QString &url, const QString &args);
    // The teacher's stop: the large class closes the popup; the others pass
    // a stop whose "reason" is "stop_by_teacher" to the open dialog.
    void stop(int testId, const QString &args);
    void closeDialog();
    // Ends a running test as an empty stop would, closes both windows and
    // forgets it.
    void stopRunning();
    // Forgets the running test without touching its windows.
    void forget() { m_runningTestId = -1; }

    // The 1-to-N and small class's address; every query value
    // percent-encoded (values that need no encoding stay byte-identical).
    static QString dialogUrl(const QString &url, const QString &type, const QString &classType,
                             const QString &language, const QString &userId, const QString &userName,
                             const QString &avatar);
    // The large class's address, encoded the same way.
    static QString popupUrl(const QString &url, const QString &type);

private:
    void showDialog(int testId, const QString &url, const QString &args, const QString &type);
    void showPopup(int testId, const QString &url, const QString &args, const QString &type);

    StudentClassBoard &m_board;
    std::weak_ptr<WebOnlineTest> m_test;
    QPointer<WebOnlineTestDialog> &m_dialog;
    QPointer<WebOnlineTestPopup> &m_popup;
    int m_runningTestId = -1;
};
