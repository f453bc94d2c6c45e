/*
 * Keeps the documents of the class board: opens them one at a time from a queue, shows one docked
 * document beside the floating ones, and stores the list so that a later init can rebuild it.
 * openDoc queues a request, openDocNow finds or creates its container, opens and shows it, and
 * openNextPending drops the finished head and starts the next. m_containersByPath owns the
 * containers; the other collections only refer to them. init must come first, since containers are
 * built on the board's widgets, and reset undoes it.
 */
#include "documents/model/mutidocmanager.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/classcontroller.h"
#include "documents/bars/qypagecontrolbar.h"
#include "documents/bars/pagesscrollbar.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/docmanagerhost.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "foundation/fileutils.h"
#include "im/defaultimsession.h"
#include "im/onlinedocsession.h"
#include "store/serializationcenter.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

namespace {

// The maker sits in a function-local static, so it can be set before a manager exists. An unset
// maker leaves the manager without a navigation list.
std::function<QWidget *()> &navListMaker()
{
    static std::function<QWidget *()> maker;
    return maker;
}

bool isAudioOrVideo(int type)
{
    return type == 7 || type == 8;
}

QString storeClassId()
{
    return serializationCenter::instance()->classId();
}

QString storeInstitutionId()
{
    return serializationCenter::instance()->institutionId();
}

QString nowSeconds()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

} // namespace

MutiDocManager::MutiDocManager() = default;

MutiDocManager::~MutiDocManager() = default;

