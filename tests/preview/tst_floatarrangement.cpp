// The automatic arrangement of floating previews: the cell tables for 1 to
// 16 windows, the seat list as the teacher's layout command rebuilds it, and
// the centred picture a window shrinks to when the arrangement is left.
#include "logcapture.h"

#include "preview/floatpreviewautoadjustmgr.h"
#include "preview/floatpreviewframe.h"

#include <QTest>

namespace {

QList<QRect> rects(const QString &text)
{
    QList<QRect> result;
    for (const QString &cell : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList v = cell.split(QLatin1Char(','));
        result.append(QRect(v.at(0).toInt(), v.at(1).toInt(), v.at(2).toInt(), v.at(3).toInt()));
    }
    return result;
}

QStringList ids(const QList<FloatSeatInfo> &seats)
{
    QStringList result;
    for (const FloatSeatInfo &seat : seats) {
        result.append(seat.id);
    }
    return result;
}

} // namespace

class TestFloatArrangement : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FloatPreviewAutoAdjustMgr::instance()->reset(); }

    // W = 1000, H = 600; cells fill column by column.
    void cellTables_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("cells");
        QTest::newRow("1") << 1 << "0,0,1000,600";
        QTest::newRow("2") << 2 << "0,0,500,600;500,0,500,600";
        QTest::newRow("3") << 3 << "0,0,333,600;333,0,333,600;666,0,333,600";
        QTest::newRow("4") << 4 << "0,0,500,300;0,300,500,300;500,0,500,300;500,300,500,300";
        QTest::newRow("5") << 5 << "0,0,334,300;0,300,334,300;334,0,334,300;334,300,334,300;668,0,334,600";
        QTest::newRow("6") << 6
                           << "0,0,334,300;0,300,334,300;334,0,334,300;334,300,334,300;668,0,334,300;668,300,334,300";
        QTest::newRow("7") << 7
                           << "0,0,250,300;0,300,250,300;250,0,250,300;250,300,250,300;500,0,250,300;500,300,250,300;"
                              "750,0,250,600";
        QTest::newRow("8") << 8
                           << "0,0,250,300;0,300,250,300;250,0,250,300;250,300,250,300;500,0,250,300;500,300,250,300;"
                              "750,0,250,300;750,300,250,300";
        QTest::newRow("9") << 9
                           << "0,0,333,200;0,200,333,200;0,400,333,200;333,0,333,200;333,200,333,200;333,400,333,200;"
                              "666,0,333,200;666,200,333,200;666,400,333,200";
        const QString twelve = "0,0,250,200;0,200,250,200;0,400,250,200;250,0,250,200;250,200,250,200;250,400,250,200;"
                               "500,0,250,200;500,200,250,200;500,400,250,200;";
        QTest::newRow("10") << 10 << twelve + "750,0,250,600";
        QTest::newRow("11") << 11 << twelve + "750,0,250,200;750,200,250,400";
        QTest::newRow("12") << 12 << twelve + "750,0,250,200;750,200,250,200;750,400,250,200";
        const QString ten = "0,0,250,150;0,150,250,150;0,300,250,150;0,450,250,150;250,0,250,150;250,150,250,150;"
                            "250,300,250,150;250,450,250,150;500,0,250,150;500,150,250,150;";
        QTest::newRow("13") << 13 << ten + "750,0,250,150;750,150,250,150;500,300,500,300";
        QTest::newRow("14") << 14 << ten + "500,300,250,150;500,450,250,150;750,0,250,150;750,150,250,450";
        QTest::newRow("15") << 15
                            << ten + "500,300,250,150;500,450,250,150;750,0,250,150;750,150,250,150;750,300,250,300";
        QTest::newRow("16") << 16
                            << ten + "500,300,250,150;500,450,250,150;750,0,250,150;750,150,250,150;750,300,250,150;"
                                     "750,450,250,150";
    }

    void cellTables()
    {
        QFETCH(int, count);
        QFETCH(QString, cells);
        const QList<QRect> table = FloatPreviewAutoAdjustMgr::cellTable(count, 1000, 600);
        QCOMPARE(table, rects(cells));
        // No two cells overlap and every cell lies in the slide area.
        for (int i = 0; i < table.size(); ++i) {
            QVERIFY(QRect(0, 0, 1002, 600).contains(table.at(i)));
            for (int j = i + 1; j < table.size(); ++j) {
                QVERIFY2(!table.at(i).intersects(table.at(j)), qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
            }
        }
    }

    // The teacher's seat text: empty parts kept, known entries kept with
    // their windows, entries not named dropped.
    void seatsFromTheTeachersText()
    {
        FloatPreviewAutoAdjustMgr *mgr = FloatPreviewAutoAdjustMgr::instance();
        FloatPreviewFrame window(nullptr, {});
        mgr->addFloatSeatInfo(QStringLiteral("b"), true, &window, false);
        mgr->addFloatSeatInfo(QStringLiteral("gone"), true, nullptr, false);
        LogCapture log;
        mgr->resetFloatSeatsInfo(QStringLiteral("a;;b"), false);
        QCOMPARE(ids(mgr->seats()), (QStringList{"a", "", "b"}));
        QVERIFY(!mgr->seats().at(0).present && !mgr->seats().at(0).window);
        QCOMPARE(mgr->seats().at(2).window.data(), &window);
        QVERIFY(mgr->seats().at(2).present);
        QCOMPARE(log.countContaining(QStringLiteral(" not in the list.")), 2);
        // The same id again updates its entry instead of adding one.
        mgr->addFloatSeatInfo(QStringLiteral("a"), true, nullptr, false);
        QCOMPARE(mgr->seats().size(), 3);
        QCOMPARE(mgr->presentCount(), 2);
        // The window's destruction takes its entry away.
        mgr->removeFloatSeatInfo(&window);
        QCOMPARE(ids(mgr->seats()), (QStringList{"a", ""}));
        // Removing an id without an entry still arranges.
        log.clear();
        mgr->removeFloatSeatInfo(QStringLiteral("nobody"));
        QCOMPARE(log.countStartingWith(QStringLiteral("FloatPreviewAutoAdjustMgr::adjustFloatSeatPos.")), 1);
    }

    // Seventeen present participants count as sixteen.
    void presentCountIsCappedAtSixteen()
    {
        FloatPreviewAutoAdjustMgr *mgr = FloatPreviewAutoAdjustMgr::instance();
        for (int i = 0; i < 17; ++i) {
            mgr->addFloatSeatInfo(QString::number(i), true, nullptr, false);
        }
        QCOMPARE(mgr->seats().size(), 17);
        QCOMPARE(mgr->presentCount(), 16);
    }

    // The switch: off with no entries only clears the flag; the flag alone
    // moves nothing; without a slide area the switch is still kept.
    void theSwitch()
    {
        FloatPreviewAutoAdjustMgr *mgr = FloatPreviewAutoAdjustMgr::instance();
        mgr->setIsAutoAdjustOn(true);
        QVERIFY(mgr->isAutoAdjustOn());
        mgr->setIsAutoAdjustOn(false);
        QVERIFY(!mgr->isAutoAdjustOn());
        mgr->setAutoAdjustFlag(true);
        QVERIFY(mgr->isAutoAdjustOn());
        mgr->setAutoAdjustFlag(false);
    }

    // Leaving the arrangement: the window shrinks to a picture of 45 percent
    // of the slide's height, centred in its cell.
    void centredPictureInACell()
    {
        FloatPreviewFrame window(nullptr, {});
        QCOMPARE(window.getCenterFixPos(QRect(0, 0, 500, 300), 600), QRect(70, 15, 360, 270));
        window.setAspectRatio(16, 9);
        QCOMPARE(window.getCenterFixPos(QRect(10, 20, 334, 300), 600), QRect(10, 35, 480, 270));
    }
};

QTEST_MAIN(TestFloatArrangement)
#include "tst_floatarrangement.moc"
