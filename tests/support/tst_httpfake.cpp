// The HTTP fake is what every later network test trusts: it must answer as
// scripted and record requests exactly as sent.
#include "httpfake.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

// Sends real requests from a QNetworkAccessManager to the fake and compares both ends: the status,
// body or error the client got, and what the fake recorded. Each test starts its own fake and
// manager, so no script or record carries over from one test to the next. Where replies are
// scripted, that happens before the request goes out. Requests are waited for before the next one
// is sent, which is what gives the recorded requests fixed indices.
class TestHttpFake : public QObject
{
    Q_OBJECT

private:
    // Returns the same reply whether it finished or the 10 seconds ran out, so the caller's own
    // checks have to tell the two apart. Ownership stays with the caller.
    QNetworkReply *waitFor(QNetworkReply *reply)
    {
        // The spy is connected before the state is checked, and no event loop runs in between, so
        // the signal cannot slip past. A reply that is already finished skips the wait, since its
        // signal would not come again.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished()) {
            finished.wait(10000);
        }
        return reply;
    }

private slots:
    void answersAsScriptedAndRecords()
    {
        HttpFake fake;
        QVERIFY(fake.start());
        QVERIFY(fake.port() > 0);
        fake.setReply(QStringLiteral("GET"), QStringLiteral("/report"), HttpFakeReply::json("{\"ok\":1}", 201));

        // Declared before the scoped replies, so it is destroyed after them. The manager is the
        // parent of its replies: destroyed first, it would delete them, and the scoped pointers
        // would delete them again.
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(fake.baseUrl() + QStringLiteral("/report?a=1&b=x%2By&name=%E4%B8%AD")));
        request.setRawHeader("X-Test", "yes");
        QScopedPointer<QNetworkReply> reply(waitFor(manager.get(request)));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        QCOMPARE(reply->readAll(), QByteArray("{\"ok\":1}"));

        QCOMPARE(fake.requestCount(), 1);
        const HttpFakeRequest seen = fake.request(0);
        QCOMPARE(seen.method, QStringLiteral("GET"));
        QCOMPARE(seen.path, QStringLiteral("/report"));
        // The raw query must keep its escapes: %2B is an encoded plus sign and %E4%B8%AD one
        // character in UTF-8. A fake that decoded before recording would show "x+y" here.
        QCOMPARE(seen.rawQuery, QStringLiteral("a=1&b=x%2By&name=%E4%B8%AD"));
        QCOMPARE(seen.query.queryItemValue(QStringLiteral("a")), QStringLiteral("1"));
        // Sent as X-Test and asked for as x-test, because header names do not depend on case.
        QCOMPARE(seen.header("x-test"), QByteArray("yes"));

        // An unscripted route gets the default reply.
        QScopedPointer<QNetworkReply> other(waitFor(manager.get(QNetworkRequest(QUrl(fake.baseUrl() + "/none")))));
        QCOMPARE(other->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(other->readAll(), QByteArray("{}"));
    }

    void recordsBodiesAndMultipartPartsInOrder()
    {
        HttpFake fake;
        QVERIFY(fake.start());
        QNetworkAccessManager manager;

        QNetworkRequest plain(QUrl(fake.baseUrl() + QStringLiteral("/post")));
        plain.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
        QScopedPointer<QNetworkReply> first(waitFor(manager.post(plain, QByteArray("hello body"))));
        QCOMPARE(fake.request(0).body, QByteArray("hello body"));
        QCOMPARE(fake.request(0).method, QStringLiteral("POST"));

        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const QList<QPair<QByteArray, QByteArray>> fields = {{"zeta", "1"}, {"alpha", "2"}, {"file", "ZIPDATA"}};
        for (const auto &field : fields) {
            QHttpPart part;
            QByteArray disposition = "form-data; name=\"" + field.first + "\"";
            if (field.first == "file") {
                // Only the third field carries a file name, so the parts cover plain form fields
                // as well as an upload.
                disposition += "; filename=\"log.zip\"";
            }
            part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
            part.setBody(field.second);
            multi->append(part);
        }
        QScopedPointer<QNetworkReply> second(
            waitFor(manager.post(QNetworkRequest(QUrl(fake.baseUrl() + QStringLiteral("/upload"))), multi)));
        // post() does not take ownership of the multipart, which must live as long as the reply
        // reads from it. As a child of the reply it is deleted together with it.
        multi->setParent(second.data());
        const HttpFakeRequest upload = fake.request(1);
        QCOMPARE(upload.parts.size(), 3);
        // The names are sent in non-alphabetical order, so a fake that kept its parts in a sorted
        // map would give "alpha" first and fail.
        QCOMPARE(upload.parts.at(0).name, QByteArray("zeta"));
        QCOMPARE(upload.parts.at(1).name, QByteArray("alpha"));
        QCOMPARE(upload.parts.at(2).fileName, QByteArray("log.zip"));
        QCOMPARE(upload.part("file"), QByteArray("ZIPDATA"));
    }

    void queuedRepliesComeFirstThenTheStandingOne()
    {
        HttpFake fake;
        QVERIFY(fake.start());
        fake.setReply(QStringLiteral("*"), QStringLiteral("/x"), HttpFakeReply::json("standing"));
        // Queued after the standing reply was set, and for GET where that one has "*", yet it must
        // win once: the first GET gets 500 and "once", the second gets "standing".
        fake.queueReply(QStringLiteral("GET"), QStringLiteral("/x"), HttpFakeReply::json("once", 500));
        QNetworkAccessManager manager;
        const QUrl url(fake.baseUrl() + QStringLiteral("/x"));
        QScopedPointer<QNetworkReply> a(waitFor(manager.get(QNetworkRequest(url))));
        QScopedPointer<QNetworkReply> b(waitFor(manager.get(QNetworkRequest(url))));
        QCOMPARE(a->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 500);
        QCOMPARE(b->readAll(), QByteArray("standing"));
    }

    void delaysDropsAndStopsWhileHolding()
    {
        HttpFake fake;
        QVERIFY(fake.start());
        HttpFakeReply slow = HttpFakeReply::json("late");
        slow.delayMs = 300;
        fake.setReply(QStringLiteral("GET"), QStringLiteral("/slow"), slow);
        fake.setReply(QStringLiteral("GET"), QStringLiteral("/drop"), HttpFakeReply::dropped());
        fake.setReply(QStringLiteral("GET"), QStringLiteral("/never"), HttpFakeReply::never());

        QNetworkAccessManager manager;
        QElapsedTimer timer;
        timer.start();
        QScopedPointer<QNetworkReply> slowReply(
            waitFor(manager.get(QNetworkRequest(QUrl(fake.baseUrl() + QStringLiteral("/slow"))))));
        // The bound lies 50 ms under the scripted 300 ms, as a timer may fire a little early. An
        // undelayed reply would still fall well short of it.
        QVERIFY(timer.elapsed() >= 250);
        QCOMPARE(slowReply->readAll(), QByteArray("late"));

        QScopedPointer<QNetworkReply> dropped(
            waitFor(manager.get(QNetworkRequest(QUrl(fake.baseUrl() + QStringLiteral("/drop"))))));
        QVERIFY(dropped->error() != QNetworkReply::NoError);

        QNetworkReply *held = manager.get(QNetworkRequest(QUrl(fake.baseUrl() + QStringLiteral("/never"))));
        // Stopping tests a held request only once the fake has received it. The count of 3 covers
        // /slow, /drop and /never.
        QVERIFY(fake.waitForRequests(3));
        QVERIFY(!held->isFinished());
        timer.restart();
        fake.stop(); // must not wait for the held request's day-long delay
        // A bound far from both: a busy machine's delay does not reach it.
        QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
        // waitFor also returns at its time limit, so the check after it is what proves that
        // stopping the fake ended the client's request.
        waitFor(held);
        QVERIFY(held->isFinished());
        delete held;
    }
};

QTEST_GUILESS_MAIN(TestHttpFake)
#include "tst_httpfake.moc"
