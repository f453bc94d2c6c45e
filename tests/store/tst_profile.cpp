/*
 * Tests how Profile loads its file and looks up settings in it. The fixture has a default section
 * and sections named after class categories; a key such as ui.scribble.layout is tried in the
 * current class's section first and then in the default one. The first test takes the loading from
 * no file to a parsed one. The two table-driven tests then read that loaded profile while
 * enterClassOf() switches the class; they write no profile file themselves, so they depend on the
 * first having run.
 */
#include "clientcontextscope.h"

#include "model/clientcontext.h"
#include "store/profile.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

// An unreadable file gives empty bytes rather than a failure, so a missing fixture shows up in the
// comparisons on profile values.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(LUMORA_TEST_FIXTURES "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes a class of the given category current, or none for an empty category. The table rows share
// one process-wide context, so a row without a class has to clear what the row before it left.
void enterClassOf(const QString &category)
{
    ClientContext *context = ClientContext::instance();
    if (category.isEmpty()) {
        context->clearCurrentClass();
    } else {
        // For 1vs1 the text is {"id":"c1","category":"1vs1"}. The category goes in unescaped, so
        // it must hold no quotes or backslashes.
        context->setCurrentClass(QStringLiteral("{\"id\":\"c1\",\"category\":\"%1\"}").arg(category));
    }
}

} // namespace

// The profile is loaded once per process, so the slots run in order: the
// first one sees no file, the rest the fixture profile.
class TestProfile : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_context;

