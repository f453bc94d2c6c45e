// Documents the teacher opens in a running class. The cloud drive: a document
// the teacher picks on the drive page opens on the teacher's board and
// reaches a student member through the real signalling server, and its
// loaded page lets the board's queue of documents go on; closing it there
// removes it for the student too. A slide deck: a show of the presentation
// program inside the board's slide area, turned by the board's page controls.
// A picture that cannot be shown: the class is told nothing of it, or told
// to remove it once the picture program refused it.
#include "hostilepictures.h"
#include "pptxdeck.h"
#include "teacherclasswithstudent.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "classboard/teacher/teacherclassboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "documents/model/doccontainer.h"
#include "documents/model/docitem.h"
#include "documents/model/mutidocmanager.h"
#include "documents/web/cloudboxframe.h"
#include "im/defaultimsession.h"
#include "im/msgchannelmanager.h"
#include "model/notificationcenter.h"
#include "platform/powerpoint/powerpointprogram.h"
#include "store/serializationcenter.h"
#include "stream/streamsession.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebFrame>
#include <QWebView>

namespace {

const QString teacherId = QStringLiteral("t1");
const QString studentId = QStringLiteral("s1");
const QString lesson = QStringLiteral("L200");

HttpFakeReply fixturePage(const QString &name, const QByteArray &line = QByteArray())
{
    HttpFakeReply reply = HttpFakeReply::page(QStringLiteral(LUMORA_TEST_FIXTURES "/") + name);
    if (!line.isEmpty()) {
        reply.body.replace("LINE", line);
    }
    return reply;
}

} // namespace

class TestCloudBoxClass : public QObject
{
    Q_OBJECT

    HttpFake m_pages;
    TeacherClassWithStudent m_class{teacherId, studentId, lesson};

    ClientContext *context() const { return ClientContext::instance(); }

    QList<QJsonObject> received(const QString &kind) const { return m_class.received(kind); }
    bool waitReceived(const QString &kind, int count) { return m_class.waitReceived(kind, count); }

    // The teacher's page with the board in the ongoing class, entered once
    // for the cases of this program.
    bool enterClass()
    {
        if (m_class.board) {
            return true;
        }
        return m_class.enter() && context()->currentClass()->status() == int(ClassEntry::StatusOngoing) &&
               QTest::qWaitFor([this] { return m_class.board->docManager() != nullptr; }, waitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pages.start());
        m_pages.setReply(QStringLiteral("GET"), QStringLiteral("/drive/index.html"),
                         fixturePage(QStringLiteral("cloudbox.html"), "main"));
        m_pages.setDefaultReply(fixturePage(QStringLiteral("courseware.html")));
        QVERIFY(m_class.start("{}", false));
    }

    void cleanupTestCase() { m_class.finish(); }

    void aPickedDocumentOpensForTheClassAndCloses()
    {
        QVERIFY(enterClass());
        MutiDocManager *manager = m_class.board->docManager();
        // The default whiteboard comes first.
        QVERIFY(waitReceived(QStringLiteral("openDoc"), 1));
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);

