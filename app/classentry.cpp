/*
 * Holds one class built from its JSON record and takes it through waiting, ongoing and finished.
 * The constructor parses the record, hands the roster to UserManager and subscribes to the
 * business service. startClass and endClass then take one of three routes: experience lessons
 * change state at once, institution classes send a request through NotificationCenter and wait for
 * the response, and other classes call the business service. Results the service signals arrive in
 * classActionReturned and classStatusReturned, which drop those of other classes. Listeners hear
 * of a start or an end through NotificationCenter, with m_status already updated.
 */
#include "model/classentry.h"

#include "model/clientcontext.h"
#include "business/businessservice.h"
#include "business/resultstatus.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "foundation/clock.h"
#include "foundation/jsonreader.h"
#include "foundation/timeutils.h"
#include "im/chatwebview.h"
#include "report/reportcatalogue.h"
#include "store/serializationcenter.h"
#include "widgets/uiresourcemanager.h"

#include <QDebug>

namespace {

// Used both to parse the record's times and to log them; text that does not match gives an invalid
// QDateTime rather than an error.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// The fallback key is read only when the first value is empty, so when both are filled the first
// one wins.
QString firstNonEmpty(JsonReader &reader, const QString &key, const QString &fallbackKey)
{
    const QString value = reader.getString(key);
    return value.isEmpty() ? reader.getString(fallbackKey) : value;
}

} // namespace

// The order matters: the category is settled before the class mode is derived from it, and the
// service slots are connected last, once the id and institution that isOwnResult compares are in
// place.
ClassEntry::ClassEntry(const QString &classJson)
{
    qDebug().noquote().nospace() << "ClassEntry::ClassEntry:" << classJson;
    reset();
    JsonReader reader(classJson);
    m_id = reader.getString(QStringLiteral("id"));
    m_roomId = reader.getString(QStringLiteral("roomid"));
    m_courseId = m_roomId;
    m_title = reader.getString(QStringLiteral("title"));
    m_type = reader.getString(QStringLiteral("type"));
    m_category = reader.getString(QStringLiteral("category"));
    m_lessonType = reader.getInt(QStringLiteral("lessonType"), 0);
    m_startTime = QDateTime::fromString(reader.getString(QStringLiteral("startTime")), TimeFormat);
    m_endTime = QDateTime::fromString(reader.getString(QStringLiteral("endTime")), TimeFormat);
    m_institutionId = reader.getInt(QStringLiteral("institutionId"), 0);
    m_status = reader.getInt(QStringLiteral("status"), 0);
    // Institution classes and experience lessons keep the number from the record; the others have
    // it converted, so later comparisons with the Status constants work on the converted value.
    if (!isInstitutionClass() && !isExperienceLesson()) {
        m_status = toClassStatus(m_status);
    }
    m_section = reader.getInt(QStringLiteral("section"), 0);
    // Records without a category may name it under "scenario"; this has to be settled before the
    // class mode is set below.
    if (m_category.isEmpty()) {
        m_category = reader.getString(QStringLiteral("scenario"));
    }
    if (ClientContext *context = ClientContext::instance()) {
        context->setClassMode(m_category);
    }
    m_lessonSlideUrl = reader.getString(QStringLiteral("lesson_slide_url"));
    m_teacherName = reader.getString(QStringLiteral("teacher_name"));
    m_teacherId = firstNonEmpty(reader, QStringLiteral("teacher_id"), QStringLiteral("teacherId"));
    // Taken after the conversion but before dealExperienceLesson, so for a student's experience
    // lesson this keeps the record's status while m_status becomes StatusWaiting.
    m_initialStatus = m_status;
    m_command = reader.getString(QStringLiteral("command"));
    m_needLianMai = reader.getInt(QStringLiteral("needLianMai"), 0) == 1;
    m_recordMode = reader.getInt(QStringLiteral("record_mode"), 0);

    if (!isExperienceLesson()) {
        dealLiteWeight(reader);
    } else {
        dealExperienceLesson();
    }

    if (ClientContext *context = ClientContext::instance()) {
        if (BusinessService *service = context->businessService()) {
            // Start and end results share one slot, which tells them apart by the result's action
            // field.
            connect(service, &BusinessService::signal_endClassResult, this, &ClassEntry::classActionReturned);
            connect(service, &BusinessService::signal_startClassResult, this, &ClassEntry::classActionReturned);
            connect(service, &BusinessService::signal_classStatusResult, this, &ClassEntry::classStatusReturned);
        }
    }
}

