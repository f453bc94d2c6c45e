#pragma once

#include "model/plugincontext.h"

#include <QObject>
#include <QPointer>

// The plugin context of the Cobalt product line (profile "plugin.key"
// "cobalt"): one-to-one lessons in which the teacher awards stars and both
// sides see the student's speaking time. It carries the "learningPerformance"
// messages of stars and speaking time between the two clients and applies
// received ones to the user states, re-emits interactive commands, runs the
// server-side recording on the teacher's client and makes the start page's
// plug-in. GUI thread only.
class CobaltPluginContext : public PluginContext
{
    Q_OBJECT

public:
    // Hears every message of the room from now on.
    CobaltPluginContext();
    ~CobaltPluginContext() override;

    void joinClassRoom(const ClassEntry *currentClass) override;
    // An ongoing class asks to be started, except on an assistant's client.
    void checkRoomStatus(const ClassEntry *classEntry) override;
    // In a one-to-one class the joined user's star count goes to the room.
    void onUserJoined(User *user) override;
    void classStarted(const ClassEntry *classEntry) override;
    void classEnd(const ClassEntry *classEntry) override;
    void classStatusUpdated(const ClassEntry *classEntry) override;
    // The student's own speaking time: kept, sent to the teacher (one-to-one
    // only), reported and announced.
    void setSpeakingTime(int seconds) override;
    ClientWebAdapterPlugin *createClientWebAdapterPlugin(QObject *target, const QString &callbackName) override;

    // Sends {"api":"learningPerformance", "command": commandText, ...} to the
    // target user, or to the room when the target is empty.
    void sendLearningPerformance(const QString &commandText, const QString &targetUserId);

public slots:
    void onMessageReceived(const QString &message);
    void onReceivedCobaltCmd(const QString &msg, const QString &version);
};

// Builds the learning-performance commands and sends them through the
// current Cobalt context. One process-wide adapter, made again for a new
// plugin context on first use. GUI thread only.
class CobaltImAdapter : public QObject
{
    Q_OBJECT

public:
    // Never null; the caller does not own it.
    static CobaltImAdapter *instance();

    // Sent in every class mode.
    void setStarInfo(const QString &whosStar, int starCount, const QString &targetUserId, int fromAward);
    // Sent only in class mode 1.
    void setStudentTalkTime(const QString &whos, int timeSpan, const QString &targetUserId);

private:
    explicit CobaltImAdapter(PluginContext *context);

    QPointer<PluginContext> m_context;
};
