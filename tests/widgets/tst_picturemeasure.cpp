#include <QTest>

class Tst_picturemeasure : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(Tst_picturemeasure)
#include "tst_picturemeasure.moc"
