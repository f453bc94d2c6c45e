/*
 * Keeps the roster of one lesson, its students, groups and praise count, and carries it across
 * restarts in a JSON file. The roster owns students and groups through shared pointers and hands
 * out weak lists; a group shares its members with the roster. Loading fills the roster, students
 * before groups, and starts the timer that saves it regularly. Each save builds the whole text on
 * the caller's thread and gives it to the saver, whose single pool task writes it. The destructor
 * saves once more and waits. Ranking recomputes totals and stores them in the shared objects.
 */
#include "classboard/classboardinfo.h"

#include "foundation/fileutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimerEvent>
#include <QtConcurrent>
#include <QtDebug>

#include <algorithm>
#include <optional>

namespace {

// One minute, so a crash costs about that much of the latest changes.
constexpr int kSaveIntervalMs = 60000;

QJsonObject intMapToJson(const QMap<int, int> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // JSON keys are strings, so key 7 is stored as "7"; loadFromFile turns it back with toInt.
        object.insert(QString::number(it.key()), it.value());
    }
    return object;
}

bool hasAll(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    // Tests presence only. A key with a value of the wrong type passes, and the reader then gets
    // the default of the conversion, such as 0 or an empty string.
    return std::all_of(keys.begin(), keys.end(), [&](const char *key) { return object.contains(QLatin1String(key)); });
}

// The lesson id as part of one file name: separators, ".." and control
// characters are taken out. Nothing is decoded: a lesson id is plain text.
QString fileNamePart(const QString &lessonId)
{
    QString part;
    part.reserve(lessonId.size());
    // Separators go first because dropping them can bring dots together: "./." becomes ".." and
    // then nothing. In the same way "../12...3" becomes "..12...3" and ends as "12.3".
    for (const QChar c : lessonId) {
        if (c != QLatin1Char('/') && c != QLatin1Char('\\') && c.category() != QChar::Other_Control) {
            part.append(c);
        }
    }
    while (part.contains(QLatin1String(".."))) {
        part.remove(QLatin1String(".."));
    }
    return part;
}

// Removes the partial files that saves of this roster's file left when their
// process died while writing (a save file's name and six characters).
void removeStaleSaves(const QString &path)
{
    const QFileInfo file(path);
    // The name is escaped because a lesson id may hold characters with a meaning in a pattern. For
    // classboardinfo42 the file classboardinfo42.aB3xYz is removed, while classboardinfo42.json
    // and the roster itself stay.
    const QRegularExpression stale(QRegularExpression::anchoredPattern(QRegularExpression::escape(file.fileName()) +
                                                                       QStringLiteral("\\.[A-Za-z0-9]{6}")));
    QDir folder = file.absoluteDir();
    // The wildcard only narrows the listing; the anchored expression decides what is deleted.
    for (const QString &name : folder.entryList({file.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden)) {
        if (stale.match(name).hasMatch()) {
            folder.remove(name);
        }
    }
}

} // namespace

StudentInfo::StudentInfo(const QString &id, const QString &name, const QString &avatar)
    : m_id(id)
    , m_name(name)
    , m_avatar(avatar)
{}

void StudentInfo::setScore(int key, int value)
{
    m_scores.insert(key, value);
    m_totalScore += value;
}

GroupInfo::GroupInfo(const QString &id, const QString &name, int maxcount)
    : m_id(id)
    , m_name(name)
    , m_maxcount(maxcount)
{}

// Weak pointers let callers look at the members without keeping them alive.
QList<QWeakPointer<StudentInfo>> GroupInfo::students() const
{
    QList<QWeakPointer<StudentInfo>> list;
    for (const StudentInfoPtr &member : m_members) {
        list.append(member);
    }
    return list;
}

// Refuses null and an id that is already a member. List and map must change together: the list
// keeps the order of joining, the map answers lookups by id.
bool GroupInfo::addStudent(const StudentInfoPtr &student)
{
    if (!student || m_membersById.contains(student->id())) {
        return false;
    }
    // The group must already be held by a shared pointer when this runs, as one made with
    // GroupInfoPtr::create is. The student's link back is weak, so group and member do not keep
    // each other alive.
    student->setGroup(sharedFromThis());
    m_members.append(student);
    m_membersById.insert(student->id(), student);
    return true;
}