// The key is the MD5 of the path and the lesson id, the board's class going before the context's.
// With new scribble, "a.pdf" in lesson 42 hashes "a.pdf_42" and gets the same key at each opening;
// otherwise, or without a context, a random number follows and the key differs between openings.
// The type has no influence.
QString MutiDocManager::makeContainerKey(const QString &path, int type)
{
    Q_UNUSED(type)
    MutiDocManager *manager = instance();
    const ClassEntry *entry = nullptr;
    if (manager && manager->hasBoard()) {
        entry = manager->m_board->currentClass();
    }
    ClientContext *context = ClientContext::instance();
    if (!entry && context) {
        entry = context->currentClass();
    }
    QString text = path + QLatin1Char('_') + (entry ? entry->lessonId() : QString());
    if (!context || !context->isNewScribble()) {
        // Old scribble servers keep strokes per id: a document opened twice
        // must not find the strokes of its first opening.
        text += QLatin1Char('_') + QString::number(QRandomGenerator::global()->bounded(RAND_MAX));
    }
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

void MutiDocManager::setDocNavListMaker(std::function<QWidget *()> maker)
{
    navListMaker() = std::move(maker);
}

// m_board is a plain interface pointer that cannot tell whether the board still lives;
// m_boardObject is the same board as a QObject and answers that. Check this before using m_board.
bool MutiDocManager::hasBoard() const
{
    return m_board && m_boardObject;
}

void MutiDocManager::init(DocManagerHost *board)
{
    if (!board) {
        return;
    }
    // The widgets and the board must be set before rebuildFromStore() below, because the
    // containers it creates take these widgets, the class for their key and the drawing panel.
    m_contentFrame = board->sliderFrameWidget();
    m_controlBarHost = board->pageControlBarHost();
    m_scrollBarFrame = board->scrollBarFrame();
    m_navList.reset(navListMaker() ? navListMaker()() : nullptr);
    m_board = board;
    m_boardObject = board->hostObject();

    serializationCenter *store = serializationCenter::instance();
    // Disconnected first, so that a second init does not leave two connections, which would queue
    // each recovered document twice.
    disconnect(store, &serializationCenter::sig_recoverDocSnapshot, this, &MutiDocManager::slot_recoverDocSnapshot);
    connect(store, &serializationCenter::sig_recoverDocSnapshot, this, &MutiDocManager::slot_recoverDocSnapshot);
    rebuildFromStore();
}

void MutiDocManager::reset()
{
    // The shown container is hidden while it and the board are still known, since that also cuts
    // the connections to the board.
    if (m_currentContainer) {
        hideDocContainer(m_currentContainer);
    }
    m_floatingContainers.clear();
    m_allContainers.clear();
    m_dockedContainers.clear();
    // Drops the manager's owning pointers. The containers themselves go through deleteLater, so
    // they live until the event loop deletes them.
    m_containersByPath.clear();
    m_currentContainer = nullptr;
    if (hasBoard()) {
        m_board->setActiveSlideAdapter(nullptr, nullptr);
    }
    m_board = nullptr;
    m_boardObject = nullptr;
    m_contentFrame = nullptr;
    m_controlBarHost = nullptr;
    m_scrollBarFrame = nullptr;
    m_navList.reset();
    // A timer started by openNextPending may still fire after this; it finds the queue empty and
    // does nothing.
    m_pending.clear();
    m_retryCount = 0;
}

// The request being opened stays at the head of the queue, so an empty queue means that nothing is
// in progress. The result is that of the opening only in that case: a request that has to wait
// returns true even if its opening fails later.
bool MutiDocManager::openDoc(const QString &path, const QString &name, const QStringList &backupUrls)
{
    emit NotificationCenter::instance()->signal_docManagerOpenNewDoc();
    const bool idle = m_pending.isEmpty();
    m_pending.append(PendingOpen{path, name, backupUrls});
    if (idle) {
        return openDocNow(path, name, backupUrls);
    }
    if (m_navList) {
        m_navList->hide();
    }
    return true;
}

// Ends the request at the head and starts the next one. A path through openDocNow or the scribble
// recovery that finishes a request has to come here, or the queue stands still.
void MutiDocManager::openNextPending()
{
    m_retryCount = 0;
    if (!m_pending.isEmpty()) {
        m_pending.removeFirst();
    }
    if (m_pending.isEmpty()) {
        return;
    }
    // Started from the event loop, so that the current opening returns first and a long queue does
    // not nest calls.
    QTimer::singleShot(1, this, [this] {
        if (!m_pending.isEmpty()) {
            // Copied, because openDocNow may remove the head from the queue while it still uses
            // references to these strings.
            const PendingOpen next = m_pending.constFirst();
            openDocNow(next.path, next.name, next.backupUrls);
        }
    });
}

bool MutiDocManager::openDocNow(const QString &path, const QString &name, const QStringList &backupUrls)
{
    // Without a board or a class the request waits at the head until reset().
    if (!hasBoard() || !m_board->currentClass()) {
        return false;
    }
    // Sent before the store's url, name and key are overwritten below, while they still describe
    // the previous document.
    emit NotificationCenter::instance()->signal_saveSerializedScribbleData();

    DocContainer *container = getOrCreateDocContainer(path, 0);
    if (!container) {
        openNextPending();
        return false;
    }
    serializationCenter *store = serializationCenter::instance();
    const int type = container->docType();
    // For a whiteboard (4) or web courseware (5) the store now describes this document;
    // delayRecoverScribbleData later reads url, name and key back from it. The mode stays 0 until
    // the opening has settled and returns to 1 before the queue moves on.
    if (type == 5 || type == 4) {
        store->setSerializeMode(0);
        store->setDocUrl(path);
        store->setDocName(name);
        store->setDocKey(container->key());
        QString backupText;
        for (const QString &url : backupUrls) {
            // Two addresses u1 and u2 become "u1;;u2;;". slot_recoverDocSnapshot splits at the
            // same mark and skips the empty tail.
            backupText += url + QStringLiteral(";;");
        }
        store->setDocBackupUrl(backupText);
    }

    const std::shared_ptr<DocItem> item = container->docItem();
    if (item->docType() == 5) {
        // Web courseware finishes loading later, so the list is saved again then. The unique
        // connection keeps a reopened item from saving twice.
        connect(item.get(), &DocItem::signal_openedFinished, this, &MutiDocManager::slot_serializeDocList,
                Qt::UniqueConnection);
    }
    if (!backupUrls.isEmpty() && type != 10) {
        item->setBackupUrls(backupUrls);
    }
    const bool floating = item->isFloating();
    // Taken while the outgoing document is still shown; further down it is detached.
    if (m_currentContainer) {
        m_currentContainer->updateSnapshot();
    }
    if (m_navList) {
        m_navList->hide();
    }

    // The floating document on screen only comes up. One whose window was
    // hidden (minimised) was removed from the class then: it opens again
    // below and the class is told.
    QWidget *floatingWindow = floating ? item->floatingWidget() : nullptr;
    if (floating && m_floatingContainers.value(item->docType()) == container
        && (!floatingWindow || floatingWindow->isVisible())) {
        if (floatingWindow) {
            floatingWindow->raise();
            floatingWindow->activateWindow();
        }
        openNextPending();
        return true;
    }

    // Read before open(), which may change the answer. Further down it tells a first loading of
    // web courseware from a repeated opening.
    const bool openedBefore = item->isOpened();
    // Registers the container and puts the document it replaces away before the new one opens. If
    // open() fails, removeDocContainer takes the entry out again.
    if (floating) {
        showFloatingDoc(container);
    }
    if (!item->open()) {
        qWarning().noquote() << "MutiDocManager::openDocNow: open failed. file_name=" << path;
        removeDocContainer(path);
        openNextPending();
        return false;
    }
    // Set before saveDocList(), which writes the display name. An empty name, as in a reopening by
    // path alone, keeps the present one.
    if (!name.isEmpty()) {
        item->setDisplayName(name);
    }
    if (floating) {
        container->updateSnapshot();
    }
    if (isDocSyncAllowed()) {
        item->sendOpenDoc(QString());
    }
    if (!floating) {
        // Also when the document is shown already: showing it again must not
        // double the connections to the board.
        if (m_currentContainer) {
            hideDocContainer(m_currentContainer);
        }
        showDocContainer(container);
        m_currentContainer = container;
        // A floating document in full screen would cover the docked one just shown.
        hideFullScreenFloatingDoc();
    }
    if (hasBoard()) {
        m_board->onDocOpened(item.get());
    }
    saveDocList();

    if (item->docType() == 4) {
        // A whiteboard holds the queue until its strokes are settled: delayRecoverScribbleData
        // moves it on, not this method.
        QTimer::singleShot(1, this, [this] { delayRecoverScribbleData(0); });
    } else if (item->docType() != 5 || openedBefore) {
        store->setSerializeMode(1);
        openNextPending();
    }
    // A web courseware opened for the first time continues the queue once
    // its page has loaded.
    return true;
}

// Keeps one container per path: for a known path the existing one comes back and the given type is
// not compared. Type 0 means that the type is taken from the file. The result stays owned by
// m_containersByPath, so callers must not delete it; it is null when no type or no item can be
// found.
DocContainer *MutiDocManager::getOrCreateDocContainer(const QString &path, int type)
{
    if (type == 0) {
        type = utility::docTypeOfFile(path);
    }
    if (type == 0) {
        qWarning().noquote() << "MutiDocManager::getOrCreateDocContainer: docType is none. file_name=" << path;
        return nullptr;
    }
    if (const std::shared_ptr<DocContainer> known = m_containersByPath.value(path)) {
        return known.get();
    }
    // Deleted later: a container may be dropped from inside a signal of its item.
    std::shared_ptr<DocContainer> container(
        new DocContainer(makeContainerKey(path, type), m_contentFrame, m_controlBarHost, m_scrollBarFrame, path, type),
        [](DocContainer *c) { c->deleteLater(); });
    if (!container->docItem()) {
        // Such a container could be neither opened nor written to the stored list.
        qWarning().noquote() << "MutiDocManager::getOrCreateDocContainer: no document of type" << type
                             << "file_name=" << path;
        return nullptr;
    }
    if (WhiteBoardPanel *panel = whiteBoardPanel()) {
        QPointer<WhiteBoardPanel> guarded(panel);
        // The function may outlive the panel; the guard then makes it return an empty rectangle.
        container->setWhiteboardPanel(panel, [guarded] { return guarded ? guarded->drawArea() : QRect(); });
    }
    if (SlideAdapter *adapter = container->docItem()->adapter()) {
        // Opened, announced and shown, then found unshowable (a picture the
        // picture program refused): closed as the close button would, so the
        // class is told to remove it and the neighbour shows.
        const QPointer<DocContainer> guarded(container.get());
        connect(adapter, &SlideAdapter::signal_slideOpenFailed, this, [this, guarded, path] {
            // The signal can arrive after the path was closed or opened anew. The path then leads
            // to no container or to another one, which must stay open.
            if (!guarded || containerOfPath(path) != guarded) {
                return;
            }
            qWarning().noquote() << "MutiDocManager: the document cannot be shown, closed. file_name=" << path;
            closeDoc(path);
        });
    }
    // Registered only after the checks above, so a refused document leaves no entry behind.
    m_containersByPath.insert(path, container);
    m_allContainers.append(container.get());
    // Floating documents stay out of this list, from which closeDoc picks the neighbour to show.
    if (!container->docItem()->isFloating()) {
        m_dockedContainers.append(container.get());
    }

    // A whiteboard's path carries its number: "3.blank" gives 3. The stored maximum is raised to
    // it, say from 2 to 3, but not lowered; a path without a number counts as 0.
    if (type == 4) {
        QString number = path;
        number.remove(QStringLiteral(".blank"), Qt::CaseSensitive);
        bool ok = false;
        int index = number.toInt(&ok);
        if (!ok) {
            index = 0;
        }
        serializationCenter *store = serializationCenter::instance();
        if (store->getWhiteboardMaxIndex(storeClassId(), storeInstitutionId()) < index) {
            store->setWhiteboardMaxIndex(index, storeClassId(), storeInstitutionId());
        }
    }
    return container.get();
}

// Attaches the container, points the drawing panel at its key and page (-1 without an adapter),
// and connects its bars to the board. It does not set m_currentContainer; openDocNow does so
// afterwards.
void MutiDocManager::showDocContainer(DocContainer *container)
{
    container->attachToContainer();
    const std::shared_ptr<DocItem> item = container->docItem();
    SlideAdapter *adapter = item ? item->adapter() : nullptr;
    const int page = adapter ? adapter->currentSlideIndex() : -1;
    if (WhiteBoardPanel *panel = whiteBoardPanel()) {
        panel->setCurrentDoc(container->key(), page);
    }
    if (!hasBoard()) {
        return;
    }
    DocManagerHost *board = m_board;
    // As context of the connections the board's object ends them when it is destroyed, so the
    // lambdas do not call the captured raw pointer afterwards.
    QObject *context = m_boardObject;
    board->setActiveSlideAdapter(adapter, container->controlBar().get());
    const int type = item ? item->docType() : container->docType();
    if ((type == 1 || type == 5) && container->controlBar()) {
        // Each handle is kept, because a connection to a lambda can be cut only by its handle;
        // hideDocContainer does that.
        m_shownConnections << connect(container->controlBar().get(), &PagesControlBar::signal_slidePageFlipped,
                                      context, [board](const QString &docId, int page, int step) {
                                          board->slidePageFlipped(docId, page, step);
                                      });
    }
    if (type == 5 && container->scrollBar()) {
        m_shownConnections << connect(container->scrollBar().get(), &PagesScrollBar::signal_slidePageScrolled,
                                      context, [board](const QString &docId, int page, double rate) {
                                          board->slidePageScrolled(docId, page, rate);
                                      });
    }
    if (adapter && isDocSyncAllowed()) {
        m_shownConnections << connect(adapter, &SlideAdapter::signal_mouseClickedEvent, context,
                                      [board](int kind, QPoint point, QSize rect) {
                                          board->onSlideMouseMove(kind, point, rect);
                                      });
    }
}

// Undoes showDocContainer. m_currentContainer is left as it is, so the caller has to clear or
// replace it.
void MutiDocManager::hideDocContainer(DocContainer *container)
{
    container->detachToContainer();
    if (hasBoard()) {
        m_board->setActiveSlideAdapter(nullptr, nullptr);
    }
    for (const QMetaObject::Connection &connection : qAsConst(m_shownConnections)) {
        disconnect(connection);
    }
    m_shownConnections.clear();
}

// At most one floating document per type is registered, and the one it replaces is hidden. In
// class mode 3 the types 7 and 8 also exclude each other: opening an 8 while a 7 is up hides the
// 7.
void MutiDocManager::showFloatingDoc(DocContainer *container)
{
    const int type = container->docItem()->docType();
    if (currentContextClassMode(1) == 3 && isAudioOrVideo(type)) {
        for (auto it = m_floatingContainers.cbegin(); it != m_floatingContainers.cend(); ++it) {
            if (isAudioOrVideo(it.key()) && it.value() && it.value() != container) {
                it.value()->docItem()->hideView();
                // Leaves the loop right after hideView(): onPlayerHidden erases entries of this
                // map, and the iterator must not be used after such a change.
                break;
            }
        }
    } else if (DocContainer *same = m_floatingContainers.value(type); same && same != container) {
        same->docItem()->hideView();
    }
    m_floatingContainers.insert(type, container);
}

void MutiDocManager::hideFullScreenFloatingDoc()
{
    for (const QPointer<DocContainer> &floating : qAsConst(m_floatingContainers)) {
        if (floating && floating->docItem()->isFullScreen()) {
            floating->docItem()->hideView();
            return;
        }
    }
}

// Takes the document out of the class, the drawing panel and each collection. The path is compared
// with the item's own, so the containers must still be alive during the loops.
void MutiDocManager::removeDocContainer(const QString &path)
{
    for (int i = 0; i < m_allContainers.size(); ++i) {
        DocContainer *container = m_allContainers.at(i);
        if (container && container->docItem()->filePath() == path) {
            if (isDocSyncAllowed()) {
                if (OnlineDocSession *session = OnlineDocSession::instance()) {
                    session->removeDoc(container->key(), QString());
                }
            }
            if (WhiteBoardPanel *panel = whiteBoardPanel()) {
                panel->removeScribbleWithDocId(container->key());
            }
            m_allContainers.removeAt(i);
            break;
        }
    }
    for (int i = 0; i < m_dockedContainers.size(); ++i) {
        DocContainer *container = m_dockedContainers.at(i);
        if (container && container->docItem()->filePath() == path) {
            // The shown document is detached and its connections cut before it is forgotten.
            if (container == m_currentContainer) {
                hideDocContainer(container);
                m_currentContainer = nullptr;
            }
            m_dockedContainers.removeAt(i);
            break;
        }
    }
    for (auto it = m_floatingContainers.begin(); it != m_floatingContainers.end(); ++it) {
        if (it.value() && it.value()->docItem()->filePath() == path) {
            m_floatingContainers.erase(it);
            break;
        }
    }
    // Comes last, because it releases the owning pointer behind the containers used above.
    m_containersByPath.remove(path);
}

// Closes a document and, if it was the shown one, brings up a neighbour. The list is saved even
// when the path is unknown.
void MutiDocManager::closeDoc(const QString &path)
{
    if (DocContainer *container = containerOfPath(path)) {
        const std::shared_ptr<DocItem> item = container->docItem();
        // A whiteboard is stored under an empty name, as in serializeDocList, so its stored data
        // must be removed under an empty name too.
        const QString name = item->docType() == 4 ? QString() : item->displayName();
        const QString url = item->filePath();
        if (container == m_currentContainer) {
            if (ScribbleRoom *room = scribbleRoom()) {
                room->closeContextByDocId(container->key());
            }
            const int index = m_dockedContainers.indexOf(container);
            DocContainer *neighbour = nullptr;
            // The next docked document is preferred, then the previous one: with A, B and C
            // docked, closing B shows C and closing C shows B. The container must still be in the
            // list for its index to be found.
            if (index + 1 < m_dockedContainers.size()) {
                neighbour = m_dockedContainers.at(index + 1);
            } else if (index > 0) {
                neighbour = m_dockedContainers.at(index - 1);
            }
            if (neighbour) {
                const std::shared_ptr<DocItem> next = neighbour->docItem();
                // openDocNow copies the given name into the store for web courseware, so it has to
                // be passed on here. For other types an empty name leaves the display name alone.
                if (next->docType() == 5) {
                    openDoc(next->filePath(), next->displayName());
                } else {
                    openDoc(next->filePath());
                }
            } else {
                hideDocContainer(container);
                m_currentContainer = nullptr;
            }
        }
        // Follows the request for the neighbour. If that request only joined a busy queue, this
        // container is still the current one and is hidden in here.
        removeDocContainer(path);
        serializationCenter::instance()->removeDocData(name, url, storeClassId(), storeInstitutionId());
    }
    saveDocList();
}

DocContainer *MutiDocManager::containerOfPath(const QString &path) const
{
    const std::shared_ptr<DocContainer> container = m_containersByPath.value(path);
    return container.get();
}

DocContainer *MutiDocManager::findDocContainer(const QString &key) const
{
    for (const QPointer<DocContainer> &container : m_allContainers) {
        if (container && container->key() == key) {
            return container;
        }
    }
    return nullptr;
}

// Keeps the order in which the containers were created and skips those already deleted;
// serializeDocList writes this order and counts its current index in it.
QList<DocContainer *> MutiDocManager::docContainers() const
{
    QList<DocContainer *> containers;
    for (const QPointer<DocContainer> &container : m_allContainers) {
        if (container) {
            containers << container;
        }
    }
    return containers;
}

QList<DocContainer *> MutiDocManager::displayedDocContainers() const
{
    QList<DocContainer *> containers;
    if (m_currentContainer) {
        containers << m_currentContainer;
    }
    for (const QPointer<DocContainer> &floating : m_floatingContainers) {
        if (floating) {
            containers << floating;
        }
    }
    return containers;
}

DocContainer *MutiDocManager::currentDocContainer() const
{
    return m_currentContainer;
}

QWidget *MutiDocManager::docNavListFrame() const
{
    return m_navList.get();
}

WhiteBoardPanel *MutiDocManager::whiteBoardPanel() const
{
    return hasBoard() ? m_board->whiteBoardPanel() : nullptr;
}

ScribbleRoom *MutiDocManager::scribbleRoom() const
{
    return hasBoard() ? m_board->scribbleRoom() : nullptr;
}

// Null as soon as one link is absent: board, room or context. delayRecoverScribbleData takes null
// as a reason to try again later.
Scribble::IArea *MutiDocManager::scribbleArea(const QString &docId) const
{
    ScribbleRoom *room = scribbleRoom();
    ScribbleContext *context = room ? room->contextByDocId(docId) : nullptr;
    return context ? context->area() : nullptr;
}

void MutiDocManager::updateCurrentSnapshot()
{
    if (m_currentContainer) {
        m_currentContainer->updateSnapshot();
    }
}

bool MutiDocManager::reopenCurrentDoc()
{
    if (!m_currentContainer) {
        return false;
    }
    return openDoc(m_currentContainer->docItem()->filePath());
}

// Only the floating entry goes; the container stays known and in the stored list. Without the
// entry, the next openDocNow for this path opens the document again and tells the class, if that
// is allowed, instead of only raising a window.
void MutiDocManager::onPlayerHidden(DocItem *item)
{
    for (auto it = m_floatingContainers.begin(); it != m_floatingContainers.end(); ++it) {
        if (it.value() && it.value()->docItem().get() == item) {
            m_floatingContainers.erase(it);
            break;
        }
    }
    if (item) {
        item->closeView();
    }
}

// Without a class controller nothing is sent. With one, only a student in class mode 3 is held
// back; the same student in mode 1 may send.
bool MutiDocManager::isDocSyncAllowed() const
{
    ClientContext *context = ClientContext::instance();
    ClassController *controller = context ? context->classController() : nullptr;
    if (!controller) {
        return false;
    }
    return !(controller->isStudentRole() && context->classMode() == 3);
}

// Writes the count, then path, name and type of each document, then the index of the current one,
// -1 without one. parseDocList reads the same order with the same stream version, so both must
// change together.
QByteArray MutiDocManager::serializeDocList() const
{
    const QList<DocContainer *> containers = docContainers();
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_5);
    stream << qint32(containers.size());
    for (DocContainer *container : containers) {
        const std::shared_ptr<DocItem> item = container->docItem();
        int type = item->docType();
        // Web courseware is stored with its adapter's subtype, which rebuildFromStore hands back
        // to getOrCreateDocContainer as the type.
        if (type == 5 && item->adapter()) {
            type = item->adapter()->docSubType();
        }
        stream << item->filePath() << (type == 4 ? QString() : item->displayName()) << qint32(type);
    }
    stream << qint32(containers.indexOf(m_currentContainer));
    return bytes;
}