// Reads what only a non-experience class takes from its record: actual times, students and backup
// slide URLs. Both spellings of the time keys are accepted, and the "actul" one wins when it has a
// value.
void ClassEntry::dealLiteWeight(JsonReader &reader)
{
    m_actualStartTime = QDateTime::fromString(
        firstNonEmpty(reader, QStringLiteral("actulstartTime"), QStringLiteral("actualStartTime")), TimeFormat);
    m_actualEndTime = QDateTime::fromString(
        firstNonEmpty(reader, QStringLiteral("actulendTime"), QStringLiteral("actualEndTime")), TimeFormat);
    QList<QVariantMap> students;
    const QVariantList roster = reader.getVariantList(QStringLiteral("students"));
    for (const QVariant &student : roster) {
        // Roster entries that are not JSON objects are skipped, so one malformed student does not
        // spoil the list.
        if (student.type() == QVariant::Map) {
            students.append(student.toMap());
        }
    }
    // Called for an empty roster too, so the user manager is told about each class, with or
    // without students.
    UserManager::instance()->setStudentList(students);
    m_slideBackupUrls.clear();
    if (reader.contains(QStringLiteral("lesson_slide_backup_url"))) {
        const QVariantList urls = reader.getVariantList(QStringLiteral("lesson_slide_backup_url"));
        for (const QVariant &url : urls) {
            qDebug().noquote().nospace() << "ClassEntry::dealLiteWeight:backup url:" << url.toString();
            m_slideBackupUrls.append(url.toString());
        }
    }
}

// Sets up a lesson that has no roster or title of its own. Without a context or a current user it
// returns at once, leaving title and status as the record gave them.
void ClassEntry::dealExperienceLesson()
{
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    if (!user) {
        return;
    }
    if (BusinessService *service = context->businessService()) {
        const QStringList ids = service->requestInnerInstId(user->token(), 10);
        // The first id other than "0" is taken: "0", "57", "9" gives "57". An empty list, or one
        // holding only "0", leaves "0".
        QString innerInstId = QStringLiteral("0");
        for (const QString &id : ids) {
            if (id != QLatin1String("0")) {
                innerInstId = id;
                break;
            }
        }
        context->setConfigParam(QStringLiteral("innerInstId"), innerInstId);
    }
    UserManager::instance()->setStudentList({});
    m_title = experienceTitle(m_category);
    serializationCenter::instance()->setLastExperienceLessonScenario(user->id(), m_category);
    serializationCenter::instance()->insertExperienceLesson(m_id, user->id(), m_type, m_category);
    // A student's experience lesson starts out waiting whatever status the record carried, which
    // is the state startClass insists on.
    if (user->isStudent()) {
        m_status = StatusWaiting;
    }
}

// Gives the listed fields defined values before parsing. The scheduled times, lesson type and
// command are not touched here; the constructor assigns them from the record afterwards.
void ClassEntry::reset()
{
    m_id.clear();
    m_roomId.clear();
    m_title.clear();
    m_teacherId.clear();
    m_teacherName.clear();
    m_courseId.clear();
    m_type = QStringLiteral("1");
    m_category = QStringLiteral("0");
    m_status = 0;
    m_elapsedSeconds = 0;
    m_section = 0;
    m_institutionId = 0;
    m_recordMode = 0;
}

// Passes the category on to the context as well, because the context's class mode is derived from
// it and would otherwise keep the old mode.
void ClassEntry::setCategory(const QString &category)
{
    m_category = category;
    if (ClientContext *context = ClientContext::instance()) {
        context->setClassMode(category);
    }
}

