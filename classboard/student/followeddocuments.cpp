/*
 * Keeps a student's opened documents in a hash for lookup by id, and beside it a list of ids in
 * opening order. Taking a document touches only the hash, so the list may hold stale ids until
 * oldestBeyond prunes it.
 */
#include "classboard/student/followeddocuments.h"

#include "documents/model/slideadapter.h"

#include <QWidget>

#include <algorithm>

void FollowedDocuments::add(const QString &docId, const QSharedPointer<SlideAdapter> &document)
{
    m_documents.insert(docId, document);
    m_order.append(docId);
}

QSharedPointer<SlideAdapter> FollowedDocuments::take(const QString &docId)
{
    return m_documents.take(docId);
}

// The returned list shares ownership, so a document outlives its removal here until the caller
// drops it. erase hands back the next iterator, which is why only the other branch advances.
QList<QSharedPointer<SlideAdapter>> FollowedDocuments::takeAll(bool (*accept)(SlideAdapter &))
{
    QList<QSharedPointer<SlideAdapter>> taken;
    for (auto it = m_documents.begin(); it != m_documents.end();) {
        if (!accept || accept(*it.value())) {
            taken << it.value();
            it = m_documents.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

SlideAdapter *FollowedDocuments::otherWindowOfType(const QString &docId, int docType) const
{
    for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it) {
        if (it.key() != docId && it.value()->isAVDoc() && it.value()->docType() == docType)
            return it.value().data();
    }
    return nullptr;
}

// Names the ids but forgets none: the caller takes them. With a, b, c and d open and keep 2, it
// returns a and b.
QStringList FollowedDocuments::oldestBeyond(int keep)
{
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(),
                                 [this](const QString &id) { return !m_documents.contains(id); }),
                  m_order.end());
    // A document opened again stands where it was first opened.
    QStringList oldest;
    for (const QString &id : qAsConst(m_order)) {
        if (m_documents.size() - oldest.size() <= keep)
            break;
        // add appends an id even when it is already listed, so a repeat must not be counted twice.
        if (!oldest.contains(id))
            oldest << id;
    }
    return oldest;
}
