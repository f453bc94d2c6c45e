// The assessment and help pages a board opens: what the page server receives
// (keys in order, values that survive hostile texts, the page number of the
// address), the replay check that follows the assessment page at the end of
// a class, the throttle on help requests and what reaches the log.
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "logcapture.h"
#include "rtcservicescope.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "foundation/secretmask.h"
#include "im/defaultimsession.h"
#include "model/notificationcenter.h"
#include "stream/streamsession.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/webuidialog.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

using Items = QList<QPair<QString, QString>>;

// Texts that would add, cut or shift query keys if pasted in unencoded.
const QString HostileLesson = QStringLiteral("L&1#x %2");
const QString HostileToken = QStringLiteral("tk&type=admin#%2 é+/=");
const QString HostileUser = QStringLiteral("s 1&%10");

// The query as the server received it: keys in order, values decoded.
Items receivedItems(const HttpFakeRequest &request)
{
    Items items;
    for (const QString &part : request.rawQuery.split(QLatin1Char('&'))) {
        const int equals = part.indexOf(QLatin1Char('='));
        items.append({part.left(equals), QUrl::fromPercentEncoding(part.mid(equals + 1).toUtf8())});
    }
    return items;
}

} // namespace

class TestClassPages : public QObject
{
    Q_OBJECT

private:
    // A student's (or teacher's) classroom page for a class of the category;
    // the app.ini points the pages at the local page server.
    void enterPage(const QString &role, const QString &category, const QJsonObject &appIni,
                   const QJsonObject &classExtra = {})
    {
        m_scope = std::make_unique<ClientContextScope>(QJsonDocument(appIni).toJson());
        QVERIFY(m_scope->isReady());
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        ClientContext *context = ClientContext::instance();
        context->setCurrentUser(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", HostileUser}, {"name", "N"}, {"type", role}, {"token", HostileToken}})
                .toJson(QJsonDocument::Compact)));
        QJsonObject entry{{"id", HostileLesson},
                          {"category", category},
                          {"status", 1},
                          {"title", "Algebra"},
                          {"teacherId", "t1"},
                          {"startTime", "2026-12-12 09:00:00"},
                          {"endTime", "2026-12-12 09:45:00"}};
        for (auto it = classExtra.begin(); it != classExtra.end(); ++it) {
            entry.insert(it.key(), it.value());
        }
        context->setCurrentClass(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        QVERIFY(context->currentClass());
        context->classController()->deviceController()->setDeviceTestSuppressed(true);
        m_page = std::make_unique<ClassRoomPage>();
        m_page->resize(1600, 1000);
        m_page->setup();
        m_board = m_page->classBoard();
        QVERIFY(m_board);
        m_page->show();
        // The IM room of the class was joined: the board takes the class.
        emit DefaultImSession::instance()->signal_joined(ClientContext::instance()->currentClass()->lessonId());
        QCOMPARE(m_board->currentClass(), ClientContext::instance()->currentClass());
    }

    // Runs open(), which shows a modal page dialog, and closes that dialog
    // once the page server saw one more request. False when none came.
    bool openPage(const std::function<void()> &open)
    {
        const int before = m_server->requestCount();
        bool seen = false;
        QTimer::singleShot(0, this, [&] {
            seen = m_server->waitForRequests(before + 1, 30000);
            if (auto *dialog = qobject_cast<WebUIDialog *>(QApplication::activeModalWidget())) {
                dialog->close();
            }
        });
        open();
        return seen;
    }

    QJsonObject pagesIni(const QString &evaluatePath, const QString &helpPath = QStringLiteral("/help/1")) const
    {
        QJsonObject ini{{"evaluateUrl", QString(m_server->baseUrl() + evaluatePath)}};
        if (!helpPath.isEmpty()) {
            ini.insert(QStringLiteral("helpPageUrl"), QString(m_server->baseUrl() + helpPath));
        }
        return ini;
    }

    // A server of each test's own, so no late request of an earlier page counts.
    std::unique_ptr<HttpFake> m_server;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;
    QPointer<ClassBoard> m_board;

private slots:
    void initTestCase() { UiResourceManager::instance()->loadUiTables(QStringLiteral("en")); }

    void init()
    {
        m_server = std::make_unique<HttpFake>();
        QVERIFY(m_server->start());
    }

    void cleanup()
    {
        m_page.reset();
        m_rtc.reset();
        m_scope.reset();
        m_server.reset();
    }

