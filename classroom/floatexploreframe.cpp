#include "classroom/floatexploreframe.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "app/hosturlcenter.h"
#include "classboard/teacherclasscontroller.h"
#include "classboard/user.h"
#include "docs/bars/verticaldocnavlistframe.h"
#include "docs/model/mutidocmanager.h"
#include "foundation/localizeurl.h"
#include "preview/ninepatchframe.h"
#include "tools/smallclasschatview.h"
#include "widgets/uiresourcemanager.h"

#include <QHBoxLayout>
#include <QRegion>
#include <QResizeEvent>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

constexpr int kWindowWidth = 644;
constexpr int kButtonColumnWidth = 54;
// A document card, the list's margins and its scroll bar.
constexpr int kDocNavListWidth = 212;

const User *currentUser()
{
    const ClientContext *context = ClientContext::instance();
    return context ? context->currentUser() : nullptr;
}

bool isTeacher()
{
    const User *user = currentUser();
    return user && user->isTeacher();
}

TeacherClassController *teacherController()
{
    const ClientContext *context = ClientContext::instance();
    return context ? qobject_cast<TeacherClassController *>(context->classController()) : nullptr;
}

} // namespace

FloatExploreFrame::FloatExploreFrame(QWidget *page)
    : ExploreFrame(page)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

FloatExploreFrame::~FloatExploreFrame()
{
    // The navigation list belongs to the document manager, which deletes it.
    if (m_docNavList) {
        m_docNavList->hide();
        m_docNavList->setParent(nullptr);
    }
}

void FloatExploreFrame::setup()
{
    if (isSetup()) {
        qInfo() << "FloatExploreFrame::setup:already setup,ret";
        return;
    }
    qInfo() << "FloatExploreFrame::setup";
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setStyleSheet(QStringLiteral("QToolTip {background-color:white; color: black;}"));

    m_controlFrame = new QFrame(this);
    m_controlFrame->setGeometry(kWindowWidth - kButtonColumnWidth, 0, kButtonColumnWidth, height());
    auto *row = new QHBoxLayout(m_controlFrame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *buttonRow = new NinePatchFrame(m_controlFrame);
    buttonRow->setObjectName(QStringLiteral("buttonRow"));
    buttonRow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    buttonRow->setFixedWidth(kButtonColumnWidth);
    buttonRow->setStyleSheet(QStringLiteral("QFrame {background-color:transparent;}"));
    m_buttonRow = buttonRow;
    auto *buttons = new QVBoxLayout(m_buttonRow);
    buttons->setSpacing(10);

    m_previewSpacer = new QFrame;
    m_previewSpacer->setObjectName(QStringLiteral("previewSpace"));
    m_previewSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_previewSpacer->setFixedHeight(1);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_previewSpacer);
    column->addWidget(m_buttonRow, 0, Qt::AlignVCenter);
    row->addLayout(column);

    const ClientContext *context = ClientContext::instance();
    const int mode = context ? context->classMode() : 0;
    if (mode == 2 || mode == 4) {
        // The chat lives in the small-class dialog; the frame keeps it out of its layout.
        createImFrame();
    }
    setFixedWidth(kWindowWidth);

    NotificationCenter *hub = NotificationCenter::instance();
    connect(hub, &NotificationCenter::signal_classStatusUpdated, this, &FloatExploreFrame::classStatusUpdated);
    connect(hub, &NotificationCenter::signal_classEnd, this, &FloatExploreFrame::classEnd);
    connect(hub, &NotificationCenter::signal_classStarted, this, &FloatExploreFrame::classStarted);
    if (isTeacher()) {
        connect(hub, &NotificationCenter::signal_enable_user_operate, this, &FloatExploreFrame::enableUserOperate);
    }
    updateButtonRowVisibility();
    markSetup();
}

void FloatExploreFrame::reset()
{
    ExploreFrame::reset();
    if (m_buttonRow) {
        m_buttonRow->show();
        updateButtonRowVisibility();
    }
    if (SmallClassChatView *chat = smallClassChatView()) {
        chat->hide();
    }
}

void FloatExploreFrame::showFullScreen() {}

void FloatExploreFrame::showNormal() {}

void FloatExploreFrame::setPreviewSpaceHeight(int height)
{
    if (m_previewSpacer) {
        m_previewSpacer->setFixedHeight(qMax(0, height));
    }
}

void FloatExploreFrame::refreshTeacherButtons()
{
    updateMuteAllButton();
    updateAuthorizeAllButton();
}

