/*
 * Keeps the toasts in a list whose order is their order on screen. makeToast appends an entry with
 * a new bar, and refresh places and shows the entries marked needsLayout. Timers, identifiers and
 * action signals all close a toast through closeTip, which marks the entries below it and
 * refreshes so that they move up. setHostWidget must come before enableToasts, because it resets
 * the manager and enabling has no effect without a host.
 */
#include "widgets/toasttipmanager.h"

#include "model/clientcontext.h"
#include "widgets/tipbarbase.h"

#include <QTimer>
#include <QWidget>
#include <QtDebug>

namespace {

const int kBarGap = 8;

} // namespace

ManualToastAction::ManualToastAction(const QString &key, const QString &actionText)
    : m_key(key)
    , m_actionText(actionText)
{}

void ManualToastAction::close()
{
    // The mark is cleared before the signal goes out, so a slot run by it already finds the action
    // free for another toast.
    m_shown = false;
    emit signal_close(this);
}

ToastTipManager::~ToastTipManager()
{
    // The actions have no QObject parent, so nothing else deletes them. The bars are children of
    // the host and are not deleted here.
    qDeleteAll(m_actions);
}

bool ToastTipManager::isLargeClass() const
{
    const ClientContext *context = ClientContext::instance();
    return context && context->classMode() == 3;
}

void ToastTipManager::setHostWidget(QWidget *host, int topOffset, int horizontalOffset)
{
    reset();
    m_host = host;
    m_topOffset = topOffset;
    m_horizontalOffset = horizontalOffset;
}

void ToastTipManager::enableToasts()
{
    if (m_host) {
        m_enabled = true;
    }
}

int ToastTipManager::makeToast(int type, const QString &text, int durationMs, ManualToastAction *action)
{
    if (!m_host || !m_enabled || (action && action->isShown())) {
        return 0;
    }
    // The new bar goes below the ones already there: with top offset 10 and two bars of 36 pixels,
    // y is 10 + 44 + 44 = 98. refresh arrives at the same place from the entry's index.
    int y = m_topOffset;
    for (const Entry &entry : qAsConst(m_entries)) {
        y += (entry.bar ? entry.bar->height() : 0) + kBarGap;
    }
    const int identifier = m_nextIdentifier;
    auto *bar = new TipBarBase(m_host, y, m_horizontalOffset, action);
    m_entries.append({identifier, type, bar, true, action});
    bar->setTipText(text);

    if (type == 0) {
        m_autoCloseQueue.append(identifier);
        // The timer carries the identifier, not the bar, which may be gone by then. Identifiers
        // keep counting up through a reset, so a timer left over from before it cannot close a
        // newer toast.
        QTimer::singleShot(durationMs, this, [this, identifier] { autoCloseTip(identifier); });
    } else if (type == 2 && action) {
        action->setShown(true);
    }
    qInfo().noquote().nospace() << "ToastTipManager::makeToast,index:" << identifier << "," << type << "," << text;
    ++m_nextIdentifier;
    refresh();
    return identifier;
}

void ToastTipManager::refresh()
{
    // In the large class the bars are windows of their own and must be held back while the host is
    // hidden. Elsewhere they are child widgets, which Qt shows and hides along with the host.
    const bool visible = isLargeClass() ? !m_hostHidden : true;
    for (int i = 0; i < m_entries.size(); ++i) {
        Entry &entry = m_entries[i];
        if (!entry.bar) {
            continue;
        }
        // The place follows from the index, so an entry moves up once an earlier one has left the
        // list. This relies on all bars having the same height.
        const int y = (entry.bar->height() + kBarGap) * i + m_topOffset;
        if (!entry.needsLayout) {
            continue;
        }
        entry.bar->setPosY(y);
        entry.bar->setHorizontalOffset(m_horizontalOffset);
        entry.bar->setTipText(entry.bar->rawText());
        entry.bar->setVisible(visible);
        // A bar that was held back stays marked, so that the refresh run by setHostHidden(false)
        // places and shows it.
        entry.needsLayout = !visible;
        qInfo().noquote().nospace() << "ToastTipManager::refresh,index:" << entry.identifier << ",type:" << entry.type
                                    << ",posY:" << y;
    }
}

void ToastTipManager::releaseBar(Entry &entry)
{
    if (entry.bar) {
        entry.bar->clear();
        entry.bar->deleteLater();
    }
    entry.bar = nullptr;
}

void ToastTipManager::closeTip(int identifier)
{
    if (!m_host) {
        return;
    }
    qInfo().noquote().nospace() << "ToastTipManager::closeTip,id:" << identifier;
    int index = -1;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).identifier == identifier) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        qInfo().noquote().nospace() << "ToastTipManager::closeTip,not found:" << identifier;
        return;
    }
    // Taken out of the queue so that the toast's timer, which still runs, is ignored when it
    // fires.
    m_autoCloseQueue.removeAll(identifier);
    bool marked = false;
    // Only entries after the closed one change place. With top offset 10, closing the second of
    // three moves the third from y 98 to 54; closing the last one needs no refresh.
    for (int i = index + 1; i < m_entries.size(); ++i) {
        m_entries[i].needsLayout = true;
        marked = true;
    }
    // The entry must leave the list before refresh runs, since refresh works out each place from
    // the index.
    Entry entry = m_entries.takeAt(index);
    releaseBar(entry);
    if (marked) {
        qInfo() << "ToastTipManager::closeTip,need refresh";
        refresh();
    }
}

