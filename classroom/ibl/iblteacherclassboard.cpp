/*
 * Keeps the teacher's table of students, teams, scores and praise for one lesson and sends the
 * results to the students as JSON commands. joinClassRoom() creates the table, and the handlers
 * for members, praise and scores do nothing until it exists. Changes arrive as member events,
 * interactive commands and document messages; bursts of member and praise changes are gathered by
 * single-shot timers before they are announced. Ranks are worked out when a test stops or the
 * final score is published. Commands leave at once through sendCommand(), or from a later turn of
 * the event loop through postCommand().
 */
#include "classroom/ibl/iblteacherclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "classroom/iblplugincontext.h"
#include "classroom/userlistadapter.h"
#include "documents/model/doccontainer.h"
#include "documents/model/mutidocmanager.h"
#include "foundation/clock.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "widgets/uihelpers.h"
#include "widgets/webuidialog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

namespace {

QString compact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A negative limit copies the whole list. The result owns nothing, so the source list or the table
// has to keep the items alive while it is used.
template<typename T> QList<QWeakPointer<T>> weakList(const QList<QSharedPointer<T>> &list, int limit = -1)
{
    QList<QWeakPointer<T>> result;
    for (const QSharedPointer<T> &item : list) {
        if (limit >= 0 && result.size() >= limit) {
            break;
        }
        result.append(item);
    }
    return result;
}

} // namespace

IBLTeacherClassBoard::IBLTeacherClassBoard(IBLPluginContext *context, ClassBoard *teacherBoard)
    : m_context(context)
    , m_teacherBoard(teacherBoard)
{
    const ClientContext *client = ClientContext::instance();
    const QString configured = client ? client->configParam(QStringLiteral("groupCount")).trimmed() : QString();
    bool ok = false;
    // The configured text was trimmed, so " 6 " gives 6, while an empty text, "6a" or "0" falls
    // back to the default below.
    const int size = configured.toInt(&ok, 10);
    // A team size that is not a positive number cannot divide a class.
    m_groupCount = ok && size >= 1 ? size : DefaultGroupCount;
    if (context) {
        connect(context, &PluginContext::signal_onRecivedInteractiveCmd, this,
                &IBLTeacherClassBoard::onRecivedInteractiveCmd);
    }
}

IBLTeacherClassBoard::~IBLTeacherClassBoard() = default;

ClassBoard *IBLTeacherClassBoard::teacherBoard() const
{
    return m_teacherBoard;
}

void IBLTeacherClassBoard::joinClassRoom(const ClassEntry *entry)
{
    if (!entry) {
        return;
    }
    const ClientContext *client = ClientContext::instance();
    const User *user = client ? client->currentUser() : nullptr;
    // Each join starts a new table for the lesson, so teams and scores of an earlier one do not
    // leak into it. The saved data is loaded before the signals, so the first praise count
    // announced already includes it.
    m_classBoardInfo = QSharedPointer<ClassBoardInfo>::create(entry->lessonId(), user ? user->id() : QString());
    m_classBoardInfo->loadFromFile();
    emit signal_studentListChanged();
    emit signal_classRewardUpdated(m_classBoardInfo->praiseCount());
    if (m_context) {
        // Asked for last, so the table is in place before an answer can add members to it.
        m_context->requestOnlineMembers();
    }
}

// Shared by the full list and the single arrival. Both callers check the table first and schedule
// the sync afterwards.
void IBLTeacherClassBoard::memberPresent(const OnlineMemberItem &member)
{
    StudentInfoPtr student = m_classBoardInfo->findStudent(member.uid);
    if (!student) {
        student = StudentInfoPtr::create(member.uid, member.username, member.avatar);
        m_classBoardInfo->addStudent(student);
    } else {
        // A known student is updated in place instead of replaced, so team, scores and praise
        // survive a reconnect.
        student->setStatus(StudentInfo::Present);
        student->setAvatar(member.avatar);
        student->setName(member.username);
    }
    const ClassEntry *entry = currentContextClass();
    // While the class waits nobody gets a team here, because groupStudents() divides everyone at
    // the start. Once the class is ongoing a newcomer is placed at once, and a returning student
    // keeps the old team.
    if (entry && entry->status() == ClassEntry::StatusOngoing) {
        assignGroup(student);
    }
    m_classBoardInfo->setMemberCount(m_classBoardInfo->memberCount() + 1);
}

