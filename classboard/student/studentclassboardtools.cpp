// The student's side of the teacher's tools: the countdown timer, the
// responder and the online test.
#include "classboard/student/studentclassboard.h"
#include "classboard/student/studentclassboardprivate.h"

#include "documents/scribble/scribbleroom.h"
#include "preview/floatpreviewframe.h"
#include "stream/captureadapter.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "classboard/commands/classboardcommandreader.h"
#include "model/user.h"
#include "preview/mainwindowpreviewframe.h"
#include "tools/onlinetest/webonlinetest.h"
#include "tools/onlinetest/webonlinetestdialog.h"
#include "tools/responder/studentrespondercontroller.h"
#include "tools/timer/timerdialog.h"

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
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

bool mainWindowMinimized()
{
    MainWindowBase *window = MainWindowBase::instance();
    return window && window->isMinimized();
}

} // namespace

void StudentClassBoard::onRecievedTimerCmd(const QString &command, const QString &version)
{
    if (!d->timerReader) {
        d->timerReader = std::make_unique<ClassBoardCommandReader>(ClassBoardCommandReader::Timer,
                                                                   QStringLiteral("StudentClassBoard::onRecievedTimerCmd"));
        ClassBoardCommandReader &reader = *d->timerReader;
        // The handlers log the text being received (kept for the call's length).
        reader.on(QStringLiteral("start"), [this](const ClassBoardCommand &c) { handleTimerStartCommand(c, d->timerText); });
        reader.on(QStringLiteral("pause"), [this](const ClassBoardCommand &c) { handleTimerPauseCommand(c, d->timerText); });
        reader.on(QStringLiteral("continue"),
                  [this](const ClassBoardCommand &c) { handleTimerContinueCommand(c, d->timerText); });
        reader.on(QStringLiteral("close"), [this](const ClassBoardCommand &c) { handleTimerCloseCommand(c, d->timerText); });
        reader.on(QStringLiteral("sync"), [this](const ClassBoardCommand &c) { handleTimerSyncCommand(c, d->timerText); });
    }
    const User *user = ClientContext::instance()->currentUser();
    d->timerReader->setOwnUserId(user ? user->id() : QString());
    d->timerText = command;
    d->timerReader->receive(command, version);
    d->timerText.clear();
}

void StudentClassBoard::openTimerDialog(int index)
{
    auto *dialog = new StudentTimerDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    mTimerDialog = dialog;
    dialog->setTimerIndex(index);
    dialog->setAnchorWidget(mSliderFrame);
    dialog->initFrame();
    dialog->showCentered();
    if (mainWindowMinimized())
        dialog->hide();
}

void StudentClassBoard::handleTimerStartCommand(const ClassBoardCommand &c, const QString &text)
{
    qInfo().noquote() << "StudentClassBoard::handleTimerStartCommand: " + text;
    const int index = c.text(QStringLiteral("index")).toInt(nullptr, 10);
    const int seconds = c.number(QStringLiteral("seconds"));
    auto *dialog = qobject_cast<TimerDialog *>(mTimerDialog.data());
    if (!dialog) {
        openTimerDialog(index);
        dialog = qobject_cast<TimerDialog *>(mTimerDialog.data());
        dialog->setSeconds(seconds);
        dialog->startCountdown();
        return;
    }
    dialog->setTimerIndex(index);
    dialog->resetCountdown();
    dialog->setSeconds(seconds);
    dialog->startCountdown();
}

void StudentClassBoard::handleTimerPauseCommand(const ClassBoardCommand &c, const QString &text)
{
    qInfo().noquote() << "StudentClassBoard::handleTimerPauseCommand" + text;
    auto *dialog = qobject_cast<TimerDialog *>(mTimerDialog.data());
    if (!dialog)
        return;
    dialog->setTimerIndex(c.text(QStringLiteral("index")).toInt(nullptr, 10));
    if (dialog->state() != TimerDialog::Stopped)
        dialog->pauseCountdown();
}

