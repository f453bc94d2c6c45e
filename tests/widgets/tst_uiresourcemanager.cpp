/*
 * Checks the tables of texts, backgrounds and dimensions: how files are read and overlaid, and
 * whether the shipped ones fit the code that uses them. The program has two roles, chosen in main:
 * called with --lookup it loads one language, prints one text and ends, otherwise it runs the
 * tests. The languages test starts the program again in the first role for each of its rows. The
 * checks of shipped files read them from the resources, and one of them also searches the source
 * tree for the keys in use.
 */
#include "tempappdir.h"

#include "widgets/uiresourcemanager.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstring>

namespace {

// Keys the design ships in one language only.
const QStringList kChineseOnlyKeys = {QStringLiteral("fileName"), QStringLiteral("fileType"), QStringLiteral("lookIn"),
                                      QStringLiteral("open"), QStringLiteral("primaryClassNotStart")};
// An exception for one language is also a demand: each key here must be in the English table and
// missing from the Chinese one.
const QStringList kEnglishOnlyKeys = {QStringLiteral("classroomnonotice"), QStringLiteral("primaryClassNotStarted"),
                                      QStringLiteral("requestMediaAgain")};

// Reads a shipped file into a table of its own, without going through the singleton. The result of
// the load is not looked at, so a file that cannot be read shows up as an empty table in the
// caller's checks.
UiResourceManager::Table readTable(const QString &name)
{
    UiResourceManager::Table table;
    UiResourceManager::loadJsonTable(QStringLiteral(":/json/scripts/") + name, table);
    return table;
}

} // namespace

