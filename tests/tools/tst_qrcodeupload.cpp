// The QR-code upload window with its page served by a local fake: the page
// address and its language, the code information the page asks the bridge
// for and posts back, the window closing for its own provider's picture, and
// a log without the token; a hint where the class names no page.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"
#include "sanitizerslowdown.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "tools/qrcode/qrcodedisplaydialog.h"
#include "tools/qrcode/qrcodewebadapter.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebView>

#include <memory>

namespace {

const char *const UserJson = R"({"type":"teacher","id":"u7","name":"Ann & Co","token":"sEcReT-tok-123"})";
const char *const ClassJson = R"({"id":"L9","category":"smallClass","status":2,"institutionId":42,"lessonType":0})";

// Asks the bridge for the code once loaded and posts the answer back.
const char *const Page = R"(<html><body><script>
window.onload = function () {
    var info = window.webAdapter ? window.webAdapter.requestCodeInfo() : "no bridge";
    var request = new XMLHttpRequest();
    request.open("POST", "/code");
    request.send(info);
};
</script>QR</body></html>)";

// The window with its page's load time-out widened in a sanitizer build:
// WebKit loads and runs the page there several times slower than the 5 s the
// window gives a real page, and the error page would take its place.
class QRCodeDialogUnderTest : public QRCodeDisplayDialog
{
public:
    using QRCodeDisplayDialog::QRCodeDisplayDialog;

protected:
    void initViewResetWebadapter() override
    {
        QRCodeDisplayDialog::initViewResetWebadapter();
        webAdapter()->setLoadTimeout(sanitizerSlowdown * 5);
    }
};

} // namespace

class TestQrCodeUpload : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpFake> m_page;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<QWidget> m_board;

    ClientContext *context() const { return ClientContext::instance(); }

    // Requests of an earlier case may still arrive: look for the one wanted.
    bool hasRequest(const QString &target) const
    {
        for (const HttpFakeRequest &request : m_page->requests()) {
            if (request.target == target) {
                return true;
            }
        }
        return false;
    }

    // The code information a page posted back for the provider; empty until then.
    QJsonObject postedCode(const QString &provider, QByteArray *body = nullptr) const
    {
        for (const HttpFakeRequest &request : m_page->requests()) {
            const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromBase64(request.body)).object();
            if (request.path == QLatin1String("/code") && info.value(QStringLiteral("provider")) == provider) {
                if (body) {
                    *body = request.body;
                }
                return info;
            }
        }
        return QJsonObject();
    }

    QPointer<QRCodeDisplayDialog> open(const QString &provider)
    {
        auto *dialog = new QRCodeDialogUnderTest(m_board.get());
        dialog->setContentFrame(m_board.get());
        dialog->loadPage(provider);
        return dialog;
    }