void IBLTeacherClassBoard::onRecivedMemberList(const QVector<OnlineMemberItem> &members)
{
    if (!m_classBoardInfo) {
        return;
    }
    for (const OnlineMemberItem &member : members) {
        memberPresent(member);
    }
    scheduleMemberSync();
}

void IBLTeacherClassBoard::onMemberEnterRoom(const OnlineMemberItem &member)
{
    if (!m_classBoardInfo) {
        return;
    }
    memberPresent(member);
    scheduleMemberSync();
}

void IBLTeacherClassBoard::onMemberOffline(const QString &uid, bool isLogout)
{
    if (!m_classBoardInfo) {
        return;
    }
    const StudentInfoPtr student = m_classBoardInfo->findStudent(uid);
    if (!student) {
        return;
    }
    const ClassEntry *entry = currentContextClass();
    // Outside the waiting state, or with no current class, a leaving student stays in the table
    // and only the status changes, so scores and team still count in the rankings. While waiting,
    // a logout removes the student altogether, and a lost connection only marks the student
    // offline.
    if (!entry || entry->status() != ClassEntry::StatusWaiting) {
        student->setStatus(isLogout ? 3 : StudentInfo::Offline);
    } else if (isLogout) {
        // The student is taken out of the team as well as the table. The local shared pointer
        // keeps the object valid until both are done.
        if (const GroupInfoPtr group = student->group().toStrongRef()) {
            group->removeStudent(uid);
        }
        m_classBoardInfo->removeStudent(uid);
    } else {
        student->setStatus(StudentInfo::Offline);
    }
    m_classBoardInfo->setMemberCount(m_classBoardInfo->memberCount() - 1);
    scheduleMemberSync();
}

void IBLTeacherClassBoard::scheduleMemberSync()
{
    // The first change starts the timer and later ones ride along without extending it, so thirty
    // arrivals within the delay cause one update.
    if (m_memberSyncPending) {
        return;
    }
    m_memberSyncPending = true;
    QTimer::singleShot(MemberSyncDelayMs, this, &IBLTeacherClassBoard::onTimerSyncMemberList);
}

void IBLTeacherClassBoard::onTimerSyncMemberList()
{
    // Cleared before the signals, so a change made by one of their receivers can schedule the next
    // sync.
    m_memberSyncPending = false;
    emit signal_studentListChanged();
    emit signal_classRewardUpdated(m_classBoardInfo ? m_classBoardInfo->praiseCount() : 0);
}

void IBLTeacherClassBoard::onClassStarted(const ClassEntry *entry)
{
    // Teams are made only if the status has moved on from the one the entry began with. A class
    // that still has its initial status is not divided here; its students get teams one by one in
    // memberPresent().
    if (entry && entry->initialStatus() != entry->status()) {
        groupStudents(m_groupCount);
    }
}

// The size is the number of students per team, not the number of teams. Ten students with size 4
// give Team1 and Team2 with four each and Team3 with two.
void IBLTeacherClassBoard::groupStudents(int size)
{
    if (!m_classBoardInfo) {
        return;
    }
    const QList<QWeakPointer<StudentInfo>> students = m_classBoardInfo->students();
    if (students.isEmpty()) {
        return;
    }
    if (size < 1) {
        size = DefaultGroupCount;
    }
    GroupInfoPtr group;
    int number = 0;
    for (int i = 0; i < students.size(); ++i) {
        // With size 4 this holds for indexes 0, 4 and 8. The finished team goes into the table
        // when the next one begins; on the first pass there is none yet.
        if (i % size == 0) {
            if (group) {
                m_classBoardInfo->addGroup(group);
            }
            ++number;
            group = GroupInfoPtr::create(QString::number(number), QStringLiteral("Team%1").arg(number), size);
        }
        const StudentInfoPtr student = students.at(i).toStrongRef();
        if (student) {
            group->addStudent(student);
            sendGroupMsg(student, group);
        }
    }
    // The last team has no successor to trigger its entry in the loop, so it is added here, full
    // or not.
    if (group) {
        m_classBoardInfo->addGroup(group);
    }
    emit signal_studentListChanged();
}

