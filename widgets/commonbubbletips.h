#pragma once

#include "widgets/ninepatchbackground.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;

// A speech-bubble label shown over the main window at a screen point for a
// while, then closed and destroyed. With the side-flag bit 4 the bubble lies
// left of the point and points right; otherwise it starts at the point.
class CommonBubbleTips : public QWidget
{
    Q_OBJECT

public:
    // The bubble is a child of the main window (nothing is shown without
    // one) and is destroyed when the duration ends.
    static void showTip(const QString &text, const QPoint &point, int sideFlags, int durationMs);

    QString text() const { return m_text; }
    QString backgroundImage() const { return m_background.path(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    explicit CommonBubbleTips(QWidget *parent);

    void buildContent();

    bool m_built = false;
    QLabel *m_label = nullptr;
    QString m_text;
    QFrame *m_centerFrame = nullptr;
    int m_sideFlags = 10;
    NinePatchBackground m_background;
};
