/*
 * Shows and closes the two toasts about line changes, keeping the id of each so that it can be
 * closed later. Both kinds go through closeShown before a new one appears, so neither kind stacks
 * up.
 */
#include "classboard/student/largeclasslinenotices.h"

#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

namespace {

const int toastMs = 3000;

int showTextToast(const QString &key)
{
    // Without a resource manager the key itself is shown as the text.
    const QString text = UiResourceManager::instance() ? UiResourceManager::instance()->getString(key) : key;
    return ::showToast(0, text, toastMs);
}

// Closes the toast of the id, if any, and forgets it.
void closeShown(int &toastId)
{
    if (toastId)
        ::closeToast(toastId);
    // Zeroed so that a second close does not hit a toast already closed.
    toastId = 0;
}

} // namespace

void LargeClassLineNotices::changeStarted(const QString &key)
{
    m_changing = true;
    closeShown(m_changeToastId);
    m_changeToastId = showTextToast(key);
}

void LargeClassLineNotices::changeEnded()
{
    m_changing = false;
    closeShown(m_changeToastId);
}

void LargeClassLineNotices::showTip()
{
    closeShown(m_tipToastId);
    m_tipToastId = showTextToast(QStringLiteral("changTtips"));
}

void LargeClassLineNotices::closeTip()
{
    closeShown(m_tipToastId);
}

void LargeClassLineNotices::closeToasts()
{
    closeShown(m_changeToastId);
    closeShown(m_tipToastId);
}