// Finds a place for one student: the team already held, else the last team, else a new one. Only
// the last team is tried, so a gap in an earlier team is not filled.
GroupInfoPtr IBLTeacherClassBoard::assignGroup(const StudentInfoPtr &student)
{
    if (!m_classBoardInfo || !student) {
        return GroupInfoPtr();
    }
    // Returned without a message or a second entry, which makes repeated calls for the same
    // student harmless.
    if (const GroupInfoPtr own = student->group().toStrongRef()) {
        return own;
    }
    const QList<QWeakPointer<GroupInfo>> groups = m_classBoardInfo->groups();
    GroupInfoPtr group = groups.isEmpty() ? GroupInfoPtr() : groups.last().toStrongRef();
    if (!group) {
        group = GroupInfoPtr::create(QStringLiteral("1"), QStringLiteral("Team1"), m_groupCount);
        m_classBoardInfo->addGroup(group);
    } else if (group->isFull()) {
        // The sum is the number of teams plus one: with three teams the new one is "4", which
        // continues the numbering that starts at 1 in groupStudents(). It also takes over the size
        // of the full team.
        const QString id = QString::number(groups.size() - 1 + 2);
        group = GroupInfoPtr::create(id, QStringLiteral("Team") + id, group->maxcount());
        m_classBoardInfo->addGroup(group);
    }
    group->addStudent(student);
    sendGroupMsg(student, group);
    return group;
}

void IBLTeacherClassBoard::sendGroupMsg(const StudentInfoPtr &student, const GroupInfoPtr &group)
{
    // The id and name are escaped because they stand inside quotes; a quote in a name would
    // otherwise break the command.
    sendCommand(QStringLiteral("{\"cmd\": \"groupMsg\",\"gid\": \"%1\",\"gname\": \"%2\"}")
                    .arg(utility::escapeJson(group->id()), utility::escapeJson(group->name())),
                student->id());
}

void IBLTeacherClassBoard::onRecivedInteractiveCmd(const QString &msg, const QString &version)
{
    // The version has to match exactly; a command with another one is dropped before it is parsed.
    if (version != QLatin1String("1.0")) {
        qWarning() << "interactive lesson command protocal version not match";
        return;
    }
    qInfo().noquote() << QStringLiteral("on recived online document command, msg=") + utility::cutForLog(msg);
    // Text that is not a JSON object gives an empty object here, so the command name is empty and
    // neither branch below runs.
    const QJsonObject command = QJsonDocument::fromJson(msg.toUtf8()).object();
    const QString cmd = command.value(QLatin1String("cmd")).toString();
    if (cmd == QLatin1String("praise")) {
        onRecivedPraiseCmd(command.value(QLatin1String("uid")).toString());
    } else if (cmd == QLatin1String("latencyTestAck")) {
        onLatencyTestAck(msg);
    }
}

void IBLTeacherClassBoard::onRecivedPraiseCmd(const QString &uid)
{
    if (!m_classBoardInfo) {
        return;
    }
    const StudentInfoPtr student = m_classBoardInfo->findStudent(uid);
    // Praise for an unknown id is not counted for the class either, so the total does not grow
    // without a student behind it.
    if (!student) {
        return;
    }
    student->setPraise(student->praise() + 1);
    m_classBoardInfo->setPraiseCount(m_classBoardInfo->praiseCount() + 1);
    // The counts change at once, but the message waits for the timer. Five praises within the
    // delay lead to one message.
    if (!m_praiseSyncPending) {
        m_praiseSyncPending = true;
        QTimer::singleShot(PraiseSyncDelayMs, this, &IBLTeacherClassBoard::onTimerSyncPraiseCount);
    }
}

void IBLTeacherClassBoard::onTimerSyncPraiseCount()
{
    if (!m_classBoardInfo) {
        return;
    }
    m_praiseSyncPending = false;
    emit signal_classRewardUpdated(m_classBoardInfo->praiseCount());
    // The message carries the running total and not the increase, so merged updates lose nothing.
    sendCommand(QStringLiteral("{\"cmd\": \"updatePraiseCnt\",\"count\": %1}").arg(m_classBoardInfo->praiseCount()),
                QString());
}