bool GroupInfo::removeStudent(const QString &id)
{
    // The map decides whether the id is known. The list search may stop at the first hit, since
    // addStudent admits an id once.
    if (!m_membersById.remove(id)) {
        return false;
    }
    for (int i = 0; i < m_members.size(); ++i) {
        if (m_members.at(i)->id() == id) {
            m_members.removeAt(i);
            break;
        }
    }
    return true;
}

// Recomputes the group from its members: the sum for this key and the sum of their totals. Two
// members with 3 and 4 for the key and totals of 10 and 6 give a score of 7 and a total of 16; an
// empty group gets 0 for both.
void GroupInfo::updateScore(int key)
{
    int score = 0;
    int total = 0;
    for (const StudentInfoPtr &member : m_members) {
        score += member->score(key);
        total += member->totalScore();
    }
    m_scores.insert(key, score);
    m_totalScore = total;
}

QList<StudentInfoPtr> GroupInfo::studentsByRank(int key) const
{
    // The reversed copy combined with a stable sort puts the later joiner first among equal ranks.
    // Members A, B and C with ranks 2, 1 and 1 come out as C, B, A.
    QList<StudentInfoPtr> members(m_members.crbegin(), m_members.crend());
    std::stable_sort(members.begin(), members.end(),
                     [key](const StudentInfoPtr &a, const StudentInfoPtr &b) { return a->rank(key) < b->rank(key); });
    return members;
}

namespace {

// The list is a copy, so the caller's order is kept, but the pointers are shared: each student's
// stored total is overwritten with the sum of the scores. Highest total first; equal totals have
// no fixed order.
QList<StudentInfoPtr> rankedByTotal(QList<StudentInfoPtr> students)
{
    for (const StudentInfoPtr &student : students) {
        int total = 0;
        for (int score : student->scores()) {
            total += score;
        }
        student->setTotalScore(total);
    }
    std::sort(students.begin(), students.end(),
              [](const StudentInfoPtr &a, const StudentInfoPtr &b) { return a->totalScore() > b->totalScore(); });
    return students;
}

} // namespace

QList<StudentInfoPtr> GroupInfo::rankStudents() const
{
    return rankedByTotal(m_members);
}

// The file writes of one roster. Saves are queued as whole texts: while one
// runs, a newer text replaces any text still waiting, and the running task
// writes it next. Shared with the pool task, so it outlives the roster.
struct ClassBoardInfo::Saver
{
    // Set in the roster's constructor before any task exists and not changed afterwards, so the
    // pool thread reads it without the lock.
    QString path;
    QMutex mutex;
    std::optional<QByteArray> pending; // guarded by mutex
    bool running = false;              // guarded by mutex
    bool failureLogged = false;        // pool thread only (one task at a time)

    // True when the caller must start a task.
    bool offer(const QByteArray &text)
    {
        QMutexLocker lock(&mutex);
        pending = text;
        // A running task has not yet found the slot empty, so it is sure to pick up this text and
        // no second task is needed.
        if (running) {
            return false;
        }
        running = true;
        return true;
    }

    // Writes until nothing is waiting. If B and C are offered while A is being written, C replaces
    // B, and the task writes A and then C.
    void drain()
    {
        for (;;) {
            QByteArray text;
            {
                // Finding the slot empty and clearing the running mark happen under one lock.
                // Otherwise a text offered in between would wait with no task to write it.
                QMutexLocker lock(&mutex);
                if (!pending) {
                    running = false;
                    return;
                }
                text = std::move(*pending);
                pending.reset();
            }
            // Written outside the lock, so offer does not make the roster's thread wait for the
            // disk.
            write(text);
        }
    }

    void write(const QByteArray &text)
    {
        // A save file replaces the roster whole: a process that dies while
        // writing leaves the previous save, never a cut one.
        QSaveFile file(path);
        // The size check catches a short write, and only commit puts the new file in place of the
        // old one. Without it the save file drops its partial data.
        const bool ok = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
        if (ok) {
            failureLogged = false;
        } else if (!failureLogged) {
            // A lasting failure, such as a full disk, is logged once and not at every save; the
            // next success arms the warning again.
            failureLogged = true;
            qWarning().noquote() << "ClassBoardInfo::saveToFile: cannot write" << path << file.errorString();
        }
    }
};

