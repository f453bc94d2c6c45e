#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;

// The pointer and name of a class member who clicked a courseware page,
// shown over the page for five seconds after the member's last click. Never
// takes clicks or focus from the page. Deletes itself when its life runs out
// (at about 1 s when never moved); its owner keeps a guarded pointer.
class OnlineDocumentUserCursor : public QWidget
{
    Q_OBJECT

public:
    explicit OnlineDocumentUserCursor(QWidget *parent = nullptr);
    ~OnlineDocumentUserCursor() override;

    // The name is shown as plain text, whatever it looks like.
    void setUserName(const QString &name);
    QString userName() const { return m_userName; }
    // Moves the top-left corner to point (parent coordinates); the cursor then
    // lives 5000 ms more of the process's clock (foundation/clock.h), counted
    // at ticks of 500 ms.
    void moveTo(const QPoint &point);

    QLabel *label() const { return m_label; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QFrame *m_cursor = nullptr;
    QLabel *m_label = nullptr;
    QString m_userName;
    int m_remainingLifeMs = 1000;
    int m_lifeTimerId = 0;
    // When the life was last counted (the clock's milliseconds).
    qint64 m_countedAtMs = 0;
};