private slots:
    void initTestCase()
    {
        // The configuration names custom.json as the profile, which decides the file name the
        // first test has to write.
        m_context = std::make_unique<ClientContextScope>("{\"profile\":\"custom.json\"}");
        QVERIFY(m_context->isReady());
        // Classes become current only for a user.
        ClientContext::instance()->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\"}"));
    }

    void cleanupTestCase()
    {
        ClientContext::instance()->clearCurrentClass();
        ClientContext::instance()->setCurrentUser(QString());
        m_context.reset();
    }

    void fileIsReadUntilItParses()
    {
        // With no file, the caller's default comes back. Later calls pass "none", which differs
        // from the fixture's "vertical", so it is clear whether an answer came from the caller or
        // from the file.
        QCOMPARE(Profile::instance()->stringValue(QStringLiteral("ui.scribble.layout"), QStringLiteral("vertical")),
                 QStringLiteral("vertical"));
        QVERIFY(Profile::instance()->stringList(QStringLiteral("ui.scribble.buttons")).isEmpty());

        // A file that doesn't parse counts as not loaded: the default is returned and a later call
        // tries again, which lets the good file written below take effect in the same process.
        QVERIFY(m_context->app().writeFile(QStringLiteral("custom.json"), fixture(QStringLiteral("malformed.ini"))));
        QCOMPARE(Profile::instance()->stringValue(QStringLiteral("ui.scribble.layout"), QStringLiteral("none")),
                 QStringLiteral("none"));
        // The default name is not used while the configuration names another file.
        QVERIFY(m_context->app().writeFile(QStringLiteral("profile.ini"), fixture(QStringLiteral("profile.ini"))));
        QCOMPARE(Profile::instance()->stringValue(QStringLiteral("ui.scribble.layout"), QStringLiteral("none")),
                 QStringLiteral("none"));

        // An editor's byte-order mark is accepted.
        QVERIFY(m_context->app().writeFile(QStringLiteral("custom.json"),
                                           QByteArray("\xef\xbb\xbf") + fixture(QStringLiteral("profile.ini"))));
        QCOMPARE(Profile::instance()->stringValue(QStringLiteral("ui.scribble.layout"), QStringLiteral("none")),
                 QStringLiteral("vertical"));

        // Once loaded, the profile stays as it was read.
        QVERIFY(m_context->app().writeFile(QStringLiteral("custom.json"), "{\"default\":{\"ui\":{\"scribble\":{}}}}"));
        QCOMPARE(Profile::instance()->stringValue(QStringLiteral("ui.scribble.layout"), QStringLiteral("none")),
                 QStringLiteral("vertical"));
    }

    // A row holds the current class's category, the key, the caller's default and the expected
    // text. Qt Test stores plain literals as QString, so they fit the QString columns without a
    // wrapper.
    void valueFallsBackToTheDefaultSection_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no class") << ""
                                  << "ui.scribble.layout"
                                  << "x"
                                  << "vertical";
        // The class's own value wins: 1vs1 has "horizontal" where the default section has
        // "vertical".
        QTest::newRow("own section") << "1vs1"
                                     << "ui.scribble.layout"
                                     << "x"
                                     << "horizontal";
        // An empty string in the class's section counts as no value, so the lookup goes on to the
        // default section.
        QTest::newRow("empty in own section") << "smallClass"
                                              << "ui.scribble.layout"
                                              << "x"
                                              << "vertical";
        QTest::newRow("missing in own section") << "largeClass"
                                                << "ui.scribble.layout"
                                                << "x"
                                                << "vertical";
        QTest::newRow("no own section") << "IBL"
                                        << "ui.scribble.alignment"
                                        << "left"
                                        << "right";
        QTest::newRow("one-to-many") << "1vsN"
                                     << "ui.preview.aspectRatio"
                                     << "4:3"
                                     << "16:9";
        QTest::newRow("own value over default") << "largeClass"
                                                << "control.scribble"
                                                << "disabled"
                                                << "enabled";
        QTest::newRow("default value") << "smallClass"
                                       << "control.scribble"
                                       << "enabled"
                                       << "disabled";
        // The branch ui.preview exists but lacks this leaf, so the answer is an empty string and
        // the caller's "true" is not used. In the next row even the branch plugin is absent, and
        // there the caller's "none" comes back.
        QTest::newRow("missing leaf is empty, not the default") << "1vsN"
                                                                << "ui.preview.primaryable"
                                                                << "true"
                                                                << "";
        QTest::newRow("missing branch gives the default") << "1vsN"
                                                          << "plugin.key"
                                                          << "none"
                                                          << "none";
        QTest::newRow("missing deep branch gives the default") << ""
                                                               << "ui.missing.deep"
                                                               << "d"
                                                               << "d";
        // The first part of the key counts as a section name although its case differs, so the
        // class's section isn't put in front of it. It doesn't match the 1vs1 section either,
        // which would give "horizontal"; the default section answers with "vertical".
        QTest::newRow("section in other case is not prefixed") << "1vs1"
                                                               << "1VS1.ui.scribble.layout"
                                                               << "x"
                                                               << "vertical";
        // Naming the default section passes over the class's own, which would give "horizontal"
        // for the plain key.
        QTest::newRow("explicit default section") << "1vs1"
                                                  << "default.ui.scribble.layout"
                                                  << "x"
                                                  << "vertical";
        // An empty value in the default section gives the caller's default, unlike the missing
        // leaf above, which gives an empty string.
        QTest::newRow("empty in explicit default section") << ""
                                                           << "default.ui.style"
                                                           << "cobalt"
                                                           << "cobalt";
        // With no value in the global section, the rest of the key, ui.loginBackground, is tried
        // in the default section.
        QTest::newRow("global falls back to default") << "1vs1"
                                                      << "global.ui.loginBackground"
                                                      << ""
                                                      << "images/login.png";
        QTest::newRow("boolean leaf") << ""
                                      << "ui.preview.draggable"
                                      << "false"
                                      << "true";
        // Numbers and booleans come back as text, here "16". An object has no text form and gives
        // an empty string, not the caller's "x".
        QTest::newRow("number leaf") << ""
                                     << "ui.preview.frameSize"
                                     << "0"
                                     << "16";
        QTest::newRow("object leaf is empty") << ""
                                              << "ui.preview"
                                              << "x"
                                              << "";
    }

    void valueFallsBackToTheDefaultSection()
    {
        QFETCH(QString, category);
        QFETCH(QString, key);
        QFETCH(QString, defaultValue);
        QFETCH(QString, expected);
        // The category is taken from the context when the lookup runs, so the class has to be set
        // first.
        enterClassOf(category);
        QCOMPARE(Profile::instance()->stringValue(key, defaultValue), expected);
    }

    // A list lookup takes no default from the caller; its last resort is an empty list.
    void listFallsBackToTheDefaultSection_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("expected");

        const QStringList all = {QStringLiteral("pen"), QStringLiteral("eraser"), QStringLiteral("text")};
        QTest::newRow("no class") << ""
                                  << "ui.scribble.buttons" << all;
        QTest::newRow("own list") << "largeClass"
                                  << "ui.scribble.buttons" << QStringList({QStringLiteral("pen")});
        // A value of the wrong type is passed over like a missing one, so the three buttons of the
        // default section are used.
        QTest::newRow("text instead of list") << "smallClass"
                                              << "ui.scribble.buttons" << all;
        QTest::newRow("explicit default section") << "largeClass"
                                                  << "default.ui.scribble.buttons" << all;
        // The layout is text in both sections, "horizontal" and "vertical", so neither gives a
        // list.
        QTest::newRow("not a list anywhere") << "1vs1"
                                             << "ui.scribble.layout" << QStringList();
        QTest::newRow("missing") << "1vsN"
                                 << "ui.controlBar.buttons" << QStringList();
    }

    void listFallsBackToTheDefaultSection()
    {
        QFETCH(QString, category);
        QFETCH(QString, key);
        QFETCH(QStringList, expected);
        enterClassOf(category);
        QCOMPARE(Profile::instance()->stringList(key), expected);
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
