/*
 * Drives FileWriter against files in a temporary directory and compares the bytes that reach the
 * disk. A plain file is compared as UTF-8 text; an encrypted one is checked as records, each a
 * four-byte big-endian length followed by that much cipher text, and decoded back with
 * decodeEncryptedLog. The other tests fix how open, reopen and close affect content, and when
 * buffered lines are handed to the system. Each test uses its own writer but they share the
 * directory, so file names are kept distinct.
 */
#include "encryptedlog.h"
#include "foundation/filewriter.h"
#include "testfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

// QtTest runs each private slot as a test; one with a sibling ending in _data runs once for each
// row of that table.
class TestFileWriter : public QObject
{
    Q_OBJECT

private:
    // Removed with its content when the test object goes. The rows of encryptedRecordSizes all
    // reuse record.bin in it, which works because open replaces old content.
    QTemporaryDir m_dir;

private slots:
    void textLinesGetExactlyOneLineEnd()
    {
        const QString path = m_dir.filePath(QStringLiteral("text.txt"));
        FileWriter writer;
        QVERIFY(writer.open(path, false));
        writer.write(QStringLiteral("first"));
        writer.write(QStringLiteral("second\n"));
        writer.write(QString::fromUtf8("中文"));
        // Closing comes before the read, since short lines otherwise stay in the writer's buffer.
        writer.close();
        QCOMPARE(readTestFile(path), QByteArray("first\nsecond\n") + QString::fromUtf8("中文\n").toUtf8());
    }

    void encryptedRecordSizes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("cipherLength");
        // The cipher length is the UTF-8 line with its line end, rounded up to a multiple of 16: 3
        // + 1 gives 16, 15 + 1 is exactly 16 and gets no further block, 16 + 1 gives 32.
        QTest::newRow("three characters") << QStringLiteral("abc") << 16;
        QTest::newRow("fifteen, the line end fills the block") << QString(15, QLatin1Char('x')) << 16;
        QTest::newRow("sixteen") << QString(16, QLatin1Char('x')) << 32;
        QTest::newRow("empty") << QString() << 16;
        QTest::newRow("own line end kept") << QStringLiteral("abc\n") << 16;
    }

    void encryptedRecordSizes()
    {
        QFETCH(QString, line);
        QFETCH(int, cipherLength);
        const QString path = m_dir.filePath(QStringLiteral("record.bin"));
        FileWriter writer;
        QVERIFY(writer.open(path, true));
        writer.write(line);
        writer.close();
        const QByteArray bytes = readTestFile(path);
        // The size must match exactly: one record, with no file header before it and nothing after
        // it.
        QCOMPARE(bytes.size(), 4 + cipherLength);
        QCOMPARE(qFromBigEndian<quint32>(bytes.constData()), static_cast<quint32>(cipherLength));
        bool ok = false;
        const QStringList lines = decodeEncryptedLog(bytes, &ok);
        QVERIFY(ok);
        QCOMPARE(lines, QStringList{line.endsWith(QLatin1Char('\n')) ? line : line + QLatin1Char('\n')});
    }

    void encryptedFileDecodesBackToItsLines()
    {
        const QString path = m_dir.filePath(QStringLiteral("log.bin"));
        FileWriter writer;
        QVERIFY(writer.open(path, true));
        const QStringList written = {QStringLiteral("[INFO][x]one"), QString::fromUtf8("two 中文"), QString()};
        for (const QString &line : written) {
            writer.write(line);
        }
        writer.close();
        bool ok = false;
        const QStringList lines = decodeEncryptedLog(readTestFile(path), &ok);
        QVERIFY(ok);
        QCOMPARE(lines, (QStringList{QStringLiteral("[INFO][x]one\n"), QString::fromUtf8("two 中文\n"),
                                     QStringLiteral("\n")}));

        // A record cut short by a crash: the whole records before it still decode.
        QByteArray truncated = readTestFile(path);
        // The last record is the empty line's, 4 + 16 bytes. Without its last 3 bytes the length
        // still announces 16 but only 13 follow, so decoding reports failure yet returns the two
        // lines before it.
        truncated.chop(3);
        const QStringList partial = decodeEncryptedLog(truncated, &ok);
        QVERIFY(!ok);
        QCOMPARE(partial.size(), 2);
    }

    void secondOpenKeepsTheFirstFile()
    {
        const QString first = m_dir.filePath(QStringLiteral("first.txt"));
        const QString second = m_dir.filePath(QStringLiteral("second.txt"));
        FileWriter writer;
        QVERIFY(writer.open(first, false));
        // Opening an open writer succeeds without effect: both the new path and the encryption
        // flag are ignored, so the line below lands in the first file as plain text.
        QVERIFY(writer.open(second, true));
        writer.write(QStringLiteral("line"));
        writer.close();
        QCOMPARE(readTestFile(first), QByteArray("line\n"));
        QVERIFY(!QFile::exists(second));
    }

    void openingReplacesOldContentAndReopenEmpties()
    {
        const QString path = m_dir.filePath(QStringLiteral("old.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old content that must go\n");
        }
        FileWriter writer;
        QVERIFY(writer.open(path, false));
        writer.write(QStringLiteral("A"));
        // reopen empties the file instead of appending, so "A" is gone even though it was written
        // through the same writer.
        QVERIFY(writer.reopen());
        writer.write(QStringLiteral("B"));
        writer.close();
        QCOMPARE(readTestFile(path), QByteArray("B\n"));
    }

    void writesWhileClosedAreDropped()
    {
        const QString path = m_dir.filePath(QStringLiteral("closed.txt"));
        FileWriter writer;
        writer.write(QStringLiteral("before"));
        QVERIFY(!writer.reopen());
        QVERIFY(writer.open(path, false));
        writer.close();
        writer.write(QStringLiteral("after"));
        // The file exists but is empty: the line written before open was not kept for later, and
        // the one after close did not reopen it.
        QCOMPARE(readTestFile(path), QByteArray());
        // Missing directories are not created; open fails and leaves the writer closed.
        QVERIFY(!writer.open(m_dir.filePath(QStringLiteral("missing/dir/x.txt")), false));
        QVERIFY(!writer.isOpen());
    }

    void flushesAfterEvery201stLine()
    {
        const QString path = m_dir.filePath(QStringLiteral("flush.txt"));
        FileWriter writer;
        QVERIFY(writer.open(path, false));
        for (int i = 0; i < FileWriter::LinesBetweenFlushes; ++i) {
            writer.write(QStringLiteral("0123456"));
        }
        // 200 short lines sit in the file's buffer, not yet with the system.
        QCOMPARE(QFileInfo(path).size(), 0);
        // Each line is 7 characters and a line end. This write pushes out the 200 buffered lines
        // together with its own, 201 * 8 = 1608 bytes, before close is called.
        writer.write(QStringLiteral("0123456"));
        QCOMPARE(QFileInfo(path).size(), 201 * 8);
        writer.close();
    }
};

QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_filewriter.moc"
