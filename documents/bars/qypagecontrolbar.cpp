/*
 * Restyles the inherited page bar and ties a teacher's use of it to the state of the class.
 * setupUi() lets PagesControlBar build first, then applies the dark frame style and, for a
 * teacher, sets and follows the enabled state. The overridden createButton() keeps the base's
 * button but draws it with icons from another resource folder.
 */
#include "documents/bars/qypagecontrolbar.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "store/serializationcenter.h"

#include <QPushButton>

QyPageControlBar::QyPageControlBar(const QString &containerID, QWidget *parent)
    : PagesControlBar(containerID, parent)
{}

void QyPageControlBar::setupUi()
{
    PagesControlBar::setupUi();
    setStyleSheet(QStringLiteral("QFrame {background-color: rgba(58, 69, 81, 191); border-radius: 15px;} "
                                 "QToolTip {background-color:white; color: black;}"));
    ClientContext *context = ClientContext::instance();
    User *user = context ? context->currentUser() : nullptr;
    // With no context, no user or a user who is not a teacher, the enabled state is left as it
    // was.
    if (user && user->isTeacher()) {
        connect(NotificationCenter::instance(), &NotificationCenter::signal_enable_user_operate, this,
                &QyPageControlBar::enableUserOperate);
        // The signal brings later changes; the state at build time has to be read here.
        setEnabled(serializationCenter::instance()->isRecoverFinished());
    }
}

void QyPageControlBar::enableUserOperate(bool enable)
{
    setEnabled(enable);
}

void QyPageControlBar::initBackground()
{
    setAttribute(Qt::WA_TranslucentBackground, false);
}

QPushButton *QyPageControlBar::createButton(const QString &objectName, const QSize &size, const QString &normalIcon,
                                            const QString &hoverIcon, const QString &toolTip)
{
    QPushButton *button = PagesControlBar::createButton(objectName, size, normalIcon, hoverIcon, toolTip);
    // The two-argument arg() fills both markers in one pass, so a percent sign in the first name
    // is not taken for a marker.
    button->setStyleSheet(QStringLiteral("QPushButton {background-color: transparent; border: none; "
                                         "image: url(':/icon/qy_images/%1');} "
                                         "QPushButton:hover{image: url(':/icon/qy_images/%2')} "
                                         "QToolTip{background-color:white;color:black;}")
                              .arg(normalIcon, hoverIcon));
    return button;
}
