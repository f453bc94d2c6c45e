/*
 * Keeps the student records of a large class by id, with a separate list of ids in join order, and
 * writes the online students as JSON for a page. One mutex guards the records, the order and the
 * member count. Changes to one student go through update(), which edits the stored record under
 * the lock; readers get copies, so nothing they hold points into the records after the lock is
 * released. memberListJson() keeps the lock for its whole pass, because it sorts pointers to the
 * stored records into groups before writing them.
 */
#include "largeclassstudentinfo.h"

#include "foundation/textutils.h"

#include <QDebug>
#include <QMutexLocker>
#include <QVector>

namespace {

// A JSON string's content that is also safe inside script source: besides
// JSON's own escapes, U+2028 and U+2029 (line ends to a script) and "</"
// (which would end a script element) are escaped.
void appendScriptSafeJson(QString &out, const QString &text)
{
    const QChar *begin = text.constData();
    const QChar *const end = begin + text.size();
    for (const QChar *c = begin; c != end; ++c) {
        const ushort u = c->unicode();
        // Ordinary characters are copied here; what fails this test needs a decision in the
        // switch. Characters are handled as UTF-16 units, so both halves of a surrogate pair pass
        // through unchanged.
        if (u >= 0x20 && u != '"' && u != '\\' && u != '/' && u != 0x2028 && u != 0x2029) {
            out.append(*c);
            continue;
        }
        switch (u) {
        case '"':
            out.append(QLatin1String("\\\""));
            break;
        case '\\':
            out.append(QLatin1String("\\\\"));
            break;
        // The begin test guards the look back: a slash at the very start has no character before
        // it.
        case '/':
            // Only "</" needs it; a lone slash stays as it is.
            out.append(c != begin && (c - 1)->unicode() == '<' ? QLatin1String("\\/") : QLatin1String("/"));
            break;
        case '\n':
            out.append(QLatin1String("\\n"));
            break;
        case '\r':
            out.append(QLatin1String("\\r"));
            break;
        case '\t':
            out.append(QLatin1String("\\t"));
            break;
        case '\b':
            out.append(QLatin1String("\\b"));
            break;
        case '\f':
            out.append(QLatin1String("\\f"));
            break;
        // Left for here are the control characters without a short escape, and U+2028 and U+2029.
        // The four hex digits are taken from the top down with leading zeros kept, as JSON
        // demands: 0x1f ends in 001f, 0x2028 in 2028.
        default: {
            static const char hex[] = "0123456789abcdef";
            out.append(QLatin1String("\\u"));
            out.append(QLatin1Char(hex[(u >> 12) & 0xf]));
            out.append(QLatin1Char(hex[(u >> 8) & 0xf]));
            out.append(QLatin1Char(hex[(u >> 4) & 0xf]));
            out.append(QLatin1Char(hex[u & 0xf]));
        }
        }
    }
}

void appendNumber(QString &out, int value)
{
    out.append(QString::number(value));
}

// One page entry, members in the order a JSON writer sorts them.
void appendPageEntry(QString &out, const LargeClassStudentRecord &record,
                     const LargeClassStudentInfo::MemberText &memberText)
{
    out.append(QLatin1String("{\"avatar\":\""));
    // An empty memberText leaves the stored text as it is. Its result is escaped afterwards, so it
    // must return plain text, not text already escaped.
    appendScriptSafeJson(out, memberText ? memberText(record.avatar) : record.avatar);
    out.append(QLatin1String("\",\"canTalk\":"));
    out.append(QLatin1Char(record.canTalk ? '1' : '0'));
    out.append(QLatin1String(",\"device\":"));
    appendNumber(out, record.device);
    out.append(QLatin1String(",\"handup\":"));
    out.append(QLatin1Char(record.handup ? '1' : '0'));
    // Unlike canTalk, handup and talking, which go out as bare 1 or 0, this flag is a quoted word.
    out.append(QLatin1String(",\"muted\":\""));
    out.append(record.muted ? QLatin1String("true") : QLatin1String("false"));
    out.append(QLatin1String("\",\"talkNum\":"));
    appendNumber(out, record.talkNum);
    out.append(QLatin1String(",\"talking\":"));
    out.append(QLatin1Char(record.talking ? '1' : '0'));
    out.append(QLatin1String(",\"uid\":\""));
    appendScriptSafeJson(out, record.uid);
    // Base64 needs no escaping.
    out.append(QLatin1String("\",\"uname\":\""));
    // The name's UTF-8 bytes are encoded, so "Al" becomes QWw= and a reader must decode both
    // steps. QLatin1String merely points into the temporary byte array, which lives until append()
    // has copied it.
    out.append(QLatin1String((memberText ? memberText(record.uname) : record.uname).toUtf8().toBase64()));
    out.append(QLatin1String("\"}"));
}

} // namespace

