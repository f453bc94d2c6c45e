// A PDF courseware on a student's board while the teacher (a lumora_member
// process) leads through the real signalling server: the teacher's scroll
// messages move the student's own page to the teacher's share of its height,
// a message for another page moves nothing, a message that arrives before the
// page could take it is applied once the page can, and the height the page
// grows to reaches the drawing canvas of the student's whiteboard panel (the
// engine stand-in against a scribble server of this test), where the
// teacher's stroke moves with the page as the teacher's position scrolls it.
//
// The teacher's side of the same messages (a real scroll bar turned into the
// rate sent) is shown by tst_webcoursewareclass.
#include "sanitizerslowdown.h"
#include "studentroom.h"

#include "scribble/scribbleserver.h"

#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "documents/web/webpptadapter.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>

namespace {

HttpFakeReply coursewarePage()
{
    return HttpFakeReply::page(QStringLiteral(LUMORA_TEST_FIXTURES "/courseware.html"));
}

// The teacher's red pen over anything else.
bool isInk(QRgb color)
{
    return qAlpha(color) > 150 && qRed(color) > 150 && qGreen(color) < 100 && qBlue(color) < 100;
}

// The topmost row of the widget that shows ink; -1 for none.
int topInkRow(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); x += 2) {
            if (isInk(image.pixel(x, y)))
                return y;
        }
    }
    return -1;
}

} // namespace

class TestWebCoursewareStudent : public QObject
{
    Q_OBJECT

    StudentRoom m_room;
    ScribbleServer m_scribble;
    int m_docs = 0;

    WebPPTAdapter *document(const QString &id) const
    {
        return m_room.board ? qobject_cast<WebPPTAdapter *>(m_room.board->document(id)) : nullptr;
    }

    ScribbleRoom *scribbleRoom() const
    {
        WhiteBoardPanel *panel = m_room.board ? m_room.board->whiteBoardPanel() : nullptr;
        return panel ? panel->scribbleRoom() : nullptr;
    }

    static QVariant js(WebPPTAdapter *adapter, const QString &script)
    {
        auto *view = qobject_cast<QWebView *>(adapter->view());
        return view ? view->page()->mainFrame()->evaluateJavaScript(script) : QVariant();
    }

    // The scroll positions the page was told to take, in order.
    static QStringList scrollsOf(WebPPTAdapter *adapter)
    {
        return js(adapter, QStringLiteral("window.record")).toStringList().filter(QStringLiteral("scrollTo("));
    }

    bool teacherSends(const char *kind, const QString &docId, QJsonObject fields)
    {
        fields.insert(QStringLiteral("kind"), QLatin1String(kind));
        fields.insert(QStringLiteral("docID"), docId);
        fields.insert(QStringLiteral("target"), m_room.studentId);
        return m_room.teacher->run(StudentRoom::cmd("docSession", fields));
    }

    // The teacher opens a new PDF courseware; its id.
    QString openPdf()
    {
        const QString id = QStringLiteral("pdf%1").arg(++m_docs);
        const QString url = m_room.files.baseUrl() + QStringLiteral("/course/%1/doc.html?kind=pdf").arg(id);
        if (!m_room.teacher->run(StudentRoom::cmd(
                "openDoc",
                {{"docId", id}, {"docType", 5}, {"docUrl", url}, {"docName", id}, {"target", m_room.studentId}})))
            return QString();
        return id;
    }