private slots:
    void initTestCase()
    {
        m_page = std::make_unique<HttpFake>();
        QVERIFY(m_page->start());
        HttpFakeReply page;
        page.body = Page;
        page.contentType = "text/html; charset=utf-8";
        m_page->setReply(QStringLiteral("GET"), QStringLiteral("/qr.html"), page);
        m_page->setReply(QStringLiteral("POST"), QStringLiteral("/code"), HttpFakeReply::json("{}"));
        m_scope = std::make_unique<ClientContextScope>(
            QStringLiteral(R"({"picQRCodeUrl":"%1/qr.html"})").arg(m_page->baseUrl()).toUtf8());
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void init()
    {
        context()->setCurrentUser(QString::fromUtf8(UserJson));
        context()->setCurrentClass(QString::fromUtf8(ClassJson));
        QVERIFY(context()->currentClass());
        context()->setConfigParam(QStringLiteral("picQRCodeUrl"), m_page->baseUrl() + QStringLiteral("/qr.html"));
        context()->setLocalData(QStringLiteral("language"), QStringLiteral("en"));
        m_page->clearRequests();
        m_board = std::make_unique<QWidget>();
        m_board->setGeometry(100, 100, 900, 700);
        m_board->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_board.get()));
    }

    void cleanup() { m_board.reset(); }

    void cleanupTestCase()
    {
        m_scope.reset();
        m_page->stop();
    }

    void pageLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("parameter");
        QTest::newRow("en") << "en"
                            << "?lang=en";
        QTest::newRow("ch") << "ch"
                            << "?lang=zh";
        QTest::newRow("EN is not en") << "EN"
                                      << "?lang=zh";
    }

    void pageLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, parameter);
        context()->setLocalData(QStringLiteral("language"), language);
        QPointer<QRCodeDisplayDialog> dialog = open(QStringLiteral("im"));
        QCOMPARE(dialog->pageUrl(), m_page->baseUrl() + QStringLiteral("/qr.html") + parameter);
        QTRY_VERIFY_WITH_TIMEOUT(hasRequest(QStringLiteral("/qr.html") + parameter), 20000);
        QCOMPARE(dialog->size(), QSize(230, 298));
        QVERIFY(dialog->isVisible());
    }

    // The page gets Base64 of JSON with numbers for the institution and the
    // class type; the log shows the JSON without the token's value.
    void thePageGetsTheCodeInformation()
    {
        LogCapture log;
        QPointer<QRCodeDisplayDialog> dialog = open(QStringLiteral("tuya"));
        QTRY_VERIFY_WITH_TIMEOUT(!postedCode(QStringLiteral("tuya")).isEmpty(), 20000);
        QByteArray body;
        const QJsonObject info = postedCode(QStringLiteral("tuya"), &body);
        // Base64 of UTF-8 JSON.
        QCOMPARE(QByteArray::fromBase64(body).toBase64(), body);
        QVERIFY(info.value(QStringLiteral("instid")).isDouble());
        QCOMPARE(info.value(QStringLiteral("instid")).toInt(), 42);
        QVERIFY(info.value(QStringLiteral("lessontype")).isDouble());
        QCOMPARE(info.value(QStringLiteral("lessontype")).toInt(), 7);
        QCOMPARE(info.value(QStringLiteral("userid")).toString(), QStringLiteral("u7"));
        QCOMPARE(info.value(QStringLiteral("usertype")).toString(), QStringLiteral("teacher"));
        QCOMPARE(info.value(QStringLiteral("username")).toString(), QStringLiteral("Ann & Co"));
        QCOMPARE(info.value(QStringLiteral("lessonid")).toString(), context()->currentClass()->lessonId());
        QCOMPARE(info.value(QStringLiteral("provider")).toString(), QStringLiteral("tuya"));
        QCOMPARE(info.value(QStringLiteral("token")).toString(), QStringLiteral("sEcReT-tok-123"));
        QCOMPARE(info.size(), 8);
        QVERIFY(log.countStartingWith(QStringLiteral("QRCodeWebadapter::requestCodeInfo:")) >= 1);
        QVERIFY(!log.contains(QStringLiteral("sEcReT-tok-123")));

        // Without a class the page gets nothing to build a code from.
        context()->clearCurrentClass();
        QCOMPARE(dialog->webAdapter()->requestCodeInfo(), QString());
    }

    void anUploadClosesOnlyItsProvidersWindow()
    {
        QPointer<QRCodeDisplayDialog> chat = open(QStringLiteral("im"));
        QPointer<QRCodeDisplayDialog> board = open(QStringLiteral("tuya"));
        QVERIFY(chat->isVisible());
        QVERIFY(board->isVisible());
        emit NotificationCenter::instance()->signal_scanUploadSuccess(QStringLiteral("im"));
        QVERIFY(chat); // queued: the window goes from the event loop
        QTRY_VERIFY(!chat);
        QVERIFY(board);
        QVERIFY(board->isVisible());
        emit NotificationCenter::instance()->signal_scanUploadSuccess(QStringLiteral("other"));
        QCoreApplication::sendPostedEvents();
        QVERIFY(board);
        // The page's own close request closes it too.
        emit board->webAdapter()->signal_closeWindow();
        QTRY_VERIFY(!board);
    }

    // Without a page address the window opens with a hint in place of the
    // page (no view, no bridge); without a class it does not open at all.
    void withoutAPageAddressAHintWithoutAClassNothing_data()
    {
        QTest::addColumn<bool>("withAddress");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("hintShown");
        QTest::newRow("no address") << false << true << true;
        QTest::newRow("no class") << true << false << false;
    }

    void withoutAPageAddressAHintWithoutAClassNothing()
    {
        QFETCH(bool, withAddress);
        QFETCH(bool, answer);
        QFETCH(bool, hintShown);
        if (withAddress) {
            context()->clearCurrentClass();
        } else {
            context()->setConfigParam(QStringLiteral("picQRCodeUrl"), QString());
        }
        auto *dialog = new QRCodeDisplayDialog(m_board.get());
        QCOMPARE(dialog->loadPage(QStringLiteral("im")), answer);
        QCOMPARE(dialog->isVisible(), hintShown);
        QCOMPARE(dialog->hint() != nullptr, hintShown);
        if (hintShown) {
            QCOMPARE(dialog->size(), QSize(230, 298));
            QVERIFY(dialog->hint()->isVisible());
            QVERIFY(!dialog->hint()->text().isEmpty());
        }
        // Without a web view no page can load.
        QVERIFY(!dialog->webView());
        QVERIFY(!dialog->webAdapter());
    }
};

QTEST_MAIN(TestQrCodeUpload)
#include "tst_qrcodeupload.moc"