// The change runs on the stored record while the mutex is held, so it should stay short. An
// unknown id is ignored and creates no record.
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
    // A student added again keeps the old place in the order while the whole record, flags
    // included, is replaced: adding A, B, A leaves the order A, B.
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
        // The caller's record is left untouched when the id is unknown.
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
    // A position out of range, negative ones included, gives an empty id.
    return joinOrder.value(position);
}

void LargeClassStudentInfo::setOnline(const QString &id, bool online)
{
    update(id, [online](LargeClassStudentRecord &record) { record.online = online; });
}

void LargeClassStudentInfo::muteUser(const QString &id, bool muted)
{
    update(id, [muted](LargeClassStudentRecord &record) { record.muted = muted; });
    // Logged after update() has released the mutex, and for an unknown id as well.
    qInfo().noquote() << QStringLiteral("LargeClassStudentInfo mute user:") + id + QLatin1Char(' ') +
                             (muted ? QLatin1String("true") : QLatin1String("false"));
}

void LargeClassStudentInfo::muteAll(bool muted)
{
    QMutexLocker locker(&mutex);
    // One lock spans the loop, so a reader on another thread sees the flags before or after the
    // change, not half of it.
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
    // An unknown id reads the flag of a default-made record; the other flag and number getters
    // work the same way.
    return students.value(id).talking;
}

void LargeClassStudentInfo::setHandup(const QString &id, bool handup)
{
    // An empty id means the whole class. The single case returns before the lock below because
    // update() takes the mutex itself.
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
    // Same rule as setHandup(): an empty id addresses the whole class.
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
    // Set from outside and independent of the stored records, so it can differ from their number
    // and from onlineCount().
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
    // Records and order are emptied under one lock to keep them matched; the member count stays as
    // set.
    students.clear();
    joinOrder.clear();
}

QString LargeClassStudentInfo::memberListJson(const MemberText &memberText) const
{
    QMutexLocker locker(&mutex);
    // One pass in join order: the talking students go to the front as they
    // are found (so the one found last leads), those who may talk or are
    // muted keep their order, the others follow in join order.
    QVector<const LargeClassStudentRecord *> talking;
    QVector<const LargeClassStudentRecord *> middle;
    QVector<const LargeClassStudentRecord *> others;
    talking.reserve(joinOrder.size());
    middle.reserve(joinOrder.size());
    others.reserve(joinOrder.size());
    for (const QString &id : joinOrder) {
        const auto found = students.constFind(id);
        if (found == students.constEnd()) {
            continue;
        }
        // The pointer stays valid because the lock is held and the records are not changed until
        // the text is finished.
        const LargeClassStudentRecord *record = &found.value();
        // Talking is tested first, so a talking student who is also muted goes to the front group.
        if (record->talking) {
            talking.append(record);
        } else if (record->canTalk || record->muted) {
            middle.append(record);
        } else {
            others.append(record);
        }
    }
    QString out;
    // A size estimate to spare regrowth, not a limit: 100 students reserve 16016 characters, and
    // longer text still fits.
    out.reserve(16 + joinOrder.size() * 160);
    out.append(QLatin1String("{\"data\":["));
    bool first = true;
    const auto appendOnline = [&](const LargeClassStudentRecord *record) {
        // Offline students are dropped here, before the comma logic, so a skipped one leaves no
        // stray comma.
        if (!record->online) {
            return;
        }
        if (!first) {
            out.append(QLatin1Char(','));
        }
        first = false;
        appendPageEntry(out, *record, memberText);
    };
    // Walked backwards to put the last found first. If A, B, C, D, E joined in that order, B and D
    // talk and C is muted, the page gets D, B, C, A, E.
    for (auto it = talking.crbegin(); it != talking.crend(); ++it) {
        appendOnline(*it);
    }
    for (const LargeClassStudentRecord *record : qAsConst(middle)) {
        appendOnline(record);
    }
    for (const LargeClassStudentRecord *record : qAsConst(others)) {
        appendOnline(record);
    }
    // With nobody online the data array is empty but the text is still valid JSON.
    out.append(QLatin1String("]}"));
    return out;
}
