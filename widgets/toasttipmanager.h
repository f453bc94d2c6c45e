#pragma once

#include "foundation/safesingleton.h"

#include <QList>
#include <QObject>
#include <QPointer>

class TipBarBase;
class QWidget;

// The action a manual toast (type 2) offers. Owned by the toast manager,
// found by its key; a shown action cannot get a second toast.
class ManualToastAction : public QObject
{
    Q_OBJECT

public:
    ManualToastAction(const QString &key, const QString &actionText);

    QString key() const { return m_key; }
    // The caption of the action button; empty for a toast with only a close button.
    QString actionText() const { return m_actionText; }
    bool isShown() const { return m_shown; }
    void setShown(bool shown) { m_shown = shown; }

    // Closes the toast of this action.
    void close();

signals:
    void signal_doAction(ManualToastAction *action);
    void signal_close(ManualToastAction *action);

private:
    QString m_key;
    QString m_actionText;
    bool m_shown = false;
};

// The stack of toast bars centred over the class board, the first at the top
// offset and each next 44 pixels lower. Type 0 closes itself after its
// duration, type 1 stays until closed, type 2 carries a ManualToastAction.
// Nothing is shown until a host is set and toasts are enabled. GUI thread
// only; the accessor is guarded by the singleton's lock, the state is not.
class ToastTipManager : public QObject, public ns_utils::SafeSingleton<ToastTipManager>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<ToastTipManager>;

public:
    using ns_utils::SafeSingleton<ToastTipManager>::instance;

    // Resets the manager, then keeps the host and offsets; toasts stay off.
    void setHostWidget(QWidget *host, int topOffset, int horizontalOffset);
    void enableToasts();

    // The new toast's identifier, or 0 when none was made (no host, toasts
    // off, or the action already has a toast). The text is a string-table key
    // or a literal text; the duration counts only for type 0.
    int makeToast(int type, const QString &text, int durationMs, ManualToastAction *action = nullptr);
    void closeTip(int identifier);
    void updateTipText(int identifier, const QString &text);
    void refresh();
    void setTopOffset(int y);
    int topOffset() const { return m_topOffset; }
    void setHorizontalOffset(int x);
    int horizontalOffset() const { return m_horizontalOffset; }
    // Minimized or hidden host; in the large class the bars wait for it.
    void setHostHidden(bool hidden);
    bool isTipShowing(const QString &text) const;

    ManualToastAction *createManualAction(const QString &key, const QString &actionText);
    ManualToastAction *findManualAction(const QString &key) const;
    void closeManualToast(const QString &key);
    void closeAllManualToasts();
    void closeAll();
    void raiseManualTips();
    // Removes every toast and action and turns toasts off; host and offsets stay.
    void reset();

public slots:
    // The expiry of one auto-closing toast closes that toast only.
    void autoCloseTip(int identifier);
    void manualCloseTip(ManualToastAction *action);
    void manualToastActionDone(ManualToastAction *action);

private:
    struct Entry
    {
        int identifier;
        int type;
        QPointer<TipBarBase> bar;
        bool needsLayout;
        ManualToastAction *action;
    };

    ToastTipManager() = default;
    ~ToastTipManager() override;

    bool isLargeClass() const;
    // Hides and clears the bar and releases it once the event loop is back,
    // so a bar closed from its own button outlives its click.
    static void releaseBar(Entry &entry);
    void destroyAllBars();

    int m_nextIdentifier = 1;
    QPointer<QWidget> m_host;
    bool m_enabled = false;
    bool m_hostHidden = false;
    int m_topOffset = 0;
    int m_horizontalOffset = 0;
    QList<Entry> m_entries;
    QList<int> m_autoCloseQueue;
    QList<ManualToastAction *> m_actions;
};

// makeToast on the manager, without an action.
int showToast(int type, const QString &text, int durationMs);
void closeToast(int identifier);
void updateToastText(int identifier, const QString &text);
