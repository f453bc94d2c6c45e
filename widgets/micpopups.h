#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

// The one-line tip under a tile's volume icon while that member's
// microphone cannot be used (2 closed, 3 not found, 4 failed, 5 not
// permitted). It closes itself when it loses activation and is deleted on
// close.
class MicStatusPopupView : public QDialog
{
    Q_OBJECT

public:
    explicit MicStatusPopupView(QWidget *parent = nullptr);

    virtual void setup();
    // Places the tip under the anchor and shows it; nothing for null.
    virtual void showAt(QWidget *anchor);
    void setStatus(int status);
    QString text() const;

signals:
    void signal_hide();

protected:
    bool event(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placeUnderAnchor();

    QPointer<QWidget> m_anchor;
    QLabel *m_label = nullptr;
};

// The teacher's bubble saying that a student's microphone is disabled, with
// a button that cancels the mute. It hides itself three seconds after it was
// last shown.
class MicMutePopupView : public QDialog
{
    Q_OBJECT

public:
    explicit MicMutePopupView(QWidget *parent = nullptr);
    ~MicMutePopupView() override;

    void setupUi();
    void moveTo(const QPoint &point);
    // Shows the bubble above the anchor for the student and (re)starts the
    // three seconds; nothing for a null anchor.
    void showFor(QWidget *anchor, const QString &userId);
    QString userId() const { return m_userId; }

public slots:
    void slot_closeBtnClicked();
    void slot_cancelMuteBtnClicked();

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void stopTimer();

    QImage m_background;
    QString m_userId;
    int m_timerId = 0;
};

// A bar meter of a microphone level (0 to 100): one bar every 4 pixels.
class VolumeIndication : public QWidget
{
    Q_OBJECT

public:
    explicit VolumeIndication(QWidget *parent = nullptr);

    void setLevel(int level);
    int level() const { return m_level; }
    int barCount() const { return m_barCount; }
    int litBars() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_barCount = 0;
    int m_level = 0;
};
