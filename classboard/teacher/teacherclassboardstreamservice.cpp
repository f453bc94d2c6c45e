// The teacher asks the business server to move the class to another stream
// service; the answer reaches the board's service-change slots.

#include "classboard/teacher/teacherclassboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "business/businessservice.h"
#include "model/user.h"
#include "widgets/uiresourcemanager.h"

#include <QtDebug>

void TeacherClassBoard::requestChangeStreamSdk(const QString &streamServiceName, bool force)
{
    qInfo().noquote() << "TeacherClassBoard::requestChangeStreamSdk:" + streamServiceName << force;
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    const User *user = context ? context->currentUser() : nullptr;
    BusinessService *business = context ? context->businessService() : nullptr;
    if (!entry || !user || !business) {
        return;
    }
    // The class is named by its own id and its class type code; the teacher
    // of the class asks, whoever is signed in.
    business->changeStreamService(context->appId(), entry->teacherId(), entry->id(),
                                  QString::number(entry->classType()), streamServiceName, force, user->token());
    // Taken away by the server's answer.
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->maskScreen(true, UiResourceManager::instance()->getString(QStringLiteral("chaningStreamServiceHint")));
    }
}
