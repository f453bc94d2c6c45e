/*
 * Drives ConfirmDialog and the main window's registration of one modal dialog at a time, checking
 * layout, outcome, refusal, countdown, dragging and close order. Since exec() blocks, a test that
 * runs it usually queues a zero-delay timer first; the timer fires inside the dialog's own loop
 * and there clicks, deletes or inspects. What the lambda saw is kept in locals and compared once
 * exec() has returned. The tests share one MainWindow, so each has to leave the registration free,
 * or the dialogs of the next test would be refused.
 */
#include "markuptext.h"

#include "app/mainwindow.h"
#include "widgets/confirmdialog.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Finds a button by object name among all descendants and gives null when there is none. The size
// test relies on that null to tell that a tip has no Cancel; the other callers dereference the
// result at once, so the button has to exist there.
QPushButton *button(const QWidget *dialog, const QString &name)
{
    return dialog->findChild<QPushButton *>(name);
}

} // namespace

class TestConfirmDialog : public QObject
{
    Q_OBJECT

private:
    // Made once for the whole run. Its modal registration is the state that carries over from one
    // test to the next.
    MainWindow *m_mainWindow = nullptr;

private slots:
    void initTestCase()
    {
        // The expected captions, such as "OK" and "Please sign in within 2 seconds", are English,
        // so the English tables are loaded before any window is built.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_mainWindow = new MainWindow();
    }

    void cleanupTestCase() { delete m_mainWindow; }