// The id under which the business service knows the class. For an institution class the
// institution is appended, so id "abc" with institution 12 gives "abc_12"; isOwnResult compares
// results against this same form.
QString ClassEntry::lessonId() const
{
    if (isInstitutionClass() && !isExperienceLesson()) {
        return QStringLiteral("%1_%2").arg(m_id).arg(m_institutionId);
    }
    return m_id;
}

// Looks the category up by name first, matching case, then accepts a non-negative decimal number
// as the code itself. "largeClass" gives 1 and "5" gives 5, while "-2", an empty category or an
// unknown name gives 3.
int ClassEntry::classType() const
{
    static const struct
    {
        const char *category;
        int code;
    } codes[] = {{"1vs1", 0},   {"1vsN", 3},      {"largeClass", 1}, {"interactiveLargeClass", 5},
                 {"IBL", 1000}, {"smallClass", 7}};
    for (const auto &entry : codes) {
        if (m_category == QLatin1String(entry.category)) {
            return entry.code;
        }
    }
    bool ok = false;
    const int number = m_category.toInt(&ok, 10);
    if (ok && number >= 0) {
        return number;
    }
    return 3;
}

// Differs from classType only in ignoring case for the small class: "smallclass" gives 7 here but
// 3 there.
int ClassEntry::configClassType() const
{
    if (m_category.compare(QLatin1String("smallClass"), Qt::CaseInsensitive) == 0) {
        return 7;
    }
    return classType();
}

// The date is shown for the start only, as in "2024.3.5 09:00-10:30", so a class running past
// midnight shows no second date.
QString ClassEntry::timeRangeText() const
{
    return m_startTime.toString(QStringLiteral("yyyy.M.d hh:mm")) + QLatin1Char('-') +
           m_endTime.toString(QStringLiteral("hh:mm"));
}

// Converts a server time to this machine's clock by adding the difference between the two clocks.
// With the server at 10:00:00 and the local clock at 10:05:00, a start of 10:30:00 becomes
// 10:35:00. An invalid server time counts as no difference, since secsTo then returns 0.
void ClassEntry::setLocalStartTime(const QDateTime &startTime, const QDateTime &serverTime)
{
    const QDateTime now = Clock::current().currentDateTime();
    m_localStartTime = startTime.addSecs(serverTime.secsTo(now));
    qDebug().noquote().nospace() << "ClassEntry::setLocalStartTime: startTime:" << startTime.toString(TimeFormat)
                                 << ",sevt:" << serverTime.toString(TimeFormat)
                                 << ",local:" << now.toString(TimeFormat);
}

// Applies the same clock shift as setLocalStartTime, but measures the difference anew, so the two
// shifts may differ by a second or so.
void ClassEntry::setLocalEndTime(const QDateTime &endTime, const QDateTime &serverTime)
{
    const QDateTime now = Clock::current().currentDateTime();
    m_localEndTime = endTime.addSecs(serverTime.secsTo(now));
    qDebug().noquote().nospace() << "ClassEntry::setLocalEndTime: endTime:" << endTime.toString(TimeFormat)
                                 << ",sevt:" << serverTime.toString(TimeFormat)
                                 << ",local:" << now.toString(TimeFormat);
}

// Teachers also see the class type after the title; the string key is built from the category, so
// a new category needs its own "classType_" string.
QString ClassEntry::experienceTitle(const QString &category) const
{
    const UiResourceManager *strings = UiResourceManager::instance();
    QString title = strings->getString(QStringLiteral("ExperienceClassroom"));
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    if (user && user->isTeacher()) {
        title +=
            strings->getString(QStringLiteral("colon")) + strings->getString(QStringLiteral("classType_") + category);
    }
    return title;
}

