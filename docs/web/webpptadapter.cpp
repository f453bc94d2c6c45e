/*
 * Turns the number a web document was created with into a sub type text, and that text back into
 * the number docSubType reports. The page measures are 0 here, so scrollRate gives 0.0 unless a
 * subclass overrides them.
 */
#include "docs/web/webpptadapter.h"

WebPPTAdapter::WebPPTAdapter(const QString &docId, QWidget *container, int type)
    : SlideAdapter(docId, container)
{
    switch (type) {
    case 2:
        m_subType = QStringLiteral("pdf");
        break;
    case 9:
    case 11:
        m_subType = QStringLiteral("icourse");
        break;
    case 12:
        m_subType = QStringLiteral("word");
        break;
    // Other numbers, such as 5, leave the text empty, and docSubType then falls back to docType.
    default:
        break;
    }
}

WebPPTAdapter::~WebPPTAdapter() = default;

bool WebPPTAdapter::openPresentation(const QString &url)
{
    return openPresentation(url, QStringList());
}

bool WebPPTAdapter::openPresentation(const QString &, const QStringList &)
{
    // No page view exists in this build yet: nothing can be opened.
    return false;
}

double WebPPTAdapter::scrollRate()
{
    const int content = contentHeight();
    const int offset = scrollY();
    // Guards the division; otherwise an offset of 300 in contents 1200 high gives 0.25.
    if (content == 0 || offset == 0) {
        return 0.0;
    }
    return double(offset) / double(content);
}

bool WebPPTAdapter::acceptsPageDirectly(int)
{
    return false;
}

int WebPPTAdapter::docType()
{
    return 5;
}

int WebPPTAdapter::docSubType()
{
    if (m_subType == QLatin1String("pdf") || m_subType == QLatin1String("pdf_picture")) {
        return 2;
    }
    if (m_subType == QLatin1String("word") || m_subType == QLatin1String("word_picture")) {
        return 12;
    }
    // Not a strict inverse of the constructor: 9 and 11 share this text, so a document created
    // with 9 reports 11.
    if (m_subType == QLatin1String("icourse")) {
        return 11;
    }
    return docType();
}

int WebPPTAdapter::viewportHeight()
{
    return 0;
}

int WebPPTAdapter::contentHeight()
{
    return 0;
}

int WebPPTAdapter::scrollY()
{
    return 0;
}

void WebPPTAdapter::forwardDocSendMessage(const QString &, const QString &) {}
