// The teacher's floating tiles as the students follow them: the teacher's
// board in this process floats, moves and returns tiles; students are
// lumora_member processes that record every class-board command.
#include "teacherboardfixture.h"

#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "preview/autolayoutview.h"

namespace {

const QString s1 = QStringLiteral("s1");
const QString s2 = QStringLiteral("s2");

} // namespace

class TestTeacherFloat : public QObject
{
    Q_OBJECT

private:
    TeacherBoardFixture m_scene;

    TeacherClassBoard *board() const { return m_scene.board; }

    // A command sent to s1 after everything before it, so that what s1 has
    // received once it arrives is all it will receive of those.
    void sentinel()
    {
        const int before = m_scene.received(s1, QStringLiteral("floatPreviewGeometryChanged")).size();
        board()->sendFloatPreviewGeometry(QStringLiteral("sentinel"), 1, QRect(), QSize(), s1);
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("floatPreviewGeometryChanged"), before + 1));
    }

    QStringList seatsSent()
    {
        QStringList seats;
        for (const QJsonObject &mode : m_scene.received(s1, QStringLiteral("floatPreviewLayoutMode"))) {
            seats << QString::number(mode.value(QStringLiteral("mode")).toInt()) + QLatin1Char(':') +
                         mode.value(QStringLiteral("seats")).toString();
        }
        return seats;
    }

