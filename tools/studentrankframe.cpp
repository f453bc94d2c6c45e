/*
 * Shows one web page in a frame, making the view on the first load and reusing it after that.
 */
#include "tools/studentrankframe.h"

#include <QUrl>
#include <QVBoxLayout>
#include <QWebView>

StudentRankFrame::StudentRankFrame(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("studentRankFrame"));
}

void StudentRankFrame::load(const QString &url)
{
    if (!m_view) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_view = new QWebView(this);
        m_view->setAcceptDrops(false);
        layout->addWidget(m_view);
    }
    // StrictMode makes a malformed address an invalid QUrl instead of a corrected one.
    m_pageUrl = url;
    m_view->load(QUrl(url, QUrl::StrictMode));
}

void StudentRankFrame::unload()
{
    if (m_view) {
        // The view and m_pageUrl stay as they are.
        m_view->load(QUrl(QStringLiteral("about:blank")));
    }
}

void StudentRankFrame::setActive(bool)
{
    if (!m_view) {
        return;
    }
}
