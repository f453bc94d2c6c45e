// Document items and the picture adapter, as the class and the teacher see
// them: the commands an item sends for its document, and the picture shown.
#include "docstestkit.h"
#include "hostilepictures.h"
#include "hostiletexts.h"
#include "logcapture.h"
#include "reportserverfixture.h"

#include "documents/bars/qypagecontrolbar.h"
#include "documents/model/imageadapter.h"
#include "im/onlinedocsession.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "store/serializationcenter.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// One session, joined as a teacher, serves the whole run and records what is sent through it. The
// tests drive an item or adapter and then read the recorded commands or the picture in the label.
class TestDocItems : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;
    RecordingImSession *m_im = nullptr;
    // Holds the picture files the tests write, and is removed with the test object.
    QTemporaryDir m_files;

    // Parses the recorded texts in the order they were sent, so that tests can compare fields and
    // not the layout of the JSON.
    QList<QJsonObject> sentCommands() const
    {
        QList<QJsonObject> commands;
        for (const QString &text : m_im->sent) {
            commands << parsedJsonObject(text);
        }
        return commands;
    }

private slots:
    void initTestCase()
    {
        // Picture documents are decoded by the picture program.
        qputenv("LUMORA_PICTURE_PROGRAM", LUMORA_PICTURES_PROGRAM);
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        m_im = new RecordingImSession;
        m_im->open(QString());
        QVERIFY(m_im->join(QStringLiteral("t1"), QStringLiteral("Tess"), QStringLiteral("teacher"),
                           QStringLiteral("app1"), QStringLiteral("room")));
        m_im->enableSend(true);
        m_im->startSession();
        // Matters most for the tests that expect nothing to be sent: with a session unable to send
        // they would pass whatever the item did.
        QVERIFY(m_im->canSend());
        OnlineDocSession::create();
    }

    // Empties the record before each test and each data row, so that the counts cover that row
    // alone.
    void init() { m_im->sent.clear(); }

    // Of several URLs in the path the first becomes docUrl and the others follow the item's own
    // backup. The empty piece between ";;" is dropped, so the first row ends with three backups.
    void openDocOfAudioSplitsItsUrls_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("backups");
        const QStringList own{QStringLiteral("http://127.0.0.1/own")};
        QTest::newRow("audio, three URLs")
            << 8 << "http://127.0.0.1/a.mp3;http://127.0.0.1/b.mp3;;http://127.0.0.1/c.mp3"
            << "http://127.0.0.1/a.mp3" << own + QStringList{"http://127.0.0.1/b.mp3", "http://127.0.0.1/c.mp3"};
        QTest::newRow("audio, one URL") << 8 << "http://127.0.0.1/a.mp3"
                                        << "http://127.0.0.1/a.mp3" << own;
        // A semicolon is an ordinary character in a file name, so the path is split for audio
        // alone.
        QTest::newRow("picture keeps its ';'") << 3 << "/tmp/a;b.png"
                                               << "/tmp/a;b.png" << own;
    }

    void openDocOfAudioSplitsItsUrls()
    {
        QFETCH(int, type);
        QFETCH(QString, path);
        QFETCH(QString, url);
        QFETCH(QStringList, backups);
        TestDocItem item(QStringLiteral("k1"), nullptr, path, type);
        item.setBackupUrls({QStringLiteral("http://127.0.0.1/own")});
        item.setDisplayName(QStringLiteral("Lesson"));
        item.sendOpenDoc(QString());
        QCOMPARE(m_im->sent.size(), 1);
        const QJsonObject command = sentCommands().constFirst();
        QCOMPARE(command.value("cmd").toString(), QStringLiteral("openDoc"));
        QCOMPARE(command.value("docID").toString(), QStringLiteral("k1"));
        QCOMPARE(command.value("docType").toInt(), type);
        QCOMPARE(command.value("docUrl").toString(), url);
        QCOMPARE(command.value("docName").toString(), QStringLiteral("Lesson"));
        // Compared as a whole array, so the order counts: the item's own backup stays ahead of
        // those taken from the path.
        QCOMPARE(command.value("backupUrls").toArray(), QJsonArray::fromStringList(backups));
    }

    // An empty aspect asks for everything. The geometry is sent only for a floating document, so
    // asking for it alone on a docked one sends nothing.
    void syncSendsTheAspectsAsked_data()
    {
        QTest::addColumn<QString>("aspects");
        QTest::addColumn<bool>("floating");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("all, floating") << "" << true << QStringList{"gotoDocPage", "updateDocGeometry"};
        QTest::newRow("all, docked") << "" << false << QStringList{"gotoDocPage"};
        QTest::newRow("geometry, floating") << "geometry" << true << QStringList{"updateDocGeometry"};
        QTest::newRow("geometry, docked") << "geometry" << false << QStringList();
        QTest::newRow("control") << "control" << true << QStringList{"gotoDocPage"};
    }

    void syncSendsTheAspectsAsked()
    {
        QFETCH(QString, aspects);
        QFETCH(bool, floating);
        QFETCH(QStringList, sent);
        QWidget container;
        container.resize(800, 450);
        TestDocItem item(QStringLiteral("k2"), &container, QStringLiteral("http://127.0.0.1/v.mp4"), 7);
        item.floating = floating;
        // The item's rect is in screen coordinates. Built with mapToGlobal(), it comes back as
        // (10, 20) in the container wherever the window happens to lie.
        item.rect = QRect(container.mapToGlobal(QPoint(10, 20)), QSize(320, 180));
        item.testAdapter()->page = 4;
        item.testAdapter()->step = 2;
        item.sync(aspects, QStringLiteral("s1"));
        QStringList cmds;
        for (const QJsonObject &command : sentCommands()) {
            cmds << command.value("cmd").toString();
            if (command.value("cmd") == QLatin1String("gotoDocPage")) {
                QCOMPARE(command.value("pageIndex").toInt(), 4);
                QCOMPARE(command.value("stepIndex").toInt(), 2);
            } else {
                // Relative to the container, with the container's width.
                QCOMPARE(command.value("x").toInt(), 10);
                QCOMPARE(command.value("y").toInt(), 20);
                QCOMPARE(command.value("w").toInt(), 320);
                QCOMPARE(command.value("cw").toInt(), 800);
                QCOMPARE(command.value("fullScreen").toInt(), 0);
            }
        }
        // The whole list is compared, so a command too many or in another order fails as well.
        QCOMPARE(cmds, sent);
    }

    // Page 0 with step 3 must go out as page 1 with step 0, since a step belongs to its page and
    // means nothing once the page is replaced.
    void webCoursewareControlNeverAnnouncesPageZero()
    {
        TestDocItem item(QStringLiteral("k3"), nullptr, QStringLiteral("http://127.0.0.1/c"), 5);
        item.testAdapter()->page = 0;
        item.testAdapter()->step = 3;
        // A sub-type that scrolls, which is why a scrollPage command follows the page command.
        item.testAdapter()->subType = 2;
        item.testAdapter()->content = 2000;
        item.testAdapter()->offset = 500;
        LogCapture log;
        item.sendControl(QString());
        // Warned about once, although the command is still sent with the corrected page.
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("why? webppt, pageindex got 0.")), 1);
        const QList<QJsonObject> commands = sentCommands();
        QCOMPARE(commands.size(), 2);
        QCOMPARE(commands.at(0).value("pageIndex").toInt(), 1);
        QCOMPARE(commands.at(0).value("stepIndex").toInt(), 0);
        QCOMPARE(commands.at(1).value("cmd").toString(), QStringLiteral("scrollPage"));
        // The rate is the offset over the whole content: 500 / 2000 = 0.25.
        QCOMPARE(commands.at(1).value("rate").toDouble(), 0.25);
    }

    // The second open() reports success as the first did, but the adapter is asked to open the
    // file once.
    void secondOpenLeavesTheAdapterAlone()
    {
        TestDocItem item(QStringLiteral("k4"), nullptr, QStringLiteral("/tmp/x.png"), 3);
        QVERIFY(item.open());
        QVERIFY(item.open());
        QCOMPARE(item.testAdapter()->calls, QStringList{"openPresentation(/tmp/x.png)"});
        QVERIFY(item.isOpened());
    }

    void syncRequestNeedsTheClassTeacher()
    {
        // No class, so no teacher to ask.
        TestSlideAdapter adapter(QStringLiteral("d"), nullptr);
        adapter.requestDocSync(QStringLiteral("control"));
        // The setup has shown that the session can send, so an empty record comes from the missing
        // teacher.
        QVERIFY(m_im->sent.isEmpty());
    }

    // What the file's header tells is refused before openPresentation
    // returns (false: the caller syncs nothing); what only the picture
    // program finds out comes later, with signal_slideOpenFailed for the
    // owner to close the document.
    void undecodablePictureIsReported_data()
    {
        QTest::addColumn<QByteArray>("content");
        // True where openPresentation() itself refuses the file, false where the refusal arrives
        // later from the picture program.
        QTest::addColumn<bool>("toldAtOnce");
        QTest::newRow("a text named .png") << QByteArray("<b>not a picture</b>\n") << true;
        QTest::newRow("a PNG signature and no more") << QByteArray("\x89PNG not really") << true;
        QTest::newRow("a PNG of 16000 x 16000 px by its header") << hostilepictures::transparentPng(16000) << true;
        // A small PNG followed by 33 << 20 = 34,603,008 zero bytes: its picture is tiny, so the
        // size of the file is what gets it refused.
        QTest::newRow("a PNG of 33 MiB") << hostilepictures::transparentPng(16) + QByteArray(33 << 20, '\0') << true;
        // Each decoded only by the picture program, which refuses it.
        QTest::newRow("a 30-byte ICO whose PNG is cut short") << hostilepictures::iconWithCutPng() << false;
        QTest::newRow("an ICO that claims 2 GB for its entry") << hostilepictures::iconClaimingBytes() << false;
    }

    // Checks both ways of failing with one body. Either way there is one exception signal and no
    // picture; signal_slideOpenFailed comes only with the later refusal.
    void undecodablePictureIsReported()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, toldAtOnce);
        // The rows share this name, and opening with WriteOnly empties the file, so nothing is
        // left from the row before.
        const QString path = m_files.filePath(QStringLiteral("broken.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out what is still buffered; the adapter reads the file by its path and
        // would otherwise find it incomplete.
        file.close();
        ImageAdapter adapter(QStringLiteral("p1"), nullptr);
        QSignalSpy failures(&adapter, &SlideAdapter::signal_exception);
        QSignalSpy unshowable(&adapter, &SlideAdapter::signal_slideOpenFailed);
        QCOMPARE(adapter.openPresentation(path), !toldAtOnce);
        // Looked at before the event loop runs again, so a late refusal must not have arrived yet.
        QCOMPARE(failures.size(), toldAtOnce ? 1 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 30000);
        QCOMPARE(failures.at(0).at(0).toInt(), 5);
        QCOMPARE(failures.at(0).at(1).toString(), QStringLiteral("initialize"));
        // The text may differ with the cause, so it is only required to say something.
        QVERIFY(!failures.at(0).at(2).toString().isEmpty());
        QCOMPARE(failures.at(0).at(3).toString(), QStringLiteral("check if put valid image format"));
        // Where 0 is expected this passes at once. For the others it waits, as the signal may come
        // after the exception.
        QTRY_COMPARE_WITH_TIMEOUT(unshowable.size(), toldAtOnce ? 0 : 1, 30000);
        auto *label = qobject_cast<QLabel *>(adapter.view());
        QVERIFY(label && label->pixmap(Qt::ReturnByValue).isNull());
    }

    // A pipe is no picture file: refused without opening it, which would
    // hold the GUI thread until a writer came.
    void aPipeIsRefusedWithoutWaiting()
    {
        const QString path = m_files.filePath(QStringLiteral("pipe.png"));
        // mkfifo() fails if the name exists, so this name is used by no other test here.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        ImageAdapter adapter(QStringLiteral("p4"), nullptr);
        QSignalSpy failures(&adapter, &SlideAdapter::signal_exception);
        QVERIFY(!adapter.openPresentation(path));
        // Counted straight after the call: the refusal is reported before openPresentation()
        // returns.
        QCOMPARE(failures.size(), 1);
    }

    // A phone's photo stands as its orientation (EXIF) says, as it did when
    // the client decoded it itself: the picture program turns it.
    void aPhotoStandsAsItsOrientationSays()
    {
        // Blue on its left, red on its right: turned, blue on top.
        QImage landscape(40, 20, QImage::Format_RGB32);
        landscape.fill(Qt::red);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                landscape.setPixel(x, y, qRgb(0, 0, 255));
            }
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(landscape.save(&buffer, "JPEG"));
        // An APP1 segment of one EXIF entry: orientation 6, turned a quarter.
        const QByteArray tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
        // A segment's length counts its own two bytes and the six of "Exif\0\0" but not the
        // marker: 2 + 6 + 26 = 34.
        const int length = 2 + 6 + tiff.size();
        // JPEG lengths have the high byte first, so 34 is written as 0x00 0x22.
        const QByteArray exif =
            QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + QByteArray("Exif\0\0", 6) + tiff;
        const QString path = m_files.filePath(QStringLiteral("turned.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first 20 bytes are the two of the start marker and the 18 of the APP0 segment.
        file.write(jpeg.left(20) + exif + jpeg.mid(20)); // after its APP0
        file.close();

        ImageAdapter adapter(QStringLiteral("p3"), nullptr);
        auto *label = qobject_cast<QLabel *>(adapter.view());
        label->resize(100, 100);
        QVERIFY(adapter.openPresentation(path));
        // Turned, the 40 x 20 photo is 20 x 40 and fills the height of the label as 50 x 100. Left
        // as it was, it would come out as 100 x 50.
        QTRY_COMPARE_WITH_TIMEOUT(label->pixmap(Qt::ReturnByValue).size(), QSize(50, 100), 30000);
        const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
        // The points lie 30 pixels to either side of the border at 50, and the limits leave room
        // for JPEG's loss and the smoothing of the enlargement.
        QVERIFY(qBlue(shown.pixel(25, 20)) > 200 && qRed(shown.pixel(25, 20)) < 60);
        QVERIFY(qRed(shown.pixel(25, 80)) > 200 && qBlue(shown.pixel(25, 80)) < 60);
    }

    void pictureIsRescaledFromItsFullSize()
    {
        // One-pixel stripes: a scaled-down copy loses them for good.
        QImage stripes(400, 200, QImage::Format_RGB32);
        for (int x = 0; x < stripes.width(); ++x) {
            for (int y = 0; y < stripes.height(); ++y) {
                stripes.setPixel(x, y, x % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
        }
        // PNG keeps the pixels exactly, which the comparison with pure white and black needs.
        const QString path = m_files.filePath(QStringLiteral("stripes.png"));
        QVERIFY(stripes.save(path));

        ImageAdapter adapter(QStringLiteral("p2"), nullptr);
        auto *label = qobject_cast<QLabel *>(adapter.view());
        // Shown small first: at a quarter of the size four stripes share one pixel, so enlarging
        // that copy could not bring them back.
        label->resize(100, 50);
        QVERIFY(adapter.openPresentation(path));
        QTRY_COMPARE_WITH_TIMEOUT(label->pixmap(Qt::ReturnByValue).size(), QSize(100, 50), 30000);

        label->resize(400, 400);
        adapter.fitToContainer(0);
        const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
        // 400 x 200 keeps the proportions within the 400 x 400 label and is the picture's own
        // size, so one shown pixel stands for one original pixel.
        QCOMPARE(shown.size(), QSize(400, 200));
        // Even columns were drawn white and odd ones black.
        QCOMPARE(QColor(shown.pixel(0, 10)), QColor(Qt::white));
        QCOMPARE(QColor(shown.pixel(1, 10)), QColor(Qt::black));
    }

    // A teacher's bar starts disabled until the class is recovered and then follows the operate
    // signal; a student's starts enabled and ignores the signal.
    void teacherPageBarWaitsForTheClass_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("recovered");
        QTest::addColumn<bool>("enabledAtFirst");
        QTest::addColumn<bool>("followsOperate");
        QTest::newRow("teacher, recovering") << "teacher" << false << false << true;
        QTest::newRow("teacher, recovered") << "teacher" << true << true << true;
        QTest::newRow("student") << "student" << false << true << false;
    }

    void teacherPageBarWaitsForTheClass()
    {
        QFETCH(QString, role);
        QFETCH(bool, recovered);
        QFETCH(bool, enabledAtFirst);
        QFETCH(bool, followsOperate);
        const QJsonObject user{{"id", "u1"}, {"type", role}, {"name", "U"}, {"token", "x"}};
        // The user and the recovery state are set before the bar is made, because its first state
        // is checked as soon as it is set up.
        ClientContext::instance()->setCurrentUser(QString::fromUtf8(QJsonDocument(user).toJson()));
        QVERIFY(ClientContext::instance()->currentUser());
        serializationCenter::instance()->setRecoverFinished(recovered, true);

        QyPageControlBar bar(QStringLiteral("key"), nullptr);
        bar.setupUi();
        QCOMPARE(bar.isEnabled(), enabledAtFirst);
        // Sends the opposite of the present state, so that a bar which follows has to change. For
        // a recovering teacher that is true, and the bar becomes enabled; for a student it is
        // false, and the bar stays enabled.
        emit NotificationCenter::instance()->signal_enable_user_operate(!enabledAtFirst);
        QCOMPARE(bar.isEnabled(), followsOperate ? !enabledAtFirst : enabledAtFirst);
        // Looked up by object name, so renaming the button breaks this check.
        QVERIFY(bar.findChild<QPushButton *>(QStringLiteral("toNextPage")));
        QVERIFY(!bar.testAttribute(Qt::WA_TranslucentBackground));
    }
};

// The labels and bars are widgets, so the tests need the QApplication that QTEST_MAIN makes; its
// event loop also delivers the late answers the tests wait for.
QTEST_MAIN(TestDocItems)
#include "tst_docitems.moc"