ClassBoardInfo::ClassBoardInfo(const QString &lessonId, const QString &userId, QObject *parent)
    : QObject(parent)
    , m_lessonId(lessonId)
    , m_userId(userId)
    , m_saver(std::make_shared<Saver>())
{
    // Worked out once; an empty path means there is no data folder, and both loading and saving
    // then leave the disk alone.
    m_saver->path = filePath(lessonId);
}

ClassBoardInfo::~ClassBoardInfo()
{
    // The last state is queued before the wait, so it has been written, or has failed, when the
    // roster is gone. A roster opened next for the same lesson then does not read an older text.
    saveToFile();
    waitForSaved();
}

QString ClassBoardInfo::filePath(const QString &lessonId)
{
    QString folder;
    if (!ensureAppDataDir(folder)) {
        return QString();
    }
    // Lesson 42 gives a file named classboardinfo42 in the data folder.
    return folder + QStringLiteral("/classboardinfo") + fileNamePart(lessonId);
}

// Returns true in every case: a missing, unreadable or incomplete file simply adds nothing to the
// roster.
bool ClassBoardInfo::loadFromFile()
{
    if (!m_saver->path.isEmpty()) {
        removeStaleSaves(m_saver->path);
    }
    const QString text = m_saver->path.isEmpty() ? QString() : utility::readTextFileIfExists(m_saver->path);
    // Text that does not parse yields an empty object, which fails the key check below.
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    if (hasAll(root, {"students", "groups", "praiseCount"})) {
        m_praiseCount = root.value(QStringLiteral("praiseCount")).toInt();
        const QJsonValue students = root.value(QStringLiteral("students"));
        const QJsonValue groups = root.value(QStringLiteral("groups"));
        if (students.isArray() && groups.isArray()) {
            for (const QJsonValue &value : students.toArray()) {
                const QJsonObject s = value.toObject();
                if (!value.isObject() ||
                    !hasAll(s, {"id", "name", "avatar", "status", "scores", "ranks", "praise", "totalScore"})) {
                    // An incomplete entry is skipped on its own; the rest of the file is still
                    // read.
                    continue;
                }
                auto student = StudentInfoPtr::create(s.value(QStringLiteral("id")).toString(),
                                                      s.value(QStringLiteral("name")).toString(),
                                                      s.value(QStringLiteral("avatar")).toString());
                const int status = s.value(QStringLiteral("status")).toInt();
                // Presence belongs to the session that saved it, so a present student comes back
                // as offline. Other statuses are kept.
                student->setStatus(status == StudentInfo::Present ? int(StudentInfo::Offline) : status);
                student->setPraise(s.value(QStringLiteral("praise")).toInt());
                student->setTotalScore(s.value(QStringLiteral("totalScore")).toInt());
                // This key is not among the required ones, so a file without it still loads and
                // the rank becomes 0.
                student->setWithinGroupRank(s.value(QStringLiteral("withinGroupRank")).toInt());
                const QJsonObject scores = s.value(QStringLiteral("scores")).toObject();
                for (auto it = scores.begin(); it != scores.end(); ++it) {
                    student->setScore(it.key().toInt(), it.value().toInt());
                }
                const QJsonObject ranks = s.value(QStringLiteral("ranks")).toObject();
                for (auto it = ranks.begin(); it != ranks.end(); ++it) {
                    student->setRank(it.key().toInt(), it.value().toInt());
                }
                // If an id occurs twice in the file, the first entry wins.
                addStudent(student);
            }
            // Groups come after the students because their members are stored as ids and looked up
            // in the roster just filled.
            for (const QJsonValue &value : groups.toArray()) {
                const QJsonObject g = value.toObject();
                if (!value.isObject() ||
                    !hasAll(g, {"id", "name", "students", "scores", "ranks", "maxcount", "totalScore"})) {
                    continue;
                }
                auto group = GroupInfoPtr::create(g.value(QStringLiteral("id")).toString(),
                                                  g.value(QStringLiteral("name")).toString(),
                                                  g.value(QStringLiteral("maxcount")).toInt());
                group->setTotalScore(g.value(QStringLiteral("totalScore")).toInt());
                for (const QJsonValue &member : g.value(QStringLiteral("students")).toArray()) {
                    const QJsonValue id = member.toObject().value(QStringLiteral("id"));
                    // Accepts an id stored as a number too: 7 is looked up as "7". A member the
                    // roster does not know is left out of the group.
                    const StudentInfoPtr student =
                        findStudent(id.isString() ? id.toString() : id.toVariant().toString());
                    if (member.isObject() && student) {
                        group->addStudent(student);
                    }
                }
                const QJsonObject scores = g.value(QStringLiteral("scores")).toObject();
                for (auto it = scores.begin(); it != scores.end(); ++it) {
                    group->setScore(it.key().toInt(), it.value().toInt());
                }
                const QJsonObject ranks = g.value(QStringLiteral("ranks")).toObject();
                for (auto it = ranks.begin(); it != ranks.end(); ++it) {
                    group->setRank(it.key().toInt(), it.value().toInt());
                }
                addGroup(group);
            }
        }
    }
    // Automatic saving starts here, with or without an existing file. The check keeps a second
    // load from starting another timer.
    if (m_saveTimerId == 0) {
        m_saveTimerId = startTimer(kSaveIntervalMs, Qt::CoarseTimer);
    }
    return true;
}