private slots:
    void initTestCase() { QVERIFY(m_scene.start({s1, s2})); }

    void cleanup()
    {
        // A member announces its cached streams to every teacher who joins.
        QVERIFY(m_scene.student(s2).run(TeacherBoardFixture::command("removeStream", {{"url", "app1_L100_s2_3"}})));
        m_scene.leave();
    }

    // Floating the same tile twice keeps one record and tells the class
    // twice, in the template's spacing; the mute text is empty outside the
    // super small class.
    void floatingTwice()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        board()->slot_changePreviewToFloat(s2, 3);
        board()->slot_changePreviewToFloat(s2, 3);
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("changePreviewToFloat"), 2));
        QCOMPARE(board()->floatingPreviews().size(), 1);
        QJsonObject sent = m_scene.received(s1, QStringLiteral("changePreviewToFloat")).constLast();
        QVERIFY(sent.take(QStringLiteral("requestID")).toInt() > 0);
        QCOMPARE(sent, (QJsonObject{{"needAck", 1}, {"cmd", "changePreviewToFloat"}, {"actor", "s2"}, {"st", 3},
                                    {"muteAudio", ""}}));
    }

    // In the super small class a floated student is heard and a returned one
    // muted; the teacher's own tile carries no mute text.
    void superSmallClassMuteTexts()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("smallClass"), ClassEntry::StatusOngoing, {},
                                   {{QStringLiteral("smallClassMode"), QStringLiteral("super")}}));
        board()->slot_changePreviewToFloat(s2, 3);
        board()->slot_changeFloatToPreview(s2, 3);
        board()->slot_changePreviewToFloat(TeacherBoardFixture::teacherId(), 3);
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("changePreviewToFloat"), 2));
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("changeFloatToPreview"), 1));
        const QList<QJsonObject> floated = m_scene.received(s1, QStringLiteral("changePreviewToFloat"));
        QCOMPARE(floated.at(0).value(QStringLiteral("muteAudio")).toString(), QStringLiteral("false"));
        QCOMPARE(floated.at(1).value(QStringLiteral("muteAudio")).toString(), QString());
        QCOMPARE(m_scene.received(s1, QStringLiteral("changeFloatToPreview"))
                     .constFirst()
                     .value(QStringLiteral("muteAudio"))
                     .toString(),
                 QStringLiteral("true"));
    }

    // In the automatic layout the seats follow the floating order; the free
    // layout sends no layout message when tiles float or return.
    void layoutSeats()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        board()->slot_AutoAdjustLayoutStatuChange(false);
        board()->slot_changePreviewToFloat(QStringLiteral("a"), 3);
        board()->slot_changeFloatToPreview(QStringLiteral("a"), 3);
        board()->slot_changePreviewToFloat(QStringLiteral("a"), 3);
        board()->slot_changePreviewToFloat(QStringLiteral("b"), 3);
        sentinel();
        QCOMPARE(seatsSent(), QStringList{QStringLiteral("0:")});

        board()->slot_AutoAdjustLayoutStatuChange(true);
        board()->slot_changePreviewToFloat(QStringLiteral("c"), 3);
        board()->slot_changeFloatToPreview(QStringLiteral("b"), 3);
        sentinel();
        QCOMPARE(seatsSent(), (QStringList{QStringLiteral("0:"), QStringLiteral("1:a;b"), QStringLiteral("1:a;b;c"),
                                           QStringLiteral("1:a;c")}));
    }

    // A geometry change is sent with the slide frame's size whether or not
    // the tile has a record; only a record keeps it, and a student asking
    // for its stream's geometry gets the record's.
    void geometries()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        const QSize slide = board()->sliderFrame()->size();
        board()->slot_floatPreviewGeometryChanged(s2, 3, QRect(10, 20, 160, 120));
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("floatPreviewGeometryChanged"), 1));
        const QJsonObject sent = m_scene.received(s1, QStringLiteral("floatPreviewGeometryChanged")).constFirst();
        QCOMPARE(sent.value(QStringLiteral("x")).toInt(), 10);
        QCOMPARE(sent.value(QStringLiteral("h")).toInt(), 120);
        QCOMPARE(sent.value(QStringLiteral("cw")).toInt(), slide.width());
        QCOMPARE(sent.value(QStringLiteral("ch")).toInt(), slide.height());
        QVERIFY(board()->floatingPreviews().isEmpty());

        board()->slot_changePreviewToFloat(s1, 3);
        board()->slot_floatPreviewGeometryChanged(s1, 3, QRect(30, 40, 200, 150));
        QCOMPARE(board()->floatingPreviews().constFirst().geometry, QRect(30, 40, 200, 150));
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("floatPreviewGeometryChanged"), 2));
        m_scene.student(s1).clearSignals();
        m_scene.student(s2).clearSignals();
        board()->requestStreamGeometry(s1, 3, QString(), s1);
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("floatPreviewGeometryChanged"), 1));
        QCOMPARE(m_scene.received(s1, QStringLiteral("changePreviewToFloat")).size(), 1);
        QCOMPARE(m_scene.received(s1, QStringLiteral("floatPreviewGeometryChanged")).constFirst().value("w").toInt(),
                 200);
    }

    // A student whose floating stream comes (back) gets the layout, the
    // float and the geometry, and nobody else does.
    void aReturningStreamGetsItsTile()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        board()->slot_AutoAdjustLayoutStatuChange(true);
        board()->slot_changePreviewToFloat(s2, 3);
        board()->slot_floatPreviewGeometryChanged(s2, 3, QRect(50, 60, 240, 180));
        QVERIFY(m_scene.waitReceived(s2, QStringLiteral("floatPreviewGeometryChanged"), 1));
        // The float went to the whole class: s1's copy is in before it is forgotten.
        sentinel();
        m_scene.student(s1).clearSignals();
        m_scene.student(s2).clearSignals();
        QVERIFY(m_scene.student(s2).run(TeacherBoardFixture::command(
            "addStream", {{"url", "app1_L100_s2_3"}, {"streamType", 3}, {"playMode", 2}})));
        QVERIFY(m_scene.waitReceived(s2, QStringLiteral("floatPreviewGeometryChanged"), 1));
        QCOMPARE(m_scene.received(s2, QStringLiteral("floatPreviewLayoutMode")).size(), 1);
        QCOMPARE(m_scene.received(s2, QStringLiteral("floatPreviewLayoutMode")).constFirst().value("seats").toString(),
                 s2);
        QCOMPARE(m_scene.received(s2, QStringLiteral("changePreviewToFloat")).size(), 1);
        QCOMPARE(m_scene.received(s2, QStringLiteral("floatPreviewGeometryChanged")).constFirst().value("x").toInt(),
                 50);
        sentinel();
        QVERIFY(m_scene.received(s1, QStringLiteral("changePreviewToFloat")).isEmpty());
        QVERIFY(m_scene.received(s1, QStringLiteral("floatPreviewLayoutMode")).isEmpty());
    }

    // The automatic-layout view shows centred under the content while tiles
    // float, stays above the other windows, and hides with the last return.
    void theLayoutView()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        AutoLayoutView *view = board()->autoLayoutView();
        QVERIFY(view);
        board()->slot_changePreviewToFloat(s1, 3);
        board()->slot_changePreviewToFloat(s2, 3);
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), waitMs);
        QVERIFY(view->windowFlags() & Qt::WindowStaysOnTopHint);
        QFrame *content = board()->contentFrame();
        const QPoint expected =
            content->mapToGlobal(QPoint((content->width() - view->width()) / 2, content->height() - view->height() - 40));
        QTRY_COMPARE_WITH_TIMEOUT(view->pos(), expected, waitMs);
        board()->slot_changeFloatToPreview(s1, 3);
        QVERIFY(view->isVisible());
        board()->slot_changeFloatToPreview(s2, 3);
        QVERIFY(!view->isVisible());
    }

    // The large-class teacher floating the own tile sends nothing.
    void theLargeClassOwnTile()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("largeClass"), ClassEntry::StatusOngoing));
        board()->slot_changePreviewToFloat(TeacherBoardFixture::teacherId(), 3);
        QVERIFY(board()->floatingPreviews().isEmpty());
        // The layout message always goes: once it is there, a float would be too.
        board()->sendVideoPreviewModeMessage(0, s1);
        QVERIFY(m_scene.waitReceived(s1, QStringLiteral("floatPreviewLayoutMode"), 1));
        QVERIFY(m_scene.received(s1, QStringLiteral("changePreviewToFloat")).isEmpty());
    }

    // The teacher's own time on the stage is reported with how often the
    // camera was closed meanwhile.
    void theStageReport()
    {
        QVERIFY(m_scene.enterClass(QStringLiteral("1vsN"), ClassEntry::StatusOngoing));
        const QString teacher = TeacherBoardFixture::teacherId();
        board()->slot_changePreviewToFloat(teacher, 3);
        QVERIFY(board()->isTeacherOnStage());
        board()->slot_TeacherCammeraToggle(false);
        board()->slot_TeacherCammeraToggle(true);
        board()->slot_TeacherCammeraToggle(false);
        board()->slot_changeFloatToPreview(teacher, 3);
        QVERIFY(!board()->isTeacherOnStage());
        QList<QUrlQuery> reports;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(reports = m_scene.reportsOf(QStringLiteral("useropt"), QStringLiteral("teacher_onstage_click_camera")))
                 .isEmpty(),
            waitMs);
        QCOMPARE(reports.constLast().queryItemValue(QStringLiteral("code")), QStringLiteral("61"));
        QCOMPARE(reports.constLast().queryItemValue(QStringLiteral("cameraclosecnt")), QStringLiteral("2"));
    }
};

QTEST_MAIN(TestTeacherFloat)
#include "tst_teacherfloat.moc"
