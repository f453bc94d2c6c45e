/*
 * Runs the device test dialog and the assistant's request prompt in nested event loops, and lets
 * other calls act on them while they are open. runTestDialog() and ask() publish their dialog in a
 * member before exec(), which is how handTestToAssistant() and withdraw() reach it from inside the
 * loop. After exec() both check a guard on this object before they touch a member again.
 */
#include "classboard/remotedevicecheckprompt.h"

#include "devices/test/stepdevicetestdialog.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QDialog>
#include <QVariant>

RemoteDeviceCheckPrompt::RemoteDeviceCheckPrompt(QWidget *promptParent)
    : m_promptParent(promptParent)
{}

RemoteDeviceCheckPrompt::~RemoteDeviceCheckPrompt() = default;

QDialog *RemoteDeviceCheckPrompt::testDialog() const
{
    return m_testDialog.data();
}

bool RemoteDeviceCheckPrompt::runTestDialog(QDialog *dialog)
{
    const QPointer<RemoteDeviceCheckPrompt> self(this);
    m_testDialog = dialog;
    const QPointer<QDialog> guard(dialog);
    dialog->exec();
    // The nested loop may have reset the board, dropped it with its page or
    // deleted the dialog with its parent.
    delete guard.data();
    // From here on even a member write would hit freed memory if this object died in the loop, so
    // the local guard is tested first.
    if (!self) {
        return false;
    }
    m_testDialog = nullptr;
    return true;
}

bool RemoteDeviceCheckPrompt::handTestToAssistant()
{
    // The cast gives null both when no test is open and when the open dialog is not a step test;
    // either way nothing is handed over.
    auto *step = qobject_cast<StepDeviceTestDialog *>(m_testDialog.data());
    if (!step || step->isControlledByRemoteAssistant()) {
        return false;
    }
    step->setControlledByRemoteAssistant();
    return true;
}

RemoteDeviceCheckPrompt::Answer RemoteDeviceCheckPrompt::ask()
{
    const UiResourceManager *texts = UiResourceManager::instance();
    auto *prompt = new ConfirmDialog(m_promptParent, 2, true);
    prompt->setText(texts->getString(QStringLiteral("remoteCheckDeviceRequestPrompt")));
    prompt->setOkButtonText(texts->getString(QStringLiteral("agree")));
    prompt->setCancelButtonText(texts->getString(QStringLiteral("reject")));
    m_prompt = prompt;
    const QPointer<RemoteDeviceCheckPrompt> self(this);
    const QPointer<ConfirmDialog> guard(prompt);
    prompt->exec();
    // The answer is read before the prompt is deleted. A prompt that was destroyed during the loop
    // counts as not accepted.
    const bool accepted = guard && guard->isOkClicked();
    delete guard.data();
    if (!self) {
        return Answer::Gone;
    }
    m_prompt = nullptr;
    return accepted ? Answer::Accepted : Answer::Refused;
}

bool RemoteDeviceCheckPrompt::isAsking() const
{
    return !m_prompt.isNull();
}

bool RemoteDeviceCheckPrompt::withdraw()
{
    if (!m_prompt || m_prompt->property("closed").toBool()) {
        return false;
    }
    // Marked before closing, because m_prompt stays set until ask() resumes. A second withdrawal
    // in between sees the mark and returns false, though isAsking() is still true.
    m_prompt->setProperty("closed", true);
    m_prompt->close();
    return true;
}
