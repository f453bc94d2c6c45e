// An assistant's small class in the real main window, in the sixteen-seat
// layout: a floating window that opens while the main window is minimized
// brings the window back, and the seat grid shows its seats again.
#include "joinedclass.h"
#include "recordingstreamcontext.h"

#include "model/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/classboard.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/actorssmallclasspreviewframeflexible.h"
#include "preview/floatpreviewframe.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

// One class is joined for the whole run and the single case plays through it in order: two
// students are seated, the window is minimized, one tile is hidden, and lifting the other student
// must undo both. Window and tile changes may need the event loop, so the checks on them poll with
// QTRY_VERIFY instead of reading once.
class TestSeatRefresh : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<JoinedClass> m_class;

    PreviewVideoHolder *seatStream(ActorsPreviewFrame *frame, const QString &id)
    {
        // The student goes into UserManager before the stream is added, because addStream() takes
        // the User that addUser() returns.
        const QJsonObject json{{"id", id}, {"name", QString(QStringLiteral("N") + id)}, {"type", "student"}};
        User *user = UserManager::instance()->addUser(QString::fromUtf8(QJsonDocument(json).toJson()));
        UserManager::instance()->addStudent(id, user->name(), QString(), QString());
        auto *player = new PlainPlayerAdapter;
        // The frame becomes the player's QObject parent and deletes it, so callers must not.
        player->setParent(frame);
        return frame->addStream(user, player, VideoHolder::PlayerSource, 3);
    }

private slots:
    void initTestCase()
    {
        m_class = std::make_unique<JoinedClass>();
        QVERIFY(m_class->join(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("smallClass"), [] {
            // Layout "0" has to come out as SixteenSeats, which the case checks before it seats
            // anyone.
            ClientContext::instance()->setLocalData(QStringLiteral("smallClassLayout"), QStringLiteral("0"));
        }));
        QCOMPARE(ClientContext::instance()->classMode(), 4);
    }

    void cleanupTestCase() { m_class.reset(); }

    void restoringTheMainWindowShowsTheSeatsAgain()
    {
        auto *frame = qobject_cast<ActorsSmallClassPreviewFrameFlexible *>(m_class->board()->actorsPreviewFrame());
        QVERIFY(frame);
        QCOMPARE(frame->layoutModeValue(), int(ActorsSmallClassPreviewFrameFlexible::SixteenSeats));
        PreviewVideoHolder *first = seatStream(frame, QStringLiteral("s1"));
        PreviewVideoHolder *second = seatStream(frame, QStringLiteral("s2"));
        QVERIFY(first && second);
        // The watched tile belongs to s2, while s1 is the one lifted, so its return cannot come
        // from the move itself.
        PreviewFrame *tile = second->previewFrame();
        QVERIFY(tile);
        QTRY_VERIFY(tile->isVisible());

        // Minimized, the seat left hidden behind.
        MainWindow *window = m_class->windows().mainWindow;
        window->minimize();
        QTRY_VERIFY(window->isMinimized());
        // Qt still reports widgets of a minimized window as visible, so without this hide the
        // later visibility check would pass with no refresh at all.
        tile->hide();

        // The teacher lifts s1 onto the platform; the assistant's client follows.
        QPointer<FloatPreviewFrame> floating = frame->moveToPlatform(QStringLiteral("s1"), 3);
        QVERIFY(floating);
        QTRY_VERIFY(!window->isMinimized());
        QTRY_VERIFY(tile->isVisible());
        frame->moveFromPlatform(QStringLiteral("s1"), 3);
        QTRY_VERIFY(!floating);
    }
};

QTEST_MAIN(TestSeatRefresh)
#include "tst_seatrefresh.moc"