// Returns 0 when the class has started or the request is under way, 2 when the service says the
// lesson date is still to come, and 1 for other failures. requestResult is written only on the
// institution and service routes, so the caller must initialise it.
int ClassEntry::startClass(int &requestResult)
{
    if (m_status != StatusWaiting) {
        qDebug() << "start class: class if not waiting";
        reportErrorTip(QStringLiteral("common"), QStringLiteral("2"),
                       QStringLiteral("start class but class state is wrong"), QString());
        return 1;
    }
    reportClassOperate(true, QString());
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    if (!user) {
        qDebug() << "start class: user is null";
        return 1;
    }
    NotificationCenter *hub = NotificationCenter::instance();
    if (isExperienceLesson()) {
        m_status = StatusOngoing;
        // The scheduled start is replaced by the moment of pressing start, so timeRangeText shows
        // the real one.
        m_startTime = Clock::current().currentDateTime();
        emit hub->signal_classStarted(this);
        return 0;
    }
    if (isInstitutionClass()) {
        // Here 1 means only that the request went out; m_status changes in onStartClassResponse.
        // The slot is connected before the request is emitted, so even an immediate answer is
        // caught.
        requestResult = 1;
        // Once per record, however often the teacher presses start.
        connect(hub, &NotificationCenter::signal_startClassResponse, this, &ClassEntry::onStartClassResponse,
                Qt::UniqueConnection);
        emit hub->signal_startClassReq(this);
        return 0;
    }

    // Without a class controller the class is started unrecorded.
    const ClassController *controller = context->classController();
    const int recordMode = controller ? controller->recordMode() : 0;
    const ClassActionResult result =
        context->businessService()->startClass(context->appId(), user->id(), lessonId(), recordMode, user->token());
    requestResult = result.status;
    int ret = 1;
    switch (result.status) {
    // Returns success without touching m_status or announcing a start; a result signalled by the
    // service is handled in classActionReturned.
    case 0:
        return 0;
    case 1:
        m_status = StatusOngoing;
        m_actualStartTime = result.time;
        break;
    // The service refused but told the class's real state, which is adopted. If that state is
    // ongoing, the check after the switch announces the start and returns 0, even when ret was set
    // to 2.
    case 2:
        m_status = result.classStatus;
        qDebug().noquote().nospace() << "API:startClass:" << result.message;
        if (result.message == QLatin1String("lesson date > today")) {
            ret = 2;
        }
        break;
    // Network errors and timeouts leave m_status waiting, so the call returns 1 and the user can
    // try again.
    case 3:
        qDebug() << "start class API : BSRC_NETWORK_ERROR";
        reportClassOperateRet(true, 1, QStringLiteral("neterr"));
        emit signal_classActionException(result.message);
        break;
    case 4:
        qDebug() << "start class API : timeout";
        reportClassOperateRet(true, 1, QStringLiteral("timeout"));
        emit signal_classActionException(QStringLiteral("timeout"));
        break;
    default:
        break;
    }
    if (m_status == StatusOngoing) {
        emit hub->signal_classStarted(this);
        return 0;
    }
    return ret;
}

// Returns true when the class has ended or, for an institution class, when the end request was
// sent. Like startClass, it writes requestResult only on the institution and service routes.
bool ClassEntry::endClass(int &requestResult)
{
    if (m_status != StatusOngoing) {
        qDebug() << "end class: user is not ongoing";
        reportErrorTip(QStringLiteral("common"), QStringLiteral("3"), QStringLiteral("end class but state is wrong"),
                       QString());
        return false;
    }
    reportClassOperate(false, QString());
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    if (!user) {
        qDebug() << "end class: user is null";
        return false;
    }
    NotificationCenter *hub = NotificationCenter::instance();
    const ClassEntry *current = context->currentClass();
    if (current && current->isExperienceLesson()) {
        m_status = StatusFinished;
        m_actualEndTime = Clock::current().currentDateTime();
        // The scheduled end is overwritten too: a lesson planned until 10:00 but ended at 09:40
        // shows 09:40 in timeRangeText.
        m_endTime = m_actualEndTime;
        if (ChatWebView *chat = context->chatWebView()) {
            chat->experienceLessonStatusChanged(this);
        }
        emit hub->signal_classEnd(this);
        return true;
    }
    if (isInstitutionClass()) {
        requestResult = 1;
        connect(hub, &NotificationCenter::signal_endClassResponse, this, &ClassEntry::onEndClassResponse,
                Qt::UniqueConnection);
        emit hub->signal_endClassReq(this);
        return true;
    }

    const ClassActionResult result =
        context->businessService()->endClass(context->appId(), user->id(), lessonId(), user->token());
    requestResult = result.status;
    switch (result.status) {
    case 0:
        return false;
    case 1:
        m_status = StatusFinished;
        m_endTime = result.time;
        m_actualEndTime = result.time;
        break;
    // As in startClass, the state the service reports is adopted, so a class it already counts as
    // finished is announced as ended below.
    case 2:
        m_status = result.classStatus;
        qDebug().noquote().nospace() << "API:endClass:" << result.message;
        break;
    case 3:
        reportClassOperateRet(false, 1, QStringLiteral("neterr"));
        qDebug().noquote().nospace() << "API:endClass:" << result.message;
        emit signal_classActionException(result.message);
        break;
    case 4:
        reportClassOperateRet(false, 1, QStringLiteral("timeout"));
        qDebug() << "API:endClass:time out";
        emit signal_classActionException(QStringLiteral("timeout"));
        break;
    default:
        break;
    }
    if (m_status == StatusFinished) {
        emit hub->signal_classEnd(this);
        return true;
    }
    return false;
}

