/*
 * Connects a web courseware adapter to the general document item: title changes become the item's
 * name, and the adapter's slide-opened signal is forwarded as the item's opened-finished signal.
 */
#include "documents/web/webpptdocitem.h"

#include "documents/web/webpptadapter.h"

WebPPTDocItem::WebPPTDocItem(const QString &docId, QWidget *container, const QString &url, int type)
    : DocItem(docId, container, url)
    , m_adapter(new WebPPTAdapter(docId, container, type))
{
    setAdapter(m_adapter);
    connect(m_adapter, &WebPPTAdapter::signal_onTitleChanged, this, &WebPPTDocItem::onTitleChanged);
    connect(m_adapter, &SlideAdapter::signal_slideOpened, this, &DocItem::signal_openedFinished);
    setDocType(5);
}

WebPPTDocItem::~WebPPTDocItem() = default;

bool WebPPTDocItem::open()
{
    if (m_opened) {
        return true;
    }
    // Set before the adapter is called, so a repeated call does not start a second load.
    m_opened = true;
    return m_adapter->openPresentation(filePath(), backupUrls());
}

bool WebPPTDocItem::isOpened()
{
    return m_opened;
}

void WebPPTDocItem::onTitleChanged(const QString &title)
{
    setFileName(title);
    emit signal_fileNameChanged(displayName());
}
