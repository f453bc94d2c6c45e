/*
 * Builds the text of shared-document commands and hands it to the IM session. Public actions do
 * nothing when isEnabled() is false; otherwise they chain their fields onto head(). Geometry,
 * playback and sync commands go straight to send(), while page moves, scrolling and activation are
 * dropped when the IM session may not send. Opens without a target are instead kept as finished
 * command text, which removeDoc() can take back, flushPendingCommands() sends and
 * clearPendingCommands() discards.
 */
#include "im/onlinedocsession.h"

#include "im/defaultimsession.h"
#include "model/clientcontext.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

OnlineDocSession *s_session = nullptr;

// Also false when there is no IM session at all, so an open made that early is buffered like one
// made before sending is allowed.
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
    // Without a client context the session counts as enabled; only a context that reports mode 3
    // turns it off.
    return !(context && context->classMode() == 3);
}

OrderedJsonWriter DefaultOnlineDocSession::head(const char *cmd)
{
    OrderedJsonWriter command;
    // The id is taken when the command is built, not when it is sent. If a page move takes id 4
    // and is then dropped, the next command carries 5, so a receiver can see gaps.
    command.number("requestID", nextRequestId()).number("needAck", 0).string("cmd", QLatin1String(cmd));
    return command;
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
    // Sent without asking imCanSend(), unlike page moves. The two flags travel as the numbers 1
    // and 0, not as JSON booleans.
    send(head("updateDocGeometry")
             .string("docID", docID)
             .number("fullScreen", fullScreen ? 1 : 0)
             .number("x", rect.x())
             .number("y", rect.y())
             .number("w", rect.width())
             .number("h", rect.height())
             .number("cw", cw)
             .number("fixed", fixed ? 1 : 0)
             .object(),
         target);
}

void DefaultOnlineDocSession::updateAVDocControl(const QString &docID, int playState, int position,
                                                 const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(head("updateAVDocControl")
             .string("docID", docID)
             .number("playState", playState)
             .number("position", position)
             .object(),
         target);
}

void DefaultOnlineDocSession::requestAVDocProgress(const QString &docID, const QString &from, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(head("requestAVDocProgress").string("docID", docID).string("from", from).object(), target);
}

void DefaultOnlineDocSession::feedbackAVDocProgress(const QString &docID, int position, const QString &from,
                                                    const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(
        head("feedbackAVDocProgress").string("docID", docID).string("from", from).number("position", position).object(),
        target);
}

void DefaultOnlineDocSession::openDoc(const QString &docID, int docType, const QString &docUrl, const QString &docName,
                                      const QStringList &backupUrls, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    // The list becomes ready-made JSON text for raw(): two addresses a and b give ["a","b"], and
    // an empty list gives [].
    const QString backups =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(backupUrls)).toJson(QJsonDocument::Compact));
    // Built before the send check because both the direct and the buffered path need the same
    // text. A buffered open keeps the request id it got here, so after a flush it can arrive with
    // a lower id than commands sent before it.
    const QString command = head("openDoc")
                                .string("docID", docID)
                                .number("docType", docType)
                                .string("docUrl", docUrl)
                                .string("docName", docName)
                                .raw("backupUrls", backups)
                                .object();
    if (imCanSend()) {
        send(command, target);
        return;
    }
    // The buffers store no target and the flush sends with an empty one, so an open meant for one
    // target can't be held back without losing its addressee.
    if (!target.isEmpty()) {
        return;
    }
    // Types 7 and 8 are kept per docID, and opening the same id again replaces its command. Other
    // types share one slot: opening A and then B leaves only B to be announced.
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
    const QString command = head("removeDoc").string("docID", docID).object();
    if (imCanSend()) {
        send(command, target);
        return;
    }
    // The buffers hold only opens without a target, so a removal for one target must not cancel
    // them.
    if (!target.isEmpty()) {
        return;
    }
    // Taking back the buffered open stands in for sending a removal. An open that was overwritten
    // earlier does not return: after A, then B, then removing B, the slot is empty.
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
    sendIfAllowed(head("gotoDocPage")
                      .string("docID", docID)
                      .number("pageIndex", pageIndex)
                      .number("stepIndex", stepIndex)
                      .object(),
                  target);
}

void DefaultOnlineDocSession::scrollPage(const QString &docID, int pageIndex, double rate, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    sendIfAllowed(head("scrollPage").string("docID", docID).number("pageIndex", pageIndex).real("rate", rate).object(),
                  target);
}

void DefaultOnlineDocSession::activateDoc(const QString &docID, const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    sendIfAllowed(head("activateDoc").string("docID", docID).object(), target);
}

void DefaultOnlineDocSession::requestDocSync(const QString &docID, const QString &aspects, const QString &from,
                                             const QString &target)
{
    if (!isEnabled()) {
        return;
    }
    send(head("requestDocSync").string("docID", docID).string("aspects", aspects).string("from", from).object(),
         target);
}

// Does not check whether sending is allowed, so call it only once it is; the buffers are emptied
// in either case.
void DefaultOnlineDocSession::flushPendingCommands()
{
    if (!bufferedOpen.isEmpty()) {
        // The command is copied out and the slot cleared before sending, so a flush or open
        // triggered from within send() neither repeats this command nor has its own wiped.
        const QString command = bufferedOpen;
        bufferedOpen.clear();
        bufferedDocId.clear();
        send(command, QString());
    }
    // Media opens follow the ordinary document and go out in docID order, since QMap iterates by
    // key, not in the order they were opened. The loop runs over a copy, so changes to the member
    // during a send can't disturb it.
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
