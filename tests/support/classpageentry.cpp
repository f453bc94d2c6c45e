/*
 * Builds a classroom page in steps that each rest on the one before: a current class, the page's
 * setup, its board, then showing and joining if asked. The page is owned locally until the end, so
 * an early return also destroys a half-built page.
 */
#include "classpageentry.h"

#include "classboard/classboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"

#include <QTest>
#include <QtDebug>

std::unique_ptr<ClassRoomPage> enterClassPage(ClassPageSteps steps, const QSize &size)
{
    ClientContext *context = ClientContext::instance();
    if (!context || !context->currentClass()) {
        qWarning() << "enterClassPage: no current class";
        return nullptr;
    }
    // Has to come before the page is set up. It is not switched back here, so it outlasts the
    // page.
    context->classController()->deviceController()->setDeviceTestSuppressed(true);
    auto page = std::make_unique<ClassRoomPage>();
    if (size.isValid())
        page->resize(size);
    page->setup();
    ClassBoard *board = page->classBoard();
    if (!board) {
        qWarning() << "enterClassPage: the page made no class board";
        return nullptr;
    }
    if (steps.testFlag(ClassPageStep::Shown)) {
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get())) {
            qWarning() << "enterClassPage: the page was not shown";
            return nullptr;
        }
    }
    if (steps.testFlag(ClassPageStep::Joined)) {
        // The signal is emitted by hand, with no server involved. No event loop runs before the
        // check below, so the board has to take the class during the emit itself.
        emit DefaultImSession::instance()->signal_joined(context->currentClass()->lessonId());
        if (board->currentClass() != context->currentClass()) {
            qWarning() << "enterClassPage: the board did not take the joined class";
            return nullptr;
        }
    }
    return page;
}