// Returns the records read before any damage: a count of 3 with bytes for only two records gives
// these two and sets damaged. Empty data is an empty list, not damage.
QList<MutiDocManager::DocRecord> MutiDocManager::parseDocList(const QByteArray &data, bool *damaged)
{
    QList<DocRecord> records;
    bool broken = false;
    if (!data.isEmpty()) {
        QDataStream stream(data);
        stream.setVersion(QDataStream::Qt_5_5);
        // Read unsigned and bounded by the data, not by the count: a damaged
        // count must neither loop nor allocate beyond what the bytes hold.
        quint32 count = 0;
        stream >> count;
        broken = stream.status() != QDataStream::Ok;
        for (quint32 i = 0; !broken && i < count; ++i) {
            DocRecord record;
            qint32 type = 0;
            stream >> record.url >> record.name >> type;
            if (stream.status() != QDataStream::Ok) {
                broken = true;
                break;
            }
            record.type = type;
            records << record;
        }
        if (!broken) {
            // The index is read only to find out whether the data is complete; it is not passed
            // on.
            qint32 current = -1;
            stream >> current;
            broken = stream.status() != QDataStream::Ok;
        }
    }
    if (damaged) {
        *damaged = broken;
    }
    return records;
}

void MutiDocManager::saveDocList()
{
    serializationCenter::instance()->saveDocList(serializeDocList(), storeClassId(), storeInstitutionId());
}