    // The page is loaded, long, and has told its height.
    bool pageReady(const QString &id)
    {
        return QTest::qWaitFor(
            [&] {
                WebPPTAdapter *pdf = document(id);
                return pdf && pdf->view() && pdf->view()->isVisible() && pdf->docSubType() == 2 &&
                       js(pdf, QStringLiteral("window.pagesReady")).toBool() &&
                       pdf->contentHeight() > 3 * pdf->viewportHeight();
            },
            waitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_scribble.start());
        ScribbleRoom::setEngineFolder(QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR));
        const QJsonObject config{{"newScribble", "false"},
                                 {"scribbleServerUrl", "127.0.0.1"},
                                 {"scribbleport", QString::number(m_scribble.port())},
                                 {"appId", "1"}};
        QVERIFY(m_room.start(QJsonDocument(config).toJson(QJsonDocument::Compact)));
        m_room.files.setReply(QStringLiteral("GET"), QStringLiteral("/course/pdf1/doc.html"), coursewarePage());
        m_room.files.setReply(QStringLiteral("GET"), QStringLiteral("/course/pdf3/doc.html"), coursewarePage());
        // The second page answers late, so that the teacher's position
        // surely arrives before it has loaded.
        HttpFakeReply late = coursewarePage();
        late.delayMs = 2000 * sanitizerSlowdown;
        m_room.files.setReply(QStringLiteral("GET"), QStringLiteral("/course/pdf2/doc.html"), late);
        QVERIFY(m_room.enter(QStringLiteral("1vsN")));
        // The board enters its drawing room on its own in an ongoing class;
        // entered here when this class's configuration left it out.
        if (ScribbleRoom *room = scribbleRoom(); !room || !room->isInitialized()) {
            m_room.board->prepareScribble();
            m_room.board->joinScribbleRoom();
        }
        QTRY_VERIFY_WITH_TIMEOUT(scribbleRoom() && scribbleRoom()->isEntered(), waitMs);
    }

    void cleanupTestCase() { m_room.stop(); }

    // The teacher turns to page 2 and scrolls within it: the student's page
    // shows the same share of its height, and the canvas over it is as high
    // as the page. A message for another page than the one shown moves
    // nothing.
    void theTeachersScrollMovesTheStudentsPage()
    {
        const QString id = openPdf();
        QVERIFY(!id.isEmpty());
        QVERIFY(pageReady(id));
        WebPPTAdapter *pdf = document(id);
        const int content = pdf->contentHeight();

        // The page's height reached the student's drawing canvas.
        QTRY_VERIFY_WITH_TIMEOUT(scribbleRoom()->contextByDocId(id), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(scribbleRoom()->contextByDocId(id)->canvasHeight(), content, waitMs);

        QVERIFY(teacherSends("gotoDocPage", id, {{"pageIndex", 2}, {"stepIndex", 0}}));
        QTRY_COMPARE_WITH_TIMEOUT(pdf->currentSlideIndex(), 2, waitMs);
        // Page 4's message first: the page shown is 2, so it is dropped.
        QVERIFY(teacherSends("scrollPage", id, {{"pageIndex", 4}, {"rate", 0.7}}));
        const double rate = 0.3;
        QVERIFY(teacherSends("scrollPage", id, {{"pageIndex", 2}, {"rate", rate}}));
        const int offset = int(content * rate);
        QTRY_COMPARE_WITH_TIMEOUT(js(pdf, QStringLiteral("window.scrollY")).toInt(), offset, waitMs);
        QCOMPARE(pdf->scrollY(), offset);
        QCOMPARE(scrollsOf(pdf), QStringList{QStringLiteral("scrollTo(%1)").arg(offset)});
        QCOMPARE(pdf->currentSlideIndex(), 2);
        // Still the page's whole height under the canvas.
        QCOMPARE(scribbleRoom()->contextByDocId(id)->canvasHeight(), content);
    }

    // The teacher's page and position sent right behind the open reach a
    // page that has not loaded yet (a late joiner's sync): the jump waits for
    // the load, the position for the page's height, and then the student's
    // page shows page 3 at the teacher's share of its height.
    void whatArrivesBeforeThePageLoadedIsAppliedLater()
    {
        const QString id = openPdf();
        QVERIFY(!id.isEmpty());
        const double rate = 0.45;
        QVERIFY(teacherSends("gotoDocPage", id, {{"pageIndex", 3}, {"stepIndex", 0}}));
        QVERIFY(teacherSends("scrollPage", id, {{"pageIndex", 3}, {"rate", rate}}));
        QVERIFY(m_room.flushed());
        QVERIFY(document(id));
        QVERIFY(!js(document(id), QStringLiteral("window.pagesReady")).toBool());
        QVERIFY(pageReady(id));
        WebPPTAdapter *pdf = document(id);
        const int offset = int(pdf->contentHeight() * rate);
        QTRY_COMPARE_WITH_TIMEOUT(js(pdf, QStringLiteral("window.scrollY")).toInt(), offset, waitMs);
        QCOMPARE(pdf->currentSlideIndex(), 3);
        const QStringList record = js(pdf, QStringLiteral("window.record")).toStringList();
        QCOMPARE(record.filter(QStringLiteral("gotoSlide(")), QStringList{QStringLiteral("gotoSlide(2, 0)")});
        QCOMPARE(scrollsOf(pdf), QStringList{QStringLiteral("scrollTo(%1)").arg(offset)});
    }

    // The teacher's stroke, relayed by the scribble server, sits on the
    // student's page and moves up with it when the teacher's position
    // scrolls the page.
    void theTeachersInkMovesWithTheStudentsPage()
    {
        const QString id = openPdf();
        QVERIFY(!id.isEmpty());
        QVERIFY(pageReady(id));
        WebPPTAdapter *pdf = document(id);
        ScribbleRoom *room = scribbleRoom();
        QTRY_VERIFY_WITH_TIMEOUT(room->contextByDocId(id) && room->contextByDocId(id)->hostFrame(), waitMs);
        QWidget *canvas = room->contextByDocId(id)->hostFrame()->findChild<QWidget *>(QStringLiteral("scribbleCanvas"));
        QVERIFY(canvas);

        QJsonObject entered;
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("scribbleEnter", {{"server", m_scribble.url()},
                                                                       {"role", 1},
                                                                       {"lesson", m_room.room},
                                                                       {"user", "7001"},
                                                                       {"roomType", 1}}),
                                    &entered));
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("showDoc", {{"docId", id}, {"page", 0}})));
        QTRY_COMPARE_WITH_TIMEOUT(m_room.board->whiteBoardPanel()->currentDocId(), id, waitMs);
        QVERIFY(m_room.teacher->run(StudentRoom::cmd("draw", {{"from", QJsonArray{200, 400}},
                                                              {"to", QJsonArray{800, 400}},
                                                              {"color", double(0xffd20000u)},
                                                              {"width", 8}})));
        int top = -1;
        QTRY_VERIFY_WITH_TIMEOUT((top = topInkRow(canvas)) > 200, waitMs);

        const double rate = 0.03;
        const int offset = int(pdf->contentHeight() * rate);
        QVERIFY(teacherSends("scrollPage", id, {{"pageIndex", 1}, {"rate", rate}}));
        QTRY_COMPARE_WITH_TIMEOUT(pdf->scrollY(), offset, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(topInkRow(canvas), top - offset, waitMs);
    }
};

QTEST_MAIN(TestWebCoursewareStudent)
#include "tst_webcoursewarestudent.moc"