// The tables are process-wide and only ever overlaid, so each language is
// loaded in a child run of this program ("--lookup <language> <key>").
class TestUiResourceManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { UiResourceManager::instance(); }

    void languages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("en ok") << "en"
                               << "ok"
                               << "OK";
        // No text is expected: an unknown key gives an empty string, not the key itself.
        QTest::newRow("en lacks a Chinese-only key") << "en"
                                                     << "lookIn" << QString();
        QTest::newRow("ch ok") << "ch"
                               << "ok" << QStringLiteral("确定");
        QTest::newRow("empty language is Chinese") << ""
                                                   << "ok" << QStringLiteral("确定");
        // The key exists in Chinese only, so getting a text proves which table an unknown language
        // was given.
        QTest::newRow("fr falls back to Chinese") << "fr"
                                                  << "lookIn" << QStringLiteral("查找范围");
        QTest::newRow("fr takes the Chinese product name") << "fr"
                                                           << "maintitle" << QStringLiteral("Lumora 在线课堂");
        QTest::newRow("en product name overlays the string file") << "en"
                                                                  << "maintitle"
                                                                  << "Lumora Online Classroom";
    }

    void languages()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QProcess child;
        // The arguments go as a list, so an empty language still counts as one and main sees the
        // four it asks for.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--lookup"), language, key});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        // The whole output is compared, so the child may print nothing besides the text.
        QTEST(QString::fromUtf8(child.readAllStandardOutput()), "text");
    }

    void shippedTables()
    {
        UiResourceManager *manager = UiResourceManager::instance();
        manager->loadUiTables(QStringLiteral("ch"));
        // Exact counts: adding an entry to the file or removing one means changing the number here
        // too.
        QCOMPARE(readTable(QStringLiteral("background.json")).size(), 27);
        QCOMPARE(readTable(QStringLiteral("dimen.json")).size(), 13);
        // The defaults given differ from the shipped values, 7 against 1080 and 67 against 60, so
        // a match shows that the table was read. The unknown name then gets its default of 42.
        QCOMPARE(manager->getDimen(QStringLiteral("windowWidth"), 7), 1080);
        QCOMPARE(manager->getDimen(QStringLiteral("headerBarHeight"), 67), 60);
        QCOMPARE(manager->getDimen(QStringLiteral("noSuchDimension"), 42), 42);
        QCOMPARE(manager->getBackground(QStringLiteral("maskFrame")), QStringLiteral("background-color: #ffd9d9d9"));
        QCOMPARE(manager->getBackground(QStringLiteral("noSuchFrame")), QString());
        // These texts need a place for an argument; a translation that drops %1 fails here.
        QVERIFY(manager->getString(QStringLiteral("deviceDisabled")).contains(QLatin1String("%1")));
        QVERIFY(manager->getString(QStringLiteral("largeclassStudentSignInDlg")).contains(QLatin1String("%1")));
        QCOMPARE(UiResourceManager::loadHtmlTemplate(QStringLiteral("noSuchTemplate")), QString());
    }

    // Within a file the later of two equal keys wins, so a key written twice
    // in a shipped table silently hides one of its texts.
    void shippedTablesNameEachKeyOnce()
    {
        // Looks for a key at the start of a line, so it depends on the files keeping one entry per
        // line. The parsed table could not serve, as a repeated key has already been merged there.
        const QRegularExpression keyLine(QStringLiteral(R"re(^\s*"(\w+)"\s*:)re"),
                                         QRegularExpression::MultilineOption);
        for (const char *name : {"string-ch.json", "string-en.json", "background.json", "dimen.json"}) {
            QFile file(QStringLiteral(":/json/scripts/") + QLatin1String(name));
            QVERIFY2(file.open(QIODevice::ReadOnly), name);
            // Begins empty for each file: the same key in the Chinese and the English table is no
            // repetition.
            QSet<QString> seen;
            auto matches = keyLine.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext()) {
                const QString key = matches.next().captured(1);
                QVERIFY2(!seen.contains(key), qPrintable(QLatin1String(name) + QStringLiteral(": twice: ") + key));
                seen.insert(key);
            }
            // Without this a pattern that matches nothing would let the test pass.
            QVERIFY(!seen.isEmpty());
        }
    }

    // Every key the code looks up has a text in both languages, but for the
    // few the design ships in one language only.
    void everyKeyOfTheCodeInBothLanguages()
    {
        const UiResourceManager::Table chinese = readTable(QStringLiteral("string-ch.json"));
        const UiResourceManager::Table english = readTable(QStringLiteral("string-en.json"));
        // Lookups (the files' own uiString helpers too), key dialogs, toasts and
        // tool tips name their key as a literal.
        const QRegularExpression lookup(QStringLiteral(
            R"re((?:UiResourceManager::instance\(\)->getString|\buiText|\buiString|popTipDialogWithKey|popInquiryDlgWithKey))re"
            R"re(\(\s*(?:QStringLiteral\(|QLatin1String\()?"(\w+)")re"
            R"re(|(?:showToast|makeToast)\([^,()]+,\s*(?:QStringLiteral\(|QLatin1String\()?"(\w+)")re"
            R"re(|(?:makeWindowButton|createToolButton)\([^;]*?,\s*QStringLiteral\("(\w+)"\)\s*[,)][^;]*;)re"));
        // The tools' own tool buttons take an object name before their key, so
        // only the folders whose buttons name the key first are read for them.
        const QStringList keyFirstButtons{QStringLiteral("foundation"), QStringLiteral("app"),
                                          QStringLiteral("widgets"), QStringLiteral("business"),
                                          QStringLiteral("preview"), QStringLiteral("classroom"),
                                          QStringLiteral("classboard")};
        QStringList keys;
        for (const char *folder : {"foundation", "model", "report", "business", "store", "widgets", "im", "stream",
                                   "devices", "preview", "documents", "recording", "tools", "classboard",
                                   "classroom", "app"}) {
            // Group 1 holds the keys of lookups and dialogs, group 2 those of toasts, group 3
            // those of buttons. In "tools" group 3 would catch object names, so the loop stops at
            // 2 there.
            const int lastGroup = keyFirstButtons.contains(QLatin1String(folder)) ? 3 : 2;
            // The path is fixed when the test is built, so the source tree must still be there
            // when it runs.
            QDirIterator it(QStringLiteral(LUMORA_SOURCE_DIR "/") + QLatin1String(folder),
                            {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                auto matches = lookup.globalMatch(QString::fromUtf8(file.readAll()));
                while (matches.hasNext()) {
                    const QRegularExpressionMatch match = matches.next();
                    for (int group = 1; group <= lastGroup; ++group) {
                        // The three groups belong to alternatives of one pattern, so a match fills
                        // one and leaves the others empty.
                        if (!match.captured(group).isEmpty()) {
                            keys << match.captured(group);
                        }
                    }
                }
            }
        }
        keys.removeDuplicates();
        // A wrong source path or a pattern that no longer fits the code would find no key and
        // leave nothing to check.
        QVERIFY(!keys.isEmpty());
        for (const QString &key : qAsConst(keys)) {
            if (!kEnglishOnlyKeys.contains(key)) {
                // value gives an empty text for an absent key, so a missing entry and an empty one
                // fail alike.
                QVERIFY2(!chinese.value(key).isEmpty(), qPrintable(QStringLiteral("no Chinese text: ") + key));
            }
            if (!kChineseOnlyKeys.contains(key)) {
                QVERIFY2(!english.value(key).isEmpty(), qPrintable(QStringLiteral("no English text: ") + key));
            }
        }
        // Checks the exceptions in the other direction: once a listed key gains its second text,
        // it has to leave the list.
        for (const QString &key : kChineseOnlyKeys) {
            QVERIFY(chinese.contains(key) && !english.contains(key));
        }
        for (const QString &key : kEnglishOnlyKeys) {
            QVERIFY(english.contains(key) && !chinese.contains(key));
        }
    }

    // A later file overlays equal keys and keeps the others; within a file the
    // later of two equal keys wins; a file that cannot be read or parsed
    // changes nothing.
    void overlayAndBadFiles()
    {
        TempAppDir dir;
        // Several cases in one file: a byte order mark in front, a number where a text belongs,
        // and one key given twice with different texts.
        QVERIFY(dir.writeFile(QStringLiteral("base.json"),
                              "\xEF\xBB\xBF{\"maintitle\":\"Base\",\"ok\":\"OK\",\"n\":5,"
                              "\"deviceDisabled\":\"Disabled\",\"deviceDisabled\":\"%1 disabled\"}"));
        QVERIFY(dir.writeFile(QStringLiteral("overlay.json"), "{\"maintitle\":\"Brand\"}"));
        // Ends after the colon, so parsing fails. The "ok" read before it must survive.
        QVERIFY(dir.writeFile(QStringLiteral("broken.json"), "{\"ok\":"));
        QVERIFY(dir.writeFile(QStringLiteral("dimen.json"), "{\"width\":\"12px\",\"height\":\"640\"}"));

        UiResourceManager *manager = UiResourceManager::instance();
        QCOMPARE(manager, UiResourceManager::instance());
        // The order matters: "maintitle" goes from "Base" to "Brand", while "ok", which the
        // overlay does not name, keeps its text.
        manager->loadStringTable(dir.filePath(QStringLiteral("base.json")));
        manager->loadStringTable(dir.filePath(QStringLiteral("overlay.json")));
        manager->loadStringTable(dir.filePath(QStringLiteral("broken.json")));
        manager->loadStringTable(dir.filePath(QStringLiteral("missing.json")));
        manager->loadDimenTable(dir.filePath(QStringLiteral("dimen.json")));
        QCOMPARE(manager->getString(QStringLiteral("maintitle")), QStringLiteral("Brand"));
        QCOMPARE(manager->getString(QStringLiteral("ok")), QStringLiteral("OK"));
        // A number is not turned into a text, so "n" answers like an absent key.
        QCOMPARE(manager->getString(QStringLiteral("n")), QString());
        QCOMPARE(manager->getString(QStringLiteral("deviceDisabled")), QStringLiteral("%1 disabled"));
        QCOMPARE(manager->getString(QStringLiteral("absent")), QString());
        // The key is there but "12px" is no whole number, which gives 0. The default of 5 is for
        // absent keys only; "640", also written as a text, is read as a number.
        QCOMPARE(manager->getDimen(QStringLiteral("width"), 5), 0);
        QCOMPARE(manager->getDimen(QStringLiteral("height"), 5), 640);
    }
};

int main(int argc, char *argv[])
{
    // Four counts the program name, the switch, the language and the key. Any other call falls
    // through to the test run with its arguments intact.
    if (argc == 4 && std::strcmp(argv[1], "--lookup") == 0) {
        QCoreApplication app(argc, argv);
        UiResourceManager::instance()->loadUiTables(QString::fromUtf8(argv[2]));
        QTextStream(stdout) << UiResourceManager::instance()->getString(QString::fromUtf8(argv[3]));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestUiResourceManager test;
    // qExec returns the number of failed tests, so the exit code is 0 only when all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_uiresourcemanager.moc"
