#pragma once

#include "classboard/classboard.h"

#include <QSize>

// The student's class board (and the base of the assistant's): it follows
// the teacher's workspace size and floating platform, keeps the large-class
// waiting mask up until the first video arrives and shows recorder failures
// in a tip dialog.
class StudentClassBoard : public ClassBoard
{
    Q_OBJECT

public:
    explicit StudentClassBoard(QWidget *parent = nullptr);
    ~StudentClassBoard() override;

    void setup() override;
    void reset() override;
    void maskContentFrame(const QString &key, bool showClassInfo) override;
    void unmaskContentFrame() override;
    void loadReplayVideo(const QStringList &urls) override;
    void restoreContent() override;
    QObject *currentDocumentWidget() override;

    // The teacher's announced workspace; (0, 0) until the teacher announces
    // one. Passed to the layout policy; the slide frame follows once the
    // event loop is back.
    void updateWorkingspace(int width, int height);
    QSize workingspace() const { return mWorkingspace; }
    // The id of the teacher in the room; empty before the teacher joins.
    QString teacherId() const { return mTeacherId; }
    // The document widget the student board holds; not owned.
    void setCurrentDocumentWidget(QObject *widget);

public slots:
    void onEnableStreamTalk(bool enabled) override;
    void pendingStreamTalkTimeout(const QString &userId) override;
    void streamContextInitialized() override;
    User *userJoined(const QString &json) override;
    QString userLeft(const QString &userId) override;
    void streamAdded(const QString &message) override;
    void streamRemoved(const QString &message) override;
    void postStreamAdded(PlayerEntry *entry) override;
    void onDesktopRecordFailed(int code, const QString &errorMsg) override;
    void onDocAreaRecordFailed(int code, const QString &errorMsg) override;

    // The teacher's floating platform moves, replayed on the actors frame.
    void onReceivedChangePreviewToFloat(const QString &actorId, StreamType streamType);
    void onReceivedFloatPreviewGeometryChanged(const QString &actorId, StreamType streamType, const QRect &geometry);
    void onReceivedChangeFloatToPreview(const QString &actorId, StreamType streamType);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QSize mWorkingspace;
    QString mTeacherId;
    QPointer<QObject> mDocumentWidget;
};