void ClassBoardInfo::saveToFile()
{
    if (m_saver->path.isEmpty()) {
        return;
    }
    QJsonObject root;
    root.insert(QStringLiteral("students"), studentsToJson(students()));
    root.insert(QStringLiteral("groups"), groupsToJson(groups()));
    root.insert(QStringLiteral("praiseCount"), m_praiseCount);
    // The text is complete before it leaves this thread, so the pool task does not touch students
    // or groups.
    QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    text.append('\n');
    if (m_saver->offer(text)) {
        // The task holds its own reference to the saver and none to the roster.
        std::shared_ptr<Saver> saver = m_saver;
        m_saving = QtConcurrent::run([saver] { saver->drain(); });
    }
}

void ClassBoardInfo::waitForSaved()
{
    // A task that started after this one ended would have been assigned here;
    // the one held is the only one that can still run.
    m_saving.waitForFinished();
}

void ClassBoardInfo::timerEvent(QTimerEvent *event)
{
    // Events of other timers of this object are ignored.
    if (event->timerId() == m_saveTimerId) {
        saveToFile();
    }
}

// Refuses null and known ids, and keeps list and map in step as GroupInfo::addStudent does.
bool ClassBoardInfo::addStudent(const StudentInfoPtr &student)
{
    if (!student || m_studentsById.contains(student->id())) {
        return false;
    }
    m_students.append(student);
    m_studentsById.insert(student->id(), student);
    return true;
}

// Takes the student out of the roster only. A group with this member holds its own shared pointer
// and is not changed here.
bool ClassBoardInfo::removeStudent(const QString &id)
{
    if (!m_studentsById.remove(id)) {
        return false;
    }
    for (int i = 0; i < m_students.size(); ++i) {
        if (m_students.at(i)->id() == id) {
            m_students.removeAt(i);
            break;
        }
    }
    return true;
}

bool ClassBoardInfo::addGroup(const GroupInfoPtr &group)
{
    if (!group || m_groupsById.contains(group->id())) {
        return false;
    }
    m_groups.append(group);
    m_groupsById.insert(group->id(), group);
    return true;
}

// The members stay in the roster. Their weak link to the group becomes null once nobody else holds
// the group.
bool ClassBoardInfo::removeGroup(const QString &id)
{
    if (!m_groupsById.remove(id)) {
        return false;
    }
    for (int i = 0; i < m_groups.size(); ++i) {
        if (m_groups.at(i)->id() == id) {
            m_groups.removeAt(i);
            break;
        }
    }
    return true;
}

QList<QWeakPointer<StudentInfo>> ClassBoardInfo::students() const
{
    QList<QWeakPointer<StudentInfo>> list;
    for (const StudentInfoPtr &student : m_students) {
        list.append(student);
    }
    return list;
}

