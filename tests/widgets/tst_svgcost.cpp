#include <QTest>

class Tst_svgcost : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(Tst_svgcost)
#include "tst_svgcost.moc"
