#include "classboard/student/studentclassboard.h"

#include <QTimer>
#include <QtDebug>

StudentClassBoard::StudentClassBoard(QWidget *parent)
    : ClassBoard(parent)
{
}

StudentClassBoard::~StudentClassBoard() = default;

void StudentClassBoard::setup()
{
    ClassBoard::setup();
}

void StudentClassBoard::reset()
{
    ClassBoard::reset();
    mTeacherId.clear();
}

void StudentClassBoard::maskContentFrame(const QString &key, bool showClassInfo)
{
    ClassBoard::maskContentFrame(key, showClassInfo);
}

void StudentClassBoard::unmaskContentFrame()
{
    ClassBoard::unmaskContentFrame();
}

void StudentClassBoard::loadReplayVideo(const QStringList &urls)
{
    ClassBoard::loadReplayVideo(urls);
}

void StudentClassBoard::restoreContent()
{
    qInfo() << "StudentClassBoard::restoreContent";
}

QObject *StudentClassBoard::currentDocumentWidget()
{
    return mDocumentWidget.data();
}

void StudentClassBoard::setCurrentDocumentWidget(QObject *widget)
{
    mDocumentWidget = widget;
}

void StudentClassBoard::updateWorkingspace(int width, int height)
{
    mWorkingspace = QSize(width, height);
    QTimer::singleShot(0, this, &ClassBoard::resizeSlideFrame);
}

void StudentClassBoard::onEnableStreamTalk(bool enabled)
{
    qInfo() << "StudentClassBoard::onEnableStreamTalk:" << enabled;
}

void StudentClassBoard::pendingStreamTalkTimeout(const QString &userId)
{
    qInfo() << "StudentClassBoard::pendingStreamTalkTimeout:" << userId;
}

void StudentClassBoard::streamContextInitialized()
{
    ClassBoard::streamContextInitialized();
}

User *StudentClassBoard::userJoined(const QString &json)
{
    return ClassBoard::userJoined(json);
}

QString StudentClassBoard::userLeft(const QString &userId)
{
    return ClassBoard::userLeft(userId);
}

void StudentClassBoard::streamAdded(const QString &message)
{
    ClassBoard::streamAdded(message);
}

void StudentClassBoard::streamRemoved(const QString &message)
{
    ClassBoard::streamRemoved(message);
}

void StudentClassBoard::postStreamAdded(PlayerEntry *entry)
{
    ClassBoard::postStreamAdded(entry);
}

void StudentClassBoard::onDesktopRecordFailed(int code, const QString &errorMsg)
{
    ClassBoard::onDesktopRecordFailed(code, errorMsg);
}

void StudentClassBoard::onDocAreaRecordFailed(int code, const QString &errorMsg)
{
    ClassBoard::onDocAreaRecordFailed(code, errorMsg);
}

void StudentClassBoard::onReceivedChangePreviewToFloat(const QString &actorId, StreamType streamType)
{
    qInfo() << "StudentClassBoard::onReceivedChangePreviewToFloat:" << actorId << streamType;
}

void StudentClassBoard::onReceivedFloatPreviewGeometryChanged(const QString &actorId, StreamType streamType,
                                                              const QRect &geometry)
{
    qInfo() << "StudentClassBoard::onReceivedFloatPreviewGeometryChanged:" << actorId << streamType << geometry;
}

void StudentClassBoard::onReceivedChangeFloatToPreview(const QString &actorId, StreamType streamType)
{
    qInfo() << "StudentClassBoard::onReceivedChangeFloatToPreview:" << actorId << streamType;
}

void StudentClassBoard::timerEvent(QTimerEvent *event)
{
    ClassBoard::timerEvent(event);
}
