/*
 * Runs the teacher's roll call in a frameless window that shows a web page and connects it to the
 * class services. setup() has to come before openUrl(), since it creates the view and the bridge
 * that loads the address. The page asks the bridge for its parameters, which fetches and stores a
 * new key; its later start request makes the window read that stored key and send it with the
 * answer time over the IM session. Geometry requests from the page resize and centre the window,
 * and drags of the header move it within the slide area.
 */
#include "tools/signin/signinview.h"

#include "business/businessservice.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "widgets/classboardview.h"
#include "widgets/dragheaderbar.h"
#include "widgets/mainwindowbase.h"
#include "widgets/ninepatchbackground.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/pictures/guardedwebpage.h"

#include <QCloseEvent>
#include <QFrame>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr int Margin = 7;

// An empty application id becomes "0", so the key request and the page's parameters name the same
// institution. The context must not be null; both callers get here only with a user, which they
// can have only through a context.
QString appIdOrZero(const ClientContext *context)
{
    const QString id = context->appId();
    return id.isEmpty() ? QStringLiteral("0") : id;
}

} // namespace

SignInWebAdapter::SignInWebAdapter(QWebView *view, const QString &name)
    : WebAdapter(view, name)
{}

int SignInWebAdapter::duration() const
{
    const ClientContext *context = ClientContext::instance();
    const QString value = context ? context->configParam(QStringLiteral("signinDuration")) : QString();
    if (value.isEmpty())
        return 10;
    // toInt() gives 0 for text it cannot parse, and 0 passes the negative test: "30" gives 30,
    // "-5" gives 10 and "abc" gives 0.
    const int seconds = value.toInt();
    return seconds < 0 ? 10 : seconds;
}

QString SignInWebAdapter::fetchSignInKey()
{
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    BusinessService *business = context ? context->businessService() : nullptr;
    // The request waits in a nested event loop, where the window may be
    // closed and deleted, and this bridge with it: then nothing of it is
    // touched any more.
    const QPointer<SignInWebAdapter> alive(this);
    // Without a user, a class or the service no request is made; the empty key then takes the same
    // path as an empty answer, toast included.
    const QString key = user && entry && business ? business->largeClassGetSignInKey(user->id(), entry->lessonId(),
                                                                                     appIdOrZero(context), user->token())
                                                  : QString();
    // The answer stays in a local variable until this check, because writing m_key or showing the
    // toast would touch a deleted object.
    if (!alive) {
        qInfo() << "SignInWebAdapter::fetchSignInKey: the window closed while the key was fetched";
        return QString();
    }
    // Stored even when empty: a failed request drops the previous key, so a start request after it
    // sends nothing.
    m_key = key;
    if (m_key.isEmpty()) {
        showToast(0, UiResourceManager::instance()->getString(QStringLiteral("largeclassTeacherGetSignIDError")), 3000);
        return QString();
    }
    return m_key;
}

QString SignInWebAdapter::getRollcallParams()
{
    // Checked before the fetch, so a refused page neither causes a request nor receives the token.
    if (!pageMayCall("getRollcallParams"))
        return QString();
    // An empty result can also mean that this object was deleted during the wait, so this branch
    // must not touch a member.
    if (fetchSignInKey().isEmpty()) {
        qInfo() << "SignInWebAdapter::getRollcallParams m_key is empty";
        return QString();
    }
    // Read after the fetch, not before: the wait runs an event loop in which the user or the class
    // may change, so earlier pointers are not reused.
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (!user || !entry)
        return QString();
    // Each value quoted and escaped: a quote or a backslash in an id or the
    // token must not break the page's JSON.
    return QStringLiteral("{\"institution_id\": ") + utility::jsonQuoted(appIdOrZero(context)) +
           QStringLiteral(", \"lesson_id\": ") + utility::jsonQuoted(entry->lessonId()) +
           QStringLiteral(", \"key\": ") + utility::jsonQuoted(m_key) + QStringLiteral(", \"token\": ") +
           utility::jsonQuoted(user->token()) + QStringLiteral(", \"duration\": ") +
           utility::jsonQuoted(QString::number(duration())) + QLatin1Char('}');
}

