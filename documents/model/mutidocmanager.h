#pragma once

#include "foundation/safesingleton.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class DocContainer;
class DocItem;
class DocManagerHost;
class ScribbleRoom;
class ScrollBarFrame;
class WhiteBoardPanel;
class QWidget;

namespace Scribble {
class IArea;
}

// Owns every document container of the current class on the teacher's side:
// opens documents one after another from a queue, switches the document shown
// in the board's content area, keeps floating documents (audio, video) apart,
// announces opened and removed documents to the class, stores the list of open
// documents with their snapshots, and brings documents and their strokes back
// after a restart in a running class.
//
// One process-wide instance, never deleted. The teacher's board attaches it
// with init() when it enters the class room and detaches it with reset() on
// reset, class end and destruction. GUI thread only; deferred steps run on
// single-shot timers with the manager as context.
class MutiDocManager : public QObject, public ns_utils::SafeSingleton<MutiDocManager>
{
    Q_OBJECT

public:
    // The docId of a document of the current class: the lower-case MD5 of
    // "<path>_<lesson id>", with "_<random number>" added before hashing
    // unless the new scribble server is in use (the same document then keeps
    // its id in its class). The type does not enter the key.
    static QString makeContainerKey(const QString &path, int type = 0);

    // The navigation list is made by this function on every init() (without
    // parent) and deleted on reset(); without one the manager has no list.
    static void setDocNavListMaker(std::function<QWidget *()> maker);

    // Attaches to the board and rebuilds the containers of the stored
    // document list of the class; opens nothing. The host must outlive the
    // attachment or be a QObject-backed board (its destruction detaches).
    void init(DocManagerHost *board);
    void reset();

    // Queues an open request; true when it waits or opened, false when it was
    // run at once and failed. Reopening a known path shows its container.
    bool openDoc(const QString &path, const QString &name = QString(), const QStringList &backupUrls = QStringList());
    // The thumbnail's close button: shows the neighbour, forgets the document
    // and its stored pages, and stores the list again.
    void closeDoc(const QString &path);
    // Forgets a document: "removeDoc" to the class, its strokes dropped.
    void removeDocContainer(const QString &path);
    // Null for an unknown type or a type that makes no document.
    DocContainer *getOrCreateDocContainer(const QString &path, int type);
    DocContainer *findDocContainer(const QString &key) const;
    // Every container, in creation order.
    QList<DocContainer *> docContainers() const;
    // The current container (when any), then the floating ones by type.
    QList<DocContainer *> displayedDocContainers() const;
    DocContainer *currentDocContainer() const;
    // Null without init() or without a list maker.
    QWidget *docNavListFrame() const;
    WhiteBoardPanel *whiteBoardPanel() const;
    void updateCurrentSnapshot();
    bool reopenCurrentDoc();
    // An audio or video document's floating player was hidden.
    void onPlayerHidden(DocItem *item);

    // The recovery steps of web courseware continue the queue through these.
    void openNextPending();
    int retryCount() const { return m_retryCount; }
    void increaseRetryCount() { ++m_retryCount; }
    ScribbleRoom *scribbleRoom() const;
    // The drawing area of the document's context; null when either is missing.
    Scribble::IArea *scribbleArea(const QString &docId) const;

    // Requests waiting, the head being opened.
    int pendingCount() const { return m_pending.size(); }
    // Time between tries of the stroke recovery while the drawing context is
    // missing (1000 ms).
    void setRecoveryRetryInterval(int ms) { m_retryIntervalMs = ms; }
    static constexpr int maxRecoveryTries = 10;

    // The stored document list of the current containers, and its reading:
    // the records of a damaged list are kept up to the damage.
    struct DocRecord
    {
        QString url;
        QString name;
        int type = 0;
    };
    QByteArray serializeDocList() const;
    static QList<DocRecord> parseDocList(const QByteArray &data, bool *damaged = nullptr);

public slots:
    void slot_recoverDocSnapshot(QString docUrl, QString docName, QString docPageIndex, QString docBackupUrl);
    void slot_serializeDocList(bool success);
    void delayJump();
    void delayRecoverScribbleData(int page_id);

private:
    friend class ns_utils::SafeSingleton<MutiDocManager>;
    MutiDocManager();
    ~MutiDocManager() override;

    struct PendingOpen
    {
        QString path;
        QString name;
        QStringList backupUrls;
    };

    bool openDocNow(const QString &path, const QString &name, const QStringList &backupUrls);
    void showDocContainer(DocContainer *container);
    void hideDocContainer(DocContainer *container);
    void showFloatingDoc(DocContainer *container);
    void hideFullScreenFloatingDoc();
    void saveDocList();
    void rebuildFromStore();
    void finishScribbleRecovery();
    bool isDocSyncAllowed() const;
    bool hasBoard() const;
    DocContainer *containerOfPath(const QString &path) const;

    QPointer<QWidget> m_contentFrame;
    QPointer<QWidget> m_controlBarHost;
    QPointer<ScrollBarFrame> m_scrollBarFrame;
    QPointer<DocContainer> m_currentContainer;
    QMap<QString, std::shared_ptr<DocContainer>> m_containersByPath;
    QMap<int, QPointer<DocContainer>> m_floatingContainers;
    QList<QPointer<DocContainer>> m_allContainers;
    QList<QPointer<DocContainer>> m_dockedContainers;
    std::unique_ptr<QWidget> m_navList;
    DocManagerHost *m_board = nullptr;
    QPointer<QObject> m_boardObject;
    QList<PendingOpen> m_pending;
    int m_retryCount = 0;
    int m_retryIntervalMs = 1000;
    // Connections to the board made while a container is shown.
    QList<QMetaObject::Connection> m_shownConnections;
};