    void assessmentPageGetsItsKeysInOrder()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"), pagesIni(QStringLiteral("/assess/3")));
        QVERIFY(openPage([&] { m_board->popAssessmentDialog(); }));
        const HttpFakeRequest request = m_server->requests().constLast();
        QCOMPARE(receivedItems(request), (Items{{"classid", HostileLesson},
                                                {"type", "student"},
                                                {"token", HostileToken},
                                                {"institution", "0"},
                                                {"nativeclosebtn", "true"}}));
        // A value that needs no encoding goes out byte for byte.
        QVERIFY(request.rawQuery.endsWith(QLatin1String("&institution=0&nativeclosebtn=true")));
    }

    void assessmentPageNumber_data()
    {
        QTest::addColumn<QString>("evaluatePath");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("requestedPath");
        QTest::newRow("category 2") << "/assess/3"
                                    << "2"
                                    << "/assess/2";
        QTest::newRow("no category") << "/assess/3"
                                     << ""
                                     << "/assess/4";
        QTest::newRow("no trailing digit") << "/assess/x"
                                           << "2"
                                           << "/assess/x";
    }

    void assessmentPageNumber()
    {
        QFETCH(QString, evaluatePath);
        QFETCH(QString, category);
        QFETCH(QString, requestedPath);
        enterPage(QStringLiteral("teacher"), category, pagesIni(evaluatePath));
        QVERIFY(openPage([&] { m_board->popAssessmentDialog(); }));
        QCOMPARE(m_server->requests().constLast().path, requestedPath);
        QCOMPARE(receivedItems(m_server->requests().constLast()).value(1).second, QStringLiteral("teacher"));
    }

    void noAssessmentPageWithoutAnAddressOrForAnExperienceLesson()
    {
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"), pagesIni(QString()), {{"lessonType", 2}});
        m_board->popAssessmentDialog();
        QVERIFY(!m_board->findChild<WebUIDialog *>());
        QCOMPARE(m_server->requestCount(), 0);
    }

    // The class ends with the assessment page configured: the replay of the
    // finished class is asked of the business server, and its toast shown,
    // only once the page closed; without a page address at once; a board
    // whose page went away while the assessment page was open asks nothing.
    void replayCheckFollowsTheAssessmentPage_data()
    {
        QTest::addColumn<QString>("evaluatePath");
        QTest::addColumn<bool>("pageDeleted");
        QTest::newRow("page shown, then closed") << "/assess/3" << false;
        QTest::newRow("no page address") << "" << false;
        QTest::newRow("classroom page deleted while it is open") << "/assess/3" << true;
    }

    void replayCheckFollowsTheAssessmentPage()
    {
        QFETCH(QString, evaluatePath);
        QFETCH(bool, pageDeleted);
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"),
                  evaluatePath.isEmpty() ? QJsonObject() : pagesIni(evaluatePath, QString()));
        if (QTest::currentTestFailed()) {
            return;
        }
        ClientContext *context = ClientContext::instance();
        context->setConfigParam(QStringLiteral("isEvaluate"), QStringLiteral("true"));
        context->setConfigParam(QStringLiteral("enableServerRecord"), QStringLiteral("true"));
        context->setConfigParam(QStringLiteral("replayReadyTime"), QStringLiteral("0"));
        ClassBoardWaits waits;
        waits.replayMarginMs = 0;
        m_board->setWaits(waits);
        HttpFake &business = m_scope->configServer();
        business.clearRequests();
        const auto replayRequests = [&business] {
            QList<HttpFakeRequest> found;
            for (const HttpFakeRequest &request : business.requests()) {
                if (request.path == QLatin1String("/stream/info")) {
                    found << request;
                }
            }
            return found;
        };
        const QString loading = UiResourceManager::instance()->getString(QStringLiteral("loadingStream"));
        QVERIFY(!loading.isEmpty());
        const auto replayToastShown = [&loading] { return ToastTipManager::instance()->isTipShowing(loading); };

        // What the user has while the assessment page is open.
        bool pageSeen = false;
        int requestsWhileOpen = -1;
        bool toastWhileOpen = true;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<WebUIDialog *>(QApplication::activeModalWidget());
            if (pageSeen || !dialog || m_server->requestCount() == 0) {
                return;
            }
            pageSeen = true;
            requestsWhileOpen = replayRequests().size();
            toastWhileOpen = replayToastShown();
            if (pageDeleted) {
                // As the main window drops a page: later, from the event loop.
                m_page.release()->deleteLater();
            } else {
                dialog->close();
            }
        });
        driver.start(20);
        ClassEntry *entry = context->currentClass();
        entry->setStatus(ClassEntry::StatusFinished);
        emit NotificationCenter::instance()->signal_classEnd(entry);
        if (pageDeleted) {
            // The page's own loop returned inside this wait, and the board
            // was gone by then: no replay toast came up.
            QTRY_VERIFY_WITH_TIMEOUT(pageSeen && !m_board, 30000);
            QCOMPARE(requestsWhileOpen, 0);
            QVERIFY(!replayToastShown());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(!replayRequests().isEmpty(), 30000);
        driver.stop();
        QCOMPARE(pageSeen, !evaluatePath.isEmpty());
        if (pageSeen) {
            QCOMPARE(requestsWhileOpen, 0);
            QVERIFY(!toastWhileOpen);
            // The page of category "1vs1", which is not a number.
            QCOMPARE(m_server->requests().constLast().path, QStringLiteral("/assess/0"));
        } else {
            QCOMPARE(m_server->requestCount(), 0);
        }
        QCOMPARE(QString::fromUtf8(replayRequests().constFirst().part("lesson_id")), HostileLesson);
        QVERIFY(replayToastShown());
    }

    // A second help request within 5000 ms is answered by a toast, measured
    // from the last page opened; the log holds the address without the token.
    void helpRequestsAreThrottled()
    {
        FakeClock clock;
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"), pagesIni(QStringLiteral("/evaluate")));
        LogCapture log;
        QVERIFY(openPage([&] { m_board->popCallHelpDialog(); }));
        QCOMPARE(m_server->requests().constLast().path, QStringLiteral("/help/1"));
        QCOMPARE(receivedItems(m_server->requests().constLast()),
                 (Items{{"classid", HostileLesson},
                        {"type", "student"},
                        {"token", HostileToken},
                        {"institution", "0"},
                        {"lessontype", "0"},
                        {"userid", HostileUser},
                        {"lang", ClientContext::instance()->language() == QLatin1String("en") ? "en" : "zh"},
                        {"classstatus", "2"},
                        {"nativeclosebtn", "true"}}));
        QCOMPARE(log.countContaining(QStringLiteral("ClassBoard::popCallHelpDialog,finalhelpUrl")), 1);
        const QString encodedToken = QString::fromLatin1(QUrl::toPercentEncoding(HostileToken));
        // What the log path writes, masked on its way to the log file.
        for (const QString &line : log.lines()) {
            const QString written = utility::maskSecrets(line);
            QVERIFY2(!written.contains(encodedToken) && !written.contains(HostileToken), qPrintable(written));
        }

        const QString tooOften = UiResourceManager::instance()->getString(QStringLiteral("helpMoreFrequency"));
        QVERIFY(!tooOften.isEmpty());
        clock.advance(4999);
        const int requests = m_server->requestCount();
        m_board->popCallHelpDialog();
        QVERIFY(ToastTipManager::instance()->isTipShowing(tooOften));
        QVERIFY(!m_board->findChild<WebUIDialog *>());
        QCOMPARE(m_server->requestCount(), requests);

        clock.advance(1);
        QVERIFY(openPage([&] { m_board->popCallHelpDialog(); }));
        QCOMPARE(m_server->requestCount(), requests + 1);
    }

    void helpPageOfAnExperienceLessonNamesItsType()
    {
        FakeClock clock;
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"), pagesIni(QStringLiteral("/evaluate")),
                  {{"lessonType", 2}});
        QVERIFY(openPage([&] { m_board->popCallHelpDialog(); }));
        const Items items = receivedItems(m_server->requests().constLast());
        QCOMPARE(items.value(7), (QPair<QString, QString>{"classType", "2"}));
        QCOMPARE(items.value(8).first, QStringLiteral("classstatus"));
    }

    void missingHelpAddressIsLogged()
    {
        FakeClock clock;
        enterPage(QStringLiteral("student"), QStringLiteral("1vs1"), pagesIni(QStringLiteral("/e"), QString()));
        LogCapture log;
        m_board->popCallHelpDialog();
        QVERIFY(log.contains(QStringLiteral("ClassBoard::popCallHelpDialog,app.ini file not set help url item.")));
        QVERIFY(!m_board->findChild<WebUIDialog *>());
        QCOMPARE(m_server->requestCount(), 0);
    }
};

QTEST_MAIN(TestClassPages)
#include "tst_classpages.moc"
