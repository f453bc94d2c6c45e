#pragma once

#include "model/streamtypes.h"

#include <QFrame>
#include <QPointer>
#include <QSize>

class ClassEntry;
class QLabel;
class QPushButton;
class PreviewVideoHolder;
class UserState;

// The strip over the lower edge of a tile: the member's name and, for a
// teacher, the buttons that act on that member (camera, microphone, scribble
// authorisation, reward). It follows its tile's holder and the class status,
// and enforces the limits of those actions: the number of students
// authorised at once, no student microphone while the screen is shared with
// the computer's sound, and no microphone switching in a "super" small class.
// Names are shown as plain text. GUI thread only.
class PreviewControlBar : public QFrame
{
    Q_OBJECT

public:
    // The creator calls setupUi next.
    PreviewControlBar(QWidget *parent, PreviewVideoHolder *holder);
    ~PreviewControlBar() override;

    virtual void setupUi();
    virtual void updateUserState(const UserState *state);
    virtual void setVideoHolder(PreviewVideoHolder *holder);
    PreviewVideoHolder *videoHolder() const;

    void setNameFrameVisible(bool visible);
    void setToPrimaryButtonVisible(bool visible);
    // The member's camera cannot be used (states 3 to 6).
    bool isCameraUnavailable() const;
    bool isAuthorized() const { return m_authorized; }

signals:
    void signal_toPrimary(const PreviewVideoHolder *preview);
    void signal_authorize(const QString &actorId, bool authorizing, bool docMode);

public slots:
    void toggleCamera();
    void toggleMic();
    void toPrimary();
    void authorizeOperation();
    void reward();
    void slot_unmuteActor(const QString &id);

    virtual void updateAuthorizeState(const QString &userId, int code, bool authorized);
    virtual void onClassStarted(const ClassEntry *entry);
    virtual void onClassEnded(const ClassEntry *entry);
    virtual void onClassStatusUpdated(const ClassEntry *entry);
    virtual void previewReseted();
    virtual void previewRendered();
    virtual void streamDeviceStatusUpdated(StreamType streamType, StreamDeviceStatus status);

protected:
    virtual QPushButton *createButton(const QString &name, const QSize &size, const QString &normalIcon,
                                      const QString &hoverIcon, const QString &toolTip);
    virtual void updateCameraButton();
    virtual void updateMicButton();
    virtual void updateAuthorizeButton();
    virtual void setUserName(const QString &name);

    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    void connectHolder();
    void disconnectHolder();
    // Sets the button's style sheet unless it already has that one.
    static void setButtonStyle(QWidget *button, const QString &style);
    // The tip shown when a student's microphone may not open while the
    // screen is shared with the computer's sound; true when it was shown.
    bool refuseMicWhileSharing(bool opening, bool forTeacher);

    QPointer<PreviewVideoHolder> m_holder;
    QLabel *m_userNameLabel = nullptr;
    QPushButton *m_cameraButton = nullptr;
    QPushButton *m_micButton = nullptr;
    QPushButton *m_authorizeButton = nullptr;
    QPushButton *m_rewardButton = nullptr;
    QFrame *m_buttonsFrame = nullptr;
    QFrame *m_nameFrame = nullptr;
    bool m_authorized = false;

    friend class SimplePreviewControlBar;
};