// Recreates the containers with their snapshots and names but opens none of them. Records read
// before a damaged place are still used.
void MutiDocManager::rebuildFromStore()
{
    serializationCenter *store = serializationCenter::instance();
    bool damaged = false;
    const QList<DocRecord> records =
        parseDocList(store->getDocList(storeClassId(), storeInstitutionId()), &damaged);
    if (damaged) {
        qWarning().noquote() << "MutiDocManager::init: the stored document list is damaged; kept" << records.size()
                             << "records";
    }
    ClientContext *context = ClientContext::instance();
    const bool mixedAudio = context && currentContextClassMode(1) == 3 &&
                            context->configParam(QStringLiteral("backupMixStream")) == QLatin1String("true");
    for (const DocRecord &record : records) {
        // In class mode 3 with the mixed stream switched on, a record of type 7 or 8 comes back
        // only if its address starts with "http"; one with a local path is skipped.
        if (isAudioOrVideo(record.type) && mixedAudio && !record.url.startsWith(QLatin1String("http"))) {
            continue;
        }
        DocContainer *container = getOrCreateDocContainer(record.url, record.type);
        if (!container) {
            continue;
        }
        const QByteArray snapshotBytes =
            store->getDocSnapshot(record.name, record.url, storeClassId(), storeInstitutionId());
        if (!snapshotBytes.isEmpty()) {
            QDataStream stream(snapshotBytes);
            QPixmap snapshot;
            stream >> snapshot;
            container->setSnapshot(snapshot);
        }
        container->docItem()->setDisplayName(record.name);
    }
}

