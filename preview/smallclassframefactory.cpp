/*
 * Picks the concrete actors frame from the current user's role and the small-class mode, then lays
 * it out and styles it.
 */
#include "preview/smallclassframefactory.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "preview/actorssmallclassmultipagepreviewframe.h"
#include "preview/actorssmallclasspreviewframeflexible.h"
#include "preview/actorssmallclasspreviewframestudentflexible.h"

ActorsPreviewFrame *createSmallClassActorsFrame()
{
    ClientContext *context = ClientContext::instance();
    const User *me = context ? context->currentUser() : nullptr;
    ActorsPreviewFrame *frame = nullptr;
    // Without a context or a current user, me is null and the student frame is made; inside this
    // branch context is known to be set.
    if (me && (me->isTeacher() || me->isAssistant())) {
        if (context->smallClassMode() == QLatin1String("super")) {
            frame = new ActorsSmallClassMultiPagePreviewFrame();
        } else {
            frame = new ActorsSmallClassPreviewFrameFlexible();
        }
    } else {
        frame = new ActorsSmallClassPreviewFrameStudentFlexible();
    }
    frame->setupLayout();
    frame->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 0);"));
    return frame;
}
