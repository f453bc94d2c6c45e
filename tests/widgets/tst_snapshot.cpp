/*
 * Follows a screen snapshot from the selection on the mask to the HTTP uploads it causes, using
 * two fake servers. The one inside ClientContextScope stands for the business server and takes the
 * chat upload; m_fake stands for the outside API server, and its address goes into the scope's
 * configuration. Both are set up once, while init() restores user, class, request logs and picture
 * folder and builds a new view for each test. The tests then compare signals, saved files and
 * recorded requests. Slot order matters: the test that writes profile.ini must stay behind those
 * that rely on the default upload.
 */
#include "clientcontextscope.h"
#include "httpfake.h"

#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "business/basicfileuploader.h"
#include "business/businessservice.h"
#include "model/notificationcenter.h"
#include "foundation/fileutils.h"
#include "tools/snapshot/snapmaskframe.h"
#include "im/snapshottools.h"
#include "widgets/csnapshotbutton.h"
#include "tools/snapshot/takesnapshootview.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The ids u1 and L5 return as user_id, teacher_id and lesson_id in the upload checks, and u1 also
// starts the picture's file name.
const char *const UserJson = "{\"type\":\"teacher\",\"id\":\"u1\",\"name\":\"T\",\"token\":\"tok\"}";
const char *const ClassJson = "{\"id\":\"L5\",\"category\":\"1vsN\",\"status\":2}";

// Keeps order and repeats, so comparing the result with a one-entry list also proves that nothing
// else was requested.
QStringList paths(const HttpFake &fake)
{
    QStringList list;
    for (const HttpFakeRequest &request : fake.requests()) {
        list.append(request.path);
    }
    return list;
}

} // namespace

