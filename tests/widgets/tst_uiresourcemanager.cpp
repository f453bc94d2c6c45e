#include "tempappdir.h"

#include "widgets/uiresourcemanager.h"

#include <QTest>

class TestUiResourceManager : public QObject
{
    Q_OBJECT

private slots:
    void shippedTables_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("en") << "en"
                            << "The Program detected the problem of your network, please check it.";
        QTest::newRow("ch") << "ch" << QStringLiteral("程序检测到您的网络可能有问题，请检查您的网络连接");
    }

    void shippedTables()
    {
        QFETCH(QString, language);
        UiResourceManager::Table table;
        UiResourceManager::loadJsonTable(QStringLiteral(":/json/scripts/string-%1.json").arg(language), table);
        QTEST(table.value(QStringLiteral("checkIpOfBaiduFailed")), "text");
        QVERIFY(!table.value(QStringLiteral("checkIpOfOurServerFailed")).isEmpty());
    }

    // A later file overlays equal keys and keeps the others; a file that
    // cannot be read or parsed changes nothing.
    void overlayAndBadFiles()
    {
        TempAppDir dir;
        QVERIFY(
            dir.writeFile(QStringLiteral("base.json"), "\xEF\xBB\xBF{\"maintitle\":\"Base\",\"ok\":\"OK\",\"n\":5}"));
        QVERIFY(dir.writeFile(QStringLiteral("overlay.json"), "{\"maintitle\":\"Brand\"}"));
        QVERIFY(dir.writeFile(QStringLiteral("broken.json"), "{\"ok\":"));

        UiResourceManager *manager = UiResourceManager::instance();
        QCOMPARE(manager, UiResourceManager::instance());
        manager->loadStringTable(dir.filePath(QStringLiteral("base.json")));
        manager->loadStringTable(dir.filePath(QStringLiteral("overlay.json")));
        manager->loadStringTable(dir.filePath(QStringLiteral("broken.json")));
        manager->loadStringTable(dir.filePath(QStringLiteral("missing.json")));
        QCOMPARE(manager->getString(QStringLiteral("maintitle")), QStringLiteral("Brand"));
        QCOMPARE(manager->getString(QStringLiteral("ok")), QStringLiteral("OK"));
        QCOMPARE(manager->getString(QStringLiteral("n")), QString());
        QCOMPARE(manager->getString(QStringLiteral("absent")), QString());
    }
};

QTEST_GUILESS_MAIN(TestUiResourceManager)
#include "tst_uiresourcemanager.moc"
