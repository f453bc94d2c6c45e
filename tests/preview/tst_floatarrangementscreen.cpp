// The automatic arrangement of floating previews over the slide area of a
// real class board: a student's client joins a one-to-many class through the
// main window, the participants go up to the platform as real floating
// windows, and the teacher's layout puts them on the cells of the board's
// slide area.
#include "clientcontextscope.h"
#include "httpfake.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "recordingstreamcontext.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "classboard/classboard.h"
#include "classboard/usermanager.h"
#include "classroom/classroompage.h"
#include "im/defaultimsession.h"
#include "preview/actorspreviewframe.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "preview/floatpreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"
#include "stream/streamcontextmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

class TestStreamContext : public RecordingStreamContext
{
    Q_OBJECT
};

HttpFakeReply config(const HttpFake &server)
{
    return HttpFakeReply::json(QByteArray(R"({"status":1,"data":{"streamService":"agora","closepingtest":"1",)"
                                          R"("businessServerUrl":")") +
                               server.baseUrl().toUtf8() + "\"}}");
}

HttpFakeReply joinAnswer()
{
    return HttpFakeReply::json(QByteArray(R"({"status":"ok","time":"2026-12-12 09:00:00","data":{"id":"900001",)"
                                          R"("room_id":"900001","type":"1","category":"1vsN","status":1,)"
                                          R"("record_mode":1,"start_time":"2026-12-12 09:10:00",)"
                                          R"("end_time":"2026-12-12 09:50:00"},"students":[{"id":"s9","name":"Bo"}]})"));
}

QString userJson(const QString &id, const QString &role)
{
    const QJsonObject user{{"id", id}, {"name", QString(QStringLiteral("N") + id)}, {"type", role}, {"token", "t"}};
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

} // namespace

class TestFloatArrangementScreen : public QObject
{
    Q_OBJECT

private:
    HttpFake m_server;
    std::unique_ptr<ClientContextScope> m_context;
    std::unique_ptr<MainWindowFixture> m_windows;
    QPointer<TestStreamContext> m_stream;
    QPointer<ClassBoard> m_board;
    QList<QPointer<FloatPreviewFrame>> m_up;

    ClientContext *context() const { return ClientContext::instance(); }
    FloatPreviewAutoAdjustMgr *manager() const { return FloatPreviewAutoAdjustMgr::instance(); }
    QWidget *slider() const { return m_board->sliderFrame(); }

    // Participant p<i> sends a stream and goes up to the platform; the
    // student's client adds the window to the arrangement at once.
    FloatPreviewFrame *goUp(int i)
    {
        const QString id = QStringLiteral("p%1").arg(i);
        User *user = UserManager::instance()->addUser(userJson(id, QStringLiteral("student")));
        ActorsPreviewFrame *frame = m_board->actorsPreviewFrame();
        auto *player = new PlainPlayerAdapter;
        player->setParent(frame);
        if (!frame->addStream(user, player, VideoHolder::PlayerSource, 3)) {
            return nullptr;
        }
        FloatPreviewFrame *window = frame->moveToPlatform(id, 3);
        m_up.append(window);
        return window;
    }

    // The cell of the table for count windows, on the screen.
    QRect cell(int count, int index) const
    {
        QRect rect = FloatPreviewAutoAdjustMgr::cellTable(count, slider()->width(), slider()->height()).at(index);
        rect.moveTopLeft(slider()->mapToGlobal(rect.topLeft()));
        return rect;
    }

