#pragma once

#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QStringList>

class SlideAdapter;

// The documents a student's board opened as the teacher opened them, by id,
// and the order they were opened in, so that the oldest are closed first
// when a class opens more than a board may keep (kMaxOpen). The board opens
// and closes their views; this only keeps them. GUI thread only.
class FollowedDocuments
{
public:
    static constexpr int kMaxOpen = 64;

    // The document of the id, or null.
    SlideAdapter *find(const QString &docId) const { return m_documents.value(docId).data(); }
    QSharedPointer<SlideAdapter> shared(const QString &docId) const { return m_documents.value(docId); }
    bool contains(const QString &docId) const { return m_documents.contains(docId); }
    int size() const { return m_documents.size(); }
    QStringList ids() const { return m_documents.keys(); }
    QList<QSharedPointer<SlideAdapter>> all() const { return m_documents.values(); }

    void add(const QString &docId, const QSharedPointer<SlideAdapter> &document);
    // Forgets the document; null when it was not kept.
    QSharedPointer<SlideAdapter> take(const QString &docId);
    // Forgets every document the predicate accepts (all without one); the
    // ones forgotten.
    QList<QSharedPointer<SlideAdapter>> takeAll(bool (*accept)(SlideAdapter &) = nullptr);
    // Another audio or video document of the type than the id's, or null:
    // one window of each type is active at a time.
    SlideAdapter *otherWindowOfType(const QString &docId, int docType) const;
    // The ids to close, oldest first, so that no more than keep stay open.
    QStringList oldestBeyond(int keep);

private:
    QHash<QString, QSharedPointer<SlideAdapter>> m_documents;
    // Ids in the order they were opened; ids closed since are dropped by the
    // next oldestBeyond.
    QStringList m_order;
};
