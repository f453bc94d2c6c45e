#include "classroom/userlistframe.h"

#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "classroom/iblplugincontext.h"
#include "classroom/userlistadapter.h"
#include "widgets/bridgeorigin.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/pictures/guardedwebpage.h"

#include <QVBoxLayout>
#include <QWebSettings>
#include <QWebView>

UserListFrame::UserListFrame(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("userlistFrame"));
    setStyleSheet(UiResourceManager::instance()->getBackground(QStringLiteral("userlistFrame")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The view is a child widget; the bridge goes first so the page never calls
// into a deleted object while the view is torn down.
UserListFrame::~UserListFrame() = default;

void UserListFrame::setup()
{
    if (m_view) {
        return;
    }
    m_view = new QWebView(this);
    // The list shows the members' pictures.
    GuardedWebPage::guard(m_view);
    QWebSettings *settings = m_view->page()->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    m_view->setObjectName(QStringLiteral("imContent"));
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

void UserListFrame::loadUserList()
{
    if (!m_view) {
        return;
    }
    ClientContext *context = ClientContext::instance();
    const QString url = context->configParam(QStringLiteral("userListPageUrl"));
    auto *plugin = qobject_cast<IBLPluginContext *>(context->pluginContext());
    m_adapter = std::make_unique<UserListAdapter>(plugin ? plugin->teacherClassBoard() : nullptr);
    // The bridge is published into the configured page's origin only.
    bridgeorigin::admit(m_view->page(), QUrl(url));
    m_adapter->attachToWebView(m_view);
    m_view->load(QUrl(url));
}

void UserListFrame::reset()
{
    if (!m_view) {
        return;
    }
    m_view->load(QUrl(QStringLiteral("about:blank")));
    m_adapter.reset();
}
