// The help request dialog as a user meets it: choosing a reason, the tip
// without one, what a submit raises in each kind of class, and dragging.
#include "model/clientcontext.h"
#include "app/mainwindow.h"
#include "classboard/callhelpdialog.h"
#include "model/notificationcenter.h"
#include "clientcontextscope.h"
#include "hostiletexts.h"
#include "preview/helpreasonedit.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Signs in student "s1" and puts them in class "c7" of the given institution. Any class left by an
// earlier test is cleared first, and the user is set before the class. submit() expects a request
// to be raised with institution 12 and none with 0.
void enterClass(int institutionId)
{
    ClientContext *context = ClientContext::instance();
    context->clearCurrentClass();
    context->setCurrentUser(compactJson({{"id", "s1"}, {"type", "student"}, {"name", "N"}, {"token", "tok"}}));
    context->setCurrentClass(
        compactJson({{"id", "c7"}, {"category", "1vs1"}, {"status", 2}, {"institutionId", institutionId}}));
}

// Only direct children are searched, so frames nested inside a row do not shift the numbering.
// value() gives a null pointer when the index is past the last row.
QFrame *reasonRow(CallHelpDialog &dialog, int index)
{
    // The rows are the dialog's direct frames holding a radio label, in order.
    QList<QFrame *> rows;
    for (QFrame *frame : dialog.findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (frame->findChild<QLabel *>()) {
            rows.append(frame);
        }
    }
    return rows.value(index);
}

} // namespace

// The context and the main window live for the whole run, while each test makes its own dialog on
// the stack.
class TestCallHelpDialog : public QObject
{
    Q_OBJECT
    std::unique_ptr<ClientContextScope> m_scope;
    // Tip dialogs show only while a main window can host them.
    std::unique_ptr<MainWindow> m_mainWindow;

private slots:
    void initTestCase()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        m_mainWindow = std::make_unique<MainWindow>();
    }

    void cleanupTestCase() { m_mainWindow.reset(); }

    void submitWithoutReasonShowsTheTip()
    {
        enterClass(12);
        CallHelpDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy help(NotificationCenter::instance(), &NotificationCenter::signal_CallHelpReq);
        QString tip;
        // Queued before the click because the tip is modal: mouseClick() returns only after the
        // tip has closed, so this callback runs inside the tip's event loop, where it reads the
        // text and closes the window. Without the close() the click would never return.
        QTimer::singleShot(0, this, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            for (QLabel *label : modal->findChildren<QLabel *>()) {
                tip += label->text();
            }
            modal->close();
        });
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("callhelpokButton")), Qt::LeftButton);
        QVERIFY(tip.contains(QStringLiteral("Please choose a reason first")));
        QVERIFY(dialog.isVisible());
        QCOMPARE(help.count(), 0);
    }

    void submit_data()
    {
        QTest::addColumn<int>("institutionId");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("raised");
        // The row is a zero-based index while the raised reason is one higher, so row 2 must raise
        // reason 3 and row 0 reason 1.
        QTest::newRow("institution, network") << 12 << 2 << true;
        QTest::newRow("institution, student") << 12 << 0 << true;
        QTest::newRow("no institution") << 0 << 1 << false;
    }

    void submit()
    {
        QFETCH(int, institutionId);
        QFETCH(int, row);
        QFETCH(bool, raised);
        enterClass(institutionId);
        QVERIFY(ClientContext::instance()->currentClass());
        CallHelpDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(reasonRow(dialog, row), Qt::LeftButton);
        QCOMPARE(dialog.selectedReason(), row + 1);
        const QString description = QStringLiteral("say \"hi\" 'x'\r\nnext\u2028line");
        HelpReasonEdit *edit = dialog.findChild<HelpReasonEdit *>();
        // The blanks, line feed and tab around the description must be gone from the raised text,
        // while the line breaks inside it stay.
        edit->setPlainText(QStringLiteral("  \n") + description + QStringLiteral(" \t"));
        // The edit keeps line breaks as paragraphs: CR LF and U+2028 read back as LF.
        const QString typed = QStringLiteral("say \"hi\" 'x'\nnext\nline");
        QSignalSpy help(NotificationCenter::instance(), &NotificationCenter::signal_CallHelpReq);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("callhelpokButton")), Qt::LeftButton);
        // The dialog closes whether or not a request goes out; only submitted() and the signal
        // count tell the two cases apart.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.submitted(), raised);
        QCOMPARE(help.count(), raised ? 1 : 0);
        if (raised) {
            QCOMPARE(help.at(0).at(0).toInt(), row + 1);
            QCOMPARE(help.at(0).at(1).toString(), typed);
        }
    }

    void onlyTheLeftButtonDrags_data()
    {
        QTest::addColumn<int>("buttonValue");
        QTest::addColumn<bool>("moves");
        QTest::newRow("left") << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << false;
    }

    void onlyTheLeftButtonDrags()
    {
        QFETCH(int, buttonValue);
        const auto button = Qt::MouseButton(buttonValue);
        QFETCH(bool, moves);
        CallHelpDialog dialog;
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Read back after the window is shown instead of assuming (100, 100), since the window
        // system may place it elsewhere.
        const QPoint start = dialog.pos();
        const QPoint press(170, 10);
        QMouseEvent down(QEvent::MouseButtonPress, press, dialog.mapToGlobal(press), button, button, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &down);
        const QPoint to = press + QPoint(40, 30);
        // As in a real drag, the move names no causing button and carries the held one in its
        // button state. Pressing at (170, 10) and moving to (210, 40) must shift a left-button
        // drag by (40, 30). sendEvent() delivers at once, so the position can be compared right
        // away.
        QMouseEvent move(QEvent::MouseMove, to, dialog.mapToGlobal(to), Qt::NoButton, button, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        QCOMPARE(dialog.pos(), moves ? start + QPoint(40, 30) : start);
    }
};

QTEST_MAIN(TestCallHelpDialog)
#include "tst_callhelpdialog.moc"
