#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// A thin coloured bar across the top of its parent with a centred text and a
// close button; each show lasts two seconds unless closed earlier. Showing it
// again while it is up does not extend the time.
class CommonHintBar : public QWidget
{
    Q_OBJECT

public:
    explicit CommonHintBar(QWidget *parent);

    void setText(const QString &text);

    QLabel *textLabel() const { return m_textLabel; }
    QToolButton *closeButton() const { return m_closeButton; }

public slots:
    void closeWidget();

protected:
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QToolButton *m_closeButton = nullptr;
    QLabel *m_textLabel = nullptr;
    int m_hideTimerId = 0;
};