void StudentClassBoard::handleTimerContinueCommand(const ClassBoardCommand &c, const QString &text)
{
    qInfo().noquote() << "StudentClassBoard::handleTimerContinueCommand" + text;
    auto *dialog = qobject_cast<TimerDialog *>(mTimerDialog.data());
    if (!dialog)
        return;
    dialog->setTimerIndex(c.text(QStringLiteral("index")).toInt(nullptr, 10));
    if (dialog->state() == TimerDialog::Paused)
        dialog->startCountdown();
}

void StudentClassBoard::handleTimerCloseCommand(const ClassBoardCommand &, const QString &text)
{
    qInfo().noquote() << "StudentClassBoard::handleTimerCloseCommand" + text;
    if (auto *dialog = qobject_cast<TimerDialog *>(mTimerDialog.data()))
        dialog->closeFrame();
}

void StudentClassBoard::handleTimerSyncCommand(const ClassBoardCommand &c, const QString &text)
{
    qInfo().noquote() << "StudentClassBoard::handleTimerSyncCommand" + text;
    const int index = c.text(QStringLiteral("index")).toInt(nullptr, 10);
    const int seconds = c.number(QStringLiteral("seconds"));
    const QString state = c.text(QStringLiteral("state"));
    auto *dialog = qobject_cast<TimerDialog *>(mTimerDialog.data());
    if (!dialog) {
        if (state == QLatin1String("close"))
            return;
        openTimerDialog(index);
        dialog = qobject_cast<TimerDialog *>(mTimerDialog.data());
        dialog->setSeconds(seconds);
        if (state == QLatin1String("start"))
            dialog->startCountdown();
        else if (state == QLatin1String("pause"))
            dialog->pauseCountdown();
        return;
    }
    dialog->setTimerIndex(index);
    dialog->resetCountdown();
    dialog->setSeconds(seconds);
    if (state == QLatin1String("start"))
        dialog->startCountdown();
    else if (state == QLatin1String("pause"))
        dialog->pauseCountdown();
    else if (state == QLatin1String("close"))
        dialog->closeFrame();
}

void StudentClassBoard::onRecievedResponderCmd(const QString &command, const QString &version)
{
    if (!d->responderReader) {
        d->responderReader = std::make_unique<ClassBoardCommandReader>(
            ClassBoardCommandReader::Responder, QStringLiteral("StudentClassBoard::onRecievedResponderCmd"));
        d->responderReader->onAny([this](const QString &text) {
            if (!mResponderController) {
                mResponderController = new StudentResponderController(this);
                mResponderController->setAnchorWidget(mContentFrame);
            }
            mResponderController->processResponderCmd(text);
        });
    }
    d->responderReader->receive(command, version);
}

QString StudentClassBoard::onlineTestDialogUrl(const QString &url, const QString &type, const QString &classType,
                                               const QString &language, const QString &userId, const QString &userName,
                                               const QString &avatar)
{
    return QStringLiteral("%1?questiontype=%2&deviceName=pc&classType=%3&userRole=student&language=%4&uid=%5&un=%6&"
                          "uavatar=%7")
        .arg(url, encoded(type), encoded(classType), encoded(language), encoded(userId), encoded(userName),
             encoded(avatar));
}

QString StudentClassBoard::onlineTestPopupUrl(const QString &url, const QString &type)
{
    return QStringLiteral("%1?questiontype=%2&clienttype=%3").arg(url, encoded(type), QStringLiteral("client"));
}

