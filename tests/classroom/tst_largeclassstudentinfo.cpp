/*
 * Checks the table of a large class's students and the JSON list a page reads from it. The table
 * is one shared instance, so it is emptied before a test fills it through addStudent. Two views of
 * the same records are compared: idAt, which follows the order of joining, and memberListJson,
 * which sorts by talking and muting and drops offline students. Further tests cover how values are
 * encoded, entering twice, and setters that take one student or the whole class.
 */
#include "model/largeclassstudentinfo.h"
#include "hostiletexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// A data column and QFETCH carry values as variants, which needs the list type declared to Qt.
Q_DECLARE_METATYPE(QList<LargeClassStudentRecord>)

namespace {

// The defaults describe a student who is online and does nothing, so a row names just the flag it
// changes.
struct Flags
{
    bool talking = false;
    bool canTalk = false;
    bool muted = false;
    bool online = true;
};

// Name and avatar are derived from the id, so records with different ids differ in these fields
// too.
LargeClassStudentRecord student(const QString &id, Flags flags = Flags())
{
    LargeClassStudentRecord record;
    record.uid = id;
    record.uname = QStringLiteral("name ") + id;
    record.avatar = QStringLiteral("http://img.example.com/") + id + QStringLiteral(".png");
    record.talking = flags.talking;
    record.canTalk = flags.canTalk;
    record.muted = flags.muted;
    record.online = flags.online;
    return record;
}

// Text that does not parse is printed and gives an empty array, so the log shows the raw text next
// to the failed comparison.
QJsonArray pageData()
{
    const QString text = LargeClassStudentInfo::instance()->memberListJson();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "not JSON:" << text;
    }
    return document.object().value(QStringLiteral("data")).toArray();
}

// The test class has a slot of the same name, so calls from inside it need the leading colons to
// reach this function.
QStringList pageOrder()
{
    QStringList ids;
    for (const QJsonValue &entry : pageData()) {
        ids << entry.toObject().value(QStringLiteral("uid")).toString();
    }
    return ids;
}

} // namespace

class LargeClassStudentInfoTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row too, so a row never sees the students of the one before.
    void init() { LargeClassStudentInfo::instance()->clear(); }

    void pageOrder_data()
    {
        QTest::addColumn<QList<LargeClassStudentRecord>>("joined");
        QTest::addColumn<QStringList>("shown");
        Flags talking;
        talking.talking = true;
        Flags muted;
        muted.muted = true;
        Flags canTalk;
        canTalk.canTalk = true;
        Flags offline;
        offline.online = false;
        // B talks and leads, D is muted and follows, and A and C keep their order of joining
        // behind them.
        QTest::newRow("talking first, then muted, then the rest")
            << QList<LargeClassStudentRecord>{student("A"), student("B", talking), student("C"), student("D", muted)}
            << QStringList{"B", "D", "A", "C"};
        // Of two talking students the later one leads: C comes before A, and both come before B.
        QTest::newRow("the talking student found last comes first")
            << QList<LargeClassStudentRecord>{student("A", talking), student("B"), student("C", talking)}
            << QStringList{"C", "A", "B"};
        // Being allowed to talk puts B into the same group as the muted C, ahead of A, without
        // ranking above C.
        QTest::newRow("may talk keeps join order among the muted")
            << QList<LargeClassStudentRecord>{student("A"), student("B", canTalk), student("C", muted)}
            << QStringList{"B", "C", "A"};
        // A is talking, which would put it near the top, yet being offline removes it.
        QTest::newRow("offline students are left out")
            << QList<LargeClassStudentRecord>{student("A", offline), student("B"), student("C", talking)}
            << QStringList{"C", "B"};
        QTest::newRow("empty table") << QList<LargeClassStudentRecord>{} << QStringList{};
    }

    void pageOrder()
    {
        QFETCH(QList<LargeClassStudentRecord>, joined);
        QFETCH(QStringList, shown);
        for (const LargeClassStudentRecord &record : joined) {
            LargeClassStudentInfo::instance()->addStudent(record);
        }
        QCOMPARE(::pageOrder(), shown);
        // The page order leaves the join order alone.
        for (int i = 0; i < joined.size(); ++i) {
            QCOMPARE(LargeClassStudentInfo::instance()->idAt(i), joined.at(i).uid);
        }
        // One past the last student gives an empty id, so a caller can walk the table until it
        // meets one.
        QCOMPARE(LargeClassStudentInfo::instance()->idAt(joined.size()), QString());
    }

    void entryValues()
    {
        LargeClassStudentRecord record = student("s1");
        record.uname = QStringLiteral("Zoë 小明");
        record.muted = true;
        record.handup = true;
        record.talkNum = 7;
        record.canTalk = true;
        record.device = 2;
        LargeClassStudentInfo::instance()->addStudent(record);
        const QJsonObject entry = pageData().at(0).toObject();
        // The name travels as Base64 of its UTF-8 bytes and has to be decoded by the reader; the
        // avatar travels as plain text.
        QCOMPARE(entry.value("uname").toString(), QString::fromLatin1(record.uname.toUtf8().toBase64()));
        QCOMPARE(entry.value("avatar").toString(), record.avatar);
        // The muted flag is the string "true", while handup, canTalk and talking are the numbers 0
        // and 1. A script reading the list depends on this difference.
        QCOMPARE(entry.value("muted").toString(), QStringLiteral("true"));
        QCOMPARE(entry.value("device").toInt(), 2);
        QCOMPARE(entry.value("talkNum").toInt(), 7);
        QCOMPARE(entry.value("handup").toInt(), 1);
        QCOMPARE(entry.value("canTalk").toInt(), 1);
        QCOMPARE(entry.value("talking").toInt(), 0);
    }

    // The text is pasted into script source: hostile ids and avatars must
    // neither break it nor change on the way.
    void hostileValuesSurvive_data() { addHostileTextRows(); }

    void hostileValuesSurvive()
    {
        QFETCH(QString, value);
        LargeClassStudentRecord record = student(value);
        record.uname = value;
        // The paragraph separator is added to the value of each row, so the check for it below has
        // something to catch whatever the row holds.
        record.avatar = value + QStringLiteral("\u2029.png");
        LargeClassStudentInfo::instance()->addStudent(record);
        const QString text = LargeClassStudentInfo::instance()->memberListJson();
        // Older JavaScript ends a line at U+2028 and U+2029 even inside a string, and "</" could
        // begin a closing script tag, so none of them may appear unescaped.
        QVERIFY(!text.contains(QChar(0x2028)));
        QVERIFY(!text.contains(QChar(0x2029)));
        QVERIFY(!text.contains(QLatin1String("</")));
        QVERIFY(!text.contains(QLatin1Char('\n')));
        const QJsonObject entry = pageData().at(0).toObject();
        // Escaping must undo itself on parsing: the id and avatar come back unchanged, and the
        // name does after Base64 decoding.
        QCOMPARE(entry.value("uid").toString(), value);
        QCOMPARE(entry.value("avatar").toString(), record.avatar);
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(entry.value("uname").toString().toLatin1())), value);
    }

    // A student who enters again is one student: listed once, in the old place.
    void reAddedStudentKeepsOnePlace()
    {
        LargeClassStudentInfo *table = LargeClassStudentInfo::instance();
        table->addStudent(student("A"));
        table->addStudent(student("B"));
        LargeClassStudentRecord again = student("A");
        again.uname = QStringLiteral("renamed");
        table->addStudent(again);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(::pageOrder(), (QStringList{"A", "B"}));
        // Two students give the indexes 0 and 1; an id at 2 would mean A was stored twice.
        QCOMPARE(table->idAt(2), QString());
        LargeClassStudentRecord stored;
        QVERIFY(table->getStudent("A", stored));
        QCOMPARE(stored.uname, QStringLiteral("renamed"));
    }

    void flagsForOneOrEvery()
    {
        LargeClassStudentInfo *table = LargeClassStudentInfo::instance();
        table->addStudent(student("A"));
        table->addStudent(student("B"));
        // An empty id addresses the whole table.
        table->setHandup(QString(), true);
        QVERIFY(table->isHandup("A") && table->isHandup("B"));
        // An unknown id changes nobody and adds no entry, unlike the empty id above.
        table->setHandup("nobody", false);
        QVERIFY(table->isHandup("A") && table->isHandup("B"));
        QVERIFY(!table->contains("nobody"));
        table->setHandup("A", false);
        QVERIFY(!table->isHandup("A") && table->isHandup("B"));
        table->setCanTalk(QString(), true);
        QVERIFY(table->canTalk("A") && table->canTalk("B"));
        // The single unmute comes after the general mute and wins for B alone.
        table->muteAll(true);
        table->muteUser("B", false);
        LargeClassStudentRecord record;
        QVERIFY(table->getStudent("A", record) && record.muted);
        QVERIFY(table->getStudent("B", record) && !record.muted);
        table->setOnline("A", false);
        QCOMPARE(table->onlineCount(), 1);

        // The member count is a figure of its own, not the number of records: it stays 12 when the
        // table is emptied.
        table->setMemberCount(12);
        table->clear();
        QCOMPARE(table->onlineCount(), 0);
        QCOMPARE(table->idAt(0), QString());
        QCOMPARE(table->memberCount(), 12);
        // An empty table still gives a complete object with an empty array, so a reader needs no
        // special case.
        QCOMPARE(table->memberListJson(), QStringLiteral("{\"data\":[]}"));
    }
};

QTEST_GUILESS_MAIN(LargeClassStudentInfoTest)
#include "tst_largeclassstudentinfo.moc"
