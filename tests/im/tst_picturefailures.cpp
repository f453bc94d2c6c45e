// What the chat tells its reader of a picture that ended the picture
// program, by how the program ended: a crash of its own (a decoder that read
// astray or aborted) says that the chat cannot show it, as for any picture
// the program could make nothing of; only its bounds of time and memory, or a
// kill from outside, make a picture "too costly to draw". Through the
// client's picture path (the bounded network manager, the picture queue)
// with a stand-in program that ends as its picture tells.
#include "httpfake.h"

#include "im/picturefailures.h"
#include "widgets/pictures/pictureboundnetworkmanager.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkReply>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

QByteArray png()
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

} // namespace

class TestPictureFailures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("LUMORA_PICTURE_PROGRAM", PICTURE_PROGRAM_ENDING); }

    void theReaderIsToldWhyByHowTheProgramEnded_data()
    {
        QTest::addColumn<QByteArray>("end"); // as the stand-in program reads it
        QTest::addColumn<QString>("key");    // the page's hint
        const QString notAPicture = QStringLiteral("not-a-picture");
        const QString tooCostly = QStringLiteral("too-costly");
        QTest::newRow("a crash (signal 11)") << QByteArray("signal ") + QByteArray::number(SIGSEGV) << notAPicture;
        QTest::newRow("a bus error") << QByteArray("signal ") + QByteArray::number(SIGBUS) << notAPicture;
        QTest::newRow("an abort") << QByteArray("signal ") + QByteArray::number(SIGABRT) << notAPicture;
        QTest::newRow("an illegal instruction") << QByteArray("signal ") + QByteArray::number(SIGILL) << notAPicture;
        QTest::newRow("a division by zero") << QByteArray("signal ") + QByteArray::number(SIGFPE) << notAPicture;
        QTest::newRow("its time bound (SIGXCPU)") << QByteArray("signal ") + QByteArray::number(SIGXCPU) << tooCostly;
        QTest::newRow("its memory bound (exit code 3)") << QByteArray("exit 3") << tooCostly;
        QTest::newRow("a kill from outside") << QByteArray("signal ") + QByteArray::number(SIGKILL) << tooCostly;
    }

    void theReaderIsToldWhyByHowTheProgramEnded()
    {
        QFETCH(QByteArray, end);
        QFETCH(QString, key);
        HttpFake server;
        QVERIFY(server.start());
        HttpFakeReply picture;
        picture.contentType = "image/png";
        picture.body = png() + "\nend " + end + '\n';
        server.setReply(QStringLiteral("GET"), QStringLiteral("/picture.png"), picture);
        const QUrl address(server.baseUrl() + QStringLiteral("/picture.png"));
        PictureBoundNetworkManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(address)));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 60000);
        QCOMPARE(reply->error(), QNetworkReply::UnknownContentError);
        PictureFailures failures;
        failures.note(*reply);
        QCOMPARE(PictureFailures::key(failures.reasonFor(address)), key);
    }
};

QTEST_MAIN(TestPictureFailures)
#include "tst_picturefailures.moc"
