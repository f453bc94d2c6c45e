#include "largeclassstudentinfo.h"

#include "foundation/textutils.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace {

QJsonObject pageEntry(const LargeClassStudentRecord &record)
{
    return QJsonObject{{QStringLiteral("uid"), record.uid},
                       {QStringLiteral("uname"), utility::toBase64(record.uname)},
                       {QStringLiteral("avatar"), record.avatar},
                       {QStringLiteral("muted"), record.muted ? QStringLiteral("true") : QStringLiteral("false")},
                       {QStringLiteral("device"), record.device},
                       {QStringLiteral("talkNum"), record.talkNum},
                       {QStringLiteral("handup"), record.handup ? 1 : 0},
                       {QStringLiteral("canTalk"), record.canTalk ? 1 : 0},
                       {QStringLiteral("talking"), record.talking ? 1 : 0}};
}

// JSON allows U+2028 and U+2029 raw inside strings, script source does not;
// "</" would end a script element the text might be placed in.
QString scriptSafe(QString json)
{
    json.replace(QChar(0x2028), QLatin1String("\\u2028"));
    json.replace(QChar(0x2029), QLatin1String("\\u2029"));
    json.replace(QLatin1String("</"), QLatin1String("<\\/"));
    return json;
}

} // namespace

template<typename Function> void LargeClassStudentInfo::update(const QString &id, Function change)
{
    QMutexLocker locker(&mutex);
    const auto found = students.find(id);
    if (found != students.end()) {
        change(*found);
    }
}

void LargeClassStudentInfo::addStudent(const LargeClassStudentRecord &record)
{
    QMutexLocker locker(&mutex);
    if (!students.contains(record.uid)) {
        joinOrder.append(record.uid);
    }
    students.insert(record.uid, record);
}

bool LargeClassStudentInfo::getStudent(const QString &id, LargeClassStudentRecord &record) const
{
    QMutexLocker locker(&mutex);
    const auto found = students.constFind(id);
    if (found == students.constEnd()) {
        return false;
    }
    record = *found;
    return true;
}

bool LargeClassStudentInfo::contains(const QString &id) const
{
    QMutexLocker locker(&mutex);
    return students.contains(id);
}

QString LargeClassStudentInfo::idAt(int position) const
{
    QMutexLocker locker(&mutex);
    return joinOrder.value(position);
}

void LargeClassStudentInfo::setOnline(const QString &id, bool online)
{
    update(id, [online](LargeClassStudentRecord &record) { record.online = online; });
}

void LargeClassStudentInfo::muteUser(const QString &id, bool muted)
{
    update(id, [muted](LargeClassStudentRecord &record) { record.muted = muted; });
    qInfo().noquote() << QStringLiteral("LargeClassStudentInfo mute user:") + id + QLatin1Char(' ') +
                             (muted ? QLatin1String("true") : QLatin1String("false"));
}

void LargeClassStudentInfo::muteAll(bool muted)
{
    QMutexLocker locker(&mutex);
    for (LargeClassStudentRecord &record : students) {
        record.muted = muted;
    }
}

void LargeClassStudentInfo::setTalking(const QString &id, bool talking)
{
    update(id, [talking](LargeClassStudentRecord &record) { record.talking = talking; });
}

bool LargeClassStudentInfo::isTalking(const QString &id) const
{
    QMutexLocker locker(&mutex);
    return students.value(id).talking;
}

void LargeClassStudentInfo::setHandup(const QString &id, bool handup)
{
    if (!id.isEmpty()) {
        update(id, [handup](LargeClassStudentRecord &record) { record.handup = handup; });
        return;
    }
    QMutexLocker locker(&mutex);
    for (LargeClassStudentRecord &record : students) {
        record.handup = handup;
    }
}

bool LargeClassStudentInfo::isHandup(const QString &id) const
{
    QMutexLocker locker(&mutex);
    return students.value(id).handup;
}

void LargeClassStudentInfo::setCanTalk(const QString &id, bool canTalk)
{
    if (!id.isEmpty()) {
        update(id, [canTalk](LargeClassStudentRecord &record) { record.canTalk = canTalk; });
        return;
    }
    QMutexLocker locker(&mutex);
    for (LargeClassStudentRecord &record : students) {
        record.canTalk = canTalk;
    }
}

bool LargeClassStudentInfo::canTalk(const QString &id) const
{
    QMutexLocker locker(&mutex);
    return students.value(id).canTalk;
}

void LargeClassStudentInfo::setTalkNum(const QString &id, int talkNum)
{
    update(id, [talkNum](LargeClassStudentRecord &record) { record.talkNum = talkNum; });
}

int LargeClassStudentInfo::talkNum(const QString &id) const
{
    QMutexLocker locker(&mutex);
    return students.value(id).talkNum;
}

int LargeClassStudentInfo::onlineCount() const
{
    QMutexLocker locker(&mutex);
    int online = 0;
    for (const LargeClassStudentRecord &record : students) {
        online += record.online ? 1 : 0;
    }
    return online;
}

void LargeClassStudentInfo::setMemberCount(int newCount)
{
    QMutexLocker locker(&mutex);
    count = newCount;
}

int LargeClassStudentInfo::memberCount() const
{
    QMutexLocker locker(&mutex);
    return count;
}

void LargeClassStudentInfo::clear()
{
    QMutexLocker locker(&mutex);
    students.clear();
    joinOrder.clear();
}

QString LargeClassStudentInfo::memberListJson() const
{
    QMutexLocker locker(&mutex);
    QStringList displayOrder = joinOrder;
    int n = displayOrder.size();
    int i = 0;
    while (i < n) {
        const QString id = displayOrder.at(i);
        const LargeClassStudentRecord record = students.value(id);
        if (record.talking) {
            displayOrder.move(i, 0);
            ++i;
        } else if (record.canTalk || record.muted) {
            ++i;
        } else {
            displayOrder.move(i, displayOrder.size() - 1);
            --n;
        }
    }
    QJsonArray data;
    for (const QString &id : qAsConst(displayOrder)) {
        const auto found = students.constFind(id);
        if (found != students.constEnd() && found->online) {
            data.append(pageEntry(*found));
        }
    }
    const QJsonObject page{{QStringLiteral("data"), data}};
    return scriptSafe(QString::fromUtf8(QJsonDocument(page).toJson(QJsonDocument::Compact)));
}
