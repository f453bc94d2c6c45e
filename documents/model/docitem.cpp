/*
 * Keeps a document's names and addresses and turns its current state into commands for the class
 * session. sync() fans out to sendControl() and sendGeometry(), which read page, step and geometry
 * through virtual getters, so subclasses change what is announced by overriding those. The page
 * getters ask the adapter and fall back to zero without one. Without a session nothing is sent or
 * queued.
 */
#include "documents/model/docitem.h"

#include "documents/model/slideadapter.h"
#include "im/onlinedocsession.h"

#include <QDebug>
#include <QFileInfo>
#include <QWidget>

// The file name is the part of the path after the last slash: "docs/unit1.pdf" gives "unit1.pdf".
DocItem::DocItem(const QString &docId, QWidget *container, const QString &path)
    : m_docId(docId)
    , m_fileName(QFileInfo(path).fileName())
    , m_filePath(path)
    , m_container(container)
{}

DocItem::~DocItem() = default;

bool DocItem::isOpened()
{
    return false;
}

// An empty name clears the explicit one, and the signal then carries the file name.
void DocItem::setDisplayName(const QString &name)
{
    m_displayName = name;
    emit signal_fileNameChanged(displayName());
}

void DocItem::setBackupUrls(const QStringList &urls)
{
    m_backupUrls = urls;
}

void DocItem::hideView() {}
void DocItem::closeView() {}

// The item keeps ownership; callers must not delete the result.
SlideAdapter *DocItem::adapter()
{
    return m_adapter.get();
}

int DocItem::currentSlideIndex()
{
    return m_adapter ? m_adapter->currentSlideIndex() : 0;
}

int DocItem::currentSlideStep()
{
    return m_adapter ? m_adapter->currentSlideStep() : 0;
}

double DocItem::scrollRate()
{
    return m_adapter ? m_adapter->scrollRate() : 0.0;
}

bool DocItem::isPaged()
{
    return true;
}

bool DocItem::isSharedWithClass()
{
    return true;
}

// While this is false, sendGeometry() stops before it reads geometry(). A subclass that answers
// true must also override isFullScreen() and geometry(), or a full-screen state with an empty
// rectangle is announced.
bool DocItem::isFloating()
{
    return false;
}

QWidget *DocItem::floatingWidget()
{
    return nullptr;
}

bool DocItem::isFullScreen()
{
    return true;
}

QRect DocItem::geometry()
{
    return QRect(0, 0, 0, 0);
}

bool DocItem::isFixed()
{
    return false;
}

void DocItem::sendOpenDoc(const QString &to)
{
    OnlineDocSession *session = OnlineDocSession::instance();
    if (!session) {
        return;
    }
    QString url = m_filePath;
    // Working on a copy keeps m_backupUrls from growing with each send. For audio or video,
    // "a;b;c" is sent as URL a, with b and c after the existing backups.
    QStringList backups = m_backupUrls;
    if (m_docType == 7 || m_docType == 8) {
        const QStringList parts = m_filePath.split(QLatin1Char(';'), Qt::SkipEmptyParts, Qt::CaseSensitive);
        if (parts.size() > 1) {
            url = parts.first();
            backups += parts.mid(1);
        }
    }
    session->openDoc(m_docId, m_docType, url, displayName(), backups, to);
}

void DocItem::sendGeometry(const QString &to)
{
    if (!isFloating()) {
        return;
    }
    OnlineDocSession *session = OnlineDocSession::instance();
    if (!session) {
        return;
    }
    const bool fullScreen = isFullScreen();
    // The full-screen rectangle is sent as it is; otherwise screen coordinates are converted to
    // the container's.
    const QRect rect = fullScreen ? geometry() : mapToContainer(geometry());
    session->updateDocGeometry(m_docId, fullScreen, isFixed(), rect, containerWidth(), to);
}

void DocItem::sendControl(const QString &to)
{
    if (!isPaged()) {
        return;
    }
    OnlineDocSession *session = OnlineDocSession::instance();
    if (!session) {
        return;
    }
    int page = currentSlideIndex();
    int step = currentSlideStep();
    // Courseware pages count from 1, so a page of 0, as given without an adapter, is announced as
    // page 1, step 0.
    if (m_docType == 5 && page < 1) {
        qWarning().noquote() << "why? webppt, pageindex got 0.";
        page = 1;
        step = 0;
    }
    session->gotoDocPage(m_docId, page, step, to);
    // Sub types 2 and 12 also scroll within a page, so the scroll position follows the page it
    // belongs to.
    if (m_adapter && (m_adapter->docSubType() == 2 || m_adapter->docSubType() == 12)) {
        session->scrollPage(m_docId, page, scrollRate(), to);
    }
}

void DocItem::sync(const QString &aspects, const QString &to)
{
    const QString wanted = aspects.isEmpty() ? QStringLiteral("control|geometry") : aspects;
    // A case-sensitive substring test: "geometry|control" still sends control first, and "Control"
    // matches nothing.
    if (wanted.contains(QLatin1String("control"), Qt::CaseSensitive)) {
        sendControl(to);
    }
    if (wanted.contains(QLatin1String("geometry"), Qt::CaseSensitive)) {
        sendGeometry(to);
    }
}

QString DocItem::displayName() const
{
    return m_displayName.isEmpty() ? m_fileName : m_displayName;
}

QString DocItem::exportName() const
{
    return m_saveName.isEmpty() ? QFileInfo(displayName()).fileName() : m_saveName;
}

QRect DocItem::mapToContainer(const QRect &r) const
{
    if (!m_container) {
        return r;
    }
    // With the container's corner at screen 100, 50, a rectangle at 300, 200 moves to 200, 150 and
    // keeps its size.
    return QRect(r.topLeft() - m_container->mapToGlobal(QPoint(0, 0)), r.size());
}

// Uses the values reported by the view instead of asking isFullScreen() and geometry(); the empty
// recipient addresses everybody.
void DocItem::onGeometryUpdated(bool fullScreen, const QRect &geometry)
{
    const int width = containerWidth();
    qInfo().noquote() << "DocItem::onGeometryUpdated: fullScreen=" << fullScreen << ", geometry=" << geometry
                      << ", containerWidth=" << width;
    OnlineDocSession *session = OnlineDocSession::instance();
    if (!session) {
        return;
    }
    const QRect rect = fullScreen ? geometry : mapToContainer(geometry);
    session->updateDocGeometry(m_docId, fullScreen, isFixed(), rect, width, QString());
}

// Takes ownership and deletes the previous adapter, so pointers obtained from adapter() before the
// call become invalid.
void DocItem::setAdapter(SlideAdapter *adapter)
{
    m_adapter.reset(adapter);
}

int DocItem::containerWidth() const
{
    return m_container ? m_container->width() : 0;
}

bool OpenOnceDocItem::open()
{
    if (m_opened) {
        return true;
    }
    // Set before the adapter is asked, so only the first call returns the adapter's result, which
    // is false without an adapter.
    m_opened = true;
    SlideAdapter *slides = adapter();
    return slides && slides->openPresentation(filePath());
}
