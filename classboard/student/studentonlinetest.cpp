/*
 * Shows an online test in the window that fits the class mode and takes it down again. start()
 * reads the mode: 2 and 4 lead to showDialog() through a short timer, 3 goes straight to
 * showPopup(), and other modes open nothing. Both replace an open window of their own kind, place
 * the new one by the board's frames, load an address built here and record the test's id. stop()
 * chooses by mode again, while stopRunning() acts only when an id is recorded.
 */
#include "classboard/student/studentonlinetest.h"

#include "classboard/student/studentclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "preview/mainwindowpreviewframe.h"
#include "tools/onlinetest/webonlinetest.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "widgets/mainwindowbase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

namespace {

// A query value percent-encoded as UTF-8; the characters a URL query keeps
// as they are (unreserved ones) come out byte-identical.
QString encoded(const QString &value)
{
    // A name such as "A&B" becomes "A%26B", so its ampersand cannot begin another parameter. The
    // result is plain ASCII, which fromLatin1() takes without loss.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QJsonObject argsObject(const QString &args)
{
    // Empty or malformed text, or JSON that is not an object, gives an empty object, so callers
    // read their keys as empty strings.
    return QJsonDocument::fromJson(args.toUtf8()).object();
}

// The student's board takes a one-to-one class when there is no context.
int classMode()
{
    return currentContextClassMode(1);
}

} // namespace

StudentOnlineTest::StudentOnlineTest(StudentClassBoard &board, std::weak_ptr<WebOnlineTest> test,
                                     QPointer<WebOnlineTestDialog> &dialog, QPointer<WebOnlineTestPopup> &popup)
    : m_board(board), m_test(std::move(test)), m_dialog(dialog), m_popup(popup)
{
}

QString StudentOnlineTest::dialogUrl(const QString &url, const QString &type, const QString &classType,
                                     const QString &language, const QString &userId, const QString &userName,
                                     const QString &avatar)
{
    // One arg() call with all the values fills the markers in a single pass. Chained calls would
    // scan inserted text again, and an encoded slash, "%2F", would be taken for marker %2. The url
    // itself goes in unencoded.
    return QStringLiteral("%1?questiontype=%2&deviceName=pc&classType=%3&userRole=student&language=%4&uid=%5&un=%6&"
                          "uavatar=%7")
        .arg(url, encoded(type), encoded(classType), encoded(language), encoded(userId), encoded(userName),
             encoded(avatar));
}

QString StudentOnlineTest::popupUrl(const QString &url, const QString &type)
{
    return QStringLiteral("%1?questiontype=%2&clienttype=%3").arg(url, encoded(type), QStringLiteral("client"));
}

void StudentOnlineTest::start(int testId, const QString &url, const QString &args)
{
    const int mode = classMode();
    // Going through a variant accepts a number as well as text: a type of 2 gives "2", where
    // QJsonValue::toString() alone would give an empty string.
    const QString type = argsObject(args).value(QStringLiteral("type")).toVariant().toString();
    if (mode == 2 || mode == 4) {
        // The board is the timer's context: the dialog never opens for a
        // board that is gone, and this object goes with the board.
        QTimer::singleShot(1, &m_board, [this, testId, url, args, type] { showDialog(testId, url, args, type); });
        return;
    }
    if (mode == 3)
        showPopup(testId, url, args, type);
}

void StudentOnlineTest::showDialog(int testId, const QString &url, const QString &args, const QString &type)
{
    // The lock keeps the test alive to the end of this method. If the test is gone or another one
    // became current during the delay, the present dialog stays untouched.
    const auto test = m_test.lock();
    if (!test || test->currentTestId() != testId)
        return;
    qInfo().noquote() << "StudentClassBoard::onOnlineTestStarted: testId=" + QString::number(testId) + ", url=" + url +
                             ", args=" + args;
    // Closed and deleted, with its page: a hidden page would still run.
    if (m_dialog)
        m_dialog->closePopup();
    // Forgotten before the url is checked, so that an empty url leaves no test recorded instead of
    // the previous one.
    m_runningTestId = -1;
    auto *dialog = new WebOnlineTestDialog(test.get());
    if (url.isEmpty()) {
        dialog->deleteLater();
        return;
    }
    if (MainWindowBase *window = MainWindowBase::instance(); window && window->isMinimized())
        window->showNormal();
    if (QWidget *frame = m_board.contentFrame()) {
        // In a frame 1200 wide and 700 high the corner is (200, 699): centred for a width of 800,
        // on the frame's last pixel row. The point is mapped to the board and then to the screen.
        // A frame narrower than 800 gives a negative x, so the dialog sticks out equally on both
        // sides.
        const QPoint topLeft =
            m_board.mapToGlobal(frame->mapTo(&m_board, QPoint((frame->width() - 800) / 2, frame->height() - 1)));
        dialog->setGeometry(topLeft.x(), topLeft.y(), 800, 1);
    }
    const ClassEntry *entry = m_board.currentClass();
    const User *user = ClientContext::instance() ? ClientContext::instance()->currentUser() : nullptr;
    const QString language = ClientContext::instance() ? ClientContext::instance()->language() : QString();
    dialog->loadUrl(dialogUrl(url, type, entry ? QString::number(entry->classType()) : QString(), language,
                              user ? user->id() : QString(), user ? user->name() : QString(),
                              user ? user->avatar() : QString()));
    dialog->onStartTest(testId, args);
    // The slot and the id are filled before the dialog is shown, so code that runs during
    // showModal() already finds both.
    m_dialog = dialog;
    m_runningTestId = testId;
    dialog->showModal();
}

void StudentOnlineTest::showPopup(int testId, const QString &url, const QString &args, const QString &type)
{
    qInfo().noquote() << "StudentClassBoard::onOnlineTestStarted: testId=" + QString::number(testId) + ", url=" + url +
                             ", args=" + args;
    if (m_popup)
        m_popup->close();
    m_runningTestId = -1;
    auto *popup = new WebOnlineTestPopup(m_test.lock().get(), &m_board);
    // Closing deletes the popup, and the slot, a QPointer, then turns null by itself.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    if (QWidget *video = m_board.coreVideoFrame()) {
        // Centres the popup in the left three quarters of the video: at a width of 1600 that part
        // is 1200 wide, so x is (1200 - 800) / 2 = 200. With a height of 900 the top is at 780,
        // and the popup's 120 pixels end at the video's lower edge.
        const int x = int((video->width() * 0.75 - 800) / 2.0);
        const QPoint topLeft = video->mapToGlobal(QPoint(x, video->height() - 120));
        popup->setGeometry(topLeft.x(), topLeft.y(), 800, 120);
    } else {
        popup->resize(800, 120);
    }
    popup->loadUrl(popupUrl(url, type));
    m_popup = popup;
    m_runningTestId = testId;
    popup->showPopup();
}