void FloatExploreFrame::updateMuteAllButton()
{
    const TeacherClassController *controller = teacherController();
    const bool muted = controller && controller->isMutingAllAudio();
    restyleButton(QStringLiteral("muteAllAudioButton"),
                  muted ? QStringLiteral("icon_qy_all_audio_muted") : QStringLiteral("icon_qy_all_audio_unmuted"),
                  muted ? QStringLiteral("unmuteAllAudio") : QStringLiteral("muteAllAudio"), false);
}

void FloatExploreFrame::updateAuthorizeAllButton()
{
    const TeacherClassController *controller = teacherController();
    const bool authorized = controller && controller->isAuthorizingAll();
    restyleButton(QStringLiteral("authorizeAllButton"),
                  authorized ? QStringLiteral("icon_qy_all_authorized") : QStringLiteral("icon_qy_all_unauthorized"),
                  authorized ? QStringLiteral("unauthorizeAll") : QStringLiteral("authorizeAll"), false);
}

void FloatExploreFrame::restyleButton(const QString &objectName, const QString &icon, const QString &tooltipKey,
                                      bool checkable)
{
    auto *button = findChild<QToolButton *>(objectName);
    if (!button) {
        return;
    }
    button->setToolTip(UiResourceManager::instance()->getString(tooltipKey));
    button->setCheckable(checkable);
    button->setStyleSheet(
        QStringLiteral(
            "QToolButton:hover{background-image: "
            "url(':/icon/images/icon_bg_rect_hover.png');background-repeat:no-repeat;border:0px solid;}QToolButton "
            "{image: url(':/icon/images/%1.png'); background-color:#00ffffff; "
            "border:none;}QToolButton:checked{background-image: "
            "url(':/icon/images/icon_bg_rect_press.png');background-repeat:no-repeat;border:none;}QToolButton:press{"
            "background-image: url(':/icon/images/icon_bg_rect_press.png');background-repeat:no-repeat;border:none;}"
            "QToolButton { background-position:center; } QToolTip{background-color:white;color:black;}")
            .arg(icon));
}

void FloatExploreFrame::setButtonChecked(const QString &objectName, bool checked)
{
    if (auto *button = findChild<QToolButton *>(objectName)) {
        button->setChecked(checked);
    }
}

void FloatExploreFrame::updateButtonRowVisibility()
{
    if (!m_buttonRow) {
        return;
    }
    bool anyShown = false;
    const QList<QToolButton *> buttons = m_buttonRow->findChildren<QToolButton *>();
    for (const QToolButton *button : buttons) {
        anyShown = anyShown || !button->isHidden();
    }
    m_buttonRow->setVisible(anyShown);
    if (m_controlFrame && m_controlFrame->layout()) {
        m_controlFrame->layout()->activate();
    }
}

void FloatExploreFrame::classStatusUpdated(const ClassEntry *classEntry)
{
    if (!classEntry) {
        return;
    }
    ExploreFrame::classStatusUpdated(classEntry);
    updateButtonRowVisibility();
}

void FloatExploreFrame::classStarted(const ClassEntry *classEntry)
{
    ExploreFrame::classStarted(classEntry);
    if (classEntry) {
        classStatusUpdated(classEntry);
    }
}

void FloatExploreFrame::classEnd(const ClassEntry *classEntry)
{
    ExploreFrame::classEnd(classEntry);
    if (classEntry) {
        classStatusUpdated(classEntry);
    }
}

void FloatExploreFrame::enableUserOperate(bool enable)
{
    setEnabled(enable);
}

void FloatExploreFrame::slot_UnfinishedClassJoin(const ClassEntry *classEntry)
{
    const User *user = currentUser();
    if (!classEntry || !user || !user->isTeacher()) {
        return;
    }
    QString base = HostUrlCenter::instance()->url(QStringLiteral("cloudboxUrl"));
    utility::localizeUrl(&base);
    QUrl url(base);
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("lesson"), QString::fromLatin1(QUrl::toPercentEncoding(classEntry->lessonId())));
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(user->token())));
    query.addQueryItem(QStringLiteral("userid"), QString::fromLatin1(QUrl::toPercentEncoding(user->id())));
    if (classEntry->isInstitutionClass()) {
        query.addQueryItem(QStringLiteral("orgid"), QString::number(classEntry->institutionId()));
    }
    url.setQuery(query);
    m_cloudboxUrl = url.toString(QUrl::FullyEncoded);
    qInfo().noquote() << "FloatExploreFrame::CloudUrl" << m_cloudboxUrl;
}

