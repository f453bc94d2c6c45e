/*
 * Checks that CommandController starts disabled and raises signal_enabledChanged just when
 * setEnabled() really alters the state, with the new value as argument.
 */
#include "model/commandcontroller.h"

#include <QSignalSpy>
#include <QTest>

class TestCommandController : public QObject
{
    Q_OBJECT

private slots:
    void emitsOnlyRealChanges()
    {
        CommandController controller;
        QSignalSpy changed(&controller, &CommandController::signal_enabledChanged);
        QVERIFY(!controller.isEnabled());
        controller.setEnabled(false);
        QCOMPARE(changed.count(), 0);
        controller.setEnabled(true);
        // The repeat must stay silent, so the count is 1, not 2.
        controller.setEnabled(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toBool(), true);
        controller.setEnabled(false);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!controller.isEnabled());
    }
};

QTEST_MAIN(TestCommandController)
#include "tst_commandcontroller.moc"
