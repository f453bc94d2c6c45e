/*
 * Gives a courseware page an object its scripts can call, and carries messages between that page
 * and the class. A page first registers a callback name with setMsgCallback; onDocSendMessage then
 * turns an incoming message into a script through deliveryScript and runs it in the main frame. In
 * the other direction sendMessage passes the page's message to the class and then to the plugin
 * context. The object is published again for each new document, after a check of the frame's
 * origin.
 */
#include "documents/web/ovdocjssdk.h"

#include "documents/model/slideadapter.h"
#include "documents/web/webpptpage.h"
#include "im/classboardcommands.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/plugincontext.h"
#include "model/user.h"
#include "widgets/bridgeorigin.h"
#include "widgets/memberstrings.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>
#include <QWebFrame>
#include <QWebView>

namespace {

// A logged value from a page is cut to a few KiB.
QString forLog(const QString &text)
{
    // The length is added so that a cut value can be told from a short one: 5000 characters log as
    // the first 4096 followed by "... (5000 chars)".
    constexpr int limit = 4096;
    return text.size() <= limit ? text : text.left(limit) + QStringLiteral("... (%1 chars)").arg(text.size());
}

QString jsonString(const QString &text)
{
    // A JSON document holds an array or an object, not a bare string, so the text is wrapped in an
    // array and the two brackets are cut off again. The text a"b is written as ["a\"b"] and comes
    // back as "a\"b", quotes included.
    const QJsonDocument wrapped(QJsonArray{text});
    const QByteArray compact = wrapped.toJson(QJsonDocument::Compact);
    return QString::fromUtf8(compact.mid(1, compact.size() - 2));
}

} // namespace

OvDocJSSDK::OvDocJSSDK(PluginContext *context, QWebView *view, SlideAdapter *adapter)
    : m_view(view)
    , m_pluginContext(context)
    , m_adapter(adapter)
{
    if (m_view) {
        // The new page must be in place before the signal is connected, because the main frame
        // belongs to the page. The signal comes whenever the frame's script world is reset for a
        // new document, which also drops the objects published earlier, so publishing once would
        // not last.
        auto *page = new WebPPTPage(m_view);
        m_view->setPage(page);
        connect(page->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
                &OvDocJSSDK::injectJavaScriptWindowObject);
    }
}

OvDocJSSDK::~OvDocJSSDK() = default;

QString OvDocJSSDK::deliveryScript(const QString &callback, const QString &msg, const QString &body)
{
    static const QRegularExpression dottedIdentifier(
        QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*(\\.[A-Za-z_$][A-Za-z0-9_$]*)*$"));
    // The callback name is put into the script as code, not as a quoted string, so only a plain
    // name such as app.onMsg may pass; f() gives an empty script.
    if (!dottedIdentifier.match(callback).hasMatch()) {
        return QString();
    }
    // The body is parsed and written out again, never pasted: the parser
    // lets raw line breaks through inside strings, and a script does not.
    QJsonParseError error;
    // The brackets let a bare number or string count as JSON too. The size check then demands
    // exactly one value: an empty body gives 0 elements and 1,2 gives 2, so both are delivered as
    // JSON strings, "" and "1,2".
    const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray("[") + body.toUtf8() + QByteArray("]"), &error);
    const bool bodyIsJson = error.error == QJsonParseError::NoError && parsed.isArray() && parsed.array().size() == 1;
    QString bodyText = jsonString(body);
    if (bodyIsJson) {
        const QByteArray compact = parsed.toJson(QJsonDocument::Compact);
        bodyText = QString::fromUtf8(compact.mid(1, compact.size() - 2));
    }
    // All three texts are filled in by one arg call, which replaces the markers in a single pass.
    // Chained calls would also replace a %2 or %3 that happens to stand inside a message.
    QString script = QStringLiteral("%1({\"msg\": %2, \"body\":%3})").arg(callback, jsonString(msg), bodyText);
    // Valid JSON may hold these raw; inside a script they end a line.
    script.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    script.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return script;
}

