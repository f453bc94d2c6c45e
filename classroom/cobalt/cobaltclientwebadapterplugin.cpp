/*
 * Turns classroom signals into script calls on the start page, and the page's replies into user
 * state. On the way out, NotificationCenter signals reach the slots, which check class, role and
 * callback name, build a JSON literal and hand the finished call to runScript(). On the way back,
 * commonNotifyCallback() parses the reply, writes stars and speaking time into UserState objects
 * and passes the stars on through CobaltImAdapter. Star awards and report requests leave from a
 * teacher's client, speaking time from a client whose user is not a teacher.
 */
#include "classroom/cobalt/cobaltclientwebadapterplugin.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "classroom/cobaltplugincontext.h"
#include "foundation/textutils.h"
#include "widgets/webadapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtDebug>

namespace {

// For a JSON string inside a script: JSON's escapes, and U+2028 and U+2029,
// which end a script line.
QString scriptJson(const QString &text)
{
    QString escaped = utility::escapeJson(text);
    escaped.replace(QChar(0x2028), QLatin1String("\\u2028")).replace(QChar(0x2029), QLatin1String("\\u2029"));
    return escaped;
}

// Accepts dotted ASCII identifiers such as "app.page.onJoin"; an empty name, parentheses, brackets
// or an operator make it fail.
bool isFunctionName(const QString &name)
{
    static const QRegularExpression dotted(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$"));
    return dotted.match(name).hasMatch();
}

} // namespace

CobaltClientWebAdapterPlugin::CobaltClientWebAdapterPlugin(QObject *target, const QString &callbackName)
    : ClientWebAdapterPlugin(target, callbackName)
{
    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_setStarNum, this, &CobaltClientWebAdapterPlugin::setStarNum);
    connect(hub, &NotificationCenter::signal_setSpeakingTime, this, &CobaltClientWebAdapterPlugin::setSpeakingTime);
    // Start and status update share one slot, so each signal that reports an ongoing class
    // requests the students' report again.
    connect(hub, &NotificationCenter::signal_classStarted, this, &CobaltClientWebAdapterPlugin::classStatusUpdated);
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this,
            &CobaltClientWebAdapterPlugin::classStatusUpdated);
}

CobaltClientWebAdapterPlugin::~CobaltClientWebAdapterPlugin() = default;

QString CobaltClientWebAdapterPlugin::studentReportNotification(const QString &classId, const QString &roomId)
{
    // The form of arg() with several strings fills all places in one pass, so a "%2" inside an id
    // stays as it is; with chained calls it would be taken for a place to fill.
    return QStringLiteral("{\"notify\":\"getStudentReport\", \"body\":{\"classroom_id\":\"%1\",\"room_id\":\"%2\"}}")
        .arg(scriptJson(classId), scriptJson(roomId));
}

QString CobaltClientWebAdapterPlugin::classStarNotification(const QString &classId, const QString &studentId, int star)
{
    // The count goes through QString::number() because this form of arg() takes strings only. It
    // stands unquoted in the text, so 3 stars read as "star":3, a number for the page.
    return QStringLiteral("{\"notify\":\"setClassStar\", \"body\":{\"classroom_id\":\"%1\", \"student_id\":\"%2\", "
                          "\"star\":%3}}")
        .arg(scriptJson(classId), scriptJson(studentId), QString::number(star));
}

QString CobaltClientWebAdapterPlugin::speakingTimeNotification(const QString &classId, const QString &studentId,
                                                               uint seconds)
{
    return QStringLiteral("{\"notify\":\"setClassSpeakingTime\", \"body\":{\"classroom_id\":\"%1\", \"student_id\":"
                          "\"%2\", \"speaking_time\":%3}}")
        .arg(scriptJson(classId), scriptJson(studentId), QString::number(seconds));
}

void CobaltClientWebAdapterPlugin::classStatusUpdated(const ClassEntry *entry)
{
    if (!entry || entry->status() != ClassEntry::StatusOngoing) {
        return;
    }
    // The signal can arrive when no class is current any more; entry alone does not show that.
    if (!currentContextClass()) {
        qWarning() << "got a js requst after leaving room.";
        return;
    }
    if (!currentContextUserIsTeacher() || callbackName.isEmpty()) {
        return;
    }
    // The class id serves as the room id too.
    const QString notification = studentReportNotification(entry->id(), entry->id());
    // The notification is inserted as an object literal, not as a quoted string, so the callback
    // receives an object. The catch keeps an exception of the callback inside the script and hands
    // it to the page's own log function.
    runScript(QStringLiteral("try{%1(%2);} catch(e) {window.webAdapter.web_log(e);}").arg(callbackName, notification));
}

