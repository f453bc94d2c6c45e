// Upload by QR code in the demo class, on a real screen: the chat's hover
// menu's "Upload by QR code" opens the upload window over the class, and the
// demo server's page in it shows a QR code that a phone reads (zbarimg reads
// it from a screen grab) as the upload address of this user, lesson and the
// chat. Where the class names no page, the page cannot make a code (its
// encoder is missing) or the page fails to load, the window shows a hint
// instead of an empty frame.
#include "classpageentry.h"
#include "clientcontextscope.h"
#include "rtcservicescope.h"

#include "classroom/classroompage.h"
#include "classroom/exploreframe.h"
#include "im/defaultimsession.h"
#include "im/imframe.h"
#include "im/smallclasschatpopview.h"
#include "im/smallclasschatview.h"
#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "tools/qrcode/qrcodedisplaydialog.h"
#include "widgets/clickablewidgets.h"
#include "widgets/uiresourcemanager.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

#include <memory>

namespace {

// A safety net for a loaded machine: the page, its script and a web view's
// first paint.
constexpr int kWaitMs = 60000;

QString classJson()
{
    const QJsonObject object{{"id", "L100"},
                             {"category", "1vsN"},
                             {"status", 0},
                             {"title", "Algebra"},
                             {"teacherId", "t1"},
                             {"lessonType", 0},
                             {"startTime", "2026-12-12 09:00:00"},
                             {"endTime", "2026-12-12 09:45:00"}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void enter(QWidget *widget)
{
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(widget, &event);
}

// What the screen shows of the widget.
QImage grabOnScreen(const QWidget *widget)
{
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, topLeft.x(), topLeft.y(), widget->width(), widget->height())
        .toImage();
}

// The pixels dark enough to be text or a code's modules.
int darkPixels(const QImage &picture)
{
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            dark += qGray(picture.pixel(x, y)) < 140;
        }
    }
    return dark;
}

} // namespace

