/*
 * Asks the student to accept a co-hosting invitation in a modal dialog and reports a refusal to
 * the stream session. ask blocks in the dialog's own event loop, where the one-second timer,
 * cancel or the destructor can close it. Afterwards ask tells these endings apart by the seconds
 * left and the dialog's "cancelled" property.
 */
#include "classboard/student/streamtalkprompt.h"

#include "devices/devicecontroller.h"
#include "model/clientcontext.h"
#include "stream/streamsession.h"
#include "widgets/confirmdialog.h"
#include "widgets/mainwindowbase.h"
#include "widgets/uiresourcemanager.h"

#include <QCoreApplication>
#include <QtDebug>

namespace {

QString uiText(const QString &key)
{
    return UiResourceManager::instance() ? UiResourceManager::instance()->getString(key) : key;
}

QString rejectText(int seconds)
{
    return QStringLiteral("%1(%2s)").arg(uiText(QStringLiteral("reject"))).arg(seconds);
}

void rejectTalk(const QString &reason)
{
    if (StreamSession::current())
        StreamSession::current()->rejectTalk(reason);
}

} // namespace

StreamTalkPrompt::StreamTalkPrompt(QWidget *dialogParent) : mDialogParent(dialogParent)
{
    mCountdown.setInterval(1000);
    connect(&mCountdown, &QTimer::timeout, this, &StreamTalkPrompt::tick);
}

StreamTalkPrompt::~StreamTalkPrompt()
{
    mCountdown.stop();
    if (mDialog)
        mDialog->close();
}

ConfirmDialog *StreamTalkPrompt::dialog() const
{
    return mDialog.data();
}

int StreamTalkPrompt::configuredSeconds()
{
    bool ok = false;
    // Without a context ok stays false, so the default of 10 applies.
    const int seconds = ClientContext::instance()
                            ? ClientContext::instance()->configParam(QStringLiteral("lianMaiPromptTime")).toInt(&ok)
                            : 0;
    return ok && seconds > 0 ? seconds : 10;
}

int StreamTalkPrompt::ask(DeviceController *devices)
{
    // An invitation can arrive while an earlier ask is still inside exec, since that loop keeps
    // handling events.
    if (mDialog) {
        qInfo() << "StudentClassBoard::waitStreamTalkPrompt: waiting to previous stream talk prompt ";
        return Busy;
    }
    MainWindowBase *window = MainWindowBase::instance();
    if (!window || !window->canShowModalDialog()) {
        qInfo() << "--in modal dialog";
        rejectTalk(QStringLiteral("busy"));
        return Busy;
    }
    mSeconds = configuredSeconds();
    // The ticks are delivered only once exec runs the event loop, so the dialog is set up before
    // the first of them. From 10 seconds the tenth tick reaches 0 and closes the prompt.
    mCountdown.start();
    auto *dialog = new ConfirmDialog(mDialogParent, 2, true);
    const QPointer<ConfirmDialog> guard(dialog);
    mDialog = dialog;
    dialog->setText(uiText(QStringLiteral("streamTalkInvitePrompt")));
    dialog->setOkButtonText(uiText(QStringLiteral("agree")));
    dialog->setCancelButtonText(rejectText(mSeconds));
    if (devices)
        devices->playSound(QCoreApplication::applicationDirPath() + QStringLiteral("/require_connect_tip.wav"));
    // This object can be destroyed inside exec; self shows that afterwards, before any member is
    // touched.
    const QPointer<StreamTalkPrompt> self(this);
    dialog->exec();
    // The board may be gone (its child dialog and this prompt with it), or a
    // newer reset closed the prompt; nothing is sent for a prompt that is not ours.
    if (!self)
        return Refused;
    const bool ok = guard && guard->isOkClicked();
    // A dialog that is already gone counts as cancelled, so no refusal is sent for it.
    const bool cancelled = !guard || guard->property("cancelled").toBool();
    if (guard)
        guard->deleteLater();
    mDialog = nullptr;
    int answer = ok ? Agreed : Refused;
    qInfo() << "StudentClassBoard::waitStreamTalkPrompt: ret = " << answer;
    if (answer == Refused && !cancelled) {
        // tick zeroes mSeconds before it closes the dialog on a time-out, so seconds still left
        // mean that the student closed it. This is read before stopCountdown below clears the
        // value.
        if (mSeconds > 0) {
            qInfo() << "--reason: manual";
            rejectTalk(QStringLiteral("manual"));
        } else {
            qInfo() << "--reason: timeout";
            rejectTalk(QStringLiteral("timeout"));
            answer = TimedOut;
        }
    }
    stopCountdown();
    return answer;
}

void StreamTalkPrompt::cancel()
{
    // Zeroing the seconds alone would make ask report a time-out, so the dialog is also marked as
    // cancelled, and that has to happen before it closes.
    stopCountdown();
    // Closed, never deleted here: the prompt may be inside its modal loop.
    if (mDialog) {
        if (mDialog->property("cancelled").isNull())
            mDialog->setProperty("cancelled", true);
        mDialog->close();
    }
}

void StreamTalkPrompt::tick()
{
    --mSeconds;
    if (mSeconds > 0) {
        if (mDialog)
            mDialog->setCancelButtonText(rejectText(mSeconds));
        return;
    }
    // The countdown is stopped before the close, so that ask finds 0 seconds and no further tick
    // comes.
    stopCountdown();
    if (mDialog)
        mDialog->close();
}

void StreamTalkPrompt::stopCountdown()
{
    mCountdown.stop();
    mSeconds = 0;
}