void SignInWebAdapter::startSignIn()
{
    // The signal carries no key; the window's slot takes it from key() afterwards.
    if (pageMayCall("startSignIn"))
        emit signal_startSignIn();
}

void SignInWebAdapter::setCloseBtnVisible(bool bVisible)
{
    emit signal_closeBtnVisible(bVisible);
}

// The view, header and bridge stay null until setup(), which is why the other methods test them
// before use.
SignInView::SignInView(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_background(std::make_unique<NinePatchBackground>())
{
    setObjectName(QStringLiteral("signInView"));
}

// Defined here because the header only declares NinePatchBackground, and the unique_ptr needs the
// complete type to delete it.
SignInView::~SignInView() = default;

QWebView *SignInView::webView() const
{
    return m_webView;
}

dragHeadbarSignIn *SignInView::headerBar() const
{
    return m_header;
}

void SignInView::setup(int width, int height)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // close() also deletes the window, so it must be created with new and not used by its owner
    // after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    m_background->load(QStringLiteral(":/bkg/qy_images/bg_qy_audio_background.png"), "SignInView");
    setAcceptDrops(false);
    // This size lasts until the page requests its own, which geometryChangeRequested() turns into
    // a new fixed size.
    setFixedSize(width, height);
    // The view comes first: the bridge is constructed on it and the layout below takes it in.
    createWebView();
    createAdapter();
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->addWidget(m_webView);
}

void SignInView::createWebView()
{
    m_webView = new QWebView(this);
    // Runs before page() is read, so the settings and the connection below apply to the page the
    // view has after this call.
    GuardedWebPage::guard(m_webView);
    m_webView->setObjectName(QStringLiteral("signInWebView"));
    m_webView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QWebSettings *settings = m_webView->page()->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    connect(m_webView->page(), &QWebPage::geometryChangeRequested, this, &SignInView::geometryChangeRequested);
    auto *header = new dragHeadbarSignIn(this);
    m_header = header;
    // The layout sits on the web view itself, so the header covers the top strip of the page
    // instead of taking height from it. addWidget() also moves the header from this window to the
    // view as its parent.
    auto *headerLayout = new QVBoxLayout(m_webView);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    headerLayout->addWidget(header, 0, Qt::AlignTop);
    connect(header, &dragHeadbarSignIn::signal_move, this, &SignInView::slot_onMove);
    connect(header, &dragHeadbarSignIn::signal_close, this, &SignInView::slot_onClose);
    // A close requested from elsewhere takes the same slot as the header's button, so both
    // announce that the window is gone.
    connect(NotificationCenter::instance(), &NotificationCenter::signal_CloseLargeClassSignInView, this,
            &SignInView::slot_onClose);
}

void SignInView::createAdapter()
{
    // The web debugging switches ("evniornment", "enableWebDebug") are the
    // bridge's: it sets the view's context menu and developer extras.
    m_adapter = std::make_shared<SignInWebAdapter>(m_webView, QStringLiteral("webAdapter"));
    m_adapter->setShowCloseButton(false);
    m_adapter->setShowRetryButton(true);
    connect(m_adapter.get(), &SignInWebAdapter::signal_startSignIn, this, &SignInView::slot_startSignIn);
    connect(m_adapter.get(), &WebAdapter::signal_retry, this, &SignInView::slot_retry);
    connect(m_adapter.get(), &SignInWebAdapter::signal_closeBtnVisible, this, &SignInView::slot_setCloseBtnVisible);
}

void SignInView::openUrl(const QString &url)
{
    m_opened = true;
    qInfo().noquote() << "SignInView::openUrl:" + utility::cutForLog(url);
    // Kept for slot_retry(), which loads the same address again. Before setup() there is no
    // bridge, and the address is stored without being loaded.
    m_url = url;
    if (m_adapter)
        m_adapter->loadUrl(url);
}

