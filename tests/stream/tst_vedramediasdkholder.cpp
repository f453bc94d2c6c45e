/*
 * Checks that the media library is started for its first holder and stopped with its last one.
 * acquire() and release() must come in pairs, since the count behind them belongs to the process
 * and outlives a single test. The library's test interface shows what arrived there: the number of
 * starts and stops, the log folder and a start made to fail.
 */
#include "stream/sdkbase/vedramediasdkholder.h"

#include "platform/vedramedia/vedramediatest.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace Test = VedraMediaSdk::Test;

class TestVedraMediaSdkHolder : public QObject
{
    Q_OBJECT

private slots:
    void init() { Test::reset(); }

    void startsAndStopsTheLibraryOnce()
    {
        // The counts are taken as a base, so the test does not depend on where they stand.
        const int inits = Test::initialiseCount();
        const int uninits = Test::uninitialiseCount();
        QVERIFY(VedraMediaSdkHolder::acquire());
        QVERIFY(VedraMediaSdkHolder::acquire());
        QCOMPARE(Test::initialiseCount(), inits + 1);
        QVERIFY(QString::fromStdString(Test::logPath()).endsWith(QLatin1String("/vmlog/")));

        VedraMediaSdkHolder::release();
        QVERIFY(Test::isInitialised());
        VedraMediaSdkHolder::release();
        QVERIFY(!Test::isInitialised());
        // A release without a holder is ignored, so the library is stopped once for three calls.
        VedraMediaSdkHolder::release();
        QCOMPARE(Test::uninitialiseCount(), uninits + 1);
    }

    // Without a data folder of the user's own the library gets no log
    // folder: nothing is made in the working folder or at the root.
    void noLogFolderOutsideTheUsersData_data()
    {
        // One path is not absolute, the other leads through a plain file, where no folder can be
        // made.
        QTest::addColumn<QString>("dataHome");
        QTest::newRow("relative data folder") << "rel/data";
        QTest::newRow("data folder under a file") << "%1/file/data";
    }

    void noLogFolderOutsideTheUsersData()
    {
        QFETCH(QString, dataHome);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        QFile file(work.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString oldDir = QDir::currentPath();
        const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
        QDir::setCurrent(work.path());
        qputenv("XDG_DATA_HOME", dataHome.arg(work.path()).toUtf8());
        // Folder and environment are changed only around this call and restored before the first
        // check on its result, because a failing check leaves the function at once.
        const bool acquired = VedraMediaSdkHolder::acquire();
        qputenv("XDG_DATA_HOME", oldHome);
        QDir::setCurrent(oldDir);
        QVERIFY(acquired);
        VedraMediaSdkHolder::release();
        QCOMPARE(QString::fromStdString(Test::logPath()), QString());
        QDirIterator made(work.path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (made.hasNext()) {
            QVERIFY2(made.next().section(QLatin1Char('/'), -1) != QLatin1String("vmlog"), qPrintable(made.filePath()));
        }
        QVERIFY(!QFileInfo::exists(QStringLiteral("/vmlog")));
    }

    void aFailedStartIsTriedAgain()
    {
        const int inits = Test::initialiseCount();
        Test::setInitialiseFails(true);
        QVERIFY(!VedraMediaSdkHolder::acquire());
        Test::setInitialiseFails(false);
        QVERIFY(VedraMediaSdkHolder::acquire());
        // Both attempts reached the library. The single release below then stops it, so the failed
        // one was not counted as a holder.
        QCOMPARE(Test::initialiseCount(), inits + 2);
        VedraMediaSdkHolder::release();
        QVERIFY(!Test::isInitialised());
    }
};

QTEST_GUILESS_MAIN(TestVedraMediaSdkHolder)
#include "tst_vedramediasdkholder.moc"
