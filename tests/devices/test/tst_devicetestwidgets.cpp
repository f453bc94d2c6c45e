// The device test dialogs' small widgets and the solution lists, on their own:
// the chooser's hints, the tab's looks and marks, the normal page's list,
// and how a solution file splits into rows.
#include "clientcontextscope.h"

#include "devices/test/deviceselectwidget.h"
#include "devices/test/devicestateview.h"
#include "devices/test/deviceteststateview.h"
#include "widgets/uiresourcemanager.h"

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString text(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

QString markStyle(DeviceStateView &tab)
{
    auto *mark = tab.findChild<QLabel *>(QStringLiteral("deviceStateMarkLabel"));
    return mark->isHidden() ? QString() : mark->styleSheet();
}

// A normal page with nothing of its own, to reach the shared list operations.
class PlainNormalPage : public DeviceTestNormalStateView
{
public:
    PlainNormalPage()
        : DeviceTestNormalStateView(nullptr)
    {}
    void reloadDevices() override {}
};

} // namespace

class TestDeviceTestWidgets : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;

private slots:
    void initTestCase()
    {
        m_context = std::make_unique<ClientContextScope>();
        QVERIFY(m_context->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void cleanupTestCase() { m_context.reset(); }

    // A disabled device's hint wins over the muted one; no other hint
    // replaces either while the device cannot be used.
    void selectWidgetHints()
    {
        DeviceSelectWidget row(nullptr, QStringLiteral("microphone"));
        row.setDeviceList({"m1", "m2"}, {"Mic 1", "Mic 2"});
        row.setDeviceState(true, false);
        QCOMPARE(row.hintText(), QStringLiteral("The Microphone is disabled by the system, please enable it!"));
        QVERIFY(row.isHintShown());
        QVERIFY(!row.comboBox()->isEnabled());
        row.setDeviceState(true, true);
        QCOMPARE(row.hintText(), QStringLiteral("It's muted and cannot be changed!"));
        row.setHint(text("cameraOpenFail"));
        QCOMPARE(row.hintText(), text("deviceMuted"));
        row.setDeviceState(false, true);
        QVERIFY(!row.isHintShown());
        QVERIFY(row.comboBox()->isEnabled());
        row.setHint(text("microphoneRemoved"));
        QCOMPARE(row.hintText(), text("microphoneRemoved"));
        QVERIFY(row.isHintShown());
        row.setHint(QString());
        QVERIFY(!row.isHintShown());

        QSignalSpy picked(&row, &DeviceSelectWidget::signal_optionChanged);
        row.selectDevice(QStringLiteral("m9"));
        QCOMPARE(row.currentDeviceId(), QStringLiteral("m1"));
        row.selectDevice(QStringLiteral("m2"));
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.first().first().toString(), QStringLiteral("m2"));
    }

    // The tab's looks clear each other; state 0 hides the mark whatever the look.
    void tabLooksAndMarks()
    {
        DeviceStateView tab(3);
        auto *icon = tab.findChild<QLabel *>(QStringLiteral("deviceIconLabel"));
        auto *line = tab.findChild<QLabel *>(QStringLiteral("deviceTabLineLabel"));
        QCOMPARE(tab.height(), 86);
        QCOMPARE(icon->styleSheet(), QStringLiteral("image: url(':/icon/images/icon_speaker'); "));
        QCOMPARE(tab.findChild<QLabel *>(QStringLiteral("deviceNameLabel"))->text(), QStringLiteral("Speaker"));
        tab.setState(1);
        QCOMPARE(markStyle(tab), QStringLiteral("image:url(':/icon/images/icon_device_ok.png')"));
        tab.setSelected(true);
        QVERIFY(!line->isHidden());
        QCOMPARE(icon->styleSheet(), QStringLiteral("image: url(':/icon/images/icon_speaker_hover'); "));
        QCOMPARE(markStyle(tab), QStringLiteral("image:url(':/icon/images/icon_device_ok_hover.png')"));
        tab.setSelected(true); // no change
        QVERIFY(tab.isSelected());
        tab.setShowResult(true);
        QVERIFY(!tab.isSelected());
        QVERIFY(line->isHidden());
        QCOMPARE(icon->styleSheet(), QStringLiteral("image: url(':/icon/images/icon_speaker_hover'); "));
        tab.setState(2);
        QCOMPARE(markStyle(tab), QStringLiteral("image:url(':/icon/images/icon_device_exception_hover.png')"));
        tab.setSelected(true);
        tab.setState(0);
        QVERIFY(markStyle(tab).isEmpty());

        DeviceStateView unknown(7);
        QVERIFY(unknown.iconName().isEmpty());
        QVERIFY(unknown.findChild<QLabel *>(QStringLiteral("deviceNameLabel"))->text().isEmpty());
    }

    // The normal page's list: entries only where an id has a name, an
    // unknown id leaves the choice, and another device is offered once.
    void normalPageList()
    {
        PlainNormalPage page;
        page.setupUi();
        page.setDeviceList({"a", "b", "c"}, {"A", "B"});
        QCOMPARE(page.comboBox()->count(), 2);
        page.selectDevice(QStringLiteral("b"));
        page.selectDevice(QStringLiteral("zz"));
        QCOMPARE(page.currentDeviceId(), QStringLiteral("b"));
        QVERIFY(page.offerOtherDevice());
        QVERIFY(!page.offerOtherDevice());

        PlainNormalPage single;
        single.setupUi();
        single.setDeviceList({"a"}, {"A"});
        QVERIFY(!single.offerOtherDevice());
        single.setDeviceList({"a", "b"}, {"A", "B"});
        QVERIFY(!single.offerOtherDevice()); // the one offer is spent
    }

    // Solution files: parts end at "*" and a line break, empty parts are
    // dropped, a lone line break is a part, CR LF files split the same.
    void solutionFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("three parts") << QByteArray("first*\nsecond*\n*\nthird")
                                     << QStringList{"first", "second", "third"};
        QTest::newRow("line break part") << QByteArray("one*\n\n*\ntwo*\n") << QStringList{"one", "\n", "two"};
        QTest::newRow("no separator") << QByteArray("all in\none") << QStringList{"all in\none"};
        QTest::newRow("crlf") << QByteArray("first*\r\nsecond*\r\n*\r\nthird")
                              << QStringList{"first", "second", "third"};
        QTest::newRow("utf-8") << QByteArray("检查摄像头*\nKamera «B»") << QStringList{"检查摄像头", "Kamera «B»"};
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }

    void solutionFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("camera_solutions_en.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QCOMPARE(DeviceTestExceptionStateView::readSolutions(path), rows);
        QVERIFY(DeviceTestExceptionStateView::readSolutions(dir.filePath(QStringLiteral("missing.txt"))).isEmpty());
    }

    // The shipped lists exist for both languages and split into rows.
    void shippedSolutionFiles()
    {
        for (const char *kind : {"camera", "mic", "speaker"}) {
            for (const char *language : {"ch", "en"}) {
                const QString path = QStringLiteral(LUMORA_SOLUTIONS_DIR "/%1_solutions_%2.txt")
                                         .arg(QLatin1String(kind), QLatin1String(language));
                QVERIFY2(DeviceTestExceptionStateView::readSolutions(path).size() >= 3, qPrintable(path));
            }
        }
    }
};

QTEST_MAIN(TestDeviceTestWidgets)
#include "tst_devicetestwidgets.moc"