void StudentClassBoard::onOnlineTestStarted(int testId, const QString &url, const QString &args)
{
    const int mode = ClientContext::instance()->classMode();
    const QString type = QJsonDocument::fromJson(args.toUtf8()).object().value(QStringLiteral("type")).toVariant().toString();
    if (mode == 2 || mode == 4) {
        QPointer<StudentClassBoard> self(this);
        std::weak_ptr<WebOnlineTest> test = mOnlineTest;
        QTimer::singleShot(1, this, [self, test, testId, url, args, type] {
            const auto onlineTest = test.lock();
            if (!self || !onlineTest || onlineTest->currentTestId() != testId)
                return;
            qInfo().noquote() << "StudentClassBoard::onOnlineTestStarted: testId=" + QString::number(testId) +
                                     ", url=" + url + ", args=" + args;
            if (self->mOnlineTestDialog)
                self->mOnlineTestDialog->close();
            self->mRunningOnlineTestId = -1;
            auto *dialog = new WebOnlineTestDialog(onlineTest.get());
            if (url.isEmpty()) {
                dialog->deleteLater();
                return;
            }
            if (MainWindowBase *window = MainWindowBase::instance(); window && window->isMinimized())
                window->showNormal();
            QWidget *frame = self->mContentFrame;
            if (frame) {
                const QPoint topLeft =
                    self->mapToGlobal(frame->mapTo(self, QPoint((frame->width() - 800) / 2, frame->height() - 1)));
                dialog->setGeometry(topLeft.x(), topLeft.y(), 800, 1);
            }
            const ClassEntry *entry = self->currentClass();
            const User *user = ClientContext::instance()->currentUser();
            dialog->loadUrl(onlineTestDialogUrl(url, type, entry ? QString::number(entry->classType()) : QString(),
                                                ClientContext::instance()->language(), user ? user->id() : QString(),
                                                user ? user->name() : QString(), user ? user->avatar() : QString()));
            dialog->onStartTest(testId, args);
            self->mOnlineTestDialog = dialog;
            self->mRunningOnlineTestId = testId;
            dialog->showModal();
        });
        return;
    }
    if (mode != 3)
        return;
    qInfo().noquote() << "StudentClassBoard::onOnlineTestStarted: testId=" + QString::number(testId) + ", url=" + url +
                             ", args=" + args;
    if (mOnlineTestPopup)
        mOnlineTestPopup->close();
    mRunningOnlineTestId = -1;
    auto *popup = new WebOnlineTestPopup(mOnlineTest.get(), this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    if (mCoreVideoFrame) {
        const int x = int((mCoreVideoFrame->width() * 0.75 - 800) / 2.0);
        const QPoint topLeft = mCoreVideoFrame->mapToGlobal(QPoint(x, mCoreVideoFrame->height() - 120));
        popup->setGeometry(topLeft.x(), topLeft.y(), 800, 120);
    } else {
        popup->resize(800, 120);
    }
    popup->loadUrl(onlineTestPopupUrl(url, type));
    mOnlineTestPopup = popup;
    mRunningOnlineTestId = testId;
    popup->showPopup();
}

void StudentClassBoard::onOnlineTestStoped(int testId, const QString &args)
{
    const int mode = ClientContext::instance()->classMode();
    if (mode == 3) {
        qInfo().noquote() << "StudentClassBoard::onOnlineTestStoped LARGE CLASS:id:" + QString::number(testId) +
                                 ",args" + args;
        qInfo().noquote() << "StudentClassBoard::onOnlineTestStoped: testId=" + QString::number(testId);
        if (mOnlineTestPopup)
            mOnlineTestPopup->close();
        return;
    }
    qInfo().noquote() << "StudentClassBoard::onOnlineTestStoped SMALL CLASS:id:" + QString::number(testId) + ",args" +
                             args;
    const QString reason = QJsonDocument::fromJson(args.toUtf8()).object().value(QStringLiteral("reason")).toString();
    if (reason == QLatin1String("stop_by_teacher") && mOnlineTestDialog)
        mOnlineTestDialog->onStopTest(testId, args);
}

void StudentClassBoard::onOnlineTestCloseDialog(int, const QString &)
{
    if (mOnlineTestDialog)
        mOnlineTestDialog->close();
}

void StudentClassBoard::stopRunningOnlineTest()
{
    if (mRunningOnlineTestId < 0)
        return;
    onOnlineTestStoped(mRunningOnlineTestId, QString());
    if (mOnlineTestPopup)
        mOnlineTestPopup->close();
    if (mOnlineTestDialog)
        mOnlineTestDialog->close();
    mRunningOnlineTestId = -1;
}