void IBLTeacherClassBoard::onLatencyTestAck(const QString &msg)
{
    const QJsonDocument document = QJsonDocument::fromJson(msg.toUtf8());
    if (!document.isObject()) {
        return;
    }
    QJsonObject ack = document.object();
    // Adds the arrival time to the fields that came back. Milliseconds fit a double exactly, as
    // whole numbers do up to 2 to the power of 53. The difference is not worked out here; the
    // object is only logged.
    ack.insert(QStringLiteral("ET"), double(quint64(Clock::nowMs())));
    qInfo().noquote() << QStringLiteral("Latency Result: %1").arg(utility::cutForLog(compact(ack)));
}

void IBLTeacherClassBoard::startLatencyTest()
{
    // The start time comes from the same clock that onLatencyTestAck() reads, so the two times can
    // be compared.
    sendCommand(QStringLiteral("{\"cmd\": \"latencyTest\",\"ST\": %1}").arg(quint64(Clock::nowMs())), QString());
}

void IBLTeacherClassBoard::onDocSendMessage(const QString &, const QString &msg, const QString &body)
{
    // Only score reports are handled; other document messages are ignored. Fields missing from a
    // report read as 0 or as an empty text.
    if (!m_classBoardInfo || msg != QLatin1String("report.test.score")) {
        return;
    }
    const QJsonObject report = QJsonDocument::fromJson(body.toUtf8()).object();
    const int score = report.value(QLatin1String("score")).toInt(0);
    const int tid = report.value(QLatin1String("tid")).toInt(0);
    const int maxscore = report.value(QLatin1String("maxscore")).toInt(0);
    const QString from = report.value(QLatin1String("from")).toString();
    // Sent before the student is looked up, so it goes out for a sender who is not in the table
    // too.
    emit signal_setClassScore(from, score, maxscore);
    const StudentInfoPtr student = from.isEmpty() ? StudentInfoPtr() : m_classBoardInfo->findStudent(from);
    if (!student) {
        return;
    }
    // The student's score is stored before the team is told to update the same test, so the team's
    // update finds it in place.
    student->setScore(tid, score);
    if (const GroupInfoPtr group = student->group().toStrongRef()) {
        group->updateScore(tid);
    }
    emit signal_studentInfoChanged(from);
}

void IBLTeacherClassBoard::startTest(int tid)
{
    qInfo() << "IBLTeacherClassBoard::startTest:" << tid;
}

// Ranks students and teams for the test, sends each team its best members and then shows the
// answer page in a dialog. The ranking comes first because showPage() holds this method until the
// dialog ends.
void IBLTeacherClassBoard::stopTest(int tid)
{
    qInfo() << "IBLTeacherClassBoard::stopTest:" << tid;
    // This board can be deleted during the dialog's wait, so after showPage() only this local
    // guard may be read, not a member.
    QPointer<IBLTeacherClassBoard> self(this);
    ClassBoard *board = m_teacherBoard;
    auto *dialog = new WebUIDialog(board, true);
    dialog->setGeometry(0, 0, 510, 360);
    if (board) {
        // The dialog is centred on the content area if there is one, else on the whole board. The
        // cast gives both choices the same type.
        centerOnParent(dialog, board->contentFrame() ? static_cast<QWidget *>(board->contentFrame()) : board);
    }
    if (m_classBoardInfo) {
        // Strong pointers are collected first, so the sort never meets an entry that has expired.
        QList<StudentInfoPtr> students;
        for (const QWeakPointer<StudentInfo> &weak : m_classBoardInfo->students()) {
            if (const StudentInfoPtr student = weak.toStrongRef()) {
                students.append(student);
            }
        }
        // The highest score comes first, and equal scores keep their order in the table but still
        // get different ranks: scores 8, 9, 8 give ranks 2, 1, 3.
        std::stable_sort(students.begin(), students.end(), [tid](const StudentInfoPtr &a, const StudentInfoPtr &b) {
            return a->score(tid) > b->score(tid);
        });
        for (int i = 0; i < students.size(); ++i) {
            students.at(i)->setRank(tid, i + 1);
        }
        QList<GroupInfoPtr> groups;
        for (const QWeakPointer<GroupInfo> &weak : m_classBoardInfo->groups()) {
            if (const GroupInfoPtr group = weak.toStrongRef()) {
                groups.append(group);
            }
        }
        // Teams are ranked by the same rule as the students, ties included.
        std::stable_sort(groups.begin(), groups.end(),
                         [tid](const GroupInfoPtr &a, const GroupInfoPtr &b) { return a->score(tid) > b->score(tid); });
        for (int i = 0; i < groups.size(); ++i) {
            groups.at(i)->setRank(tid, i + 1);
        }
        // Needs the student ranks set above, because the members of each team are fetched by their
        // rank in this test.
        sendGroupRanks(tid);
    }
    const ClientContext *client = ClientContext::instance();
    const QString page = QStringLiteral("%1?quizid=%2&showtype=%3")
                             .arg(client ? client->configParam(QStringLiteral("onlinetestAnswerUrl")) : QString())
                             .arg(tid)
                             .arg(QStringLiteral("quiz"));
    dialog->setShowCloseButton(true);
    // The page's bridge holds this board through a guarded pointer: the
    // context replaces the board when another teacher board attaches while
    // the page runs.
    dialog->addJsObject(QSharedPointer<UserListAdapter>::create(this));
    dialog->showPage(page, QString());
    if (!self) {
        qInfo() << "IBLTeacherClassBoard::stopTest: the board was replaced while the answers were shown";
    }
}

