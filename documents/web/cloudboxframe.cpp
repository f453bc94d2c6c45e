/*
 * Shows the cloud box page in a web view and turns calls on its adapter into signals. The first
 * load() builds the view and the adapter; later loads reuse them. The adapter reports hiding and
 * file selection to the frame, which passes them on, while opening a document and upload progress
 * go out through NotificationCenter. A retry request leads to reload(), which moves to another
 * host line before loading the remembered address again.
 */
#include "documents/web/cloudboxframe.h"

#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "report/reportmanager.h"
#include "report/reportonlinedocinfo.h"
#include "widgets/pictures/guardedwebpage.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebView>

namespace {

const QString CloudboxKey = QStringLiteral("cloudboxUrl");

} // namespace

CloudboxWebAdapter::CloudboxWebAdapter(QWebView *view)
    : WebAdapter(view, QStringLiteral("webAdapter"))
{
}

// Goes by the name's ending, ignoring case: "Plan.PDF" gives 2, "notes.docx" gives 12, and any
// other name, such as "slides.pptx" or one without a suffix, gives 5.
int CloudboxWebAdapter::uploadDocType(const QString &docName)
{
    const QString name = docName.toLower();
    if (name.endsWith(QLatin1String(".pdf"))) {
        return 2;
    }
    for (const char *suffix : {".docx", ".doc", ".wps", ".dot"}) {
        if (name.endsWith(QLatin1String(suffix))) {
            return 12;
        }
    }
    return 5;
}

// Expects a JSON array of strings and skips other elements: ["a", 3, "b"] gives "a" and "b". Text
// that is empty, malformed or not an array gives an empty list, so callers need no check of their
// own.
QStringList CloudboxWebAdapter::parseBackupList(const QString &backupDocPath)
{
    QStringList list;
    const QJsonDocument document = QJsonDocument::fromJson(backupDocPath.toUtf8());
    const QJsonArray array = document.array();
    for (const QJsonValue &value : array) {
        if (value.isString()) {
            list << value.toString();
        }
    }
    return list;
}

void CloudboxWebAdapter::beforeUploadFileSelecting()
{
    emit signal_beforeUploadFileSelecting();
}

void CloudboxWebAdapter::showCloudbox()
{
}

void CloudboxWebAdapter::hideCloudbox()
{
    emit signal_cloudboxShouldHide();
}

void CloudboxWebAdapter::openOnlineDocument(const QString &docPath, const QString &docName)
{
    openOnlineDocumentWithBackups(docPath, docName, QString());
}

void CloudboxWebAdapter::openOnlineDocumentWithBackups(const QString &docPath, const QString &docName,
                                                       const QString &backupDocPath)
{
    // Sent before the role check, so the box closes for every user, though only a teacher's
    // request goes on to open the document.
    emit signal_cloudboxShouldHide();
    qInfo().noquote() << "CloudboxWebAdapter::open:docPath:" + docPath + ",docName:" + docName +
                             ",backupList:" + backupDocPath;
    const User *user = ClientContext::instance()->currentUser();
    if (!user || !user->isTeacher()) {
        return;
    }
    emit NotificationCenter::instance()->signal_openOnlineDoc(docPath, docName, parseBackupList(backupDocPath));
}

bool CloudboxWebAdapter::cloudboxExpanded()
{
    return m_expanded;
}

// Only records the state for cloudboxExpanded() to return; nothing is resized here.
void CloudboxWebAdapter::expandCloudbox(bool expanded)
{
    m_expanded = expanded;
}

void CloudboxWebAdapter::onBeforeUploadFile(const QString &docGUID)
{
    qInfo().noquote() << "CloudboxWebAdapter::onBeforeUploadFile: docGUID = " + docGUID;
    emit NotificationCenter::instance()->signal_beforeUploadFile(docGUID);
}

void CloudboxWebAdapter::onUploadFileResult(const QString &jsonInfo)
{
    qInfo().noquote() << "CloudboxWebAdapter::onUploadFileResult" << jsonInfo;
    const QJsonObject info = QJsonDocument::fromJson(jsonInfo.toUtf8()).object();
    // A missing key, or a value that is not a string, yields empty text.
    const auto text = [&info](const char *key) { return info.value(QLatin1String(key)).toString(); };
    const QJsonValue statusValue = info.value(QLatin1String("status"));
    // The status may come as a number or as text: 3 and "3" both give 3.
    const int status = statusValue.isString() ? statusValue.toString().toInt() : statusValue.toInt();
    const QString docName = text("docname");
    const QString docUrl = text("docurl");
    // The document type is not part of the JSON; it is worked out from the name for the report.
    reportUploadDocRet(text("docid"), docUrl, docName, uploadDocType(docName), status, text("errormsg"));
    emit NotificationCenter::instance()->signal_afterUploadFile(status, docName, docUrl, text("docGUID"));
}