class TestSnapshot : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the view goes before the context, and the context
    // before the server whose address it was given.
    std::unique_ptr<HttpFake> m_fake;
    std::unique_ptr<ClientContextScope> m_context;
    std::unique_ptr<TakeSnapshootView> m_view;

    // Usable only between initTestCase() and cleanupTestCase(), while m_context is set.
    HttpFake &business() { return m_context->configServer(); }

    // Builds a new list on each call, so QTRY_COMPARE sees uploads that arrive while it polls.
    // Other requests to the business server are left out.
    QList<HttpFakeRequest> chatUploads()
    {
        QList<HttpFakeRequest> found;
        for (const HttpFakeRequest &request : business().requests()) {
            if (request.path == QLatin1String("/file/upload")) {
                found.append(request);
            }
        }
        return found;
    }

    // Drags out the selection on the mask and presses its send button.
    void selectAndSend(const QPoint &from, const QPoint &to)
    {
        SnapMaskFrame *mask = m_view->mask();
        QTest::mousePress(mask, Qt::LeftButton, Qt::NoModifier, from);
        // The drag's move spans the selection.
        QMouseEvent move(QEvent::MouseMove, to, mask->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        // Sent directly, so the mask has handled the move before the release. The event carries
        // the held left button, as in a real drag.
        QApplication::sendEvent(mask, &move);
        QTest::mouseRelease(mask, Qt::LeftButton, Qt::NoModifier, to);
        // A failure here returns from this helper only: the send button is not clicked, but the
        // calling test runs on.
        QVERIFY(mask->buttonFrame()->isVisible());
        mask->sendButton()->click();
    }

private slots:
    void initTestCase()
    {
        // The scope's server is the business server; m_fake is the outside API server.
        m_fake = std::make_unique<HttpFake>();
        // The server must be running before its base URL is written into the configuration below.
        QVERIFY(m_fake->start());
        m_context = std::make_unique<ClientContextScope>(
            QStringLiteral(R"({"thirtpartyApiServer":"%1"})").arg(m_fake->baseUrl()).toUtf8());
        QVERIFY(m_context->isReady());
        // Registered once for the whole run; init() clears the recorded requests but does not set
        // this reply again.
        business().setReply(QStringLiteral("POST"), QStringLiteral("/file/upload"),
                            HttpFakeReply::json("{\"status\":1,\"data\":{\"oss\":\"http://x/p.jpg\"}}"));
    }

    void init()
    {
        ClientContext *context = ClientContext::instance();
        context->clearCurrentClass();
        context->setCurrentUser(QString::fromLatin1(UserJson));
        context->setCurrentClass(QString::fromLatin1(ClassJson));
        // If this fails, Qt Test skips the test function, so no test runs without a class.
        QVERIFY(context->currentClass());
        context->runtimeInfo()->setChannelOnline(true);
        // Cleared after user and class are set, so that requests caused by the setup are not
        // counted.
        m_fake->clearRequests();
        business().clearRequests();
        QString pictures;
        QVERIFY(ensurePictureDir(pictures));
        // Removes the folder along with old pictures, so that a test can count exactly one new
        // file. Tests call ensurePictureDir() again to get the folder back.
        QDir(pictures).removeRecursively();
        m_view = std::make_unique<TakeSnapshootView>();
    }

    // Runs after failed tests as well, so no view or its uploaders reach the next one.
    void cleanup() { m_view.reset(); }

    void cleanupTestCase()
    {
        // The context goes first, while the server it points to is still running.
        m_context.reset();
        m_fake->stop();
    }

    void defaultSendsOneChatUpload()
    {
        QSignalSpy ok(m_view.get(), &TakeSnapshootView::selectedSnapOK);
        m_view->takeSnapImage();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        const QRect before = m_view->geometry();
        m_view->takeSnapImage(); // already shown: nothing changes
        QCOMPARE(m_view->geometry(), before);
        QVERIFY(m_view->mask()->isVisible());

        // 110 - 10 = 100 and 70 - 20 = 50, so the saved picture measures 100 x 50: the end point
        // itself is not included.
        selectAndSend(QPoint(10, 20), QPoint(110, 70));
        QCOMPARE(ok.count(), 1);
        QVERIFY(!m_view->isVisible());
        // The signal and the hiding happen during the click, but the upload arrives through the
        // event loop and has to be waited for.
        QTRY_COMPARE(chatUploads().size(), 1);
        const HttpFakeRequest request = chatUploads().first();
        QCOMPARE(request.part("provider"), QByteArray("im"));
        QCOMPARE(request.part("user_id"), QByteArray("u1"));
        QCOMPARE(request.part("lesson_id"), QByteArray("L5"));
        // The chat copy is the selected rectangle.
        QString folder;
        QVERIFY(ensurePictureDir(folder));
        const QStringList saved = QDir(folder).entryList({QStringLiteral("u1_*.jpg")});
        QCOMPARE(saved.size(), 1);
        // Joined without a separator, so ensurePictureDir() has to return the folder with a
        // trailing slash.
        QCOMPARE(QImage(folder + saved.first()).size(), QSize(100, 50));
        // No upload to the outside server was made.
        QVERIFY(m_view->findChildren<BasicFileUploader *>().isEmpty());
    }

    void anUnusableSelectionSendsNothing_data()
    {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPoint>("end");
        QTest::addColumn<bool>("cancel");
        // The end lies left of and above the start, which gives a negative width and height.
        QTest::newRow("backwards") << QPoint(110, 70) << QPoint(10, 20) << false;
        // Both points have y = 20, so the selection is 100 wide and 0 high.
        QTest::newRow("flat") << QPoint(10, 20) << QPoint(110, 20) << false;
        // The area itself is a valid 100 x 50, so only the cancel button can be the reason that
        // nothing is sent.
        QTest::newRow("cancel") << QPoint(10, 20) << QPoint(110, 70) << true;
    }

    void anUnusableSelectionSendsNothing()
    {
        QFETCH(QPoint, start);
        QFETCH(QPoint, end);
        QFETCH(bool, cancel);
        QSignalSpy ok(m_view.get(), &TakeSnapshootView::selectedSnapOK);
        // Hides the member function of the same name. Watching the start signal avoids waiting for
        // a request that should not come.
        QSignalSpy chatUploads(ClientContext::instance()->businessService(), &BusinessService::signal_UploadpicStart);
        m_view->takeSnapImage();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        if (cancel) {
            SnapMaskFrame *mask = m_view->mask();
            QTest::mousePress(mask, Qt::LeftButton, Qt::NoModifier, start);
            QTest::mouseRelease(mask, Qt::LeftButton, Qt::NoModifier, end);
            mask->cancelButton()->click();
        } else {
            // Hands the points straight to the view, so the view's own check is tested without the
            // mask's help.
            m_view->selectSnapResult(start, end);
        }
        QVERIFY(!m_view->isVisible());
        QCOMPARE(ok.count(), 0);
        QCOMPARE(chatUploads.count(), 0);
        QVERIFY(m_view->findChildren<BasicFileUploader *>().isEmpty());
    }

    void userIdsStayInThePictureFolder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("plain") << "u1"
                               << "u1_";
        QTest::newRow("parent") << "../x"
                                << "x_";
        // Percent-decoded this reads "../x", so the id must give the same prefix as the plain form
        // above.
        QTest::newRow("encoded parent") << "%2E%2E%2Fx"
                                        << "x_";
        QTest::newRow("backslashes") << "..\\..\\x"
                                     << "x_";
    }

    void userIdsStayInThePictureFolder()
    {
        QFETCH(QString, id);
        QFETCH(QString, prefix);
        ClientContext *context = ClientContext::instance();
        context->clearCurrentClass();
        // The backslashes are doubled because the id goes into a JSON string, where a single one
        // before a dot is an invalid escape. Keep this to one arg() call: a second would treat the
        // %2 of an inserted "%2E" as its own place marker.
        context->setCurrentUser(QStringLiteral(R"({"type":"teacher","id":"%1","token":"t"})")
                                    .arg(QString(id).replace(QLatin1Char('\\'), QStringLiteral("\\\\"))));
        QString fileName;
        const QString path = getSendPicPath(fileName);
        QString folder;
        QVERIFY(ensurePictureDir(folder));
        QVERIFY2(fileName.startsWith(prefix), qPrintable(fileName));
        QCOMPARE(path, folder + fileName);
        // The comparison above would also hold for a name containing a slash. Comparing
        // directories shows that the file lies directly in the picture folder.
        QCOMPARE(QFileInfo(path).absolutePath() + QLatin1Char('/'), QDir(folder).absolutePath() + QLatin1Char('/'));
    }

    // Last: the profile is read once it parses, and stays.
    void theThirdPartyOptionAddsItsOwnUpload()
    {
        // The content is JSON despite the .ini name. init() has already built the view, so the
        // option must take effect later than its constructor. With toChat still true, both uploads
        // are expected.
        QVERIFY(m_context->app().writeFile(
            QStringLiteral("profile.ini"),
            "{\"default\":{\"ui\":{\"control\":{\"snapshot\":{\"toChat\":true,\"toThirdPartyServer\":true}}}}}"));
        m_view->takeSnapImage();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        selectAndSend(QPoint(5, 5), QPoint(45, 35));
        // The two uploads go to different servers and may finish in either order, so each is
        // waited for separately.
        QVERIFY(m_fake->waitForRequests(1));
        QTRY_COMPARE(chatUploads().size(), 1);
        QCOMPARE(paths(*m_fake), QStringList{QStringLiteral("/teacher/class/mp3/upload")});
        for (const HttpFakeRequest &request : m_fake->requests()) {
            if (request.path == QLatin1String("/teacher/class/mp3/upload")) {
                QCOMPARE(request.part("provider"), QByteArray("lesson"));
                QCOMPARE(request.part("teacher_id"), QByteArray("u1"));
                QCOMPARE(request.part("lesson_id"), QByteArray("L5"));
                // The current user has a token, but it must not be passed on to the outside
                // server.
                QVERIFY(request.header("Authorization").isEmpty());
                // The picture is the last part of the form, after the text fields.
                QCOMPARE(request.parts.last().contentType, QByteArray("image/jpeg"));
            }
        }
    }

    void snapshotButtonIgnoresSpaceAndAnnouncesHoverAndRelease()
    {
        CSnapshotButton button;
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QSignalSpy announced(NotificationCenter::instance(),
                             &NotificationCenter::signal_showSmallClassChatViewHideAndSnapshot);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        button.setFocus();
        // Space would normally click a focused push button, so a count of 0 shows that the key is
        // swallowed.
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(clicked.count(), 0);

        // Sent by hand, so the hover does not depend on where the real mouse pointer is.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&button, &enter);
        QCOMPARE(announced.count(), 1);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(announced.count(), 1); // the release announces 200 ms later
        QTRY_COMPARE(announced.count(), 2);
        // Second announcement, second argument: the signal carries the button that caused it.
        QCOMPARE(announced.at(1).at(1).value<QObject *>(), &button);
    }
};

QTEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