void OvDocJSSDK::injectJavaScriptWindowObject()
{
    if (!m_view) {
        return;
    }
    // The origin is checked at each publication, since the same frame can move from one site to
    // another during its life.
    QWebFrame *frame = m_view->page()->mainFrame();
    if (!bridgeorigin::admits(frame)) {
        qWarning().noquote() << "OvDocJSSDK::injectJavaScriptWindowObject: not published into"
                             << bridgeorigin::originOf(frame->url());
        return;
    }
    frame->addToJavaScriptWindowObject(QStringLiteral("OvDocJSSDK"), this);
}

void OvDocJSSDK::onDocSendMessage(const QString &msg, const QString &content)
{
    if (!m_view || m_msgCallback.isEmpty()) {
        return;
    }
    // What a peer sent the document: a member's strings.
    const QString script = deliveryScript(m_msgCallback, memberstrings::withBoundedPictures(msg),
                                          memberstrings::withBoundedPicturesInJson(content));
    if (script.isEmpty()) {
        return;
    }
    m_view->page()->mainFrame()->evaluateJavaScript(script);
}

void OvDocJSSDK::startSpeechEvaluation(const QString &, const QString &) {}

void OvDocJSSDK::sendMessage(const QString &msg, const QString &body)
{
    // The adapter is held by a guarded pointer; once it is gone the message still goes out, with
    // an empty document id.
    const QString docId = m_adapter ? m_adapter->docId() : QString();
    ClassBoardCommands::sendDocSendMessage(docId, msg, body, QString());
    notifyPluginContext(msg, body);
}

bool OvDocJSSDK::openUrlByExternal(const QString &url)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning().noquote() << "OvDocJSSDK::openUrlByExternal: refused" << forLog(url);
        return false;
    }
    const bool opened = QDesktopServices::openUrl(address);
    qInfo().noquote() << "OvDocJSSDK::openUrlByExternal:" << opened;
    return opened;
}

QString OvDocJSSDK::getCurrentLanguage()
{
    return ClientContext::instance()->language();
}

void OvDocJSSDK::copyToClipboard(const QString &text)
{
    QApplication::clipboard()->setText(text);
}

void OvDocJSSDK::setMsgCallback(const QString &msgcallback)
{
    m_msgCallback = msgcallback;
}

QString OvDocJSSDK::getDocId()
{
    return m_adapter ? m_adapter->docId() : QString();
}

QString OvDocJSSDK::getUser()
{
    ClientContext *context = ClientContext::instance();
    const User *user = context->currentUser();
    QVariantMap info;
    // Without a signed-in user these keys are still present, as false or empty strings, so the
    // page can read them without testing for them first.
    info.insert(QStringLiteral("isTeacher"), user && user->isTeacher());
    info.insert(QStringLiteral("userId"), user ? user->id() : QString());
    info.insert(QStringLiteral("userName"), user ? memberstrings::withBoundedPictures(user->name()) : QString());
    info.insert(QStringLiteral("userAvatar"), user ? memberstrings::withBoundedPictures(user->avatar()) : QString());
    info.insert(QStringLiteral("type"), QStringLiteral("thum"));
    if (const ClassEntry *entry = context->currentClass()) {
        info.insert(QStringLiteral("classId"), entry->lessonId());
        info.insert(QStringLiteral("classTitle"), entry->title());
        info.insert(QStringLiteral("classType"), entry->classType());
        info.insert(QStringLiteral("InstitutionId"), entry->institutionId());
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(info)).toJson(QJsonDocument::Indented));
}

void OvDocJSSDK::icourseReady(bool b)
{
    emit signal_icourseReady(b);
}

void OvDocJSSDK::onError(const QString &type, const QString &msg)
{
    emit signal_onError(type, msg);
}

void OvDocJSSDK::notifyPluginContext(const QString &msg, const QString &body)
{
    qInfo().noquote() << "OvDocJSSDK::notifyPluginContext:" << forLog(body);
    if (m_pluginContext) {
        m_pluginContext->onClassCommand(msg, body);
    }
}
