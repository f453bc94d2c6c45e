#include "app/classentry.h"

#include "app/clientcontext.h"
#include "foundation/jsonreader.h"

#include <QDebug>

namespace {

const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Status numbers of plain classes as the server sends them, moved to the
// client's numbering.
int toClassStatus(int serverStatus)
{
    switch (serverStatus) {
    case 0:
        return ClassEntry::StatusWaiting;
    case 1:
        return ClassEntry::StatusOngoing;
    case 2:
        return ClassEntry::StatusFinished;
    case 3:
        return ClassEntry::StatusExpired;
    default:
        return ClassEntry::StatusUnknown;
    }
}

QString firstNonEmpty(JsonReader &reader, const QString &key, const QString &fallbackKey)
{
    const QString value = reader.getString(key);
    return value.isEmpty() ? reader.getString(fallbackKey) : value;
}

} // namespace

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
    if (!isInstitutionClass() && !isExperienceLesson()) {
        m_status = toClassStatus(m_status);
    }
    m_section = reader.getInt(QStringLiteral("section"), 0);
    if (m_category.isEmpty()) {
        m_category = reader.getString(QStringLiteral("scenario"));
    }
    if (ClientContext *context = ClientContext::instance()) {
        context->setClassMode(m_category);
    }
    m_lessonSlideUrl = reader.getString(QStringLiteral("lesson_slide_url"));
    m_teacherName = reader.getString(QStringLiteral("teacher_name"));
    m_teacherId = firstNonEmpty(reader, QStringLiteral("teacher_id"), QStringLiteral("teacherId"));
    m_initialStatus = m_status;
    m_command = reader.getString(QStringLiteral("command"));
    m_needLianMai = reader.getInt(QStringLiteral("needLianMai"), 0) == 1;
    m_recordMode = reader.getInt(QStringLiteral("record_mode"), 0);

    if (!isExperienceLesson()) {
        m_actualStartTime = QDateTime::fromString(
            firstNonEmpty(reader, QStringLiteral("actulstartTime"), QStringLiteral("actualStartTime")), TimeFormat);
        m_actualEndTime = QDateTime::fromString(
            firstNonEmpty(reader, QStringLiteral("actulendTime"), QStringLiteral("actualEndTime")), TimeFormat);
        m_slideBackupUrls.clear();
        if (reader.contains(QStringLiteral("lesson_slide_backup_url"))) {
            const QVariantList urls = reader.getVariantList(QStringLiteral("lesson_slide_backup_url"));
            for (const QVariant &url : urls) {
                qDebug().noquote().nospace() << "ClassEntry::dealLiteWeight:backup url:" << url.toString();
                m_slideBackupUrls.append(url.toString());
            }
        }
    }
}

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

void ClassEntry::setCategory(const QString &category)
{
    m_category = category;
    if (ClientContext *context = ClientContext::instance()) {
        context->setClassMode(category);
    }
}

QString ClassEntry::lessonId() const
{
    if (isInstitutionClass() && !isExperienceLesson()) {
        return QStringLiteral("%1_%2").arg(m_id).arg(m_institutionId);
    }
    return m_id;
}

int ClassEntry::classType() const
{
    static const struct
    {
        const char *category;
        int code;
    } codes[] = {{"1vs1", 0}, {"1vsN", 3}, {"largeClass", 1}, {"interactiveLargeClass", 5}, {"IBL", 1000},
                 {"smallClass", 7}};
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

int ClassEntry::configClassType() const
{
    if (m_category.compare(QLatin1String("smallClass"), Qt::CaseInsensitive) == 0) {
        return 7;
    }
    return classType();
}

QString ClassEntry::timeRangeText() const
{
    return m_startTime.toString(QStringLiteral("yyyy.M.d hh:mm")) + QLatin1Char('-') +
           m_endTime.toString(QStringLiteral("hh:mm"));
}
