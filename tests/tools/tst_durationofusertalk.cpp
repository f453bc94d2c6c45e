// Each member's speaking time: the announcements under the current key, the
// file "raw.data" beside the program as a new process reads it, and a save
// cut short by SIGKILL. The test program is its own second process:
//   tst_durationofusertalk --print <folder>      prints the record it reads
//   tst_durationofusertalk --save-loop <folder>  saves two records in turn,
//                                                a line "saved" after each
#include "foundation/fileutils.h"
#include "tools/speakingtime/durationofusertalk.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

namespace {

constexpr int kWaitMs = 20000;

QString describe(const DurationOfUserTalk::Record &record)
{
    QStringList lines;
    for (auto key = record.cbegin(); key != record.cend(); ++key) {
        for (auto user = key->cbegin(); user != key->cend(); ++user) {
            lines << key.key() + QLatin1Char('/') + user.key() + QLatin1Char('=') + QString::number(user.value());
        }
    }
    return lines.join(QLatin1Char(';'));
}

// A record large enough that writing it takes a while.
void fill(DurationOfUserTalk *talk, int secs)
{
    for (const QString &key : talk->record().keys()) {
        talk->removeKey(key);
    }
    for (int user = 0; user < 20000; ++user) {
        talk->addDuration(QStringLiteral("user-%1").arg(user), secs, QStringLiteral("class-1"));
    }
}

int childMain(const QString &mode, const QString &folder)
{
    utility::setApplicationDirPathOverride(folder);
    DurationOfUserTalk *talk = DurationOfUserTalk::instance();
    if (mode == QLatin1String("--print")) {
        talk->ensureLoaded();
        std::printf("%s\n", qPrintable(describe(talk->record())));
        return 0;
    }
    for (int round = 0;; ++round) {
        fill(talk, round % 2 ? 7 : 5);
        if (!talk->save()) {
            return 1;
        }
        std::printf("saved\n");
        std::fflush(stdout);
    }
}

} // namespace

class TestDurationOfUserTalk : public QObject
{
    Q_OBJECT

    DurationOfUserTalk *talk() const { return DurationOfUserTalk::instance(); }

    QString readInNewProcess() const
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--print"), m_folder->path()});
        if (!child.waitForFinished(kWaitMs) || child.exitCode() != 0) {
            return QStringLiteral("<child failed>");
        }
        return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    }

    std::unique_ptr<QTemporaryDir> m_folder;

private slots:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        utility::setApplicationDirPathOverride(m_folder->path());
        for (const QString &key : talk()->record().keys()) {
            talk()->removeKey(key);
        }
        talk()->setCurrentKey(QStringLiteral("class-1"));
    }

    void cleanup() { utility::setApplicationDirPathOverride(QString()); }

    // Seconds add up per user under a key; only the current key's changes
    // are announced, and an empty key means the current one.
    void addsUpAndAnnounces()
    {
        QSignalSpy changed(talk(), &DurationOfUserTalk::sigDurationOfSpeekingTimeChanged);
        talk()->addDuration(QStringLiteral("u1"), 5);
        talk()->addDuration(QStringLiteral("u1"), 7, QStringLiteral("class-1"));
        talk()->addDuration(QStringLiteral("u1"), 3, QStringLiteral("class-2"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0), QVariantList({QStringLiteral("u1"), 5}));
        QCOMPARE(changed.at(1), QVariantList({QStringLiteral("u1"), 12}));
        QCOMPARE(describe(talk()->record()), QStringLiteral("class-1/u1=12;class-2/u1=3"));

        talk()->removeUser(QStringLiteral("u1"));
        talk()->removeUser(QStringLiteral("nobody"), QStringLiteral("no-class"));
        QCOMPARE(describe(talk()->record()), QStringLiteral("class-2/u1=3"));
    }

    // What one process saves the next one reads; saving after the last key
    // went deletes the file.
    void savedForTheNextProcess()
    {
        talk()->addDuration(QStringLiteral("u1"), 5);
        talk()->addDuration(QStringLiteral("u\"2"), 9, QStringLiteral("class-2"));
        QVERIFY(talk()->save());
        QCOMPARE(readInNewProcess(), QStringLiteral("class-1/u1=5;class-2/u\"2=9"));

        talk()->removeKey();
        talk()->removeKey(QStringLiteral("class-2"));
        QVERIFY(talk()->save());
        QVERIFY(!QFile::exists(DurationOfUserTalk::filePath()));
        QCOMPARE(readInNewProcess(), QString());
    }

    // The file as the stream of Qt 5.4 writes a map of maps; damaged bytes
    // read as an empty record.
    void fileFormat()
    {
        talk()->addDuration(QStringLiteral("u"), 258);
        QByteArray expected;
        expected += QByteArray::fromHex("00000001");                       // one key
        expected += QByteArray::fromHex("0000000e") + QByteArray("\0c\0l\0a\0s\0s\0-\0001", 14); // "class-1"
        expected += QByteArray::fromHex("00000001");                       // one user
        expected += QByteArray::fromHex("00000002") + QByteArray("\0u", 2); // "u"
        expected += QByteArray::fromHex("00000102");                       // 258
        QCOMPARE(talk()->serialize(), expected);
        talk()->deserialize(expected.left(expected.size() - 2));
        QVERIFY(talk()->record().isEmpty());
    }

    // A save killed at any moment leaves the previous file or the new one,
    // each whole.
    void killedSaveLeavesAWholeFile()
    {
        for (int round = 0; round < 100; ++round) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-loop"), m_folder->path()});
            QVERIFY(child.waitForStarted(kWaitMs));
            const int saves = 1 + round % 3;
            int seen = 0;
            while (seen < saves) {
                QVERIFY(child.waitForReadyRead(kWaitMs));
                seen += child.readAllStandardOutput().count("saved");
            }
            ::kill(child.processId(), SIGKILL);
            QVERIFY(child.waitForFinished(kWaitMs));

            QFile file(DurationOfUserTalk::filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            talk()->deserialize(file.readAll());
            const auto users = talk()->record().value(QStringLiteral("class-1"));
            QCOMPARE(users.size(), 20000);
            const qint32 secs = users.first();
            QVERIFY2(secs == 5 || secs == 7, qPrintable(QString::number(secs)));
            for (qint32 value : users) {
                QCOMPARE(value, secs);
            }
        }
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && (qstrcmp(argv[1], "--print") == 0 || qstrcmp(argv[1], "--save-loop") == 0)) {
        QCoreApplication app(argc, argv);
        return childMain(QString::fromLatin1(argv[1]), QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestDurationOfUserTalk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_durationofusertalk.moc"