CloudBoxFrame::CloudBoxFrame(QWidget *parent)
    : QFrame(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral("QWebView { background-color:white;}"));
}

CloudBoxFrame::~CloudBoxFrame()
{
    // The view goes with the base class, after this frame's members: its
    // page ends a load still running with a loadFinished(false), whose slot
    // here would read them. Its signals stop reaching this frame first.
    if (m_view) {
        m_view->disconnect(this);
    }
    // The adapter goes before the view it was built on, which the base class destroys later. It is
    // null if nothing was ever loaded, and deleting null does nothing.
    delete m_adapter;
}

// Runs once, from the first load(), so a frame that is never used creates no web view.
void CloudBoxFrame::createView()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_view = new QWebView(this);
    GuardedWebPage::guard(m_view);
    // Keeps a file or link dropped on the view from being handled by the page.
    m_view->setAcceptDrops(false);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_view);

    m_adapter = new CloudboxWebAdapter(m_view);
    m_adapter->setObjectName(QStringLiteral("webAdapter"));
    m_adapter->setShowCloseButton(false);
    m_adapter->setShowRetryButton(true);
    connect(m_adapter, &CloudboxWebAdapter::signal_cloudboxShouldHide, this,
            &CloudBoxFrame::signal_cloudboxShouldHide);
    connect(m_adapter, &CloudboxWebAdapter::signal_beforeUploadFileSelecting, this,
            &CloudBoxFrame::signal_beforeUploadFileSelecting);
    // The retry button therefore changes the host line and does not merely repeat the failed
    // request.
    connect(m_adapter, &WebAdapter::signal_retry, this, &CloudBoxFrame::reload);
    connect(m_view, &QWebView::loadFinished, this, &CloudBoxFrame::loadFinished);
}

void CloudBoxFrame::load(const QString &url)
{
    if (!m_view) {
        createView();
    }
    qInfo().noquote() << "CloudBoxFrame::load cloudboxUrl:" << url;
    // Remembered for reload(), which rewrites its host, and for the failure log.
    m_pageUrl = url;
    m_adapter->loadUrl(url);
}

void CloudBoxFrame::reload()
{
    if (m_pageUrl.isEmpty()) {
        qCritical().noquote() << "CloudBoxFrame::reload-pageurl-is-empty";
        return;
    }
    HostUrlCenter *hosts = HostUrlCenter::instance();
    // Read before changeLine, since afterwards the centre answers with the new line's host and the
    // old one could not be found in the address.
    const QString oldHost = hosts->url(CloudboxKey);
    hosts->changeLine(CloudboxKey);
    const QString newHost = hosts->url(CloudboxKey);
    hosts->setPreferredLine(CloudboxKey, true);
    // With hosts "hostA" and "hostB", "hostA/box?id=1" becomes "hostB/box?id=1". If either host is
    // empty or the address does not contain the old one, the address is loaded again as it is.
    if (!oldHost.isEmpty() && !newHost.isEmpty() && m_pageUrl.contains(oldHost)) {
        m_pageUrl.replace(oldHost, newHost);
    }
    qCritical().noquote() << "CloudBoxFrame::reload:" << m_pageUrl;
    if (m_adapter && !m_pageUrl.isEmpty()) {
        m_adapter->loadUrl(m_pageUrl);
    }
}

void CloudBoxFrame::unload()
{
    if (m_adapter) {
        // The view and m_pageUrl are kept, so a later reload() can bring the page back.
        m_adapter->loadUrl(QStringLiteral("about:blank"));
    }
}

void CloudBoxFrame::setCloudboxExpanded(bool expanded)
{
    // The adapter exists only after the first load(); a state set earlier is not remembered.
    if (m_adapter) {
        m_adapter->expandCloudbox(expanded);
    }
}

void CloudBoxFrame::loadFinished(bool result)
{
    if (m_view) {
        // Applied after every load, failed ones included, so the page shows no horizontal scroll
        // bar.
        m_view->page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    }
    if (result) {
        reportInfo(QStringLiteral("CloudBoxFrame::yunpan-load-success"));
    } else {
        qCritical().noquote() << QStringLiteral("CloudBoxFrame::yunpan-load-failed:%1").arg(m_pageUrl);
    }
}
