// A web courseware between two members through the real signalling server:
// the teacher's board in this process shows the courseware page, a student
// member (lumora_member) in the same room receives what the teacher's page
// and pointer send, and sends its own clicks and page messages back. What
// each side gets is read where the user sees it: the other member's record
// of received commands, and the teacher's page itself.
#include "hostiletexts.h"
#include "teacherclasswithstudent.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/bars/pagescontrolbar.h"
#include "documents/bars/pagesscrollbar.h"
#include "documents/bars/scrollbarframe.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/web/onlinedocumentusercursor.h"
#include "documents/web/webpptadapter.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "store/serializationcenter.h"
#include "stream/streamsession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

namespace {

const QString teacherId = QStringLiteral("t1");
const QString studentId = QStringLiteral("s1");
const QString lesson = QStringLiteral("L410");

QJsonObject cmd(const char *name, QJsonObject fields = QJsonObject())
{
    fields.insert(QStringLiteral("cmd"), QLatin1String(name));
    return fields;
}

HttpFakeReply coursewarePage()
{
    return HttpFakeReply::page(QStringLiteral(LUMORA_TEST_FIXTURES "/courseware.html"));
}

} // namespace

class TestWebCoursewareClass : public QObject
{
    Q_OBJECT

    HttpFake m_pages;
    TeacherClassWithStudent m_class{teacherId, studentId, lesson};

    ClientContext *context() const { return ClientContext::instance(); }
    MutiDocManager *manager() const { return m_class.board ? m_class.board->docManager() : nullptr; }

    QList<QJsonObject> received(const QString &kind) const { return m_class.received(kind); }
    bool waitReceived(const QString &kind, int count) { return m_class.waitReceived(kind, count); }

    QString url(const QString &kind) const
    {
        return m_pages.baseUrl() + QStringLiteral("/course/unit/doc.html?kind=") + kind;
    }

    // The teacher opens a courseware as from the drive; true once its page
    // has loaded on the board and the student was told to open it.
    WebPPTAdapter *openCourseware(const QString &kind)
    {
        const int before = received(QStringLiteral("openDoc")).size();
        emit NotificationCenter::instance()->signal_openOnlineDoc(url(kind), QStringLiteral("Unit"), QStringList());
        const bool shown = QTest::qWaitFor(
            [&] {
                DocContainer *current = manager()->currentDocContainer();
                return current && current->docItem() && current->docItem()->filePath() == url(kind) &&
                       manager()->pendingCount() == 0;
            },
            waitMs);
        if (!shown || !waitReceived(QStringLiteral("openDoc"), before + 1)) {
            return nullptr;
        }
        auto *adapter = qobject_cast<WebPPTAdapter *>(manager()->currentDocContainer()->docItem()->adapter());
        if (!adapter || !adapter->view()) {
            return nullptr;
        }
        return adapter;
    }

    QString currentKey() const { return manager()->currentDocContainer()->key(); }

    static QVariant js(WebPPTAdapter *adapter, const QString &script)
    {
        auto *view = qobject_cast<QWebView *>(adapter->view());
        return view ? view->page()->mainFrame()->evaluateJavaScript(script) : QVariant();
    }

    static QStringList pageRecord(WebPPTAdapter *adapter)
    {
        return js(adapter, QStringLiteral("window.record")).toStringList();
    }

