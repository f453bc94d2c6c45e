#pragma once

#include <QWidget>

class QLabel;

// A translucent grey layer over the whole parent window with a message in
// its middle; it takes the mouse while shown. The owner places and sizes it.
class ScreenMask : public QWidget
{
    Q_OBJECT

public:
    explicit ScreenMask(QWidget *parent);

    void setText(const QString &text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label = nullptr;
};
