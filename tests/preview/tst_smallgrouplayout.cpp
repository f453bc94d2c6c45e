// The small-group content layout around the small-class seat frames of a
// real classroom page: the seat row's tile height and width, its margins and
// the slide left beside it, for the six-seat row, the sixteen-seat layout,
// the multi-page grid and the student's row; seats are sized only while the
// class waits or runs.
#include "clientcontextscope.h"
#include "rtcservicescope.h"

#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "model/usermanager.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/previewframe.h"
#include "stream/streamsession.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

QString userJson(const QString &id, const QString &role)
{
    const QJsonObject user{{"id", id}, {"name", QString(QStringLiteral("N") + id)}, {"type", role}, {"token", "t"}};
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

QString classJson(int status)
{
    // The server's codes run one below the client's statuses.
    const QJsonObject object{{"id", "S1"}, {"category", "smallClass"}, {"status", status - 1}, {"teacherId", "t1"}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The fixed sizes the frame's tiles carry, smallest first ("WxH;WxH").
QString tileSizes(const ActorsPreviewFrame *frame)
{
    QList<QSize> sizes;
    for (const PreviewFrame *tile : frame->findChildren<PreviewFrame *>()) {
        const QSize size = tile->maximumSize();
        if (size == tile->minimumSize() && size.width() < QWIDGETSIZE_MAX && !sizes.contains(size)) {
            sizes.append(size);
        }
    }
    std::sort(sizes.begin(), sizes.end(), [](const QSize &a, const QSize &b) { return a.width() < b.width(); });
    QStringList text;
    for (const QSize &size : qAsConst(sizes)) {
        text.append(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
    }
    return text.join(QLatin1Char(';'));
}

} // namespace

class TestSmallGroupLayout : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<ClassRoomPage> m_page;

private slots:
    void init()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        DefaultImSession::create();
        m_rtc = std::make_unique<RtcServiceScope>();
        QVERIFY(StreamSession::current());
    }

    void cleanup()
    {
        m_page.reset();
        m_rtc.reset();
        UserManager::instance()->clear();
        m_scope.reset();
    }

    // Content frames 1920 x 900 (the row fits), 1600 x 900 (the row is cut
    // to the width) and 1000 x 900 (the slide is cut to the width too).
    void seatRowAndSlide_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QSize>("content");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QSize>("slide");
        QTest::addColumn<QString>("tiles");
        // Six-seat row: tile height 0.1616 of the height, 7 tiles and 6 gaps of 10.
        QTest::newRow("six seats") << "teacher"
                                   << "all"
                                   << "1" << QSize(1920, 900) << 10 << QSize(1288, 725) << "257x145";
        QTest::newRow("six seats, row cut") << "teacher"
                                            << "all"
                                            << "1" << QSize(1600, 900) << 10 << QSize(1328, 747) << "218x123";
        QTest::newRow("six seats, slide cut") << "assistant"
                                              << "all"
                                              << "1" << QSize(1000, 900) << 10 << QSize(1000, 562) << "133x75";
        // Two rows: tile height 0.2238 of the height, 5 tile widths and 8 gaps of 4.
        QTest::newRow("sixteen seats") << "teacher"
                                       << "all"
                                       << "0" << QSize(1920, 900) << 6 << QSize(1203, 677) << "174x98;357x201";
        QTest::newRow("sixteen seats, row cut") << "teacher"
                                                << "all"
                                                << "0" << QSize(1600, 900) << 6 << QSize(1248, 702) << "152x86;312x176";
        QTest::newRow("multi-page") << "teacher"
                                    << "super"
                                    << "1" << QSize(1920, 900) << 6 << QSize(1203, 677) << "174x98;357x201";
        QTest::newRow("student row") << "student"
                                     << "all"
                                     << "1" << QSize(1920, 900) << 10 << QSize(1288, 725) << "257x145";
    }

    void seatRowAndSlide()
    {
        QFETCH(QString, role);
        QFETCH(QString, mode);
        QFETCH(QString, layout);
        QFETCH(QSize, content);
        QFETCH(int, margin);
        QFETCH(QSize, slide);
        QFETCH(QString, tiles);
        for (int status : {1, 2, 3}) {
            m_page.reset();
            context()->setCurrentUser(userJson(role == QLatin1String("student") ? "s1" : "t1", role));
            context()->setConfigParam(QStringLiteral("smallClassMode"), mode);
            context()->setLocalData(QStringLiteral("smallClassLayout"), layout);
            context()->setCurrentClass(classJson(status));
            QCOMPARE(context()->classMode(), 4);
            context()->classController()->deviceController()->setDeviceTestSuppressed(true);
            m_page = std::make_unique<ClassRoomPage>();
            m_page->setup();
            ClassBoard *board = m_page->classBoard();
            QVERIFY(board);
            ActorsPreviewFrame *frame = board->actorsPreviewFrame();
            QVERIFY(frame);
            User *student = UserManager::instance()->addUser(userJson(QStringLiteral("s2"), QStringLiteral("student")));
            frame->setStudents({student});
            QCoreApplication::processEvents();
            const QString before = tileSizes(frame);

            board->contentFrame()->resize(content);
            board->contentFrameResized();
            QCOMPARE(board->sliderFrame()->size(), slide);
            const auto *row = board->findChild<QHBoxLayout *>(QStringLiteral("mActorsPreviewFrameLayout"));
            QVERIFY(row);
            QCOMPARE(row->contentsMargins(), QMargins(0, margin, 0, margin));
            if (status == 3) {
                // A finished class keeps the seats as they were (the frames
                // of one row apply a size at once, so this reads it).
                if (mode != QLatin1String("super")) {
                    QCOMPARE(tileSizes(frame), before);
                }
            } else {
                // The multi-page grid applies sizes 500 ms after the last request.
                QTRY_COMPARE(tileSizes(frame), tiles);
            }
        }
    }
};

QTEST_MAIN(TestSmallGroupLayout)
#include "tst_smallgrouplayout.moc"
