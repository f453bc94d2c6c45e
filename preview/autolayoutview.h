#pragma once

#include <QFrame>

class QPushButton;

// The teacher's floating toggle between the automatic and the free
// arrangement of the floating video previews. The choice is remembered per
// lesson; the view hides itself after five seconds without the mouse, unless a
// preview is being dragged.
class AutoLayoutView : public QFrame
{
    Q_OBJECT

public:
    explicit AutoLayoutView(QWidget *parent = nullptr);

    void initUi();
    // Reads the lesson's stored mode (free when absent) and hands it to the
    // preview arranger without re-arranging.
    void loadSavedMode();
    bool isAutoAdjust() const { return m_isAutoAdjust; }
    // Only in one-to-many and small classes.
    void showView();
    void setAutoAdjust(bool bisAutoAdjust);
    void startCloseTimer();

    // Local-data key of the current lesson's mode; empty text without a class.
    static QString storageKey();

    QPushButton *freeButton() const { return m_freeButton; }
    QPushButton *autoButton() const { return m_autoButton; }

public slots:
    void slot_AutoLayoutClick();
    void slot_FreeLayoutClick();
    void slot_daleyClose();
    void slot_FloatPreviewStatusChange(bool bisDrag);

protected:
    void timerEvent(QTimerEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void styleButtons();
    void stopCloseTimer();
    void storeMode(const QString &value);

    QPushButton *m_freeButton = nullptr;
    QPushButton *m_autoButton = nullptr;
    bool m_isAutoAdjust = false;
    int m_closeTimer = 0;
    bool m_previewDragging = false;
};
