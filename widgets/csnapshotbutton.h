#pragma once

#include <QObject>
#include <QPushButton>

// The snapshot button of the chat input: hovering it or releasing the mouse
// on it announces the snapshot (the release 200 ms later), and the space bar
// never presses it.
class CSnapshotButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CSnapshotButton(QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// Swallows space-bar presses; one instance serves every snapshot button.
class ClickFilter : public QObject
{
    Q_OBJECT

public:
    // Made on first use, never deleted.
    static ClickFilter *instance();

    bool eventFilter(QObject *watched, QEvent *event) override;
};