class TestDemoQrCode : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    // The codes a phone would read in the picture (zbarimg), one a line;
    // empty when it finds none.
    QString codesIn(const QImage &picture) const
    {
        const QString file = m_folder->filePath(QStringLiteral("grab.png"));
        if (!picture.save(file)) {
            return QStringLiteral("(the grab could not be saved)");
        }
        QProcess reader;
        reader.start(m_zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        if (!reader.waitForFinished(kWaitMs)) {
            return QStringLiteral("(zbarimg did not finish)");
        }
        return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    }

    // Starts the demo server with the options; its address, empty when it
    // did not start.
    QString startDemoServer(const QStringList &options)
    {
        const QString portFile = m_folder->filePath(QStringLiteral("port"));
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::MergedChannels);
        connect(m_server.get(), &QProcess::readyRead, this, [this] { m_serverLog += m_server->readAll(); });
        m_server->start(QStringLiteral(DEMO_SERVER), QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                                 QStringLiteral("--port-file"), portFile} +
                                                         options);
        if (!m_server->waitForStarted(kWaitMs)) {
            return QString();
        }
        int port = 0;
        QTest::qWaitFor(
            [&] {
                QFile file(portFile);
                port = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
                return port > 0 || m_server->state() == QProcess::NotRunning;
            },
            kWaitMs);
        return port > 0 ? QStringLiteral("http://127.0.0.1:%1").arg(port) : QString();
    }

    // The demo server's configuration of the class; empty on failure.
    static QJsonObject classConfiguration(const QString &base, const QString &lessonId)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(base + QStringLiteral("/service/ini/class")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        request.setTransferTimeout(kWaitMs);
        std::unique_ptr<QNetworkReply> reply(network.post(request, "room_id=" + lessonId.toUtf8()));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kWaitMs)) {
            return QJsonObject();
        }
        return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
    }

    // What the demo page told the server it shows, newest last.
    QList<QJsonObject> pageReports() const
    {
        static const QByteArray kPrefix("demo: qrcode shown ");
        QList<QJsonObject> reports;
        for (const QByteArray &line : m_serverLog.split('\n')) {
            if (line.startsWith(kPrefix)) {
                reports << QJsonDocument::fromJson(line.mid(kPrefix.size())).object();
            }
        }
        return reports;
    }

    void enterPage()
    {
        context()->setCurrentUser(QStringLiteral(R"({"id":"s1","name":"Bo","type":"student","token":"t"})"));
        context()->setCurrentClass(classJson());
        QVERIFY(context()->currentClass());
        m_page = enterClassPage(ClassPageStep::Shown, QSize(1500, 900));
        QVERIFY(m_page);
        // The class's message channel is up: an upload needs it.
        context()->runtimeInfo()->setChannelOnline(true);
        m_chat = m_page->exploreFrame()->smallClassChatView();
        QVERIFY(m_chat);
        emit NotificationCenter::instance()->signal_showSmallClassChatView(true);
        QVERIFY(QTest::qWaitForWindowExposed(m_chat));
    }

    // Hovers the chat's snapshot button and clicks its menu's "Upload by QR
    // code"; the upload window that opens, null when none does.
    QRCodeDisplayDialog *clickTheUploadItem()
    {
        QWidget *button = m_chat->chatFrame()->findChild<QWidget *>(QStringLiteral("snapShotButton"));
        if (!button || !QTest::qWaitFor([&] { return button->isVisible(); }, kWaitMs)) {
            return nullptr;
        }
        SmallclassChatPopView *menu = m_chat->popView();
        enter(button);
        if (!QTest::qWaitForWindowExposed(menu)) {
            return nullptr;
        }
        auto *item = menu->findChild<ClickableQLabel *>(QStringLiteral("itemLabelScanUpload"));
        if (!item || item->text() != UiResourceManager::instance()->getString(QStringLiteral("qrcodeupload"))) {
            return nullptr;
        }
        QTest::mouseClick(item, Qt::LeftButton);
        // The chosen entry closes the menu.
        if (!QTest::qWaitFor([&] { return !menu->isVisible(); }, kWaitMs)) {
            qWarning("the chat's menu stayed open after its entry was chosen");
            return nullptr;
        }
        QRCodeDisplayDialog *dialog = nullptr;
        QTest::qWaitFor(
            [&] {
                dialog = m_page->findChild<QRCodeDisplayDialog *>();
                return dialog && dialog->isVisible();
            },
            kWaitMs);
        return dialog && QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_server;
    QByteArray m_serverLog;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<SmallClassChatView> m_chat;
    QString m_zbarimg;

private slots:
    void initTestCase()
    {
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        QVERIFY2(!m_zbarimg.isEmpty(), "no zbarimg (zbar-tools, scripts/debian-packages.txt)");
    }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_serverLog.clear();
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        context()->setLocalData(QStringLiteral("language"), QStringLiteral("en"));
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            qWarning().noquote() << QString::fromUtf8(m_serverLog.right(3000));
        }
        m_page.reset();
        m_rtc.reset();
        m_scope.reset();
        if (m_server) {
            m_server->terminate();
            if (!m_server->waitForFinished(kWaitMs)) {
                m_server->kill();
                m_server->waitForFinished(kWaitMs);
            }
            m_server.reset();
        }
        m_folder.reset();
    }

    // The demo class's configuration names the demo server's upload page,
    // whose code a phone reads as the address to upload the chat's picture
    // to, for this user and lesson; the token stays out of it.
    void theItemShowsTheDemoPagesQrCode()
    {
        const QString base = startDemoServer({});
        QVERIFY(!base.isEmpty());
        enterPage();
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString lessonId = context()->currentClass()->lessonId();
        const QString pageUrl = classConfiguration(base, lessonId).value(QStringLiteral("picQRCodeUrl")).toString();
        QCOMPARE(pageUrl, base + QStringLiteral("/qrcode/upload.html"));
        context()->setConfigParam(QStringLiteral("picQRCodeUrl"), pageUrl);

        QPointer<QRCodeDisplayDialog> dialog = clickTheUploadItem();
        QVERIFY(dialog);
        QCOMPARE(dialog->provider(), QStringLiteral("im"));
        QVERIFY(dialog->webView());
        const QString expected =
            base + QStringLiteral("/qrcode/phone?lessonid=") + lessonId + QStringLiteral("&userid=s1&provider=im");
        QVERIFY2(QTest::qWaitFor([&] { return !pageReports().isEmpty(); }, kWaitMs), m_serverLog.constData());
        const QJsonObject report = pageReports().constLast();
        QCOMPARE(report.value(QStringLiteral("state")).toString(), QStringLiteral("code"));
        QCOMPARE(report.value(QStringLiteral("text")).toString(), expected);
        QString read;
        QVERIFY2(
            QTest::qWaitFor([&] { return (read = codesIn(grabOnScreen(dialog->webView()))) == expected; }, kWaitMs),
            qPrintable(read));
        QVERIFY(!read.contains(QLatin1String("token")));
        // The window goes once the chat's picture has arrived.
        emit NotificationCenter::instance()->signal_scanUploadSuccess(QStringLiteral("im"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, kWaitMs);
    }

    // No code, but a hint the user reads, wherever the code cannot come
    // from: a class that names no upload page, a page whose QR encoder
    // the server does not have, a page that does not load.
    void withoutACodeTheWindowShowsAHint_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("no page address") << "no address";
        QTest::newRow("no QR encoder") << "no encoder";
        QTest::newRow("the page fails to load") << "missing page";
    }

    void withoutACodeTheWindowShowsAHint()
    {
        QFETCH(QString, failure);
        const QString base = startDemoServer(
            failure == QLatin1String("no encoder")
                ? QStringList{QStringLiteral("--qrcode-script"), m_folder->filePath(QStringLiteral("none.js"))}
                : QStringList());
        QVERIFY(!base.isEmpty());
        enterPage();
        if (QTest::currentTestFailed()) {
            return;
        }
        QString pageUrl = base + QStringLiteral("/qrcode/upload.html");
        if (failure == QLatin1String("no address")) {
            pageUrl.clear();
        } else if (failure == QLatin1String("missing page")) {
            pageUrl = base + QStringLiteral("/qrcode/missing.html");
        }
        context()->setConfigParam(QStringLiteral("picQRCodeUrl"), pageUrl);

        QPointer<QRCodeDisplayDialog> dialog = clickTheUploadItem();
        QVERIFY(dialog);
        QWidget *content = nullptr;
        QString hint;
        if (failure == QLatin1String("no address")) {
            QVERIFY(!dialog->webView());
            QVERIFY(dialog->hint());
            QTRY_VERIFY(dialog->hint()->isVisible());
            hint = dialog->hint()->text();
            QCOMPARE(hint, UiResourceManager::instance()->getString(QStringLiteral("qrcodeuploadunavailable")));
            content = dialog->hint();
        } else {
            QVERIFY(dialog->webView());
            const QString expected =
                failure == QLatin1String("no encoder")
                    ? QStringLiteral("its QR code script did not load")
                    : UiResourceManager::instance()->getString(QStringLiteral("web_loadfailed")).left(20);
            QVERIFY(!expected.isEmpty());
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             hint = dialog->webView()
                                        ->page()
                                        ->mainFrame()
                                        ->evaluateJavaScript(QStringLiteral("document.body ? "
                                                                            "document.body.innerText : ''"))
                                        .toString();
                             return hint.contains(expected);
                         },
                         kWaitMs),
                     qPrintable(hint));
            content = dialog->webView();
        }
        // On the screen: the hint's text, and no code a phone would read.
        QImage shown;
        QVERIFY2(QTest::qWaitFor([&] { return darkPixels(shown = grabOnScreen(content)) > 100; }, kWaitMs),
                 qPrintable(QString::number(darkPixels(shown))));
        QCOMPARE(codesIn(shown), QString());
    }
};

QTEST_MAIN(TestDemoQrCode)
#include "tst_demoqrcode.moc"
