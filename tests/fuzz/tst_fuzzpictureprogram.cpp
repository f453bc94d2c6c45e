// The picture program's fuzz harness builds from the program's own library
// and takes every kind of request the client sends: each seed is read,
// rendered and checked without a trap, and a fragment request is drawn by
// its fragment, not whole.
#include "fuzz_pictureprogram.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

std::optional<PictureRenderer::Rendering> replayed(const QString &seed)
{
    QFile file(QDir(QStringLiteral(LUMORA_TEST_FIXTURES)).filePath(seed + QStringLiteral(".request")));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return fuzzpictureprogram::replay(file.readAll());
}

} // namespace

class tst_FuzzPictureProgram : public QObject
{
    Q_OBJECT

private slots:
    void seedsAreAnswered_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<int>("kind");
        using pictureprotocol::AnswerKind;
        QTest::newRow("png") << QStringLiteral("png") << int(AnswerKind::Png);
        QTest::newRow("gif-animation") << QStringLiteral("gif-animation") << int(AnswerKind::Gif);
        for (const char *svg : {"svg", "svg-pixel-ratio", "svg-element-fragment", "svg-view-fragment"}) {
            QTest::newRow(svg) << QString::fromLatin1(svg) << int(AnswerKind::SvgDrawing);
        }
        // Every seed is replayed, the ones named above and any added since.
        QCOMPARE(QDir(QStringLiteral(LUMORA_TEST_FIXTURES)).entryList(QDir::Files).size(), 6);
    }

    void seedsAreAnswered()
    {
        QFETCH(QString, seed);
        QFETCH(int, kind);
        const auto rendering = replayed(seed);
        QVERIFY(rendering);
        QVERIFY2(int(rendering->kind) == kind, rendering->bytes.left(200).constData());
    }

    void aFragmentRequestIsDrawnByItsFragment_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::newRow("an element's id") << QStringLiteral("svg-element-fragment");
        QTest::newRow("an SVG view") << QStringLiteral("svg-view-fragment");
    }

    void aFragmentRequestIsDrawnByItsFragment()
    {
        QFETCH(QString, seed);
        const auto whole = replayed(QStringLiteral("svg"));
        const auto part = replayed(seed);
        QVERIFY(whole && part);
        QVERIFY(whole->kind == pictureprotocol::AnswerKind::SvgDrawing);
        QVERIFY(part->kind == pictureprotocol::AnswerKind::SvgDrawing);
        QVERIFY(part->bytes != whole->bytes);
    }
};

QTEST_MAIN(tst_FuzzPictureProgram)
#include "tst_fuzzpictureprogram.moc"