void StudentOnlineTest::stop(int testId, const QString &args)
{
    if (classMode() == 3) {
        qInfo().noquote() << "StudentClassBoard::onOnlineTestStoped LARGE CLASS:id:" + QString::number(testId) +
                                 ",args" + args;
        qInfo().noquote() << "StudentClassBoard::onOnlineTestStoped: testId=" + QString::number(testId);
        if (m_popup)
            m_popup->close();
        return;
    }
    qInfo().noquote() << "StudentClassBoard::onOnlineTestStoped SMALL CLASS:id:" + QString::number(testId) + ",args" +
                             args;
    const QString reason = argsObject(args).value(QStringLiteral("reason")).toString();
    // A stop with another reason, or with none, is only logged here and leaves the dialog open.
    if (reason == QLatin1String("stop_by_teacher") && m_dialog)
        m_dialog->onStopTest(testId, args);
}

void StudentOnlineTest::closeDialog()
{
    if (m_dialog)
        m_dialog->closePopup();
}

void StudentOnlineTest::stopRunning()
{
    if (m_runningTestId < 0)
        return;
    // Empty args carry no "reason", so outside the large class stop() does no more than log, and
    // the dialog goes down through closePopup() below without onStopTest().
    stop(m_runningTestId, QString());
    if (m_popup)
        m_popup->close();
    if (m_dialog)
        m_dialog->closePopup();
    m_runningTestId = -1;
}
