// The automatic arrangement of floating previews over the slide area of a
// real class board: a student's client joins a one-to-many class through the
// main window, the participants go up to the platform as real floating
// windows, and the teacher's layout puts them on the cells of the board's
// slide area.
#include "joinedclass.h"
#include "logcapture.h"
#include "recordingstreamcontext.h"

#include "classboard/classboard.h"
#include "model/usermanager.h"
#include "preview/actorspreviewframe.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "preview/floatpreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/videoholder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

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
    std::unique_ptr<JoinedClass> m_class;
    QPointer<ClassBoard> m_board;
    QList<QPointer<FloatPreviewFrame>> m_up;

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
        m_class = std::make_unique<JoinedClass>();
        QVERIFY(m_class->join(QStringLiteral("s9"), QStringLiteral("student"), QStringLiteral("1vsN")));
        m_board = m_class->board();
        QVERIFY(m_board->actorsPreviewFrame());
        // The slide area is laid out (it is shown with the first document).
        QTRY_VERIFY(slider()->width() > 400 && slider()->height() > 300);
        QCOMPARE(FloatPreviewAutoAdjustMgr::getSliderFrame(), slider());
    }

    void cleanupTestCase()
    {
        allDown();
        m_class.reset();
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

        // The board's relayout of its slide area builds the tables.
        m_board->contentFrameResized();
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
