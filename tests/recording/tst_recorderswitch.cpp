// Which machines get the media SDK's recorder after the OBS recorder failed,
// and what serves after a refusal. Runs on screens of 1600 x 900 (which
// passes) and of 1600 x 901 and 1601 x 900 (which do not).
#include "clientcontextscope.h"
#include "vmrecorderwindow.h"

#include "model/clientcontext.h"
#include "platform/os/kernelfs.h"
#include "recording/recorders/obsrecordadapter.h"
#include "recording/recorders/recordadapter.h"
#include "recording/recorders/vmrecordadapter.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

class TestRecorderSwitch : public QObject
{
    Q_OBJECT

    // A machine as the system describes it: memoryMB < 0 leaves the memory
    // unreadable.
    void setMachine(const QString &cpuName, int memoryMB)
    {
        QFile cpuinfo(m_proc.filePath(QStringLiteral("cpuinfo")));
        QVERIFY(cpuinfo.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cpuinfo.write("processor\t: 0\nvendor_id\t: x\nmodel name\t: " + cpuName.toUtf8() + "\nflags\t\t: fpu\n");
        cpuinfo.close();
        QFile::remove(m_proc.filePath(QStringLiteral("meminfo")));
        if (memoryMB >= 0) {
            QFile meminfo(m_proc.filePath(QStringLiteral("meminfo")));
            QVERIFY(meminfo.open(QIODevice::WriteOnly));
            meminfo.write("MemTotal:       " + QByteArray::number(qint64(memoryMB) * 1024) +
                          " kB\nMemFree:          100000 kB\nMemAvailable:     200000 kB\n");
        }
        platform::os::setProcRoot(m_proc.path());
    }

    // The media SDK's recorder is never given back by the switch: a test
    // that got it ends it itself, and the next instance() is an OBS adapter.
    static void dropVmRecorder()
    {
        if (RecordAdapter::isVmRecorderInUse()) {
            delete RecordAdapter::instance();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static bool screenPasses() { return QGuiApplication::primaryScreen()->size() == QSize(1600, 900); }

    std::unique_ptr<ClientContextScope> m_scope;
    QTemporaryDir m_proc;

private slots:
    void initTestCase()
    {
        // Before anything asked for it, no adapter exists.
        QVERIFY(!RecordAdapter::isVmRecorderInUse());
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        const QSize screen = QGuiApplication::primaryScreen()->size();
        QVERIFY2(screen == QSize(1600, 900) || screen == QSize(1600, 901) || screen == QSize(1601, 900),
                 "runs on the screens at the boundary only");
    }

    void cleanup()
    {
        dropVmRecorder();
        ClientContext::instance()->setConfigParam(QStringLiteral("disableVMRecorder"), QString());
        platform::os::setProcRoot(QString());
    }

    void cleanupTestCase() { m_scope.reset(); }

    void switchRule_data()
    {
        QTest::addColumn<QString>("disable");
        QTest::addColumn<QString>("cpu");
        QTest::addColumn<int>("memoryMB");
        QTest::addColumn<bool>("switches");

        const QString i7 = QStringLiteral("Intel(R) Core(TM) i7-10510U CPU @ 1.80GHz");
        QTest::newRow("i5") << ""
                            << "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz" << 8000 << true;
        QTest::newRow("i7") << "" << i7 << 8000 << true;
        QTest::newRow("i9") << ""
                            << "Intel(R) Core(TM) i9-9900K CPU @ 3.60GHz" << 8000 << true;
        QTest::newRow("disabled") << "true" << i7 << 8000 << false;
        QTest::newRow("not disabled") << "false" << i7 << 8000 << true;
        QTest::newRow("i3") << ""
                            << "Intel(R) Core(TM) i3-7100 CPU @ 3.90GHz" << 8000 << false;
        QTest::newRow("Pentium") << ""
                                 << "Intel(R) Pentium(R) CPU G4560 @ 3.50GHz" << 8000 << false;
        QTest::newRow("Celeron") << ""
                                 << "Intel(R) Celeron(R) CPU N3450 @ 1.10GHz" << 8000 << false;
        QTest::newRow("another maker") << ""
                                       << "AMD Ryzen 7 5800X 8-Core Processor" << 8000 << false;
        QTest::newRow("another maker, i7-like") << ""
                                                << "Xintel i7-1 clone" << 8000 << false;
        QTest::newRow("leading blanks") << ""
                                        << "       Intel(R) Core(TM) i7-3770 CPU @ 3.40GHz" << 8000 << false;
        QTest::newRow("no name") << ""
                                 << "" << 8000 << false;
        QTest::newRow("3499 MB") << "" << i7 << 3499 << false;
        QTest::newRow("3500 MB") << "" << i7 << 3500 << true;
        QTest::newRow("memory unreadable") << "" << i7 << -1 << true;
    }

    void switchRule()
    {
        QFETCH(QString, disable);
        QFETCH(QString, cpu);
        QFETCH(int, memoryMB);
        QFETCH(bool, switches);
        switches = switches && screenPasses();
        ClientContext::instance()->setConfigParam(QStringLiteral("disableVMRecorder"), disable);
        setMachine(cpu, memoryMB);

        VmRecorderWindow recorder;
        QPointer<RecordAdapter> obs = RecordAdapter::instance();
        QVERIFY(qobject_cast<OBSRecordAdapter *>(obs));
        QCOMPARE(RecordAdapter::switchToVmRecorder(), switches);
        QCOMPARE(RecordAdapter::isVmRecorderInUse(), switches);

        // Either way the OBS adapter is given up, once the caller is done.
        QVERIFY(obs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!obs);

        RecordAdapter *now = RecordAdapter::instance();
        if (switches) {
            auto *vm = qobject_cast<VMRecordAdapter *>(now);
            QVERIFY(vm);
            QVERIFY(vm->isInitialized());
            // A second failure finds no OBS adapter to give up: the media
            // SDK's recorder stays.
            QVERIFY(!RecordAdapter::switchToVmRecorder());
            QCOMPARE(RecordAdapter::instance(), now);
        } else {
            // After a refusal a fresh OBS adapter serves.
            QVERIFY(qobject_cast<OBSRecordAdapter *>(now));
            QVERIFY(!RecordAdapter::isVmRecorderInUse());
        }
    }
};

QTEST_MAIN(TestRecorderSwitch)
#include "tst_recorderswitch.moc"
