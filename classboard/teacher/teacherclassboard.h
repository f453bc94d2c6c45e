#pragma once

#include "classboard/classboard.h"

#include <QRect>

// The teacher's class board: it starts and ends the class, shares the
// screen, moves seats onto its floating platform and tells the students of
// each move, and asks the business service to switch the stream service.
class TeacherClassBoard : public ClassBoard
{
    Q_OBJECT

public:
    explicit TeacherClassBoard(QWidget *parent = nullptr);
    ~TeacherClassBoard() override;

    void setActorsPreviewFrame(ActorsPreviewFrame *frame, bool insertIntoBoard) override;
    // Also connects the bar's start-or-end request.
    void setHeaderBar(ClassBoardHeaderBar *bar) override;
    void requestChangeStreamSdk(const QString &streamServiceName, bool force) override;
    void restoreContent() override;
    QObject *currentDocumentWidget() override;
    void unshareScreen() override;
    void shareScreen();

    // The toast "outofAuthorizeStreamNum" with the class's limit of
    // authorised co-hosting streams.
    void tipOutOfAuthorizeStreamNum();

public slots:
    void onEnableStreamTalk(bool enabled) override;
    void pendingStreamTalkTimeout(const QString &userId) override;
    void onDesktopRecordFailed(int code, const QString &errorMsg) override;
    void onDocAreaRecordFailed(int code, const QString &errorMsg) override;
    void onScreenCaptureError(int errorCode, const QString &message) override;

    // The header bar's start-or-end request: asks to start a waiting class
    // and to end an ongoing one.
    void toggleClass();
    // The actors frame asks to show a seat in the core video.
    void flipPreviewToPrimary(const PreviewVideoHolder *preview);
    // The moves on the floating platform, sent on to the students.
    void slot_changePreviewToFloat(const QString &actorId, StreamType streamType);
    void slot_floatPreviewGeometryChanged(const QString &actorId, StreamType streamType, const QRect &geometry);
    void slot_changeFloatToPreview(const QString &actorId, StreamType streamType);
};
