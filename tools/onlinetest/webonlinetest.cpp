/*
 * Runs one online test at a time between a teacher's page and the students' clients, with m_testId
 * telling which. On the teacher's side a page call through WebOnlineTestAdapter starts the test,
 * send() carries the command to the class, and matching reports return through onSignal_Callback
 * to the page's function. On the student's side received commands become start, stop and close
 * signals, and reportOnlineTest sends the answer to the teacher and to the business service.
 * takeTestArgs must have stored the test's tid before a report is sent or matched.
 */
#include "tools/onlinetest/webonlinetest.h"

#include "business/businessservice.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "tools/onlinetest/pagevalue.h"
#include "widgets/memberstrings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QUrl>
#include <QtDebug>

namespace {

// Ids of the tests this process starts.
int g_nextTestId = 1;

bool userIsTeacher()
{
    const User *user = currentContextUser();
    return user && user->isTeacher();
}

// "args" arrives as an object or as text; the pages get it as JSON text.
QString argsText(const QJsonValue &value)
{
    // An object is written out again as compact JSON. A value that is neither object nor string,
    // such as an array or a missing member, gives an empty text.
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return value.toString();
}

// The id is sent as a string and read as a number; 0 when missing.
int idOf(const QJsonValue &value)
{
    return value.isString() ? value.toString().toInt() : value.toInt();
}

// Answer pages are web pages of the class's services; an address that names
// a local file, a resource or a script is no answer page.
bool isWebAddress(const QString &text)
{
    // The host is tested as well as the scheme, so an address that has "http" but names no server
    // is refused.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

WebOnlineTest::WebOnlineTest(QObject *parent)
    : QObject(parent)
{}

WebOnlineTest::~WebOnlineTest() = default;

void WebOnlineTest::send(const QString &command, const QString &target)
{
    // The object's own session goes before the default one; with neither, the command is dropped.
    ImSession *session = m_session ? m_session.data() : DefaultImSession::instance();
    if (session)
        session->sendOnlineTestCmd(command, target);
}

void WebOnlineTest::takeTestArgs(const QString &args)
{
    const QJsonObject object = QJsonDocument::fromJson(args.toUtf8()).object();
    // Going through QVariant accepts numbers and strings alike: 12 and "12" both give "12". Text
    // that is no JSON object leaves both fields empty.
    m_tid = object.value(QStringLiteral("tid")).toVariant().toString();
    m_type = object.value(QStringLiteral("type")).toVariant().toString();
}

int WebOnlineTest::startOnlineTest(const QString &args, const QString &callback)
{
    if (!userIsTeacher())
        return -1;
    // The running test is ended before the new id is taken, so the class gets, for example, the
    // stop of test 3 before the start of test 4.
    if (m_testId != -1)
        stopOnlineTest(m_testId, QString());
    const int id = g_nextTestId++;
    m_testId = id;
    m_callback = callback;
    takeTestArgs(args);
    const ClientContext *context = ClientContext::instance();
    // Without a client context the address stays empty, and onStudentCommand refuses a start with
    // an empty address.
    const QString url = context ? context->configParam(QStringLiteral("onlinetestAnswerUrl")) : QString();
    // The parts are joined by hand and not filled in with arg(), so a "%1" within the page's args
    // stays ordinary text.
    send(QStringLiteral("{\"cmd\": \"start\",\"id\": \"") + QString::number(id) + QStringLiteral("\",\"args\": ") +
             pagevalue::jsonText(args) + QStringLiteral(",\"url\": ") + utility::jsonQuoted(url) + QLatin1Char('}'),
         QString());
    // Directly connected slots run here, before the caller has received the id.
    emit onSignal_Callback(id, callback, QStringLiteral("{\"notify\": \"started\"}"));
    return id;
}

void WebOnlineTest::stopOnlineTest(int testId, const QString &stopArgs)
{
    if (!userIsTeacher())
        return;
    // An empty text is no JSON value, and jsonText would send it as a quoted empty string; the
    // empty object keeps "qoption" an object in that case.
    const QString option = stopArgs.isEmpty() ? QStringLiteral("{}") : pagevalue::jsonText(stopArgs);
    send(QStringLiteral("{\"cmd\": \"stop\",\"id\": \"") + QString::number(testId) +
             QStringLiteral("\",\"args\":{\"reason\": \"stop_by_teacher\", \"qoption\":") + option +
             QStringLiteral("} }"),
         QString());
    // Stopping some other id is still sent to the class but leaves the current test's state alone.
    if (testId == m_testId)
        reset();
}

void WebOnlineTest::closeDialog(int testId)
{
    if (!userIsTeacher())
        return;
    send(QStringLiteral("{\"cmd\": \"closedialog\",\"id\": \"%1\"}").arg(testId), QString());
    if (testId == m_testId)
        reset();
}

void WebOnlineTest::reportOnlineTest(const QString &option)
{
    qInfo().noquote() << "WebOnlineTest::reportOnlineTest:" + utility::cutForLog(option);
    const User *user = currentContextUser();
    // Only a non-teacher with a running test may answer. The test stays current after a report, so
    // further answers can follow until it is stopped or closed.
    if (!user || user->isTeacher() || m_testId == -1)
        return;
    const ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context->currentClass();
    if (!entry)
        return;
    // The answer is the student's own text: quoted and escaped, so that a
    // quote or a backslash in it cannot break the command.
    send(QStringLiteral("{\"cmd\": \"report\",\"id\": \"") + QString::number(m_testId) +
             QStringLiteral("\", \"args\":{\"qid\": ") + utility::jsonQuoted(m_tid) +
             QStringLiteral(", \"qoption\": ") + utility::jsonQuoted(option) + QStringLiteral("} }"),
         entry->teacherId());
    // The service gets the same answer along with the tid and type taken from the start command,
    // so this must run before reset() clears them.
    if (BusinessService *business = context->businessService()) {
        business->getQuestionResult(user->token(), {{QStringLiteral("cid"), entry->lessonId()},
                                                    {QStringLiteral("ctype"), entry->type()},
                                                    {QStringLiteral("uid"), user->id()},
                                                    {QStringLiteral("uname"), user->name()},
                                                    {QStringLiteral("tid"), m_tid},
                                                    {QStringLiteral("option"), option},
                                                    {QStringLiteral("type"), m_type}});
    }
}

void WebOnlineTest::reset()
{
    // -1 means that no test is running; the ids given out here count up from 1.
    m_testId = -1;
    m_callback.clear();
    m_tid.clear();
    m_type.clear();
}

void WebOnlineTest::notifyCallback(int testId, const QString &content)
{
    // Content for a test that is no longer current is dropped, so it cannot reach the callback of
    // the next one.
    if (testId == m_testId)
        emit onSignal_Callback(testId, m_callback, content);
}

void WebOnlineTest::onRecivedOnlineTestCmd(const QString &msg, const QString &version)
{
    if (msg.isEmpty())
        return;
    qInfo().noquote() << "WebOnlineTest::onReceiveOnlineTestCmd: msg=" + utility::cutForLog(msg) +
                             ",version=" + version.left(64);
    const User *user = currentContextUser();
    if (!user)
        return;
    // Text that is not a JSON object leaves cmd empty. A student's side ignores that, while a
    // teacher's side hands the raw message to the callback if a test is running.
    const QJsonObject object = QJsonDocument::fromJson(msg.toUtf8()).object();
    const QString cmd = object.value(QStringLiteral("cmd")).toString();
    const QString args = argsText(object.value(QStringLiteral("args")));
    const int id = idOf(object.value(QStringLiteral("id")));
    if (user->isStudent())
        onStudentCommand(cmd, id, args, object.value(QStringLiteral("url")).toString());
    else if (user->isTeacher())
        onTeacherCommand(cmd, id, args, msg);
}

void WebOnlineTest::onStudentCommand(const QString &cmd, int id, const QString &args, const QString &url)
{
    if (cmd == QLatin1String("start")) {
        // The address is checked before the state is touched, so a refused start leaves the
        // running test as it was.
        if (!isWebAddress(url)) {
            qWarning().noquote() << "WebOnlineTest::onReceiveOnlineTestCmd: start refused, not a web address:" +
                                        utility::cutForLog(url);
            return;
        }
        if (m_testId != -1) {
            // The signal needs the old id, so it goes out before reset(). If test 3 runs and a
            // start for 4 arrives, listeners get the stop of 3 and then the start of 4.
            emit signal_stopTest(m_testId, args);
            reset();
        }
        m_testId = id;
        // Stored before the signal, so that a slot which reports at once already finds the
        // question's tid.
        takeTestArgs(args);
        emit signal_startTest(id, url, args);
    } else if (cmd == QLatin1String("stop")) {
        if (m_testId != -1) {
            emit signal_stopTest(m_testId, args);
            reset();
        }
    } else if (cmd == QLatin1String("closedialog")) {
        // Emitted even when no test is running, with -1 as the id, so that the close is still
        // heard after a stop has reset the state.
        emit signal_closeDialog(m_testId, args);
        reset();
    }
}

void WebOnlineTest::onTeacherCommand(const QString &cmd, int id, const QString &args, const QString &msg)
{
    if (cmd == QLatin1String("report")) {
        if (m_testId == -1 || id != m_testId)
            return;
        const QJsonObject answer = QJsonDocument::fromJson(args.toUtf8()).object();
        // The student's qid is the tid from the start command. Both sides turn it into text the
        // same way, so 12 and "12" match; an answer to another question is dropped.
        if (answer.value(QStringLiteral("qid")).toVariant().toString() == m_tid)
            notifyCallback(id, args);
    } else if (cmd.isEmpty() && m_testId != -1) {
        notifyCallback(m_testId, msg);
    }
}

WebOnlineTestAdapter::WebOnlineTestAdapter(WebOnlineTest *test, QWebView *view, const QString &name)
    : WebAdapter(view, name)
    , m_test(test)
{
    // Without a test nothing is connected, and the page's test calls below have no effect.
    if (test)
        connect(test, &WebOnlineTest::onSignal_Callback, this, &WebOnlineTestAdapter::onWebOnlineTestCallback);
}

void WebOnlineTestAdapter::startOnlineTest(const QString &json, const QString &callback)
{
    if (m_test && pageMayCall("startOnlineTest"))
        m_test->startOnlineTest(json, callback);
}

void WebOnlineTestAdapter::reportOnlineTest(const QString &result)
{
    if (m_test && pageMayCall("reportOnlineTest"))
        m_test->reportOnlineTest(result);
}

void WebOnlineTestAdapter::stopOnlineTest(int testid)
{
    // This form has no arguments; the empty text makes stopOnlineTest send {} as "qoption".
    if (m_test && pageMayCall("stopOnlineTest"))
        m_test->stopOnlineTest(testid, QString());
}

void WebOnlineTestAdapter::stopOnlineTestV2(int testid, const QString &args)
{
    if (m_test && pageMayCall("stopOnlineTestV2"))
        m_test->stopOnlineTest(testid, args);
}

void WebOnlineTestAdapter::onWebOnlineTestCallback(int test_id, const QString &callback, const QString &content)
{
    // The name goes into the script as code, unlike the content, so it has to be a plain dotted
    // identifier.
    if (!pagevalue::isCallbackName(callback)) {
        qWarning().noquote() << "WebOnlineTestAdapter::onWebOnlineTestCallback: not a callback name:" +
                                    utility::cutForLog(callback);
        return;
    }
    // For "page.done", 4 and {"notify": "started"} the script is try{page.done(4, {"notify":
    // "started"})}catch(e){}. scriptJson is applied last, so that whatever the content holds ends
    // up as one literal. The single arg() call leaves a "%2" inside it untouched, and the catch
    // swallows errors thrown by the page's function.
    evaluateJavaScript(QStringLiteral("try{%1(%2, %3)}catch(e){}")
                           .arg(callback, QString::number(test_id),
                                pagevalue::scriptJson(memberstrings::withBoundedPicturesInJson(content))));
}

void WebOnlineTestAdapter::loadNewPage(const QString &url)
{
    // The address is passed on unchanged; loading it is left to whoever is connected.
    emit signal_loadNewPage(url);
}