// The hub's response reaches every connected entry, so the id is compared first, with m_id and not
// the longer lessonId. The status test relies on ongoing and finished having the higher values; it
// drops a repeated response, so the start is announced once. A failure leaves m_status alone, and
// start can be pressed again.
void ClassEntry::onStartClassResponse(const QString &classId, bool success, const QString &message)
{
    if (classId != m_id || m_status >= StatusOngoing) {
        return;
    }
    if (success) {
        m_status = StatusOngoing;
        emit NotificationCenter::instance()->signal_classStarted(this);
    } else {
        emit NotificationCenter::instance()->signal_startClassFailed(this, message);
    }
}

// Mirrors onStartClassResponse, with finished as the state after which further responses are
// ignored.
void ClassEntry::onEndClassResponse(const QString &classId, bool success, const QString &message)
{
    if (classId != m_id || m_status >= StatusFinished) {
        return;
    }
    if (success) {
        m_status = StatusFinished;
        emit NotificationCenter::instance()->signal_classEnd(this);
    } else {
        emit NotificationCenter::instance()->signal_endClassFailed(this, message);
    }
}

// Both the app id and the full lessonId must match, so two institutions using the same class id
// are kept apart. Without a context no result is accepted.
bool ClassEntry::isOwnResult(const ClassStatusResult &result) const
{
    ClientContext *context = ClientContext::instance();
    return context && result.appId == context->appId() && result.roomId == lessonId();
}

void ClassEntry::classActionReturned(const ClassStatusResult &result)
{
    if (!isOwnResult(result)) {
        return;
    }
    if (result.status == 3) {
        // Status 1 and 2 both carry a class status from the service, so a refused action still
        // brings m_status up to date.
        emit signal_classActionException(result.message);
    } else if (result.status == 1 || result.status == 2) {
        m_status = result.classStatus;
    }
    if (result.action == QLatin1String("start") && m_status == StatusOngoing) {
        emit NotificationCenter::instance()->signal_classStarted(this);
    } else if (result.action == QLatin1String("end") && m_status == StatusFinished) {
        emit NotificationCenter::instance()->signal_classEnd(this);
    }
}

// Takes over a status query's answer. Only status 1 changes the entry; status 3 is passed on as an
// exception and anything else is ignored.
void ClassEntry::classStatusReturned(const ClassStatusResult &result)
{
    if (!isOwnResult(result)) {
        return;
    }
    if (result.status == 3) {
        emit signal_classActionException(result.message);
        return;
    }
    if (result.status != 1) {
        return;
    }
    const int previous = m_status;
    m_status = result.classStatus;
    // Both times come from the result, so a wrong local clock does not distort the elapsed
    // seconds.
    m_elapsedSeconds = utility::runningSeconds(result.actualStartTime, result.time);
    if (m_status == StatusFinished) {
        m_endTime = result.endTime;
    }
    // Only a changed status is announced; new elapsed seconds alone raise no signal.
    if (m_status != previous) {
        emit NotificationCenter::instance()->signal_classStatusUpdated(this);
    }
}