void ToastTipManager::autoCloseTip(int identifier)
{
    // A toast closed in another way took its identifier out of the queue, so
    // its timer finds nothing to do.
    if (!m_autoCloseQueue.contains(identifier)) {
        return;
    }
    qInfo().noquote().nospace() << "ToastTipManager::autoCloseTip:" << identifier;
    m_autoCloseQueue.removeAll(identifier);
    closeTip(identifier);
}

void ToastTipManager::updateTipText(int identifier, const QString &text)
{
    if (!m_host) {
        return;
    }
    for (Entry &entry : m_entries) {
        if (entry.identifier == identifier && entry.bar) {
            // The bar is resized and centred again for the new text, and isTipShowing matches the
            // new text from now on. An empty text changes nothing.
            entry.bar->setTipText(text);
            qInfo().noquote().nospace() << "ToastTipManager::updateTipText,id:" << identifier << "," << text;
            return;
        }
    }
}

void ToastTipManager::setTopOffset(int y)
{
    if (!m_host) {
        return;
    }
    m_topOffset = y;
    for (Entry &entry : m_entries) {
        entry.needsLayout = true;
    }
    if (!m_entries.isEmpty()) {
        refresh();
    }
}

void ToastTipManager::setHorizontalOffset(int x)
{
    if (x == m_horizontalOffset) {
        return;
    }
    // Stored even without a host, unlike the top offset, but the next setHostWidget overwrites it.
    m_horizontalOffset = x;
    for (Entry &entry : m_entries) {
        entry.needsLayout = true;
    }
    if (!m_entries.isEmpty()) {
        refresh();
    }
}

void ToastTipManager::setHostHidden(bool hidden)
{
    m_hostHidden = hidden;
    if (!hidden && isLargeClass()) {
        refresh();
    }
}

bool ToastTipManager::isTipShowing(const QString &text) const
{
    for (const Entry &entry : m_entries) {
        // Compares the text as it was given, so a toast made from a string-table key is found by
        // that key and not by the text on screen. A bar held back while the host is hidden does
        // not count.
        if (entry.bar && entry.bar->isVisible() && entry.bar->rawText() == text) {
            return true;
        }
    }
    return false;
}

ManualToastAction *ToastTipManager::createManualAction(const QString &key, const QString &actionText)
{
    // One action per key: an existing one is returned as it is, and the caption passed in is then
    // ignored. The manager keeps ownership, so the pointer must not be used after a reset.
    if (ManualToastAction *existing = findManualAction(key)) {
        return existing;
    }
    auto *action = new ManualToastAction(key, actionText);
    connect(action, &ManualToastAction::signal_close, this, &ToastTipManager::manualCloseTip);
    connect(action, &ManualToastAction::signal_doAction, this, &ToastTipManager::manualToastActionDone);
    m_actions.append(action);
    return action;
}

ManualToastAction *ToastTipManager::findManualAction(const QString &key) const
{
    for (ManualToastAction *action : m_actions) {
        if (action->key() == key) {
            return action;
        }
    }
    return nullptr;
}

void ToastTipManager::closeManualToast(const QString &key)
{
    if (ManualToastAction *action = findManualAction(key)) {
        action->close();
    }
}

void ToastTipManager::closeAllManualToasts()
{
    // Works on a copy because close emits signals, and a slot may change m_actions during the
    // loop. A reset from such a slot deletes the actions only later, so the copied pointers stay
    // valid here.
    const QList<ManualToastAction *> actions = m_actions;
    for (ManualToastAction *action : actions) {
        action->close();
    }
}

void ToastTipManager::manualCloseTip(ManualToastAction *action)
{
    for (const Entry &entry : qAsConst(m_entries)) {
        if (entry.action == action) {
            closeTip(entry.identifier);
            // Must leave the loop here: closeTip has removed the entry from the list being walked.
            return;
        }
    }
}

void ToastTipManager::manualToastActionDone(ManualToastAction *action)
{
    action->close();
}

void ToastTipManager::destroyAllBars()
{
    for (Entry &entry : m_entries) {
        releaseBar(entry);
    }
    m_entries.clear();
}

void ToastTipManager::closeAll()
{
    // Manual toasts go first, through their actions, because destroyAllBars does not clear the
    // shown marks. Unlike reset, the actions stay and toasts remain enabled.
    closeAllManualToasts();
    m_autoCloseQueue.clear();
    destroyAllBars();
    refresh();
}

void ToastTipManager::raiseManualTips()
{
    for (const Entry &entry : qAsConst(m_entries)) {
        if (entry.action && entry.bar) {
            entry.bar->raise();
        }
    }
}

void ToastTipManager::reset()
{
    // Also when the host is already gone (the classroom page closed first):
    // a lasting toast's action left marked as shown would keep the same
    // toast from ever showing in the next class.
    destroyAllBars();
    m_autoCloseQueue.clear();
    // An action may be resetting the manager from inside its own signal.
    for (ManualToastAction *action : qAsConst(m_actions)) {
        // Cut off from the manager at once, so that a signal sent by an old action before its
        // deletion no longer reaches these slots.
        action->disconnect(this);
        action->deleteLater();
    }
    m_actions.clear();
    m_enabled = false;
}

int showToast(int type, const QString &text, int durationMs)
{
    return ToastTipManager::instance()->makeToast(type, text, durationMs);
}

void closeToast(int identifier)
{
    ToastTipManager::instance()->closeTip(identifier);
}

void updateToastText(int identifier, const QString &text)
{
    ToastTipManager::instance()->updateTipText(identifier, text);
}