void CobaltClientWebAdapterPlugin::setStarNum(const QString &uid, int starNum)
{
    if (starNum <= 0) {
        return;
    }
    const ClassEntry *entry = currentContextClass();
    if (!entry) {
        qWarning() << "got a js requst after leaving room.";
        return;
    }
    // An empty callback name would leave "({...});", a script that calls nothing, so it ends here
    // without the warning that runScript() gives.
    if (!currentContextUserIsTeacher() || callbackName.isEmpty()) {
        return;
    }
    const QString script =
        QStringLiteral("%1(%2);").arg(callbackName, classStarNotification(entry->id(), uid, starNum));
    qInfo().noquote() << QStringLiteral("COBALT_ notify - ") + utility::cutForLog(script);
    runScript(script);
}

void CobaltClientWebAdapterPlugin::setSpeakingTime(const QString &uid, uint speakingTime)
{
    if (speakingTime == 0) {
        return;
    }
    const ClassEntry *entry = currentContextClass();
    if (!entry) {
        qWarning() << "got a js request after leaving room.";
        return;
    }
    // The role check is the reverse of the one in setStarNum(): here the teacher's client stays
    // silent and the speaker's own client tells the page.
    if (currentContextUserIsTeacher() || callbackName.isEmpty()) {
        return;
    }
    runScript(QStringLiteral("%1(%2);").arg(callbackName, speakingTimeNotification(entry->id(), uid, speakingTime)));
}

void CobaltClientWebAdapterPlugin::runScript(const QString &script)
{
    // target reads null once the object is destroyed, and the cast also gives null for an object
    // that is no WebAdapter; in both cases the script is dropped without a message.
    auto *page = qobject_cast<WebAdapter *>(target.data());
    if (!page) {
        return;
    }
    // The name is the page's own; anything but a function name would run as code.
    if (!isFunctionName(callbackName)) {
        qWarning() << "CobaltClientWebAdapterPlugin::runScript: the callback is no function name";
        return;
    }
    page->evaluateJavaScript(script);
}

void CobaltClientWebAdapterPlugin::commonNotifyCallback(const QString &id, const QString &params)
{
    qInfo().noquote() << QStringLiteral("CobaltClientWebAdapter::commonNotifyCallback ") + utility::cutForLog(id) +
                             utility::cutForLog(params);
    if (!currentContextClass()) {
        qWarning() << "--got a js requst after leaving room.";
        return;
    }
    // Malformed JSON gives an empty object, so notify is empty, matches neither branch and the
    // reply is ignored.
    const QJsonObject object = QJsonDocument::fromJson(params.toUtf8()).object();
    const QString notify = object.value(QLatin1String("notify")).toString();
    const QVariantMap body = object.value(QLatin1String("body")).toVariant().toMap();
    if (notify == QLatin1String("setClassStar")) {
        // A missing or non-numeric status converts to 0 and therefore counts as an error too.
        if (body.value(QStringLiteral("status")).toInt() != 1) {
            qWarning().noquote() << QStringLiteral("setClassStar's callback error") + utility::cutForLog(id) +
                                        utility::cutForLog(params);
            return;
        }
        const QVariantMap data = body.value(QStringLiteral("data")).toMap();
        const QString uid = data.value(QStringLiteral("uid")).toString();
        const int stars = data.value(QStringLiteral("star_num")).toInt();
        // The count stored is the one in the page's reply, not the one sent by setStarNum().
        UserManager::instance()->getUserState(uid)->setStarCount(stars);
        // The last argument is sent as fromAward: 1 for a confirmed award, 0 for the counts taken
        // from a report below.
        CobaltImAdapter::instance()->setStarInfo(uid, stars, QString(), 1);
    } else if (notify == QLatin1String("getStudentReport")) {
        // If data or the list is missing, the conversions give an empty list and the loop does not
        // run.
        const QVariantList reports =
            body.value(QStringLiteral("data")).toMap().value(QStringLiteral("student_reports")).toList();
        for (const QVariant &item : reports) {
            const QVariantMap report = item.toMap();
            const QString studentId = report.value(QStringLiteral("student_id")).toString();
            // lesson_score is what becomes the star count. A field missing from the report reads
            // as 0, and that 0 replaces the value held in the state.
            const int score = report.value(QStringLiteral("lesson_score")).toInt();
            UserState *state = UserManager::instance()->getUserState(studentId);
            state->setHasStarCount(true);
            state->setStarCount(score);
            state->setSpeakLength(report.value(QStringLiteral("speak_time")).toInt());
            CobaltImAdapter::instance()->setStarInfo(studentId, score, QString(), 0);
        }
    }
}
