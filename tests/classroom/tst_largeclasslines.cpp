// A large-class student's player on the VedraMedia stand-in's cloud: the
// first line has no publisher and fails, the manager moves to the next line,
// reports the change, and the tile shows the teacher's picture.
#include "reportserverfixture.h"

#include "model/clientcontext.h"
#include "platform/vedramedia/vedramediatest.h"
#include "stream/largeclasslinemanager.h"
#include "stream/streamcontextsignal.h"
#include "stream/vm/vmstreamcontext.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

namespace {

// A native window Qt never paints into, as the tile's video canvas.
std::unique_ptr<QWidget> makeCanvas()
{
    auto canvas = std::make_unique<QWidget>();
    // The first attribute gives the widget a window of its own; the other three keep Qt's
    // background fill and buffered painting off the picture drawn there.
    canvas->setAttribute(Qt::WA_NativeWindow);
    canvas->setAttribute(Qt::WA_PaintOnScreen);
    canvas->setAttribute(Qt::WA_NoSystemBackground);
    canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    // The same 320 by 180 as the remote stream published in the test.
    canvas->setGeometry(100, 100, 320, 180);
    canvas->show();
    return canvas;
}

// Distinct grey bands along the middle row: the stand-in's bars give several.
int greyLevels(const QWidget &canvas)
{
    // The picture is read back from the screen in global coordinates, because rendering the widget
    // through Qt would miss what was drawn straight into its window.
    const QRect r(canvas.mapToGlobal(QPoint(0, 0)), canvas.size());
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    QSet<int> levels;
    for (int x = 0; x < image.width(); ++x)
        levels.insert(qGreen(image.pixel(x, image.height() / 2)) / 32);
    // Green runs from 0 to 255, so dividing by 32 leaves eight bands: 200 and 210 both fall into
    // band 6 and count once. An empty grab gives 0.
    return levels.size();
}

} // namespace

// Runs one student's playback from the line list through the failed line to the picture, the
// report and the remembered line.
class TestLargeClassLines : public QObject
{
    Q_OBJECT

private slots:
    void deadFirstLineIsLeftForTheNext()
    {
        StreamContextSignal::registerMetaTypes();
        ReportServerFixture fixture(QJsonObject{{"streamServerUrl", "rtmp://127.0.0.1/origin"}, {"appId", "app"}});
        QVERIFY(fixture.isReady());
        VedraMediaSdk::Test::reset();
        VmStreamContext::initialize();
        auto *vm = qobject_cast<VmStreamContext *>(StreamContext::current());
        QVERIFY(vm);

        // The last part, 42_1, is what {sid} in a line's address becomes, so the second line
        // resolves to exactly this address.
        const std::string live = "rtmp://127.0.0.1/live/42_1";
        // Published before playback starts, so the second line has a source when its turn comes.
        // Nothing is published under the dead address.
        VedraMediaSdk::Test::publishRemote(live, 320, 180, 15, 500);
        LargeClassLineManager *lines = LargeClassLineManager::create();
        lines->resetPlayback();
        // The dead line is listed first and also has the larger weight, so it is the one tried
        // first.
        const QJsonArray list{
            QJsonObject{{"url", "rtmp://127.0.0.1/dead/{sid}"}, {"weight", 20}, {"supplier", 3}, {"name", "dead"}},
            QJsonObject{{"url", "rtmp://127.0.0.1/live/{sid}"}, {"weight", 10}, {"supplier", 4}, {"name", "live"}}};
        lines->parseBackupLines(
            QString::fromUtf8(QJsonDocument(QJsonObject{{"new_pull_list", list}}).toJson(QJsonDocument::Compact)));

        auto canvas = makeCanvas();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        std::unique_ptr<PlayerAdapter> player(vm->_createPlayerAdapter());
        QVERIFY(player);
        player->setVideoFrame(canvas.get());
        QSignalSpy status(lines, &LargeClassLineManager::signal_playStatus);
        // Takes out the requests made so far, so the check at the end sees just those sent from
        // here on.
        fixture.takeRequests();

        // As the class board does: the player, then the stream's address.
        lines->setPlayer(player.get());
        lines->playStream(QStringLiteral("rtmp://127.0.0.1/origin/42_1"));
        QCOMPARE(player->url(), QStringLiteral("rtmp://127.0.0.1/dead/42_1"));

        // The dead line times out (1001); the next line plays.
        QTRY_VERIFY_WITH_TIMEOUT(status.contains(QVariantList{8, 1}), 20000);
        QCOMPARE(player->url(), QString::fromStdString(live));
        // The second value is the line's index from 0, so both statuses belong to the second line.
        QVERIFY(status.contains(QVariantList{1, 1}));
        QVERIFY(QTest::qWaitFor([&] { return greyLevels(*canvas) >= 2; }, 20000));

        QStringList changes;
        for (const HttpFakeRequest &request : fixture.takeRequests()) {
            if (queryValue(request, "subopt") == QLatin1String("autochangeline"))
                changes << queryValue(request, "code") + ':' + queryValue(request, "cause") + ':' +
                               queryValue(request, "fromline") + '-' + queryValue(request, "toline");
        }
        // One change in the whole run, from supplier 3 to supplier 4 of the list above.
        QCOMPARE(changes, QStringList{"1025:6:3-4"});
        // The address is remembered with {sid} still in it, not filled in for this stream.
        QCOMPARE(ClientContext::instance()->localData("lastPlayCdnForLargeClass"),
                 QStringLiteral("rtmp://127.0.0.1/live/{sid}"));

        // Playback is reset while the player still exists, since the manager was handed a plain
        // pointer to it.
        lines->resetPlayback();
        player.reset();
        VedraMediaSdk::Test::stopRemote(live);
        vm->_uninitialize();
        StreamContext::destroyAll();
        // No event loop runs after this, so objects waiting for deferred deletion are deleted
        // here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_MAIN(TestLargeClassLines)
#include "tst_largeclasslines.moc"