QList<QWeakPointer<GroupInfo>> ClassBoardInfo::groups() const
{
    QList<QWeakPointer<GroupInfo>> list;
    for (const GroupInfoPtr &group : m_groups) {
        list.append(group);
    }
    return list;
}

QJsonArray ClassBoardInfo::studentsToJson(const QList<QWeakPointer<StudentInfo>> &students)
{
    QJsonArray array;
    for (const QWeakPointer<StudentInfo> &weak : students) {
        const StudentInfoPtr student = weak.toStrongRef();
        // A student who has gone since the list was made is left out.
        if (!student) {
            continue;
        }
        QJsonObject object{{QStringLiteral("id"), student->id()},
                           {QStringLiteral("name"), student->name()},
                           {QStringLiteral("avatar"), student->avatar()},
                           {QStringLiteral("status"), student->status()},
                           {QStringLiteral("praise"), student->praise()},
                           {QStringLiteral("totalScore"), student->totalScore()},
                           {QStringLiteral("withinGroupRank"), student->withinGroupRank()},
                           {QStringLiteral("scores"), intMapToJson(student->scores())},
                           {QStringLiteral("ranks"), intMapToJson(student->ranks())}};
        // Written only for a student in a living group. Loading does not read these two keys; it
        // rebuilds membership from the groups.
        if (const GroupInfoPtr group = student->group().toStrongRef()) {
            object.insert(QStringLiteral("gid"), group->id());
            object.insert(QStringLiteral("gname"), group->name());
        }
        array.append(object);
    }
    return array;
}

// Gives one student in the same form as the saved file, or an empty object for an unknown id.
QJsonObject ClassBoardInfo::studentJson(const QString &id) const
{
    for (const StudentInfoPtr &student : m_students) {
        if (student->id() == id) {
            return studentsToJson({student}).at(0).toObject();
        }
    }
    return QJsonObject();
}

QJsonObject ClassBoardInfo::groupJson(const GroupInfo &group)
{
    QJsonArray members;
    for (const QWeakPointer<StudentInfo> &weak : group.students()) {
        const StudentInfoPtr member = weak.toStrongRef();
        // Members are stored as bare ids; their details stand once, in the students array.
        members.append(member ? QJsonObject{{QStringLiteral("id"), member->id()}} : QJsonObject());
    }
    return QJsonObject{{QStringLiteral("id"), group.id()},
                       {QStringLiteral("name"), group.name()},
                       {QStringLiteral("maxcount"), group.maxcount()},
                       {QStringLiteral("totalScore"), group.totalScore()},
                       {QStringLiteral("students"), members},
                       {QStringLiteral("scores"), intMapToJson(group.scores())},
                       {QStringLiteral("ranks"), intMapToJson(group.ranks())}};
}

QJsonArray ClassBoardInfo::groupsToJson(const QList<QWeakPointer<GroupInfo>> &groups)
{
    QJsonArray array;
    for (const QWeakPointer<GroupInfo> &weak : groups) {
        if (const GroupInfoPtr group = weak.toStrongRef()) {
            array.append(groupJson(*group));
        }
    }
    return array;
}

QList<StudentInfoPtr> ClassBoardInfo::rankStudents() const
{
    return rankedByTotal(m_students);
}

QList<GroupInfoPtr> ClassBoardInfo::rankGroups() const
{
    QList<GroupInfoPtr> groups = m_groups;
    for (const GroupInfoPtr &group : groups) {
        int total = 0;
        for (const QWeakPointer<StudentInfo> &weak : group->students()) {
            if (const StudentInfoPtr member = weak.toStrongRef()) {
                // Adds the totals as they are stored, without recomputing them from the scores. To
                // rank by fresh totals, call rankStudents first, which updates the same student
                // objects.
                total += member->totalScore();
            }
        }
        group->setTotalScore(total);
    }
    // Sorts the copy, highest total first, so the roster keeps its own order; the new totals do
    // stay in the groups. Equal totals have no fixed order.
    std::sort(groups.begin(), groups.end(),
              [](const GroupInfoPtr &a, const GroupInfoPtr &b) { return a->totalScore() > b->totalScore(); });
    return groups;
}
