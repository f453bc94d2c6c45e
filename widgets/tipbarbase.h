#pragma once

#include <QFrame>
#include <QPointer>

class ManualToastAction;
class QLabel;
class QWidget;

// One toast bar: a 36-pixel bar centred over its host, with a light icon, the
// text and, for a manual toast, an action button and a close button. In the
// large class it is a window of its own above the host. Starts hidden.
class TipBarBase : public QFrame
{
    Q_OBJECT

public:
    TipBarBase(QWidget *host, int y, int horizontalOffset, ManualToastAction *action);

    // The text is a string-table key or a literal text; an empty text leaves
    // the bar as it was.
    void setTipText(const QString &text);
    QString rawText() const { return m_rawText; }
    QString displayText() const { return m_displayText; }
    void setPosY(int y);
    void setHorizontalOffset(int offset);
    // Hides the bar and forgets its texts and place, before it is released.
    void clear();
    ManualToastAction *action() const { return m_action; }

public slots:
    void onDoAction();
    void onClose();

private:
    // Sizes the bar to its text and places it over the host.
    void relayout();

    QPointer<QWidget> m_host;
    QLabel *m_textLabel = nullptr;
    QString m_displayText;
    QString m_rawText;
    int m_layoutUnit = 1;
    int m_y = 0;
    int m_horizontalOffset = 0;
    QPointer<ManualToastAction> m_action;
    bool m_topLevel = false;
};
