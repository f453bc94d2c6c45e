// The address pop-up as a user meets it: Enter opens what is in the line, a
// click on another window only puts it away.
#include "documents/bars/openurldialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// Both tests hold the dialog through a QPointer, which turns null when the object is destroyed, so
// each can tell a dialog that was deleted from one that was only hidden.
class TestOpenUrlDialog : public QObject
{
    Q_OBJECT

private slots:
    void enterEmitsTheLineAsTypedAndDeletesTheDialog_data()
    {
        // "typed" is keyed in after the prefilled scheme and "url" is the whole text the signal
        // must carry. The second row keeps its inner and trailing spaces, so trimming or
        // percent-encoding would fail it.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("url");
        QTest::newRow("untouched") << QString() << "http://";
        QTest::newRow("typed with spaces") << "example.test/a b " << "http://example.test/a b ";
    }

    void enterEmitsTheLineAsTypedAndDeletesTheDialog()
    {
        QFETCH(QString, typed);
        QFETCH(QString, url);
        QPointer<OpenUrlDialog> dialog = new OpenUrlDialog;
        QSignalSpy opened(dialog.data(), &OpenUrlDialog::signal_onOpenUrl);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        QCOMPARE(dialog->lineEdit()->text(), QStringLiteral("http://"));
        dialog->lineEdit()->setFocus();
        dialog->lineEdit()->end(false);
        QTest::keyClicks(dialog->lineEdit(), typed);
        QTest::keyClick(dialog->lineEdit(), Qt::Key_Return);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toString(), url);
        // The deletion may be deferred to the event loop, so the pointer is polled.
        QTRY_VERIFY(dialog.isNull());
    }

    void aClickElsewhereHidesAndKeepsTheDialog()
    {
        QPointer<OpenUrlDialog> dialog = new OpenUrlDialog;
        QSignalSpy opened(dialog.data(), &OpenUrlDialog::signal_onOpenUrl);
        QSignalSpy hidden(dialog.data(), &OpenUrlDialog::signal_hide);
        dialog->show();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.data()));

        QWidget elsewhere;
        elsewhere.setGeometry(600, 400, 200, 200);
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        QTest::mouseClick(&elsewhere, Qt::LeftButton);
        // The simulated click goes straight to the widget and does not switch the active window;
        // this call does.
        elsewhere.activateWindow();
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(hidden.count(), 1);
        QCOMPARE(opened.count(), 0);
        // Runs any pending deleteLater() now, so a pointer that is still set afterwards proves
        // that none was scheduled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!dialog.isNull());
        delete dialog.data();
    }
};

QTEST_MAIN(TestOpenUrlDialog)
#include "tst_openurldialog.moc"
