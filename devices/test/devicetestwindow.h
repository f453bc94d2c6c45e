#pragma once

#include <QDialog>

class BackgroundDialog;
class DeviceController;
class QVBoxLayout;

// The window both device tests are: frameless and modal over a see-through
// background layer, moved by dragging anywhere on it, centred over its
// anchor when shown, run as the main window's one modal dialog, and keeping
// the system from muting the speaker, the microphone or the application
// while the test listens. A test fills contentLayout() and says what runs
// once it shows (start). GUI thread only.
class DeviceTestWindow : public QDialog
{
    Q_OBJECT

public slots:
    // The stream hub's system mutes, undone at once.
    void onSpeakerMuteChanged(bool muted);
    void onMicrophoneMuteChanged(bool muted);
    void onApplicationMuteChanged(bool muted);

protected:
    // typeFlag joins Qt::FramelessWindowHint; styleSheet is the window's
    // style sheet resource.
    DeviceTestWindow(QWidget *parent, Qt::WindowType typeFlag, const QString &styleSheet);

    // How a modal run ended: not shown at all (no main window, or another
    // modal dialog is registered there), shown until the main window went
    // away, shown until this window itself was deleted (with its parent, for
    // one), or shown and ended with both still there. Only after Ended may
    // the caller touch the window.
    enum class ModalRun { NotShown, WindowGone, Destroyed, Ended };
    ModalRun runModal(int *result);

    QVBoxLayout *contentLayout() const { return m_contentLayout; }
    // The widget the window is centred over when shown.
    virtual QWidget *anchor() const { return parentWidget(); }
    // Runs from the event loop once the window has been shown.
    virtual void start() = 0;
    // Undoes the system's mutes from now on.
    void keepSystemSoundOn();
    // The choices kept: the local data saved, and the chosen devices' names
    // among the machine's facts (none without a controller).
    static void saveChoices(const DeviceController *devices);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placeBackground();

    QVBoxLayout *m_contentLayout = nullptr;
    BackgroundDialog *m_background = nullptr;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
