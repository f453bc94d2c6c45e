/*
 * Keeps one record per user id and merges into it what the hub's two rank signals bring, emitting
 * notifyRewardChanged() after each update even when no value changed. Either signal can create a
 * record, for whatever id it carries; the roster is consulted only when rankDetailsJson() writes
 * the list.
 */
#include "tools/rewards/studentrankdatas.h"

#include "model/notificationcenter.h"
#include "model/usermanager.h"

#include <QJsonDocument>
#include <QVariantList>
#include <QVariantMap>

StudentRankDatas *StudentRankDatas::instance()
{
    // Lives as long as the program: the hub and the ranking page hold it.
    static StudentRankDatas *s_instance = new StudentRankDatas();
    return s_instance;
}

void StudentRankDatas::startTracking()
{
    if (m_tracking) {
        return;
    }
    NotificationCenter *hub = NotificationCenter::instance();
    // The slot is overloaded, so each connection has to name the version whose arguments match its
    // signal.
    connect(
        hub, &NotificationCenter::signal_studentRankUpdatedUser, this,
        qOverload<const QString &, const QString &, const QString &, int>(&StudentRankDatas::updateStudentRankData));
    connect(hub, &NotificationCenter::signal_studentRankUpdatedScore, this,
            qOverload<const QString &, int>(&StudentRankDatas::updateStudentRankData));
    m_tracking = true;
}

void StudentRankDatas::stopTracking()
{
    NotificationCenter *hub = NotificationCenter::instance();
    // The null slot cuts all connections from this signal to this object, so no overload has to be
    // named here.
    disconnect(hub, &NotificationCenter::signal_studentRankUpdatedUser, this, nullptr);
    disconnect(hub, &NotificationCenter::signal_studentRankUpdatedScore, this, nullptr);
    m_records.clear();
    m_tracking = false;
}

void StudentRankDatas::updateStudentRankData(const QString &uid, const QString &avatar, const QString &uname,
                                             int irewardNum)
{
    auto it = m_records.find(uid);
    if (it != m_records.end()) {
        StudentRankData data = it.value();
        if (!avatar.isEmpty()) {
            data.avatar = avatar;
        }
        if (!uname.isEmpty()) {
            data.uname = uname;
        }
        // A late or repeated message cannot lower the total: with 5 stored, an incoming 3 leaves 5
        // and a 7 makes it 7.
        data.reward = qMax(data.reward, irewardNum);
        it.value() = data;
    } else {
        m_records.insert(uid, StudentRankData{uid, uname, avatar, irewardNum});
    }
    emit notifyRewardChanged();
}

void StudentRankDatas::updateStudentRankData(const QString &uid, int irewardNum)
{
    auto it = m_records.find(uid);
    if (it != m_records.end()) {
        it->reward = qMax(it->reward, irewardNum);
    } else {
        // Name and avatar stay empty until the overload that carries them is called for this user.
        m_records.insert(uid, StudentRankData{uid, QString(), QString(), irewardNum});
    }
    emit notifyRewardChanged();
}

QString StudentRankDatas::rankDetailsJson() const
{
    QVariantList list;
    UserManager *users = UserManager::instance();
    for (const StudentRankData &data : m_records) {
        // A user missing from the roster is skipped but keeps the record, so the line appears once
        // the roster has that user.
        if (!users->findStudent(data.uid)) {
            continue;
        }
        list.append(QVariantMap{{QStringLiteral("uid"), data.uid},
                                {QStringLiteral("uname"), data.uname},
                                {QStringLiteral("avatar"), data.avatar},
                                {QStringLiteral("reward"), data.reward}});
    }
    const QVariantMap details{{QStringLiteral("list"), list}};
    return QString::fromUtf8(QJsonDocument::fromVariant(details).toJson(QJsonDocument::Indented));
}