// The caller has to make sure that the table exists, as it is not checked here.
void IBLTeacherClassBoard::sendGroupRanks(int tid)
{
    for (const QWeakPointer<GroupInfo> &weak : m_classBoardInfo->groups()) {
        const GroupInfoPtr group = weak.toStrongRef();
        if (!group) {
            continue;
        }
        const QList<StudentInfoPtr> ranked = group->studentsByRank(tid);
        QJsonArray members;
        for (const StudentInfoPtr &student : ranked) {
            // Three members at most are listed. Absent ones are skipped without using up a place,
            // so the next present student moves up.
            if (members.size() >= 3) {
                break;
            }
            if (student->status() != StudentInfo::Present) {
                continue;
            }
            members.append(QJsonObject{{QStringLiteral("uid"), student->id()},
                                       {QStringLiteral("uname"), student->name()},
                                       {QStringLiteral("avatar"), student->avatar()},
                                       {QStringLiteral("rank"), QString::number(members.size() + 1)}});
        }
        const QString command = QStringLiteral("{\"cmd\": \"updateRank\",\"gid\": \"%1\",\"qid\": %2,\"members\": %3}")
                                    .arg(utility::escapeJson(group->id()))
                                    .arg(tid)
                                    .arg(compact(members));
        // The command goes to each student of the team, including those who are absent or not
        // among the three listed.
        for (const QWeakPointer<StudentInfo> &member : group->students()) {
            if (const StudentInfoPtr student = member.toStrongRef()) {
                postCommand(command, student->id(), false);
            }
        }
    }
}

QString IBLTeacherClassBoard::syncOrderGroupListCommand(int praise, const QString &group, const QString &student,
                                                        const QString &groups, const QString &students)
{
    // The four JSON parts arrive ready-made and are inserted unquoted. All five values are filled
    // in by one call, which takes strings only, hence the converted number; a "%3" in a student's
    // name is therefore not replaced.
    return QStringLiteral("{\"cmd\": \"syncOrderGroupList\",\"praise\": %1,\"group\": %2,\"student\": %3,\"groups\": "
                          "%4,\"students\": %5}")
        .arg(QString::number(praise), group, student, groups, students);
}

