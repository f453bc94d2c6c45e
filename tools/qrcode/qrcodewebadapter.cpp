/*
 * Answers the upload page's request for the data that identifies an upload, combining the user and
 * class from ClientContext with the provider the dialog has set.
 */
#include "tools/qrcode/qrcodewebadapter.h"

#include "foundation/jsonwriter.h"
#include "foundation/secretmask.h"
#include "foundation/textutils.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"

#include <QtDebug>

QRCodeWebadapter::QRCodeWebadapter(QWebView *view, const QString &name)
    : WebAdapter(view, name)
{
}

// Reads user, class and token anew at each call and caches nothing, so a page loaded again after a
// retry gets the values of that moment.
QString QRCodeWebadapter::requestCodeInfo()
{
    const ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    if (!user || !entry) {
        qInfo() << "QRCodeWebadapter::requestCodeInfo";
        return QString();
    }
    JsonWriter writer;
    writer.setInt(QStringLiteral("instid"), entry->institutionId());
    writer.setString(QStringLiteral("userid"), user->id());
    writer.setString(QStringLiteral("usertype"), user->type());
    writer.setString(QStringLiteral("username"), user->name());
    writer.setInt(QStringLiteral("lessontype"), entry->classType());
    writer.setString(QStringLiteral("lessonid"), entry->lessonId());
    // Comes from setProvider, which has to be called before the page asks; it lets the dialog
    // match the later upload notice to itself.
    writer.setString(QStringLiteral("provider"), m_provider);
    writer.setString(QStringLiteral("token"), user->token());
    const QString json = writer.toJsonString();
    // The page needs the token; the log, which leaves the machine, does not.
    qInfo().noquote() << QStringLiteral("QRCodeWebadapter::requestCodeInfo:") + utility::maskSecrets(json);
    return utility::toBase64(json);
}
