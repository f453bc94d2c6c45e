/*
 * Supplies a coloured, initially empty widget as the page of a whiteboard document; there is no
 * file to load, so opening succeeds at once and fitting does nothing.
 */
#include "documents/scribble/whiteboardadapter.h"

#include "model/clientcontext.h"

#include <QWidget>

WhiteBoardAdapter::WhiteBoardAdapter(const QString &docId, QWidget *container) : SlideAdapter(docId, container)
{
    ClientContext *context = ClientContext::instance();
    QString background = context ? context->configParam(QStringLiteral("whiteboardBackground")) : QString();
    // Covers both a missing context and an unset parameter.
    if (background.isEmpty())
        background = QStringLiteral("white");
    m_page = new QWidget(container);
    m_page->setObjectName(QStringLiteral("whiteboardPage"));
    m_page->setAttribute(Qt::WA_StyledBackground);
    m_page->setStyleSheet(QStringLiteral("background:%1;").arg(background));
}

WhiteBoardAdapter::~WhiteBoardAdapter()
{
    closeView();
}

bool WhiteBoardAdapter::openPresentation(const QString &)
{
    return true;
}

QWidget *WhiteBoardAdapter::view()
{
    return m_page;
}

void WhiteBoardAdapter::fitToContainer(int) {}

void WhiteBoardAdapter::activate()
{
    // The page is null after closeView; showing or hiding it is then a no-op.
    if (m_page)
        m_page->show();
}

void WhiteBoardAdapter::deactivate()
{
    if (m_page)
        m_page->hide();
}

void WhiteBoardAdapter::closeView()
{
    if (m_page) {
        // Deletion waits for the event loop, but the pointer is cleared now, so the destructor's
        // second closeView does nothing.
        m_page->deleteLater();
        m_page = nullptr;
    }
}

int WhiteBoardAdapter::docType()
{
    return 4;
}
