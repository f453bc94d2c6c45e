#pragma once

#include "preview/previewcontrolbar.h"

#include <QPointer>

// The bar of the one-to-one layout: the name, and for the teacher over a
// student's tile a scribble-authorisation toggle and an award-star button;
// a camera toggle for the teacher and for a student on the own tile. The
// class buttons are disabled until the class is ongoing.
class PreviewControlBar1V1 : public PreviewControlBar
{
    Q_OBJECT

public:
    PreviewControlBar1V1(QWidget *parent, PreviewVideoHolder *holder);

    void setupUi() override;
    // 1 enabled, 0 disabled; other values show the authorised icons.
    void setScribbleButtonState(int mode);
    // 1 enabled, 0 disabled; other values show the hover image.
    void setAwardButtonState(int mode);
    bool isScribbleAuthorized() const { return m_scribbleAuthorized; }

public slots:
    void onClassStarted(const ClassEntry *entry) override;
    void onClassEnded(const ClassEntry *entry) override;
    void previewReseted() override;
    void previewRendered() override;
    void toggleAuthScribbleButton();
    void toggleAwardStarButton();
    void onStarCountChanged(const QString &uid, int starNum);

protected:
    void paintEvent(QPaintEvent *event) override;
    void updateCameraButton() override;

private:
    void enableClassButtons();

    QPushButton *m_scribbleButton = nullptr;
    QPushButton *m_awardButton = nullptr;
    bool m_scribbleAuthorized = false;
};

// The name strip of seats and floating tiles. It has no buttons of its own
// but can host another control bar (attached by the Qy preview control
// frame), which then shares its holder and authorisation flag and receives
// the tile's events.
class SimplePreviewControlBar : public PreviewControlBar
{
    Q_OBJECT

public:
    SimplePreviewControlBar(QWidget *parent, PreviewVideoHolder *holder);

    void setupUi() override;
    void updateUserState(const UserState *state) override;
    void attachControlBar(PreviewControlBar *bar);
    void detachControlBar();
    PreviewControlBar *attachedBar() const { return m_attachedBar.data(); }

public slots:
    void onClassStatusUpdated(const ClassEntry *entry) override;
    void previewReseted() override;
    void previewRendered() override;
    void streamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus status) override;
    virtual void onStreamAuthorizeStateChanged(PreviewVideoHolder *holder);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void setUserName(const QString &name) override;

private:
    QPointer<PreviewControlBar> m_attachedBar;
};
