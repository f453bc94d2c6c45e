#include "stream/sdkbase/vedramediasdkholder.h"

#include "platform/vedramedia/vedramediatest.h"

#include <QtTest>

namespace Test = VedraMediaSdk::Test;

class TestVedraMediaSdkHolder : public QObject
{
    Q_OBJECT

private slots:
    void init() { Test::reset(); }

    void startsAndStopsTheLibraryOnce()
    {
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
        VedraMediaSdkHolder::release();
        QCOMPARE(Test::uninitialiseCount(), uninits + 1);
    }

    void aFailedStartIsTriedAgain()
    {
        const int inits = Test::initialiseCount();
        Test::setInitialiseFails(true);
        QVERIFY(!VedraMediaSdkHolder::acquire());
        Test::setInitialiseFails(false);
        QVERIFY(VedraMediaSdkHolder::acquire());
        QCOMPARE(Test::initialiseCount(), inits + 2);
        VedraMediaSdkHolder::release();
        QVERIFY(!Test::isInitialised());
    }
};

QTEST_GUILESS_MAIN(TestVedraMediaSdkHolder)
#include "tst_vedramediasdkholder.moc"
