#include "classboard/student/largeclasssignin.h"

#include "business/businessservice.h"
#include "classboard/student/studentclassboard.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtDebug>

LargeClassSignIn::LargeClassSignIn(StudentClassBoard *board) : mBoard(board) {}

LargeClassSignIn::~LargeClassSignIn()
{
    if (mDialog)
        mDialog->close();
}

ConfirmDialog *LargeClassSignIn::dialog() const
{
    return mDialog.data();
}

void LargeClassSignIn::receive(const QString &command)
{
    mCommand = command;
    // The earlier dialog is only closed here, never deleted: it is inside its
    // own modal loop, and its flow ends there without a request.
    if (mDialog)
        mDialog->close();
    QPointer<LargeClassSignIn> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->run();
    });
}

void LargeClassSignIn::cancel()
{
    if (mDialog)
        mDialog->close();
    mCommand.clear();
}

void LargeClassSignIn::run()
{
    // A closed earlier dialog leaves its loop only once this call returns to
    // it; the new one waits for it to be gone (one modal dialog at a time).
    if (mDialog) {
        QPointer<LargeClassSignIn> self(this);
        connect(mDialog.data(), &QObject::destroyed, this, [self] {
            if (self)
                QTimer::singleShot(0, self.data(), [self] {
                    if (self)
                        self->run();
                });
        }, Qt::UniqueConnection);
        return;
    }
    const QJsonObject command = QJsonDocument::fromJson(mCommand.toUtf8()).object();
    if (command.value(QStringLiteral("cmd")).toString() != QLatin1String("start")) {
        qInfo() << "StudentClassBoard::onLargeClassSignIn: not a start";
        return;
    }
    const QString signInId = command.value(QStringLiteral("id")).toVariant().toString();
    const int duration = command.value(QStringLiteral("duration")).toVariant().toInt();
    mCommand.clear();
    auto *dialog = new ConfirmDialog(mBoard, 1, true);
    const QPointer<ConfirmDialog> guard(dialog);
    mDialog = dialog;
    dialog->setText(QString());
    dialog->setOkButtonText(UiResourceManager::instance()->getString(QStringLiteral("largeclassStudentSignInDlgBtnOK")));
    dialog->setAutoExitSeconds(duration);
    const QPointer<LargeClassSignIn> self(this);
    // The board's class once it joined, else the page's current one.
    const auto classNow = [this] {
        return mBoard->currentClass() ? mBoard->currentClass() : ClientContext::instance()->currentClass();
    };
    const QPointer<const ClassEntry> klass(classNow());
    dialog->exec();
    qInfo() << "StudentClassBoard::onLargeClassSignIn: dialog closed";
    // The board (and with it the dialog, its child, and this) may be gone,
    // its class changed, or a newer sign-in may have replaced this dialog.
    if (!self)
        return;
    const bool replaced = !guard || mDialog != guard;
    const bool ok = guard && guard->isOkClicked();
    if (guard)
        guard->deleteLater();
    if (replaced)
        return;
    mDialog = nullptr;
    if (!ok || !klass || klass != classNow())
        return;
    const User *user = ClientContext::instance()->currentUser();
    BusinessService *business = ClientContext::instance()->businessService();
    if (!user || !business)
        return;
    qInfo().noquote() << "StudentClassBoard::onLargeClassSignIn CurrentUser = " + user->id() +
                             " CurrentClass = " + klass->lessonId();
    QString appId = ClientContext::instance()->appId();
    if (appId.isEmpty())
        appId = QStringLiteral("0");
    const bool signedIn = business->largeClassUserSignIn(user->id(), mBoard->teacherId(), klass->lessonId(), appId,
                                                         signInId, user->token());
    if (!self)
        return;
    ::showToast(0,
                UiResourceManager::instance()->getString(signedIn ? QStringLiteral("largeclassStudentSignInSuccess")
                                                                  : QStringLiteral("largeclassStudentAnswerError")),
                3000);
}