    // Type 1 gives a tip with OK alone, type 2 an inquiry with OK and Cancel. Extra buttons widen
    // the dialog from 360 to 400; in an inquiry they also change OK from 120 to 150 and Cancel
    // from 120 to 90, while a tip keeps its OK at 120.
    void buttonsAndSizes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("extraTexts");
        QTest::addColumn<QStringList>("extraNames");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("okWidth");
        QTest::addColumn<int>("cancelWidth"); // 0: no Cancel
        QTest::addColumn<QStringList>("extraButtons");
        QTest::newRow("tip") << 1 << QStringList() << QStringList() << QSize(360, 214) << 120 << 0 << QStringList();
        QTest::newRow("inquiry") << 2 << QStringList() << QStringList() << QSize(360, 214) << 120 << 120
                                 << QStringList();
        QTest::newRow("inquiry with an extra button")
            << 2 << QStringList{QStringLiteral("End class")} << QStringList{QStringLiteral("endclass")}
            << QSize(400, 214) << 150 << 90 << QStringList{QStringLiteral("endclass")};
        // Texts and names pair up by index and a text without a name gets no button: A goes with
        // a, B with b, and C is dropped.
        QTest::newRow("three texts, two names")
            << 2 << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
            << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QSize(400, 214) << 150 << 90
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("tip with an extra button")
            << 1 << QStringList{QStringLiteral("More")} << QStringList{QStringLiteral("more")} << QSize(400, 214) << 120
            << 0 << QStringList{QStringLiteral("more")};
    }

    // Builds the dialog without showing it, so sizes and captions have to be right from the
    // constructor on.
    void buttonsAndSizes()
    {
        QFETCH(int, type);
        QFETCH(QStringList, extraTexts);
        QFETCH(QStringList, extraNames);
        QFETCH(int, cancelWidth);
        QFETCH(QStringList, extraButtons);
        ConfirmDialog dialog(nullptr, type, true, extraTexts, extraNames);
        QTEST(dialog.size(), "size");
        QTEST(button(&dialog, QStringLiteral("okButton"))->width(), "okWidth");
        QCOMPARE(button(&dialog, QStringLiteral("okButton"))->text(), QStringLiteral("OK"));
        QPushButton *cancel = button(&dialog, QStringLiteral("cancelButton"));
        // A missing Cancel counts as width 0, which lets one comparison cover both its presence
        // and its size.
        QCOMPARE(cancel ? cancel->width() : 0, cancelWidth);
        for (int i = 0; i < extraButtons.size(); ++i) {
            QPushButton *extra = button(&dialog, extraButtons.at(i));
            QVERIFY(extra);
            QCOMPARE(extra->width(), 90);
            QCOMPARE(extra->text(), extraTexts.at(i));
        }
        // Counting every push button catches one that no row names. With three texts and two names
        // the sum is 1 + 2 + 1 = 4, so a button for C would fail here.
        QCOMPARE(dialog.findChildren<QPushButton *>().size(), 1 + extraButtons.size() + (cancel ? 1 : 0));
        // Runs for the tip rows too, where there is no Cancel button to rename; the call has to
        // cope with that.
        dialog.setCancelButtonText(QStringLiteral("No"));
    }

    // The closing button decides the outcome; exec() itself always says 0.
    void outcomes_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("clicked");
        QTest::newRow("ok") << "okButton" << true << "OK";
        QTest::newRow("cancel") << "cancelButton" << false << "Cancel";
        // The button is named "endclass" and asked for as "ENDCLASS", so the match has to ignore
        // case. An extra button closes the dialog but does not count as OK.
        QTest::newRow("extra") << "endclass" << false << "ENDCLASS";
    }

    void outcomes()
    {
        QFETCH(QString, press);
        ConfirmDialog dialog(nullptr, 2, true, {QStringLiteral("End class")}, {QStringLiteral("endclass")});
        // Has to be queued before exec(), which returns only when the dialog closes. The click
        // then arrives from inside the dialog's loop.
        QTimer::singleShot(0, &dialog, [&] { QTest::mouseClick(button(&dialog, press), Qt::LeftButton); });
        QCOMPARE(dialog.exec(), 0);
        QFETCH(QString, clicked);
        QTEST(dialog.isOkClicked(), "ok");
        QVERIFY(dialog.clickedButtonIs(clicked));
        // Closing by any of the three buttons must also give up the registration.
        QVERIFY(m_mainWindow->canShowModalDialog());
    }

    // One modal dialog at a time: a second exec returns 0 at once, unseen.
    void secondDialogIsRefused()
    {
        ConfirmDialog first(nullptr, 2, true);
        ConfirmDialog second(nullptr, 1, true);
        // Both start with values the test would reject, so the checks below also fail if the
        // lambda never got to set them.
        int secondResult = -1;
        bool secondShown = true;
        QTimer::singleShot(0, &first, [&] {
            QVERIFY(!m_mainWindow->canShowModalDialog());
            secondResult = second.exec();
            secondShown = second.isVisible();
            // This key does have a text, as keyFunctionsShowNothingWithoutText() shows, so false
            // here comes from the open dialog and not from a missing entry.
            QVERIFY(!popInquiryDlgWithKey(QStringLiteral("closeboxhint")));
            QTest::mouseClick(button(&first, QStringLiteral("okButton")), Qt::LeftButton);
        });
        first.exec();
        QCOMPARE(secondResult, 0);
        QVERIFY(!secondShown);
        QVERIFY(!second.isOkClicked());
        QVERIFY(first.isOkClicked());
    }

    // Over a registered window that runs no loop of its own (the online
    // test) only a question the user asked for shows, and it takes the
    // registration until it is answered; over a modal dialog none does.
    void aQuestionTheUserAskedForOverAWindowWithoutLoop_data()
    {
        QTest::addColumn<bool>("registeredIsModal");
        QTest::addColumn<bool>("askedByUser");
        QTest::addColumn<bool>("shown");
        QTest::newRow("asked for, over a window without loop") << false << true << true;
        QTest::newRow("a tip, over a window without loop") << false << false << false;
        QTest::newRow("asked for, over a modal dialog") << true << true << false;
    }

    // Registers a plain shown QDialog by hand, without exec(), then runs a question on top of it.
    // Whether the question appears depends on the modality of the registered window and on the
    // asked-by-user flag; the first row is the one where it does.
    void aQuestionTheUserAskedForOverAWindowWithoutLoop()
    {
        QFETCH(bool, registeredIsModal);
        QFETCH(bool, askedByUser);
        QFETCH(bool, shown);
        QDialog registered;
        // Set before show(), because Qt applies a change of modality only when a window is shown.
        registered.setModal(registeredIsModal);
        registered.show();
        m_mainWindow->setModalDialog(&registered);
        // Must follow setModalDialog(): with nothing registered no notifier is made and the spy
        // below would get a null object.
        ModalDialogSignal *waiter = m_mainWindow->createModalDialogSignal();
        QSignalSpy released(waiter, &ModalDialogSignal::signal_modalClosed);
        ConfirmDialog question(nullptr, 2, true);
        question.setAskedByUser(askedByUser);
        bool sawQuestion = false;
        QWidget *registeredWhileShown = nullptr;
        // Runs in the question's loop if it is shown. If exec() refuses, the timer is still
        // pending and fires in the processEvents() call below, where it finds the question hidden.
        QTimer::singleShot(0, &question, [&] {
            sawQuestion = question.isVisible();
            registeredWhileShown = m_mainWindow->registeredModalDialog();
            if (sawQuestion)
                QTest::mouseClick(button(&question, QStringLiteral("okButton")), Qt::LeftButton);
        });
        question.exec();
        QCoreApplication::processEvents();
        QCOMPARE(sawQuestion, shown);
        QCOMPARE(question.isOkClicked(), shown);
        if (shown) {
            QCOMPARE(registeredWhileShown, &question);
            // Answered: the registration is free, and the window that held it
            // is told, to take it again.
            QCOMPARE(released.size(), 1);
            QVERIFY(m_mainWindow->canShowModalDialog());
        } else {
            QCOMPARE(m_mainWindow->registeredModalDialog(), &registered);
            QCOMPARE(released.size(), 0);
            // A refused question leaves the hand-made registration in place, so it is cleared
            // here, before the local dialog goes away and the next test starts.
            m_mainWindow->setModalDialog(nullptr);
        }
    }

    // A message from a server or a member shows as the text it is, not as
    // the markup it may hold.
    void aMessageShowsAsWritten()
    {
        ConfirmDialog dialog(nullptr, 1, true);
        const QString message = markuptext::text();
        dialog.setText(message);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("text"));
        QVERIFY(label);
        // QLabel::text() gives back the string it was set to even when it is drawn as rich text,
        // so this alone proves little. The pixel check on the grabbed image looks at what was
        // really painted.
        QCOMPARE(label->text(), message);
        QCOMPARE(markuptext::redPixels(dialog.grab().toImage()), 0);
    }

    // Samples the label while the countdown runs. With 3 seconds set, the first text is replaced
    // by 2, 1 and 0 in turn, and then the dialog closes as if no button had been pressed.
    void countdownClosesWithoutOk()
    {
        ConfirmDialog dialog(nullptr, 1, true);
        dialog.setText(QStringLiteral("start"));
        dialog.setAutoExitSeconds(3);
        QStringList shown;
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("text"));
        QTimer poll;
        connect(&poll, &QTimer::timeout, &dialog, [&] {
            // Keeps a sample only when the text differs from the last one, so polling every 20 ms
            // still gives one entry for each text. The empty check comes first because last()
            // needs an element.
            if (shown.isEmpty() || shown.last() != label->text()) {
                shown << label->text();
            }
        });
        poll.start(20);
        QElapsedTimer elapsed;
        elapsed.start();
        dialog.exec();
        QCOMPARE(shown, (QStringList{QStringLiteral("start"), QStringLiteral("Please sign in within 2 seconds"),
                                     QStringLiteral("Please sign in within 1 seconds"),
                                     QStringLiteral("Please sign in within 0 seconds")}));
        // If the ticks are a second apart, the 0 appears after about 3000 ms; the bound of 3500
        // makes sure it stays readable for a while before the dialog closes.
        QVERIFY(elapsed.elapsed() >= 3500);
        QVERIFY(!dialog.isOkClicked());
        QVERIFY(!dialog.clickedButtonIs(QStringLiteral("ok")));
    }

    // A drag past the top of the screen stops one pixel below its top edge.
    void dragKeepsTheDialogOnScreen()
    {
        // Mouse events are built by hand and sent straight to the dialog, so the real pointer has
        // no part in the result.
        ConfirmDialog dialog(nullptr, 1, false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint grip(20, 10);
        QMouseEvent press(QEvent::MouseButtonPress, grip, dialog.mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
        const QPoint target(100, -40);
        // The global position is the target plus the grip, (120, -30). Taking off the grip (20,
        // 10) asks for (100, -40); x is kept and y is raised to 1.
        QMouseEvent move(QEvent::MouseMove, grip, target + grip, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        QCOMPARE(dialog.pos(), QPoint(100, 1));
        QMouseEvent release(QEvent::MouseButtonRelease, grip, dialog.mapToGlobal(grip), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(&dialog, &release);
        // Comes after the release with no button held. A drag that was still going on would move
        // the dialog to (280, 290), so an unchanged position shows that the release ended it.
        QMouseEvent laterMove(QEvent::MouseMove, grip, QPoint(300, 300), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &laterMove);
        QCOMPARE(dialog.pos(), QPoint(100, 1));
    }

    // The callback captures nothing and gets its state through the data pointer. Seen is declared
    // before the dialog and so outlives it.
    void closeCallbackRunsBeforeUnregistering()
    {
        struct Seen
        {
            bool called = false;
            bool stillRegistered = false;
        } seen;
        ConfirmDialog dialog(nullptr, 1, true);
        dialog.setCloseCallback(
            [](ConfirmDialog *, int result, void *data) {
                auto *s = static_cast<Seen *>(data);
                // Stays false if the callback is run with a result other than 0, so one flag
                // covers both the call and its argument.
                s->called = result == 0;
                s->stillRegistered = !MainWindow::instance()->canShowModalDialog();
            },
            &seen);
        QTimer::singleShot(0, &dialog, [&] { dialog.clickOk(); });
        dialog.exec();
        QVERIFY(seen.called);
        QVERIFY(seen.stillRegistered);
    }

    // Deleted inside its own loop: exec returns without touching the dialog,
    // the callback stays unrun and the next dialog may show.
    void deletedInItsLoopReturnsCleanly()
    {
        bool called = false;
        // On the heap because the timer deletes it while exec() is still on the stack; a local
        // object would be destroyed a second time at the end of the scope. Nothing may use the
        // pointer after exec().
        auto *dialog = new ConfirmDialog(nullptr, 1, true);
        dialog->setCloseCallback([](ConfirmDialog *, int, void *data) { *static_cast<bool *>(data) = true; },
                                 &called);
        QTimer::singleShot(0, [dialog] { delete dialog; });
        QCOMPARE(dialog->exec(), 0);
        QVERIFY(!called);
        QVERIFY(MainWindow::instance()->canShowModalDialog());
    }

    void keyFunctionsShowNothingWithoutText()
    {
        // No timer is queued to answer a dialog here, so both calls with an unknown key have to
        // return by themselves.
        QVERIFY(!popInquiryDlgWithKey(QStringLiteral("noSuchKey")));
        popTipDialogWithKey(QStringLiteral("noSuchKey"));
        QVERIFY(m_mainWindow->canShowModalDialog());

        bool inquiryShown = false;
        QTimer::singleShot(0, this, [&] {
            // The function builds its own dialog and returns only the answer, so the open dialog
            // has to be found through the application.
            auto *dialog = qobject_cast<ConfirmDialog *>(QApplication::activeModalWidget());
            inquiryShown = dialog != nullptr;
            if (dialog) {
                dialog->clickOk();
            }
        });
        QVERIFY(popInquiryDlgWithKey(QStringLiteral("closeboxhint")));
        QVERIFY(inquiryShown);
    }

    // Notifiers made while a dialog is open fire once, in creation order,
    // when it is unregistered; none is made while no dialog is open.
    void modalWaiters()
    {
        QVERIFY(!m_mainWindow->createModalDialogSignal());
        QWidget dialog;
        m_mainWindow->setModalDialog(&dialog);
        QStringList order;
        ModalDialogSignal *first = m_mainWindow->createModalDialogSignal();
        ModalDialogSignal *second = m_mainWindow->createModalDialogSignal();
        connect(first, &ModalDialogSignal::signal_modalClosed, this, [&] { order << QStringLiteral("first"); });
        connect(second, &ModalDialogSignal::signal_modalClosed, this, [&] { order << QStringLiteral("second"); });
        m_mainWindow->setModalDialog(nullptr);
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        m_mainWindow->setModalDialog(&dialog);
        ModalDialogSignal *third = m_mainWindow->createModalDialogSignal();
        QSignalSpy thirdSpy(third, &ModalDialogSignal::signal_modalClosed);
        // Closing makes room for another dialog at once, yet the notifier waits until the
        // registration is cleared with null two steps later.
        m_mainWindow->closeModalDialog();
        QVERIFY(m_mainWindow->canShowModalDialog());
        QCOMPARE(thirdSpy.count(), 0);
        m_mainWindow->setModalDialog(nullptr);
        QCOMPARE(thirdSpy.count(), 1);
        // Still two entries: the notifiers of the first round did not fire again in the second.
        QCOMPARE(order.size(), 2);
        // Called once more with nothing registered, which has to be harmless.
        m_mainWindow->closeModalDialog();
    }
};

// Supplies the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestConfirmDialog)
#include "tst_confirmdialog.moc"