void FloatExploreFrame::slot_ClassLeave(const ClassEntry *classEntry, eLeaveFrom)
{
    if (!classEntry || !isTeacher()) {
        return;
    }
    m_cloudboxUrl.clear();
}

void FloatExploreFrame::slot_ClassboardReady() {}

void FloatExploreFrame::onlineTestOpened()
{
    setButtonChecked(QStringLiteral("onlineTestButton"), true);
}

void FloatExploreFrame::onlineTestClosed()
{
    setButtonChecked(QStringLiteral("onlineTestButton"), false);
}

void FloatExploreFrame::onRevokeAuthorizeAllUsers()
{
    if (TeacherClassController *controller = teacherController()) {
        controller->revokeAllAuthorizations();
    }
    updateAuthorizeAllButton();
}

void FloatExploreFrame::onUnShareScreen()
{
    setButtonChecked(QStringLiteral("shareScreenButton"), false);
}

void FloatExploreFrame::toggleCoursewareMgr()
{
    if (!m_controlFrame) {
        return;
    }
    // A list the manager deleted meanwhile (its reset) counts as closed.
    if (m_coursewareMgrShown && m_docNavList) {
        m_coursewareMgrShown = false;
        m_docNavList->hide();
        m_controlFrame->setGeometry(width() - kButtonColumnWidth, 0, kButtonColumnWidth, height());
        update();
        return;
    }
    auto *list = qobject_cast<POpDocNavList *>(MutiDocManager::instance()->docNavListFrame());
    if (!list) {
        qInfo() << "FloatExploreFrame::toggleCoursewareMgr:no list";
        m_coursewareMgrShown = false;
        m_controlFrame->setGeometry(width() - kButtonColumnWidth, 0, kButtonColumnWidth, height());
        update();
        return;
    }
    m_coursewareMgrShown = true;
    if (m_docNavList != list) {
        m_docNavList = list;
        list->setFixedWidth(kDocNavListWidth);
        static_cast<QHBoxLayout *>(m_controlFrame->layout())->insertWidget(0, list);
        if (auto *vertical = qobject_cast<VerticalDocNavListFrame *>(list)) {
            connect(vertical, &VerticalDocNavListFrame::signal_didHide, this, &FloatExploreFrame::onDocNavListHidden);
        }
    }
    // The list takes room to the left of the buttons; the window's shape
    // follows the control frame, so the list takes the pointer too.
    const int frameWidth = kButtonColumnWidth + kDocNavListWidth;
    m_controlFrame->setGeometry(width() - frameWidth, 0, frameWidth, height());
    list->showDocList();
    list->show();
    m_controlFrame->layout()->activate();
    update();
}

void FloatExploreFrame::onDocNavListHidden()
{
    if (m_coursewareMgrShown) {
        toggleCoursewareMgr();
    }
}

void FloatExploreFrame::paintEvent(QPaintEvent *event)
{
    if (m_controlFrame && m_buttonRow) {
        // Only the visible buttons take the pointer; above and below them the
        // board underneath stays reachable.
        const QRect column = m_controlFrame->geometry();
        const QRect buttons(m_controlFrame->mapTo(this, m_buttonRow->geometry().topLeft()),
                            m_buttonRow->size());
        QRegion shape(column);
        if (m_buttonRow->isVisible()) {
            shape -= QRect(buttons.left(), column.top(), buttons.width(), buttons.top() - column.top());
            shape -= QRect(buttons.left(), buttons.bottom() + 1, buttons.width(), height() - buttons.bottom() - 1);
        } else {
            shape = QRegion();
        }
        if (m_coursewareMgrShown && m_docNavList) {
            shape += QRect(m_docNavList->mapTo(this, QPoint(0, 0)), m_docNavList->size());
        }
        // An empty region would lift the mask: a pixel off the window keeps
        // the whole window see-through instead.
        setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
    }
    ExploreFrame::paintEvent(event);
}

void FloatExploreFrame::resizeEvent(QResizeEvent *event)
{
    ExploreFrame::resizeEvent(event);
    if (m_controlFrame && m_controlFrame->height() != height()) {
        m_controlFrame->setFixedHeight(height());
        m_controlFrame->move(width() - m_controlFrame->width(), 0);
    }
}