// Sends each student the final result: the leading teams, the student's own team, the leading team
// mates and the student's own entry. The team list is the same for everybody and is built once,
// the parts of a team once per team.
void IBLTeacherClassBoard::publishFinalScore()
{
    if (!m_classBoardInfo) {
        return;
    }
    const QList<GroupInfoPtr> groups = m_classBoardInfo->rankGroups();
    const QString groupsText = compact(ClassBoardInfo::groupsToJson(weakList(groups, FinalRankingSize)));
    const int praise = m_classBoardInfo->praiseCount();
    for (const GroupInfoPtr &group : groups) {
        const QList<StudentInfoPtr> members = group->rankStudents();
        const QString studentsText = compact(ClassBoardInfo::studentsToJson(weakList(members, FinalRankingSize)));
        const QString groupText = compact(ClassBoardInfo::groupJson(*group));
        for (int i = 0; i < members.size(); ++i) {
            const StudentInfoPtr &student = members.at(i);
            // Ranks start at 1 while the index starts at 0. The rank is set before the student's
            // own entry is built below.
            student->setWithinGroupRank(i + 1);
            if (!student->group().toStrongRef()) {
                continue;
            }
            postCommand(syncOrderGroupListCommand(praise, groupText,
                                                  compact(m_classBoardInfo->studentJson(student->id())), groupsText,
                                                  studentsText),
                        student->id(), true);
        }
    }
    // Remembers for which document the ranking went out, so that onStudentJoined() can send it to
    // late joiners while that document is current.
    m_finalScoreDocs.insert(currentDocId(), 1);
}

QString IBLTeacherClassBoard::currentDocId() const
{
    const DocContainer *doc = MutiDocManager::instance()->currentDocContainer();
    return doc ? doc->key() : QString();
}

// Brings one late student up to date: the praise total if the class is ongoing, and the final
// ranking if it was published for the current document.
void IBLTeacherClassBoard::onStudentJoined(const QString &id)
{
    if (!m_classBoardInfo) {
        return;
    }
    const ClassEntry *entry = currentContextClass();
    if (entry && entry->status() == ClassEntry::StatusOngoing) {
        sendCommand(QStringLiteral("{\"cmd\": \"updatePraiseCnt\",\"count\": %1}").arg(m_classBoardInfo->praiseCount()),
                    id);
    }
    // value() gives 0 for a document not in the map and adds no entry, so asking leaves the record
    // unchanged.
    if (m_finalScoreDocs.value(currentDocId()) != 1) {
        return;
    }
    const QString groupsText = compact(ClassBoardInfo::groupsToJson(weakList(m_classBoardInfo->rankGroups())));
    // An empty object keeps the command valid JSON for a student without a team; an empty text
    // would leave a key with no value.
    QString groupText = QStringLiteral("{}");
    QString studentText = QStringLiteral("{}");
    // A late joiner without a team gets an empty list of team mates.
    QString studentsText = QStringLiteral("[]");
    const StudentInfoPtr student = m_classBoardInfo->findStudent(id);
    const GroupInfoPtr group = student ? student->group().toStrongRef() : GroupInfoPtr();
    if (group) {
        studentsText = compact(ClassBoardInfo::studentsToJson(weakList(group->rankStudents())));
        groupText = compact(ClassBoardInfo::groupJson(*group));
        studentText = compact(m_classBoardInfo->studentJson(id));
    }
    if (DefaultImSession *session = DefaultImSession::instance()) {
        session->sendOnlineDocCmd(syncOrderGroupListCommand(m_classBoardInfo->praiseCount(), groupText, studentText,
                                                            groupsText, studentsText),
                                  id);
    }
}

void IBLTeacherClassBoard::sendCommand(const QString &command, const QString &target)
{
    if (m_context) {
        m_context->sendInteractiveCmd(command, target);
    }
}

// Hands a command to a single-shot timer, so the caller finishes its loop over the students before
// the first send. The flag picks the route: the chat session for document commands, the plugin
// context for the rest.
void IBLTeacherClassBoard::postCommand(const QString &command, const QString &target, bool onlineDoc)
{
    // The send belongs to the context, not to this board: a board replaced
    // in the first moments of the answer page's modal wait must not drop the
    // ranks it already worked out.
    if (!onlineDoc) {
        if (m_context) {
            // The context is the timer's receiver, so the timer dies with it. Command and target
            // are copied because the caller's strings may be gone by then.
            QTimer::singleShot(1, m_context.data(), [context = m_context, command, target] {
                if (context) {
                    context->sendInteractiveCmd(command, target);
                }
            });
        }
        return;
    }
    // On this route the board is the receiver, so sends still pending end with it. The session is
    // looked up when the timer fires, not when the command is queued.
    QTimer::singleShot(1, this, [command, target] {
        if (DefaultImSession *session = DefaultImSession::instance()) {
            session->sendOnlineDocCmd(command, target);
        }
    });
}
