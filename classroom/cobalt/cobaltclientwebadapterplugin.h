#pragma once

#include "classroom/clientwebadapterplugin.h"

class ClassEntry;

// Connects a Cobalt classroom to the start page: it pushes the star awards,
// the student's speaking time and the request for the students' report to
// the page's callback function, and takes the page's answers about stars and
// reports into the user states and on to the other client. Owned by the
// start page's bridge. GUI thread only.
class CobaltClientWebAdapterPlugin : public ClientWebAdapterPlugin
{
    Q_OBJECT

public:
    CobaltClientWebAdapterPlugin(QObject *target, const QString &callbackName);
    ~CobaltClientWebAdapterPlugin() override;

    void commonNotifyCallback(const QString &id, const QString &params) override;

    // The three notifications. Ids are escaped for a JSON string inside a
    // script; plain ids give the templates' text byte for byte.
    static QString studentReportNotification(const QString &classId, const QString &roomId);
    static QString classStarNotification(const QString &classId, const QString &studentId, int star);
    static QString speakingTimeNotification(const QString &classId, const QString &studentId, uint seconds);

public slots:
    void setStarNum(const QString &uid, int starNum);
    void setSpeakingTime(const QString &uid, uint speakingTime);
    void classStatusUpdated(const ClassEntry *entry);

private:
    // Runs the script in the start page while its bridge lives.
    void runScript(const QString &script);
};
