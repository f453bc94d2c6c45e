// The receiving steps of the class-board commands that both role boards run:
// the family's version, the addressee, dispatch by name and lenient members.
#include "logcapture.h"

#include "classboard/commands/classboardcommandreader.h"

#include <QTest>

// Feeds command texts to a ClassBoardCommandReader and checks what comes out. The first table
// covers the decision to apply or refuse: return value, handler calls and logged warnings must
// agree for a row to pass. The second table sends one command in two spellings and expects the
// same members from both. Each row builds its own reader, so no handler or user id carries over to
// the next.
class TestCommandReader : public QObject
{
    Q_OBJECT

private slots:
    void receiving_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("applied");
        // Empty means that nothing may be logged at all: a command for another user or with an
        // unknown name is refused silently, while a wrong version or broken JSON logs one warning.
        QTest::addColumn<QString>("warning");

        // The family column is an int and QTest checks the type of each streamed value, so the
        // enumerators are converted first.
        const int doc = ClassBoardCommandReader::OnlineDoc;
        const int timer = ClassBoardCommandReader::Timer;
        const QString page = QStringLiteral("{\"cmd\":\"gotoDocPage\",\"docID\":\"d\",\"pageIndex\":3}");
        QTest::newRow("1.0 applies") << doc << page << "1.0" << true << QString();
        // The warning is compared with what the reader logs, so a spelling changed only here makes
        // the row fail.
        QTest::newRow("doc 1.1") << doc << page << "1.1" << false
                                 << "--online document command protocal version not match";
        QTest::newRow("timer 1.1") << timer << "{\"cmd\":\"start\",\"index\":\"3\"}"
                                   << "1.1" << false << "--timer command protocal version not match";
        QTest::newRow("responder 1.1") << int(ClassBoardCommandReader::Responder) << "{\"cmd\":\"start\"}"
                                       << "1.1" << false << "--responder command protocal version not match";
        QTest::newRow("to another user") << doc << "{\"cmd\":\"gotoDocPage\",\"targetUser\":\"other\",\"pageIndex\":3}"
                                         << "1.0" << false << QString();
        QTest::newRow("to this user") << doc << "{\"cmd\":\"gotoDocPage\",\"targetUser\":\"me\",\"pageIndex\":3}"
                                      << "1.0" << true << QString();
        // An empty target counts like a missing one: the command is for everybody.
        QTest::newRow("empty target") << doc << "{\"cmd\":\"gotoDocPage\",\"targetUser\":\"\",\"pageIndex\":3}"
                                      << "1.0" << true << QString();
        // Differs from a registered name only in its capital G, so names are matched
        // case-sensitively.
        QTest::newRow("unknown cmd") << doc << "{\"cmd\":\"GotoDocPage\",\"pageIndex\":3}"
                                     << "1.0" << false << QString();
        QTest::newRow("not JSON") << doc << "{\"cmd\":\"gotoDocPage\",\"pageIndex\":"
                                  << "1.0" << false << "TestCommandReader::receive - not a JSON command:";
    }

    void receiving()
    {
        QFETCH(int, family);
        QFETCH(QString, command);
        QFETCH(QString, version);
        QFETCH(bool, applied);
        QFETCH(QString, warning);

        ClassBoardCommandReader reader(ClassBoardCommandReader::Family(family),
                                       QStringLiteral("TestCommandReader::receive"));
        reader.setOwnUserId(QStringLiteral("me"));
        int calls = 0;
        // Both names are registered for every row, so the 1.1 rows are refused for their version
        // and not for want of a handler.
        for (const char *name : {"gotoDocPage", "start"}) {
            reader.on(QLatin1String(name), [&](const ClassBoardCommand &) { ++calls; });
        }
        // Shares the counter with the named handlers, so an expected total of 1 leaves room for a
        // single call. A text that differs from the command adds 100, which fits no row.
        reader.onAny([&](const QString &text) { calls += text == command ? 1 : 100; });

        LogCapture log;
        QCOMPARE(reader.receive(command, version), applied);
        QCOMPARE(calls, applied ? 1 : 0);
        // Counted without a text first, so an additional, unexpected warning fails the row too.
        QCOMPARE(log.count(QtWarningMsg), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty()) {
            QCOMPARE(log.count(QtWarningMsg, warning), 1);
        }
    }

    void membersAreReadLeniently_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("typed") << "{\"cmd\":\"x\",\"st\":2,\"rate\":0.5,\"muteAudio\":true,"
                                  "\"content\":{\"msg\":\"m\",\"body\":{\"a\":1}}}";
        QTest::newRow("as strings") << "{\"cmd\":\"x\",\"st\":\"2\",\"rate\":\"0.5\",\"muteAudio\":\"true\","
                                       "\"content\":{ \"msg\" : \"m\", \"body\" : {\"a\" : 1} }}";
    }

    void membersAreReadLeniently()
    {
        QFETCH(QString, command);
        ClassBoardCommandReader reader(ClassBoardCommandReader::OnlineDoc, QStringLiteral("receive"));
        ClassBoardCommand got;
        // Copies the command out, so its members can be read after receive() has returned.
        reader.on(QStringLiteral("x"), [&](const ClassBoardCommand &c) { got = c; });
        QVERIFY(reader.receive(command, QStringLiteral("1.0")));
        QCOMPARE(got.number(QStringLiteral("st")), 2);
        QCOMPARE(got.decimal(QStringLiteral("rate")), 0.5);
        QCOMPARE(got.flagText(QStringLiteral("muteAudio")), QStringLiteral("true"));
        // The object comes back as compact text with sorted keys: "msg" was sent before "body" but
        // follows it here, and the blanks of the second row are gone.
        QCOMPARE(got.objectText(QStringLiteral("content")), QStringLiteral("{\"body\":{\"a\":1},\"msg\":\"m\"}"));
        // Missing members: 0 and empty.
        QCOMPARE(got.number(QStringLiteral("x")), 0);
        QCOMPARE(got.text(QStringLiteral("actor")), QString());
    }
};

QTEST_GUILESS_MAIN(TestCommandReader)
#include "tst_commandreader.moc"