int SignInView::duration() const
{
    return m_adapter ? m_adapter->duration() : 10;
}

void SignInView::slot_retry()
{
    openUrl(m_url);
}

void SignInView::geometryChangeRequested(const QRect &geom)
{
    qInfo().noquote()
        << "SignInView::geometryChangeRequested:" +
               QStringLiteral("(%1,%2 %3x%4)").arg(geom.x()).arg(geom.y()).arg(geom.width()).arg(geom.height());
    if (!m_webView)
        return;
    QWebFrame *frame = m_webView->page()->mainFrame();
    frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    // A page asking for 400x300 gets a 414x314 window, with the view at (7, 7).
    setFixedSize(geom.width() + 2 * Margin, geom.height() + 2 * Margin);
    m_webView->setGeometry(Margin, Margin, geom.width(), geom.height());
    MainWindowBase *window = MainWindowBase::instance();
    ClassBoardView *board = window ? window->classBoardView() : nullptr;
    const QFrame *content = board ? board->contentFrame() : nullptr;
    if (content) {
        const QPoint origin = content->mapToGlobal(QPoint(0, 0));
        // width() and height() already hold the new size, because setFixedSize() ran above. With a
        // content frame of 1000x700 at (100, 50) and a 414x314 window, the offset is (293, 193)
        // and the window goes to (393, 243). A window larger than the frame gets a negative offset
        // and overhangs evenly.
        move(origin + QPoint((content->width() - width()) / 2, (content->height() - height()) / 2));
    }
}

void SignInView::slot_onMove(const QPoint &p)
{
    MainWindowBase *window = MainWindowBase::instance();
    ClassBoardView *board = window ? window->classBoardView() : nullptr;
    const QWidget *area = board ? board->slideArea() : nullptr;
    if (!area)
        return;
    const QPoint origin = area->mapToGlobal(QPoint(0, 0));
    // The left limit is applied first and the right one last, so a window wider than the area ends
    // flush with its right edge. For an area from 100 to 1100 and a width of 414, a drag to 900 is
    // cut back to 686.
    int x = std::max(p.x(), origin.x());
    if (x + width() > origin.x() + area->width())
        x = origin.x() + area->width() - width();
    int y = std::max(p.y(), origin.y());
    if (y + height() > origin.y() + area->height())
        y = origin.y() + area->height() - height();
    // Raised by the margin, so that at the upper limit the page, 7 pixels inside the window,
    // starts level with the slide area.
    move(x, y - Margin);
}

void SignInView::slot_onClose()
{
    // The window is hidden and m_opened cleared before the signal, so a receiver asking isOpened()
    // sees the closed state. close() stays last because it starts the deletion.
    hide();
    m_opened = false;
    emit NotificationCenter::instance()->signal_LargeClassSignInViewVisible(false);
    close();
}

void SignInView::slot_setCloseBtnVisible(bool isShow)
{
    // Null before setup(), and again once the web view that owns the header is gone.
    if (m_header)
        m_header->setCloseButtonVisible(isShow);
}

void SignInView::slot_startSignIn()
{
    if (!m_adapter)
        return;
    // Reads the stored key instead of fetching one, so the class gets the key that
    // getRollcallParams() last handed to the page.
    m_key = m_adapter->key();
    if (m_key.isEmpty())
        return;
    const int seconds = m_adapter->duration();
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    ImSession *session = DefaultImSession::instance();
    if (user && session)
        session->sendLargeClassSignIn(user->id(), m_key, seconds);
}

void SignInView::paintEvent(QPaintEvent *event)
{
    // The translucent window has no background of its own; this image supplies the frame seen
    // around the page.
    m_background->paint(this, "SignInView");
    QWidget::paintEvent(event);
}

// Only the base's handling runs; the visibility notice belongs to slot_onClose(), which calls
// close() as its last step.
void SignInView::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
}