    // The teacher's scroll bar takes the courseware back to its top; true
    // once the student has heard that position (at once when it was there),
    // so that later messages are the test's own.
    bool backToTheTop(WebPPTAdapter *pdf, PagesScrollBar *bar)
    {
        const bool moved = pdf->scrollY() != 0;
        const int before = received(QStringLiteral("scrollPage")).size();
        bar->scrollTo(0);
        if (!QTest::qWaitFor([&] { return pdf->scrollY() == 0; }, waitMs))
            return false;
        return !moved ||
               QTest::qWaitFor(
                   [&] {
                       const QList<QJsonObject> heard = received(QStringLiteral("scrollPage")).mid(before);
                       return !heard.isEmpty() && heard.constLast().value(QStringLiteral("rate")).toDouble() == 0.0;
                   },
                   waitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pages.start());
        m_pages.setDefaultReply(coursewarePage());
        QVERIFY(m_class.start());

        QVERIFY(m_class.enter());
        QTRY_VERIFY_WITH_TIMEOUT(manager(), waitMs);
        QVERIFY(waitReceived(QStringLiteral("openDoc"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(manager()->pendingCount(), 0, waitMs);
    }

    void cleanupTestCase() { m_class.finish(); }

    // The teacher's click on a slide-player page reaches the student with the
    // teacher's name and view size; a click that moved does not.
    void theTeachersClickReachesTheStudent()
    {
        WebPPTAdapter *player = openCourseware(QStringLiteral("player"));
        QVERIFY(player);
        QWidget *view = player->view();
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), waitMs);
        const int before = received(QStringLiteral("mouseEvent")).size();

        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
        QVERIFY(waitReceived(QStringLiteral("mouseEvent"), before + 1));
        const QJsonObject click = received(QStringLiteral("mouseEvent")).at(before);
        QCOMPARE(click.value(QStringLiteral("x")).toInt(), 40);
        QCOMPARE(click.value(QStringLiteral("y")).toInt(), 30);
        QCOMPARE(click.value(QStringLiteral("w")).toInt(), view->width());
        QCOMPARE(click.value(QStringLiteral("h")).toInt(), view->height());
        QCOMPARE(click.value(QStringLiteral("name")).toString(), QStringLiteral("Teacher"));
        QCOMPARE(click.value(QStringLiteral("uid")).toString(), teacherId);

        // A press and a release apart, then a plain click: only the click arrives.
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(140, 30));
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(12, 14));
        QVERIFY(waitReceived(QStringLiteral("mouseEvent"), before + 2));
        const QJsonObject sentinel = received(QStringLiteral("mouseEvent")).at(before + 1);
        QCOMPARE(sentinel.value(QStringLiteral("x")).toInt(), 12);
        QCOMPARE(sentinel.value(QStringLiteral("y")).toInt(), 14);
    }

    // The student's click is replayed on the teacher's page, scaled from the
    // student's view, with the student's cursor and name shown as text for
    // 5.0 to 5.5 s.
    void theStudentsClickShowsOnTheTeachersPage()
    {
        WebPPTAdapter *player = openCourseware(QStringLiteral("player"));
        QVERIFY(player);
        QWidget *view = player->view();
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), waitMs);
        js(player, QStringLiteral("window.clicks = []"));
        const QString name = QStringLiteral("<b>Bob</b> & \"co\"\u2028</script>");
        // From before the click is sent: the cursor cannot have been moved
        // earlier, so no delay of a busy machine makes its life look shorter.
        QElapsedTimer life;
        life.start();
        QVERIFY(m_class.student->run(cmd("boardCmd", {{"kind", "mouseEvent"},
                                                      {"type", 1},
                                                      {"x", 200},
                                                      {"y", 100},
                                                      {"w", 2 * view->width()},
                                                      {"h", 2 * view->height()},
                                                      {"name", name},
                                                      {"uid", studentId}})));
        QTRY_COMPARE_WITH_TIMEOUT(js(player, QStringLiteral("window.clicks.join(';')")).toString(),
                                  QStringLiteral("100,50"), waitMs);
        QPointer<OnlineDocumentUserCursor> cursor = player->userCursor();
        QVERIFY(cursor);
        QVERIFY(cursor->isVisible());
        QCOMPARE(cursor->pos(), QPoint(100, 50));
        QCOMPARE(cursor->label()->text(), name);
        QCOMPARE(cursor->label()->textFormat(), Qt::PlainText);
        QCOMPARE(js(player, QStringLiteral("window.secret")).toString(), QStringLiteral("intact"));
        // The replay is not sent back to the class.
        const int echoed = received(QStringLiteral("mouseEvent")).size();

        // It goes once its five seconds are over (tst_webpptadapter counts
        // them on a clock of its own, which late ticks cannot stretch).
        QSignalSpy gone(cursor.data(), &QObject::destroyed);
        QVERIFY(cursor.isNull() || gone.wait(waitMs));
        QVERIFY2(life.elapsed() >= 5000, qPrintable(QString::number(life.elapsed())));
        QCOMPARE(received(QStringLiteral("mouseEvent")).size(), echoed);
    }

    // Messages page to page: the teacher's page's message reaches the student
    // with an object body; the student's messages, hostile ones included,
    // reach the teacher's page callback as data and leave its state alone.
    void messagesTravelPageToPage_data()
    {
        addHostileTextRows();
        QTest::newRow("closing call") << QStringLiteral("x\"}); window.secret = 'gone'; ({\"a\":\"");
    }

    void messagesTravelPageToPage()
    {
        QFETCH(QString, value);
        WebPPTAdapter *player = openCourseware(QStringLiteral("player"));
        QVERIFY(player);
        const QString key = currentKey();
        const int before = received(QStringLiteral("docSendMessage")).size();
        js(player, QStringLiteral("OvDocJSSDK.sendMessage('turn', '{\"page\": 2, \"tags\": [\"a\"]}')"));
        QVERIFY(waitReceived(QStringLiteral("docSendMessage"), before + 1));
        const QJsonObject sent = received(QStringLiteral("docSendMessage")).at(before);
        QCOMPARE(sent.value(QStringLiteral("docID")).toString(), key);
        const QJsonObject content = sent.value(QStringLiteral("content")).toObject();
        QCOMPARE(content.value(QStringLiteral("msg")).toString(), QStringLiteral("turn"));
        QCOMPARE(content.value(QStringLiteral("body")).toObject(),
                 (QJsonObject{{"page", 2}, {"tags", QJsonArray{"a"}}}));

        js(player, QStringLiteral("window.record = []"));
        QVERIFY(m_class.student->run(
            cmd("boardCmd", {{"kind", "docSendMessage"}, {"docID", key}, {"msg", value}, {"body", value}})));
        QVERIFY(m_class.student->run(cmd(
            "boardCmd", {{"kind", "docSendMessage"}, {"docID", key}, {"msg", "obj"}, {"body", "{\"k\": [1, 2]}"}})));
        QTRY_COMPARE_WITH_TIMEOUT(pageRecord(player).size(), 2, waitMs);
        const QStringList record = pageRecord(player);
        const QJsonObject first =
            QJsonDocument::fromJson(record.at(0).mid(QStringLiteral("message ").size()).toUtf8()).object();
        QCOMPARE(first.value(QStringLiteral("msg")).toString(), value);
        QCOMPARE(first.value(QStringLiteral("body")).toString(), value);
        const QJsonObject second =
            QJsonDocument::fromJson(record.at(1).mid(QStringLiteral("message ").size()).toUtf8()).object();
        QCOMPARE(second.value(QStringLiteral("body")).toObject(), (QJsonObject{{"k", QJsonArray{1, 2}}}));
        QCOMPARE(js(player, QStringLiteral("window.secret")).toString(), QStringLiteral("intact"));
    }

    // The teacher's board shows the page-control frame for every courseware
    // and the scroll frame beside it only for PDF and Word pages.
    void theBoardShowsItsFramesByPageKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("player") << "player" << false;
        QTest::newRow("h5") << "h5" << false;
        QTest::newRow("pdf") << "pdf" << true;
        QTest::newRow("word") << "word" << true;
    }

    void theBoardShowsItsFramesByPageKind()
    {
        QFETCH(QString, kind);
        QFETCH(bool, scrolls);
        WebPPTAdapter *page = openCourseware(kind);
        QVERIFY(page);
        DocContainer *container = manager()->currentDocContainer();
        QTRY_VERIFY_WITH_TIMEOUT(page->view()->isVisible(), waitMs);
        // Settled: the page has told its kind and its pages, and the page bar
        // has counted them.
        QTRY_VERIFY_WITH_TIMEOUT(page->isOpened() && container->controlBar()->pageNum() > 0, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_class.board->pageControlFrame()->isVisible(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_class.board->boardScrollBarFrame()->isVisible(), scrolls, waitMs);
        // Also for a courseware shown again (the player was shown in earlier
        // tests): its scroll bar is on the board only for PDF and Word.
        QCOMPARE(container->scrollBar()->isAttached(), scrolls);
        QCOMPARE(m_class.board->boardScrollBarFrame()->scrollBar().get() == container->scrollBar().get(), scrolls);
    }

    // The class's stored document list records a PDF courseware by its page
    // kind (2), which the rebuild after a restart makes a PDF courseware again.
    void aPdfCoursewareIsStoredAsAPdf()
    {
        QVERIFY(openCourseware(QStringLiteral("pdf")));
        serializationCenter *store = serializationCenter::instance();
        const auto storedType = [&] {
            for (const MutiDocManager::DocRecord &record :
                 MutiDocManager::parseDocList(store->getDocList(store->classId(), store->institutionId()))) {
                if (record.url == url(QStringLiteral("pdf"))) {
                    return record.type;
                }
            }
            return -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(storedType(), 2, waitMs);
        QWidget content;
        DocContainer rebuilt(QStringLiteral("k"), &content, nullptr, nullptr, url(QStringLiteral("pdf")), storedType());
        QCOMPARE(rebuilt.docType(), 5);
        QCOMPARE(rebuilt.docItem()->adapter()->docSubType(), 2);
    }

    // The teacher's scroll bar moves the PDF page within its first page;
    // after the quiet period the student hears the position once, as the
    // share of the page's height the teacher's page shows, with its page.
    // Scrolled on into page 3, the page bar announces page 3 and the page
    // stays where the teacher put it: the student hears page 3 at its rate
    // and never a jump back to the top.
    void theTeachersScrollReachesTheStudentAtItsRate()
    {
        WebPPTAdapter *pdf = openCourseware(QStringLiteral("pdf"));
        QVERIFY(pdf);
        DocContainer *container = manager()->currentDocContainer();
        PagesScrollBar *bar = container->scrollBar().get();
        QTRY_VERIFY_WITH_TIMEOUT(pdf->contentHeight() > 3000, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(bar->isAttached(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(container->controlBar()->pageNum(), 5, waitMs);
        const int content = pdf->contentHeight();
        const auto scrolledTo = [&](int offset, int page) {
            QList<QJsonObject> found;
            for (const QJsonObject &message : received(QStringLiteral("scrollPage"))) {
                // Sent with six significant digits.
                if (message.value(QStringLiteral("docID")).toString() == currentKey() &&
                    message.value(QStringLiteral("pageIndex")).toInt() == page &&
                    qAbs(message.value(QStringLiteral("rate")).toDouble() - double(offset) / content) < 1e-5)
                    found << message;
            }
            return found.size();
        };
        QVERIFY(backToTheTop(pdf, bar));
        const int before = received(QStringLiteral("scrollPage")).size();

        QSignalSpy announced(bar, &PagesScrollBar::signal_slidePageScrolled);
        bar->scrollTo(600);
        QTRY_COMPARE_WITH_TIMEOUT(pdf->scrollY(), 600, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(scrolledTo(600, 1), 1, waitMs);
        QCOMPARE(announced.size(), 1);

        QSignalSpy flipped(container->controlBar().get(), &PagesControlBar::signal_slidePageFlipped);
        bar->scrollTo(2500);
        QTRY_VERIFY_WITH_TIMEOUT(!flipped.isEmpty() && flipped.constLast().at(1).toInt() == 3, waitMs);
        QCOMPARE(pdf->scrollY(), 2500);
        QTRY_COMPARE_WITH_TIMEOUT(scrolledTo(2500, 3), 1, waitMs);
        QCOMPARE(pdf->scrollY(), 2500);
        // Everything the teacher sent before that message has arrived: one
        // message for the first move, however many offsets the page
        // reported, and no position at the top.
        QCOMPARE(scrolledTo(600, 1), 1);
        const QList<QJsonObject> all = received(QStringLiteral("scrollPage")).mid(before);
        QCOMPARE(all.size(), 2);
        QCOMPARE(announced.size(), 2);
        QCOMPARE(js(pdf, QStringLiteral("window.scrollY")).toInt(), 2500);
        // The student hears page 3 before the position within it, which a
        // student's page only takes on the page it shows.
        QStringList order;
        for (const QJsonObject &command : m_class.student->messages(QStringLiteral("signal_onRecivedOnlineDocCmd"))) {
            const QString kind = command.value(QStringLiteral("cmd")).toString();
            if (command.value(QStringLiteral("docID")).toString() == currentKey() &&
                command.value(QStringLiteral("pageIndex")).toInt() == 3 &&
                (kind == QLatin1String("gotoDocPage") || kind == QLatin1String("scrollPage")))
                order << kind;
        }
        QCOMPARE(order, (QStringList{"gotoDocPage", "scrollPage"}));
    }

    // The teacher's Next button on a PDF: the page scrolls to page 2 and
    // stays there, the bar reads 2/5, and the student hears page 2 and then
    // the position at its top.
    void theTeachersNextPageOnAPdfStaysThere()
    {
        WebPPTAdapter *pdf = openCourseware(QStringLiteral("pdf"));
        QVERIFY(pdf);
        DocContainer *container = manager()->currentDocContainer();
        PagesControlBar *pageBar = container->controlBar().get();
        QTRY_VERIFY_WITH_TIMEOUT(container->scrollBar()->isAttached(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(pageBar->pageNum(), 5, waitMs);
        QVERIFY(backToTheTop(pdf, container->scrollBar().get()));
        auto *label = pageBar->findChild<QPushButton *>(QStringLiteral("indexPage"));
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("1/5"), waitMs);
        auto *next = pageBar->findChild<QPushButton *>(QStringLiteral("toNextPage"));
        QTRY_VERIFY_WITH_TIMEOUT(next->isVisible(), waitMs);
        const int content = pdf->contentHeight();
        const auto heard = [&](const char *kind) {
            for (const QJsonObject &command : received(QLatin1String(kind))) {
                if (command.value(QStringLiteral("docID")).toString() == currentKey() &&
                    command.value(QStringLiteral("pageIndex")).toInt() == 2 &&
                    (qstrcmp(kind, "gotoDocPage") == 0 ||
                     qAbs(command.value(QStringLiteral("rate")).toDouble() - 1000.0 / content) < 1e-5))
                    return true;
            }
            return false;
        };
        const int scrolls = received(QStringLiteral("scrollPage")).size();

        QTest::mouseClick(next, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("2/5"), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(heard("gotoDocPage"), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(heard("scrollPage"), waitMs);
        // Nothing else was said of the position, and the page is still there.
        QCOMPARE(received(QStringLiteral("scrollPage")).size(), scrolls + 1);
        QCOMPARE(pdf->scrollY(), 1000);
        QCOMPARE(label->text(), QStringLiteral("2/5"));
    }

    // On an H5 page the click belongs to the page: the student hears nothing
    // of it, while the page's own message after it still arrives.
    void aClickOnAnH5PageIsNotBroadcast()
    {
        WebPPTAdapter *h5 = openCourseware(QStringLiteral("h5"));
        QVERIFY(h5);
        QTRY_VERIFY_WITH_TIMEOUT(h5->view()->isVisible(), waitMs);
        const int clicks = received(QStringLiteral("mouseEvent")).size();
        const int messages = received(QStringLiteral("docSendMessage")).size();
        QTest::mouseClick(h5->view(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
        QTRY_COMPARE_WITH_TIMEOUT(js(h5, QStringLiteral("window.clicks.join(';')")).toString(), QStringLiteral("30,40"),
                                  waitMs);
        js(h5, QStringLiteral("OvDocJSSDK.sendMessage('after', '{}')"));
        QVERIFY(waitReceived(QStringLiteral("docSendMessage"), messages + 1));
        QCOMPARE(received(QStringLiteral("mouseEvent")).size(), clicks);
    }
};

QTEST_MAIN(TestWebCoursewareClass)
#include "tst_webcoursewareclass.moc"
