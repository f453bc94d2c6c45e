#include "im/onlinedocsession.h"

#include "model/clientcontext.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

OnlineDocSession *s_session = nullptr;

QString num(int value)
{
    return QString::number(value);
}

bool imCanSend()
{
    DefaultImSession *im = DefaultImSession::instance();
    return im && im->canSend();
}

} // namespace

void OnlineDocSession::create()
{
    if (!s_session) {
        s_session = new DefaultOnlineDocSession();
    }
}

OnlineDocSession *OnlineDocSession::instance()
{
    return s_session;
}

bool OnlineDocSession::isEnabled()
{
    ClientContext *context = ClientContext::instance();
    return !(context && context->classMode() == 3);
}

QString DefaultOnlineDocSession::head(const char *cmd)
{
    return QStringLiteral("{\"requestID\":") + num(nextRequestId()) + QStringLiteral(",\"needAck\":0,\"cmd\":\"") +
           QLatin1String(cmd) + QLatin1Char('"');
}

void DefaultOnlineDocSession::send(const QString &command, const QString &target)
{
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendOnlineDocCmd(command, target);
    }
}

void DefaultOnlineDocSession::sendIfAllowed(const QString &command, const QString &target)
{
    if (imCanSend()) {
        send(command, target);
    }
}

void DefaultOnlineDocSession::updateDocGeometry(const QString &docID, bool fullScreen, bool fixed, const QRect &rect,
                                                int cw, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(head("updateDocGeometry") + QStringLiteral(",\"docID\":") + utility::jsonQuoted(docID) +
             QStringLiteral(",\"fullScreen\":") + num(fullScreen ? 1 : 0) + QStringLiteral(",\"x\":") + num(rect.x()) +
             QStringLiteral(",\"y\":") + num(rect.y()) + QStringLiteral(",\"w\":") + num(rect.width()) +
             QStringLiteral(",\"h\":") + num(rect.height()) + QStringLiteral(",\"cw\":") + num(cw) +
             QStringLiteral(",\"fixed\":") + num(fixed ? 1 : 0) + QLatin1Char('}'),
         target);
}

void DefaultOnlineDocSession::updateAVDocControl(const QString &docID, int playState, int position,
                                                 const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(head("updateAVDocControl") + QStringLiteral(",\"docID\":") + utility::jsonQuoted(docID) +
             QStringLiteral(",\"playState\":") + num(playState) + QStringLiteral(",\"position\":") + num(position) +
             QLatin1Char('}'),
         target);
}

void DefaultOnlineDocSession::requestAVDocProgress(const QString &docID, const QString &from, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(head("requestAVDocProgress") + QStringLiteral(",\"docID\":") + utility::jsonQuoted(docID) + QStringLiteral(",\"from\":") +
             utility::jsonQuoted(from) + QLatin1Char('}'),
         target);
}

void DefaultOnlineDocSession::feedbackAVDocProgress(const QString &docID, int position, const QString &from,
                                                    const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(head("feedbackAVDocProgress") + QStringLiteral(",\"docID\":") + utility::jsonQuoted(docID) + QStringLiteral(",\"from\":") +
             utility::jsonQuoted(from) + QStringLiteral(",\"position\":") + num(position) + QLatin1Char('}'),
         target);
}

void DefaultOnlineDocSession::openDoc(const QString &docID, int docType, const QString &docUrl, const QString &docName,
                                      const QStringList &backupUrls, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    const QString backups =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(backupUrls)).toJson(QJsonDocument::Compact));
    const QString command = head("openDoc") + QStringLiteral(",\"docID\":") + utility::jsonQuoted(docID) +
                            QStringLiteral(",\"docType\":") + num(docType) + QStringLiteral(",\"docUrl\":") +
                            utility::jsonQuoted(docUrl) + QStringLiteral(",\"docName\":") + utility::jsonQuoted(docName) +
                            QStringLiteral(",\"backupUrls\":") + backups + QLatin1Char('}');
    if (imCanSend()) {
        send(command, target);
        return;
    }
    if (!target.isEmpty()) {
        return;
    }
    if (docType == 7 || docType == 8) {
        bufferedMediaOpens.insert(docID, command);
    } else {
        bufferedDocId = docID;
        bufferedOpen = command;
    }
}

void DefaultOnlineDocSession::removeDoc(const QString &docID, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    const QString command = head("removeDoc") + QStringLiteral(",\"docID\":") + utility::jsonQuoted(docID) + QLatin1Char('}');
    if (imCanSend()) {
        send(command, target);
        return;
    }
    if (!target.isEmpty()) {
        return;
    }
    if (bufferedDocId == docID) {
        bufferedDocId.clear();
        bufferedOpen.clear();
    }
    bufferedMediaOpens.remove(docID);
}

void DefaultOnlineDocSession::gotoDocPage(const QString &docID, int pageIndex, int stepIndex, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    sendIfAllowed(head("gotoDocPage") + QStringLiteral(",\"docID\":") + utility::jsonQuoted(docID) +
                      QStringLiteral(",\"pageIndex\":") + num(pageIndex) + QStringLiteral(",\"stepIndex\":") +
                      num(stepIndex) + QLatin1Char('}'),
                  target);
}

void DefaultOnlineDocSession::scrollPage(const QString &docID, int pageIndex, double rate, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    sendIfAllowed(head("scrollPage") + QStringLiteral(",\"docID\":") + utility::jsonQuoted(docID) +
                      QStringLiteral(",\"pageIndex\":") + num(pageIndex) + QStringLiteral(",\"rate\":") +
                      QString::number(rate, 'g', 6) + QLatin1Char('}'),
                  target);
}

void DefaultOnlineDocSession::activateDoc(const QString &docID, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    sendIfAllowed(head("activateDoc") + QStringLiteral(",\"docID\":") + utility::jsonQuoted(docID) + QLatin1Char('}'), target);
}

void DefaultOnlineDocSession::requestDocSync(const QString &docID, const QString &aspects, const QString &from,
                                             const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(head("requestDocSync") + QStringLiteral(",\"docID\":") + utility::jsonQuoted(docID) + QStringLiteral(",\"aspects\":") +
             utility::jsonQuoted(aspects) + QStringLiteral(",\"from\":") + utility::jsonQuoted(from) + QLatin1Char('}'),
         target);
}

void DefaultOnlineDocSession::flushPendingCommands()
{
    if (!bufferedOpen.isEmpty()) {
        const QString command = bufferedOpen;
        bufferedOpen.clear();
        bufferedDocId.clear();
        send(command, QString());
    }
    const QMap<QString, QString> media = bufferedMediaOpens;
    bufferedMediaOpens.clear();
    for (const QString &command : media) {
        send(command, QString());
    }
}

void DefaultOnlineDocSession::clearPendingCommands()
{
    bufferedDocId.clear();
    bufferedOpen.clear();
    bufferedMediaOpens.clear();
}