        CloudBoxFrame drive;
        drive.resize(400, 600);
        drive.show();
        drive.load(m_pages.baseUrl() + QStringLiteral("/drive/index.html"));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return drive.view()->page()->mainFrame()->evaluateJavaScript(QStringLiteral("typeof pick")) ==
                       QStringLiteral("function");
            },
            waitMs));
        QSignalSpy hidden(&drive, &CloudBoxFrame::signal_cloudboxShouldHide);
        const QString url = m_pages.baseUrl() + QStringLiteral("/course/unit/doc.html?kind=player");
        drive.view()->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral(R"(pick("%1", "Unit 1", '["%2"]'))")
                .arg(url, m_pages.baseUrl() + QStringLiteral("/b.html")));
        QCOMPARE(hidden.count(), 1);

        // The teacher's board shows it and the student is told to open it.
        QTRY_VERIFY_WITH_TIMEOUT(
            manager->currentDocContainer() && manager->currentDocContainer()->docItem()->filePath() == url, waitMs);
        QCOMPARE(manager->currentDocContainer()->docItem()->docType(), 5);
        QVERIFY(waitReceived(QStringLiteral("openDoc"), 2));
        const QJsonObject opened = received(QStringLiteral("openDoc")).constLast();
        QCOMPARE(opened.value(QStringLiteral("docUrl")).toString(), url);
        const QString key = manager->currentDocContainer()->key();
        // The courseware's page load ends its recovery step, which releases
        // the manager's queue for the next document.
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);
        QVERIFY(manager->openDoc(QStringLiteral("7.blank")));
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);
        QVERIFY(waitReceived(QStringLiteral("openDoc"), 3));
        QVERIFY(manager->openDoc(url));
        QTRY_COMPARE_WITH_TIMEOUT(manager->currentDocContainer()->key(), key, waitMs);

        // Closed on the teacher's side: gone for the student.
        manager->closeDoc(url);
        QVERIFY(waitReceived(QStringLiteral("removeDoc"), 1));
        QVERIFY(!manager->findDocContainer(key));
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);
    }

    void aSlideDeckRunsInTheSlideAreaWithThePageControls()
    {
        using platform::powerpoint::PowerPointProgram;
        QVERIFY(enterClass());
        MutiDocManager *manager = m_class.board->docManager();
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);
        PowerPointProgram::install();
        QTemporaryDir dir;
        const QString deck = pptxdeck::writeDeck(dir, QStringLiteral("lesson.pptx"), {1, 0, 0});
        QVERIFY(!deck.isEmpty());

        m_class.board->openDoc(deck);
        QTRY_VERIFY_WITH_TIMEOUT(
            manager->currentDocContainer() && manager->currentDocContainer()->docItem()->filePath() == deck, waitMs);
        QCOMPARE(manager->currentDocContainer()->docItem()->docType(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);

        // The show window sits in the slide area and is what the screen shows there.
        QWidget *show = PowerPointProgram::showWindow();
        QVERIFY(show);
        QVERIFY(m_class.board->sliderFrameWidget()->isAncestorOf(show));
        QTRY_VERIFY(show->isVisible());
        QVERIFY(show->width() > 100 && show->height() > 100);
        const QPoint corner = show->mapToGlobal(QPoint(6, 6));
        QTRY_COMPARE(show->screen()->grabWindow(0, corner.x(), corner.y(), 1, 1).toImage().pixelColor(0, 0),
                     QColor(0x1f, 0x3a, 0x5f));

        // The board's page controls show and turn the show.
        QFrame *controls = m_class.board->pageControlFrame();
        QTRY_VERIFY(controls->isVisible());
        auto *label = controls->findChild<QPushButton *>(QStringLiteral("indexPage"));
        auto *next = controls->findChild<QPushButton *>(QStringLiteral("toNextPage"));
        QVERIFY(label && next);
        QVERIFY(label->isVisible() && next->isVisible());
        QTRY_COMPARE(label->text(), QStringLiteral("1/3"));
        QTest::mouseClick(next, Qt::LeftButton); // the click of slide 1
        QTRY_COMPARE(PowerPointProgram::showText(), QStringLiteral("Slide 1/3, click 1/1"));
        QTest::mouseClick(next, Qt::LeftButton);
        QTRY_COMPARE(label->text(), QStringLiteral("2/3"));
        QCOMPARE(PowerPointProgram::showText(), QStringLiteral("Slide 2/3, click 0/0"));

        // A whiteboard in its place takes the page controls away.
        QVERIFY(manager->openDoc(QStringLiteral("8.blank")));
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);
        QTRY_VERIFY(!controls->isVisible());
        manager->closeDoc(deck);
        QTRY_VERIFY(!PowerPointProgram::showWindow());
        PowerPointProgram::uninstall();
    }

    // A picture the teacher opens from the computer (as the local media
    // dialog hands it on) that cannot be shown: what its header tells (no
    // picture, more pixels or bytes than the client shows) opens nothing and
    // the student is told nothing; what the picture program refuses later is
    // closed on the teacher's board and removed for the student. Either way
    // the document shown before it is shown again. A picture that shows
    // stays, for both.
    void anUnshowablePictureLeavesTheClassAsItWas_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<bool>("shown");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0x2e, 0x9e, 0x5b));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        QTest::newRow("broken: no picture") << QByteArray("<b>no picture</b>") << false << false;
        QTest::newRow("over-large: 16000 x 16000 px") << hostilepictures::transparentPng(16000) << false << false;
        QTest::newRow("over-large: 33 MiB") << png + QByteArray(33 << 20, '\0') << false << false;
        QTest::newRow("refused by the picture program") << hostilepictures::iconWithCutPng() << true << false;
        QTest::newRow("a picture that shows") << png << true << true;
    }

    void anUnshowablePictureLeavesTheClassAsItWas()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, announced);
        QFETCH(bool, shown);
        QVERIFY(enterClass());
        MutiDocManager *manager = m_class.board->docManager();
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);
        static int whiteboard = 40;
        const QString before = QStringLiteral("%1.blank").arg(++whiteboard);
        QVERIFY(manager->openDoc(before));
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("%1.png").arg(QLatin1String(QTest::currentDataTag())));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        emit NotificationCenter::instance()->signal_openOnlineDoc(path, QStringLiteral("board.png"), QStringList());

        const auto currentPath = [manager] {
            DocContainer *current = manager->currentDocContainer();
            return current ? current->docItem()->filePath() : QString();
        };
        const auto openedForStudent = [this, &path] {
            QString docId;
            for (const QJsonObject &open : received(QStringLiteral("openDoc"))) {
                if (open.value(QStringLiteral("docUrl")).toString() == path) {
                    docId = open.value(QStringLiteral("docID")).toString();
                }
            }
            return docId;
        };
        if (announced) {
            QVERIFY(QTest::qWaitFor([&] { return !openedForStudent().isEmpty(); }, waitMs));
        }
        if (shown) {
            DocContainer *picture = manager->currentDocContainer();
            QVERIFY(picture && picture->docItem()->filePath() == path);
            auto *label = qobject_cast<QLabel *>(picture->docItem()->adapter()->view());
            QVERIFY(label);
            QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), waitMs);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(currentPath(), before, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (DocContainer *container : manager->docContainers()) {
                        if (container->docItem()->filePath() == path) {
                            return false;
                        }
                    }
                    return true;
                }(),
                waitMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);

        // A later document reaches the student after whatever came of the
        // picture.
        const QString after = QStringLiteral("%1.blank").arg(++whiteboard);
        QVERIFY(manager->openDoc(after));
        QVERIFY(QTest::qWaitFor(
            [this, &after] {
                const QList<QJsonObject> opens = received(QStringLiteral("openDoc"));
                return !opens.isEmpty() && opens.constLast().value(QStringLiteral("docUrl")).toString() == after;
            },
            waitMs));
        const QString docId = openedForStudent();
        QCOMPARE(!docId.isEmpty(), announced);
        if (announced) {
            QCOMPARE(m_class.received(QStringLiteral("removeDoc"), docId).size(), shown ? 0 : 1);
        }
        manager->closeDoc(after);
        manager->closeDoc(path);
        manager->closeDoc(before);
        QTRY_COMPARE_WITH_TIMEOUT(manager->pendingCount(), 0, waitMs);
    }
};

QTEST_MAIN(TestCloudBoxClass)
#include "tst_cloudboxclass.moc"
