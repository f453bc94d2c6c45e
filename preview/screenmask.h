#pragma once

#include <QFrame>

class QLabel;

// A translucent grey layer over the whole owner window with a white message
// in its middle; it takes the mouse while shown. It is a child of the window,
// which places it at (0, 0) and sizes it.
class ScreenMask : public QFrame
{
    Q_OBJECT

public:
    explicit ScreenMask(QWidget *parent);

    // Changes the message in place, shown or not.
    void setText(const QString &text);
    QString text() const;

private:
    QLabel *m_label = nullptr;
};
