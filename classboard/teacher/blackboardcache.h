#pragma once

#include <QImage>
#include <QList>
#include <QString>

// The teacher's blackboard cache: the written pages of a document as images
// "<images folder>/<page>.png", listed in the index "data.txt" beside them,
// from which the blackboard export makes its PDF. The index is Qt's
// data-stream list of 32-bit page numbers. Files only; GUI thread.
class BlackboardCache
{
public:
    // "blackboard_writing/<lesson id>/<document id>/images", relative to the
    // application-data folder. Each id stays one folder name whatever it
    // holds; empty when an id is empty.
    static QString subPath(const QString &lessonId, const QString &docId);

    // Reads the index into pages(). A file that cannot be opened empties the
    // list (false); a damaged one (cut short, or claiming more entries than
    // it holds) keeps the entries it holds.
    bool loadIndex(const QString &path);
    // Writes pages() whole or not at all: a crash while writing leaves the
    // previous index.
    bool saveIndex(const QString &path) const;
    // Adds one page to the index at the path (read, add once, write back).
    bool addPage(const QString &indexPath, int page);
    // Writes the picture as "<imagesFolder>/<page>.png" and adds the page to
    // the folder's index; false when either cannot be written.
    bool storePage(const QString &imagesFolder, int page, const QImage &picture);
    const QList<int> &pages() const { return m_pages; }

    // The cache folder the last save or export worked in.
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder) { m_folder = folder; }

private:
    QString m_folder;
    QList<int> m_pages;
};
