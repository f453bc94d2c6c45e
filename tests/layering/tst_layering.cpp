// The client's folders form layers, lowest first: a file includes only files
// of its own folder or of folders below it. The order is the one the root
// CMakeLists.txt declares; includes that still run the other way are listed
// in "upward-includes.txt", which may only shrink.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Folders that are programs of their own: nothing else includes them.
const QStringList kPrograms = {QStringLiteral("reporter"), QStringLiteral("demo")};

struct Layering
{
    QStringList order; // lowest first
    // "file -> include" for every include that goes up or sideways, sorted.
    QStringList upward;
};

QString folderOf(const QString &relativePath)
{
    return relativePath.section(QLatin1Char('/'), 0, 0);
}

// Every quoted include of a .h or .cpp file in the ordered folders that
// resolves to a file of the tree (beside the includer first, then from the
// root, as the compiler looks), and that crosses into a folder later in the
// order or into a program's folder.
Layering readLayering(const QString &root, const QStringList &order)
{
    Layering layering{order, {}};
    const QDir rootDir(root);
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    for (const QString &folder : order) {
        QDirIterator files(rootDir.filePath(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QString text = QString::fromUtf8(file.readAll());
            const QString self = rootDir.relativeFilePath(path);
            auto it = include.globalMatch(text);
            while (it.hasNext()) {
                const QString named = it.next().captured(1);
                QString target = QDir::cleanPath(QFileInfo(path).dir().filePath(named));
                if (!QFileInfo::exists(target)) {
                    target = QDir::cleanPath(rootDir.filePath(named));
                    if (!QFileInfo::exists(target)) {
                        continue;
                    }
                }
                const QString to = rootDir.relativeFilePath(target);
                const QString from = folderOf(self);
                const QString into = folderOf(to);
                if (from == into) {
                    continue;
                }
                const int rank = order.indexOf(into);
                if (rank > order.indexOf(from) || kPrograms.contains(into)) {
                    layering.upward << self + QStringLiteral(" -> ") + to;
                }
            }
        }
    }
    layering.upward.sort();
    layering.upward.removeDuplicates();
    return layering;
}

QStringList readList(const QString &path)
{
    QFile file(path);
    QStringList lines;
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QString entry = QString::fromUtf8(line).trimmed();
            if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('#'))) {
                lines << entry;
            }
        }
    }
    return lines;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class TestLayering : public QObject
{
    Q_OBJECT

private slots:
    void productIncludesFollowTheLayers()
    {
        const QStringList order = QStringLiteral(LUMORA_FOLDER_ORDER).split(QLatin1Char(','));
        const QString root = QStringLiteral(LUMORA_SOURCE_DIR);
        for (const QString &folder : order) {
            QVERIFY2(QFileInfo(QDir(root).filePath(folder)).isDir(), qPrintable(folder));
        }
        const Layering layering = readLayering(root, order);
        const QStringList known = readList(QStringLiteral(LUMORA_UPWARD_INCLUDES));
        QStringList added;
        for (const QString &entry : layering.upward) {
            if (!known.contains(entry)) {
                added << entry;
            }
        }
        QStringList gone;
        for (const QString &entry : known) {
            if (!layering.upward.contains(entry)) {
                gone << entry;
            }
        }
        QVERIFY2(added.isEmpty(), qPrintable(QStringLiteral("includes against the layer order (%1):\n  %2")
                                                  .arg(order.join(QLatin1Char(' ')), added.join(QStringLiteral("\n  ")))));
        QVERIFY2(gone.isEmpty(), qPrintable(QStringLiteral("no longer in the tree; take them out of %1:\n  %2")
                                                 .arg(QStringLiteral(LUMORA_UPWARD_INCLUDES),
                                                      gone.join(QStringLiteral("\n  ")))));
    }

    // The check itself, on a tree of its own: what it must find and what it
    // must let through.
    void includesAreJudgedByTheOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("upward");
        QTest::newRow("down") << "high/a.cpp" << QByteArray("#include \"low/l.h\"\n") << QStringList();
        QTest::newRow("own folder") << "low/m.cpp" << QByteArray("#include \"l.h\"\n#include \"low/l.h\"\n")
                                    << QStringList();
        QTest::newRow("up") << "low/m.cpp" << QByteArray("#include \"high/h.h\"\n")
                            << QStringList{QStringLiteral("low/m.cpp -> high/h.h")};
        QTest::newRow("up, spaced and relative")
            << "low/deep/m.h" << QByteArray("#  include \"../../high/h.h\"\n")
            << QStringList{QStringLiteral("low/deep/m.h -> high/h.h")};
        QTest::newRow("a program") << "high/a.cpp" << QByteArray("#include \"reporter/r.h\"\n")
                                   << QStringList{QStringLiteral("high/a.cpp -> reporter/r.h")};
        QTest::newRow("system header and missing file")
            << "low/m.cpp" << QByteArray("#include <high/h.h>\n#include \"high/none.h\"\n") << QStringList();
        QTest::newRow("commented out") << "low/m.cpp" << QByteArray("// #include \"high/h.h\"\n") << QStringList();
    }

    void includesAreJudgedByTheOrder()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, upward);
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        writeFile(tree.filePath(QStringLiteral("low/l.h")), "#pragma once\n");
        writeFile(tree.filePath(QStringLiteral("high/h.h")), "#pragma once\n#include \"low/l.h\"\n");
        writeFile(tree.filePath(QStringLiteral("reporter/r.h")), "#pragma once\n");
        writeFile(tree.filePath(file), text);
        const QStringList order = {QStringLiteral("low"), QStringLiteral("reporter"), QStringLiteral("high")};
        QCOMPARE(readLayering(tree.path(), order).upward, upward);
    }
};

QTEST_GUILESS_MAIN(TestLayering)
#include "tst_layering.moc"
