#include "classboard/teacher/blackboardcache.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>
#include <QtDebug>

namespace {

// An id from the class or the document made one folder name: separators,
// control characters and "%" are percent-encoded (so two ids never share a
// folder), and "." or ".." become "%2E" runs. Plain ids come out unchanged.
QString cacheFolderName(const QString &id)
{
    if (id == QLatin1String(".") || id == QLatin1String("..")) {
        return QString(id).replace(QLatin1Char('.'), QLatin1String("%2E"));
    }
    QString name;
    name.reserve(id.size());
    for (const QChar c : id) {
        const ushort code = c.unicode();
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('%') || code < 0x20 || code == 0x7f) {
            name += QLatin1Char('%') + QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        } else {
            name += c;
        }
    }
    return name;
}

} // namespace

QString BlackboardCache::subPath(const QString &lessonId, const QString &docId)
{
    if (lessonId.isEmpty() || docId.isEmpty()) {
        return QString();
    }
    return QStringLiteral("blackboard_writing/%1/%2/images").arg(cacheFolderName(lessonId), cacheFolderName(docId));
}

bool BlackboardCache::loadIndex(const QString &path)
{
    m_pages.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Read by hand rather than with QDataStream's list operator: that one
    // reserves the claimed count first (a damaged count of 2^31 - 1 ends the
    // program) and drops every entry when the data ends early.
    QDataStream stream(&file);
    quint32 claimed = 0;
    stream >> claimed;
    while (stream.status() == QDataStream::Ok && quint32(m_pages.size()) < claimed && !stream.atEnd()) {
        qint32 page = 0;
        stream >> page;
        if (stream.status() != QDataStream::Ok) {
            break;
        }
        m_pages.append(page);
    }
    if (quint32(m_pages.size()) != claimed) {
        qWarning().noquote() << "TeacherClassBoard::loadBlackboardIndexFromFile: the index claims" << claimed
                             << "pages and holds" << m_pages.size() << ", path:" << path;
    }
    return true;
}

bool BlackboardCache::saveIndex(const QString &path) const
{
    // Written beside and renamed over the old index once complete, so that a
    // crash while writing never leaves an empty or half index.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "TeacherClassBoard::saveBlackboardWringIndexToFile: cannot write" << path;
        return false;
    }
    {
        QDataStream stream(&file);
        stream << m_pages;
        if (stream.status() != QDataStream::Ok) {
            file.cancelWriting();
        }
    }
    if (!file.commit()) {
        qWarning().noquote() << "TeacherClassBoard::saveBlackboardWringIndexToFile: cannot write" << path;
        return false;
    }
    return true;
}

bool BlackboardCache::addPage(const QString &indexPath, int page)
{
    loadIndex(indexPath);
    if (!m_pages.contains(page)) {
        m_pages.append(page);
    }
    return saveIndex(indexPath);
}

bool BlackboardCache::storePage(const QString &imagesFolder, int page, const QImage &picture)
{
    const QString fileName = imagesFolder + QStringLiteral("/%1.png").arg(page);
    if (!picture.save(fileName)) {
        qWarning().noquote() << "TeacherClassBoard::saveBlackBoardToCache cannot write" << fileName;
        return false;
    }
    return addPage(imagesFolder + QStringLiteral("/data.txt"), page);
}