void MutiDocManager::slot_recoverDocSnapshot(QString docUrl, QString docName, QString docPageIndex,
                                             QString docBackupUrl)
{
    Q_UNUSED(docPageIndex)
    openDoc(docUrl, docName, docBackupUrl.split(QStringLiteral(";;"), Qt::SkipEmptyParts));
}

// Saves whether or not the opening succeeded.
void MutiDocManager::slot_serializeDocList(bool success)
{
    Q_UNUSED(success)
    saveDocList();
}

void MutiDocManager::delayJump() {}

// Puts the stored strokes of a whiteboard page back and then lets the queue go on. The store still
// describes the right document during the retries, because no other request is opened until this
// one ends.
void MutiDocManager::delayRecoverScribbleData(int page_id)
{
    // A retry timer may fire after reset(); the board is gone and the queue is already empty then.
    if (!hasBoard() || !m_board->currentClass()) {
        return;
    }
    serializationCenter *store = serializationCenter::instance();
    const QString page = QString::number(page_id);
    const QString name = store->docName();
    const QString url = store->docUrl();
    const QString classId = storeClassId();
    const QString institutionId = storeInstitutionId();
    const QByteArray strokes = store->loadPageScribble(page, name, url, classId, institutionId);
    const qint64 joinTime = store->getClassJoinTime(classId, institutionId).toLongLong();
    const qint64 lastRestore = store->getPageLastUnserialTime(page, name, url, classId, institutionId).toLongLong();

    // Times are in seconds, and 0 means not restored yet. Joined at 1000 and restored at 1200, the
    // page is skipped; a restore at 900 belongs to an earlier session and the strokes are loaded
    // again.
    if (lastRestore > 0 && lastRestore > joinTime) {
        // Restored earlier in this session: the engine has the strokes.
        store->setSerializeMode(1);
        openNextPending();
        return;
    }
    if (strokes.isEmpty()) {
        store->setSerializeMode(1);
        // Stamped even with nothing to load, so that the next opening in this session takes the
        // short way above.
        store->setPageLastUnserialTime(nowSeconds(), page, name, url, classId, institutionId);
        finishScribbleRecovery();
        return;
    }
    if (Scribble::IArea *area = scribbleArea(store->docKey())) {
        QByteArray bytes = strokes;
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        DefaultImSession *im = DefaultImSession::instance();
        // The strokes are sent on only while the class has status 2 and the message session has
        // started.
        const bool sync = m_board->currentClass()->status() == 2 && im && im->isSessionStarted();
        area->LoadStrokes(&stream, page_id, sync);
        store->setSerializeMode(1);
        store->setPageLastUnserialTime(nowSeconds(), page, name, url, classId, institutionId);
        finishScribbleRecovery();
        return;
    }
    // The drawing layer of the document is still being built.
    increaseRetryCount();
    // The count covers the tries for one document; openNextPending sets it back to 0 for the next.
    if (m_retryCount < maxRecoveryTries) {
        QTimer::singleShot(m_retryIntervalMs, this, [this, page_id] { delayRecoverScribbleData(page_id); });
        return;
    }
    // Gives up without stamping the restore time, so a later opening can try again, and still
    // moves the queue on.
    qWarning().noquote() << "to recover scribble failed " << name;
    store->setSerializeMode(1);
    finishScribbleRecovery();
}

void MutiDocManager::finishScribbleRecovery()
{
    serializationCenter *store = serializationCenter::instance();
    // The store's recovery is marked finished once, and only when the document just settled is the
    // one it was recovering; other whiteboards just continue the queue.
    if (!store->isRecoverFinished() && store->recoverDocUrl() == store->docUrl()) {
        store->setRecoverFinished(true, true);
    }
    openNextPending();
}