    void allDown()
    {
        for (const QPointer<FloatPreviewFrame> &window : qAsConst(m_up)) {
            if (window && window->videoHolder()) {
                m_board->actorsPreviewFrame()->moveFromPlatform(window->videoHolder()->userId(), 3);
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_up.clear();
        manager()->reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"), config(m_server));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"), config(m_server));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/large/lines"), config(m_server));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer());
        m_context = std::make_unique<ClientContextScope>(
            QStringLiteral("{\"businessServerUrl\":\"%1\",\"startMode\":\"isolated\",\"appId\":\"7\","
                           "\"streamService\":\"agora\",\"closepingtest\":\"1\"}")
                .arg(m_server.baseUrl())
                .toUtf8());
        QVERIFY(m_context->isReady());
        UiResourceManager::instance()->loadUiTables(QString());
        context()->setCurrentUser(userJson(QStringLiteral("s9"), QStringLiteral("student")));
        QVERIFY(context()->currentUser());
        m_stream = new TestStreamContext();
        StreamContext::setCurrent(m_stream);
        StreamContext::setInitialized(true);
        StreamContextManager::instance()->initializeStreamContext();
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));

        context()->setCurrentClass(QStringLiteral("{\"id\":\"900001\",\"title\":\"Fractions\",\"type\":\"1\","
                                                  "\"category\":\"1vsN\",\"status\":1,\"roomid\":\"900001\"}"));
        QVERIFY(context()->currentClass());
        context()->setJoinState(1);
        DialogAnswerer answerer;
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        QVERIFY(m_windows->mainWindow->classRoomPage());
        QTRY_VERIFY(m_windows->mainWindow->isInClassRoom());
        emit DefaultImSession::instance()->signal_joined(context()->currentClass()->lessonId());
        QTRY_VERIFY(!m_windows->mainWindow->isJoining());
        m_board = m_windows->mainWindow->classRoomPage()->classBoard();
        QVERIFY(m_board && m_board->actorsPreviewFrame());
        // The slide area is laid out (it is shown with the first document).
        QTRY_VERIFY(slider()->width() > 400 && slider()->height() > 300);
        QCOMPARE(FloatPreviewAutoAdjustMgr::getSliderFrame(), slider());
    }

    void cleanupTestCase()
    {
        allDown();
        m_windows.reset();
        StreamContext::setInitialized(false);
        StreamContext::setCurrent(nullptr);
        delete m_stream.data();
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_context.reset();
    }

    void cleanup() { allDown(); }

    // Before the board has the tables for more than six windows, a seventh
    // window is not arranged; once they are built, all seven are.
    void sevenWindowsBeforeTheTables()
    {
        manager()->setAutoAdjustFlag(true);
        for (int i = 1; i <= 6; ++i) {
            QVERIFY(goUp(i));
        }
        for (int i = 0; i < 6; ++i) {
            QTRY_COMPARE(m_up.at(i)->geometry(), cell(6, i));
        }
        LogCapture log;
        FloatPreviewFrame *seventh = goUp(7);
        QVERIFY(seventh);
        QCOMPARE(log.countContaining(QStringLiteral("Can not find pos list, m_previewList size: 7")), 1);
        QCoreApplication::processEvents();
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(m_up.at(i)->geometry(), cell(6, i));
        }
        QVERIFY(seventh->geometry() != cell(7, 6));

        manager()->updateSeatPositions();
        manager()->adjustFloatSeatPos(1);
        for (int i = 0; i < 7; ++i) {
            QTRY_COMPARE(m_up.at(i)->geometry(), cell(7, i));
        }
    }

    // A present entry without a window takes no cell: the windows around it
    // take cells 0 and 1 of the three-cell table and the third stays empty.
    void anEntryWithoutAWindowTakesNoCell()
    {
        manager()->updateSeatPositions();
        manager()->setAutoAdjustFlag(false);
        QVERIFY(goUp(1));
        QVERIFY(goUp(2));
        manager()->resetFloatSeatsInfo(QStringLiteral("p1;gone;p2"), false);
        manager()->addFloatSeatInfo(QStringLiteral("gone"), true, nullptr, false);
        QCOMPARE(manager()->presentCount(), 3);
        manager()->setIsAutoAdjustOn(true);
        QTRY_COMPARE(m_up.at(0)->geometry(), cell(3, 0));
        QTRY_COMPARE(m_up.at(1)->geometry(), cell(3, 1));
        for (const QPointer<FloatPreviewFrame> &window : qAsConst(m_up)) {
            QVERIFY(!window->geometry().intersects(cell(3, 2)));
        }
    }

    // Seventeen windows use the sixteen cells; the last one is not moved.
    void seventeenWindowsOnSixteenCells()
    {
        manager()->updateSeatPositions();
        manager()->setAutoAdjustFlag(false);
        for (int i = 1; i <= 17; ++i) {
            QVERIFY(goUp(i));
        }
        const QRect lastBefore = m_up.last()->geometry();
        manager()->setIsAutoAdjustOn(true);
        for (int i = 0; i < 16; ++i) {
            QTRY_COMPARE(m_up.at(i)->geometry(), cell(16, i));
        }
        QCOMPARE(m_up.last()->geometry(), lastBefore);
    }

    // Switching the arrangement off shrinks each window to a picture of 45
    // percent of the slide's height, centred in its cell, where it then
    // stays.
    void leavingTheArrangementCentresEachPicture()
    {
        manager()->updateSeatPositions();
        manager()->setAutoAdjustFlag(false);
        for (int i = 1; i <= 4; ++i) {
            QVERIFY(goUp(i));
        }
        manager()->setIsAutoAdjustOn(true);
        for (int i = 0; i < 4; ++i) {
            QTRY_COMPARE(m_up.at(i)->geometry(), cell(4, i));
        }
        manager()->setIsAutoAdjustOn(false);
        QVERIFY(!manager()->isAutoAdjustOn());
        const int height = slider()->height() * 45 / 100;
        for (int i = 0; i < 4; ++i) {
            const QRect picture = m_up.at(i)->getCenterFixPos(cell(4, i), slider()->height());
            QCOMPARE(picture.height(), height);
            QTRY_COMPARE(m_up.at(i)->geometry(), picture);
            QVERIFY(cell(4, i).contains(m_up.at(i)->geometry().center()));
        }
    }
};

QTEST_MAIN(TestFloatArrangementScreen)
#include "tst_floatarrangementscreen.moc"
