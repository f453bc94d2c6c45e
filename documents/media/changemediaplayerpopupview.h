#pragma once

#include <QDialog>
#include <QImage>
#include <memory>

class NinePatch;

// The speech bubble beside a player's change-engine button: a one-line hint,
// a link that switches the core player and a close button. Placed with its
// tip at the button's centre (to the right of it near the screen's left
// edge); hides itself after the show interval. GUI thread only.
class ChangeMediaPlayerPopupView : public QDialog
{
    Q_OBJECT

public:
    explicit ChangeMediaPlayerPopupView(QWidget *parent);
    ~ChangeMediaPlayerPopupView() override;

    bool pointsLeft() const { return m_pointsLeft; }
    bool isTimerRunning() const { return m_timerId != 0; }

signals:
    void signal_changeMediaPlayer();

public slots:
    // Builds the widgets; call after the texts are set.
    void setup();
    // Places the bubble over controlWidget; does not make it visible.
    virtual void show(const QWidget *controlWidget, bool resetTimer);
    void show(const QWidget *controlWidget) { show(controlWidget, true); }
    virtual void show(const QPoint &pos);
    int showInterval() const { return m_showInterval; }
    void setShowInterval(int showInterval) { m_showInterval = showInterval; }
    QString labelText() const { return m_labelText; }
    void setLabelText(const QString &labelText) { m_labelText = labelText; }
    QString linkText() const { return m_linkText; }
    void setLinkText(const QString &linkText) { m_linkText = linkText; }
    void onCloseBtnClicked();
    void onChangeMediaPlayerBtnClicked();

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void loadBackground(const QString &path);

    QImage m_background;
    std::unique_ptr<NinePatch> m_painter;
    int m_timerId = 0;
    int m_showInterval = 5000;
    QString m_labelText;
    QString m_linkText;
    bool m_pointsLeft = false;
};
