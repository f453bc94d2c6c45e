/*
 * Turns leaving and minimising, asked for on the bar above the class board, into signals of the
 * notification hub, and does neither itself. Leaving runs from exitClassRoom, which may ask for
 * confirmation in a nested event loop, to leaveRoom, which disables the exit command and emits.
 * Each step reads the class afresh from the client context and copes with a missing context. The
 * network button and the action frame are null here, so callers must check them.
 */
#include "classboard/classboardheaderbar.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/commandcontroller.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "report/reportcatalogue.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QPointer>
#include <QtDebug>

ClassBoardHeaderBar::ClassBoardHeaderBar(QWidget *parent)
    : DoubleClickableFrame(parent)
{
}

QWidget *ClassBoardHeaderBar::networkButton()
{
    return nullptr;
}

ClassBoardActionFrame *ClassBoardHeaderBar::actionFrame()
{
    return nullptr;
}

void ClassBoardHeaderBar::exitClassRoom()
{
    qInfo() << "ClassBoardHeaderBar::exitClassRoom";
    // Disabled before the dialog opens, so that a second click on the bar cannot start another
    // leave while the nested loop runs. A refusal enables it again.
    setEnabled(false);
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const User *user = context ? context->currentUser() : nullptr;
    // The question is skipped with no class, with a class that is not ongoing and for a known
    // assistant; a missing user is still asked.
    if (entry && entry->status() == ClassEntry::StatusOngoing && !(user && user->isAssistant())) {
        const QPointer<ClassBoardHeaderBar> self(this);
        const QPointer<const ClassEntry> before(entry);
        // The bar's child: it goes with the bar inside its own loop.
        const QPointer<ConfirmDialog> dialog = ConfirmDialog::create(this, 2, true);
        dialog->setText(UiResourceManager::instance()->getString(QStringLiteral("studentleaveclassroomtip")));
        dialog->setAskedByUser(true);
        dialog->exec();
        // The bar or the class may be gone after the nested loop.
        if (!self || !dialog || !before || !ClientContext::instance() ||
            ClientContext::instance()->currentClass() != before) {
            if (dialog) {
                dialog->deleteLater();
            }
            return;
        }
        const bool ok = dialog->isOkClicked();
        dialog->deleteLater();
        if (!ok) {
            setEnabled(true);
            return;
        }
    }
    leaveRoom();
}

void ClassBoardHeaderBar::leaveRoom()
{
    const ClientContext *context = ClientContext::instance();
    if (context && context->classController()) {
        context->classController()->exitClassCommand()->setEnabled(false);
    }
    // Without a context the signal still goes out, carrying a null class.
    emit NotificationCenter::instance()->signal_leaveRoom(context ? context->currentClass() : nullptr,
                                                          eLeaveFrom(0));
}

void ClassBoardHeaderBar::slot_minimumSize()
{
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const bool inClassroom = entry && entry->status() == ClassEntry::StatusOngoing;
    ReportParams params;
    params.insert(QStringLiteral("in_classroom"), inClassroom ? QStringLiteral("true") : QStringLiteral("false"));
    reportUserOperation(QStringLiteral("common"), QStringLiteral("45"), QStringLiteral("app_background"), params,
                        QStringLiteral("hux_minimized_click"), 0);
    emit NotificationCenter::instance()->signal_minimize();
}
