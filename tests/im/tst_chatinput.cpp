// The chat input and the notice board as the user meets them: the length
// limit and its tip, the large class's send window, blank and logged-out
// sends, the chat panel's wiring, and publishing, failing, receiving and
// restoring the class notice.
#include "hostiletexts.h"
#include "clientcontextscope.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "foundation/textutils.h"
#include "im/chatinputframe.h"
#include "im/chatwebchannel.h"
#include "im/chatwebview.h"
#include "im/imframe.h"
#include "im/mychatedit.h"
#include "im/noticeboardframe.h"
#include "store/serializationcenter.h"
#include "widgets/commonhintbar.h"
#include "widgets/uiresourcemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Drives the chat edit, the input and chat panels and the notice board as real widgets, and judges
// them by their texts, their state and the signals a spy records. Each case builds its own
// widgets, but they share the one ClientContext, which says who the user is and what class is
// open. That state is set again before each case, and a case that needs another role, token or
// lesson type calls enterClass before it makes its widgets. Server and page answers are played by
// calling the slots directly, so no network is needed.
ClientContext *context()
{
    return ClientContext::instance();
}

// Drops the old class before changing the user, so a new user is not paired with the class an
// earlier case left. The user's id is the role plus "1", so "teacher" gives "teacher1". The class
// is c7 with status 2 whatever the arguments. A lessonType of 2 makes it an experience lesson, and
// an empty token takes the snapshot button away.
void enterClass(const QString &role, const QString &category, int lessonType = 0, const QString &token = "tok")
{
    context()->clearCurrentClass();
    context()->setCurrentUser(
        compactJson({{"id", QString(role + QLatin1Char('1'))}, {"type", role}, {"name", "N"}, {"token", token}}));
    context()->setCurrentClass(compactJson({{"id", "c7"}, {"category", category}, {"status", 2}, {"lessonType", lessonType}}));
}

// An edit of a logged-in chat, shown, its hint put away as a click would.
std::unique_ptr<MyChatEdit> loggedInEdit()
{
    auto edit = std::make_unique<MyChatEdit>();
    edit->resize(300, 40);
    edit->show();
    edit->onChatLogInSuccess();
    // The hint is real text in the edit and toPlainText() returns it, so it has to go before a
    // case can read the field as the user's own. It goes after the login because the login sets a
    // hint of its own.
    edit->setHintVisible(false);
    return edit;
}

// The text of one confirmSend; the signal's second argument says whether it may be sent. Check the
// spy's size first, since the index is not tested here.
QString sent(const QSignalSpy &spy, int index = 0)
{
    return spy.at(index).at(0).toString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the one it is named after. m_scope lives from initTestCase to
// cleanupTestCase, around all use of the context.
class TestChatInput : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClientContextScope> m_scope;

private slots:
    void initTestCase()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        QVERIFY(serializationCenter::instance()->initialize());
        // The cases compare hints and tips word for word in English, so the language is fixed here
        // and not left to the machine.
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    // Runs before each case and each data row, so a student, a missing token or an experience
    // lesson set by one case does not reach the next.
    void init() { enterClass(QStringLiteral("teacher"), QStringLiteral("1vs1")); }

    void cleanupTestCase()
    {
        // The class is cleared while the scope still stands; the reset comes last.
        context()->clearCurrentClass();
        m_scope.reset();
    }

    // ------------------------------------------------------------- input --

    void overlongInputIsCutWithATip()
    {
        auto edit = loggedInEdit();
        QSignalSpy sends(edit.get(), &MyChatEdit::confirmSend);
        // 250 + 250 makes exactly 500. The two halves differ so that a "b" let in at the middle
        // with the last "c" cut off, still 500 long, would show up in the comparison.
        const QString full = QString(250, QLatin1Char('a')) + QString(250, QLatin1Char('c'));
        edit->setPlainText(full);
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(250);
        edit->setTextCursor(cursor);
        QTest::keyClick(edit.get(), Qt::Key_B);
        QCOMPARE(edit->toPlainText(), full);
        // The refused key must also leave the cursor at 250, or the user would lose their place in
        // the text.
        QCOMPARE(edit->textCursor().position(), 250);
        QVERIFY(edit->tipBar() && edit->tipBar()->isVisible());
        QCOMPARE(edit->tipBar()->textLabel()->text(), QStringLiteral("500 characters limit "));

        // Return after exactly 500 characters sends them all.
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit.get(), Qt::Key_Return);
        QCOMPARE(sends.size(), 1);
        QCOMPARE(sent(sends), full);
        QCOMPARE(sends.at(0).at(1).toBool(), true);
        QVERIFY(edit->toPlainText().isEmpty());
    }

    void messageIsEscapedForThePage()
    {
        auto edit = loggedInEdit();
        QSignalSpy sends(edit.get(), &MyChatEdit::confirmSend);
        // The outer spaces go and the line break is removed without a space in its place, so
        // "line\nbreak" arrives as "linebreak". Quotes, backslash and the closing tag stay and are
        // escaped. The expected value uses the same escape function, so this checks that it is
        // applied once, not what it produces.
        edit->setPlainText(QStringLiteral("  it's a \"quoted\" \\ line\nbreak </script>  "));
        edit->slot_sendChatMsg();
        QCOMPARE(sends.size(), 1);
        QCOMPARE(sent(sends), utility::escapeJsString(QStringLiteral("it's a \"quoted\" \\ linebreak </script>")));
    }

    void blankInputSendsNothing()
    {
        auto edit = loggedInEdit();
        QSignalSpy sends(edit.get(), &MyChatEdit::confirmSend);
        edit->setPlainText(QStringLiteral("  \n \t\n "));
        edit->slot_sendChatMsg();
        // A blank line gives no signal at all, unlike a logged-out send, which does give one with
        // an empty text. The field is emptied all the same.
        QCOMPARE(sends.size(), 0);
        QVERIFY(edit->toPlainText().isEmpty());
    }

    void sendWhileLoggedOutKeepsTheText()
    {
        auto edit = loggedInEdit();
        QSignalSpy sends(edit.get(), &MyChatEdit::confirmSend);
        edit->setPlainText(QStringLiteral("typed before the drop"));
        edit->onChatDisconnect();
        QVERIFY(!edit->isEnabled());
        // Called directly, because a disabled widget takes no key presses. The signal still goes
        // out, with an empty text and false, which is how the page learns to say that nothing can
        // be sent; the typed text stays for a later try.
        edit->slot_sendChatMsg();
        QCOMPARE(sends.size(), 1);
        QCOMPARE(sent(sends), QString());
        QCOMPARE(sends.at(0).at(1).toBool(), false);
        QCOMPARE(edit->toPlainText(), QStringLiteral("typed before the drop"));

        // Muting disables the edit with its own hint and leaves the login alone.
        edit->onChatLogInSuccess();
        edit->unspeakNotify(true);
        QVERIFY(!edit->isEnabled());
        QCOMPARE(edit->currentHintText(), QStringLiteral("You are muted."));
        QVERIFY(edit->isLoggedIn());
    }

    void largeClassAllowsThreeMessagesPerWindow_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("limited");
        QTest::newRow("large class") << "largeClass" << true;
        QTest::newRow("one-to-one") << "1vs1" << false;
    }

    void largeClassAllowsThreeMessagesPerWindow()
    {
        QFETCH(QString, category);
        QFETCH(bool, limited);
        enterClass(QStringLiteral("student"), category);
        auto edit = loggedInEdit();
        // Shortens the window to 300 ms so that the case need not sit through the normal one. The
        // four sends below must all fall within it.
        edit->setRateWindow(300);
        QSignalSpy sends(edit.get(), &MyChatEdit::confirmSend);
        for (int i = 1; i <= 4; ++i) {
            edit->setPlainText(QStringLiteral("m%1").arg(i));
            edit->slot_sendChatMsg();
        }
        if (!limited) {
            QCOMPARE(sends.size(), 4);
            return;
        }
        // m1 to m3 use up the window. m4 gives no signal and stays in the field, which is what
        // allows it to be sent again below.
        QCOMPARE(sends.size(), 3);
        QCOMPARE(edit->toPlainText(), QStringLiteral("m4"));
        QCOMPARE(edit->tipBar()->textLabel()->text(), QStringLiteral("Send too often!"));
        // Once the window has passed the kept message goes. This timer starts after the window's own and
        // expires later (the window's may be coarse, 5% late), so Qt fires the window's first however starved
        // the event loop is; a fixed wait could end before the loop ran the window's timer.
        QTimer pastRateWindowTimer;
        pastRateWindowTimer.setSingleShot(true);
        pastRateWindowTimer.setTimerType(Qt::PreciseTimer);
        QSignalSpy pastRateWindow(&pastRateWindowTimer, &QTimer::timeout);
        // 300 ms and 5% is 315 ms at the latest, so 400 leaves room. The 30 seconds below are only
        // a ceiling for a slow machine.
        pastRateWindowTimer.start(400);
        QVERIFY(pastRateWindow.wait(30000));
        edit->slot_sendChatMsg();
        QCOMPARE(sends.size(), 4);
        QCOMPARE(sent(sends, 3), QStringLiteral("m4"));
    }

    void hintComesAndGoesWithTheUsersText()
    {
        auto edit = std::make_unique<MyChatEdit>();
        edit->show();
        QVERIFY(edit->isHintShown());
        QCOMPARE(edit->toPlainText(), QStringLiteral("Waiting to enter the classroom..."));
        edit->onChatLogInSuccess();
        QCOMPARE(edit->toPlainText(), QStringLiteral("Enter here"));
        QSignalSpy style(edit.get(), &MyChatEdit::signal_changeStyle);
        // The click goes to the viewport because a scroll area gets its mouse events there, not on
        // the edit itself.
        QTest::mouseClick(edit->viewport(), Qt::LeftButton);
        QVERIFY(!edit->isHintShown());
        QVERIFY(edit->toPlainText().isEmpty());
        QCOMPARE(style.size(), 1);
        QCOMPARE(style.at(0).at(0).toBool(), false);
        // A hint is never sent as a message.
        edit->setHintVisible(true);
        QSignalSpy sends(edit.get(), &MyChatEdit::confirmSend);
        edit->slot_sendChatMsg();
        QCOMPARE(sends.size(), 0);
    }

    // ------------------------------------------------------------- panel --

    void panelWiresInputAndPageBridge()
    {
        ImFrame frame;
        frame.setup();
        ChatWebView *view = frame.chatWebView();
        QVERIFY(view);
        frame.setup(); // a second setup changes nothing
        QCOMPARE(frame.chatWebView(), view);
        // Searches the whole widget tree, so a second view made by the repeated setup would be
        // counted even if chatWebView() still returned the first.
        QCOMPARE(frame.findChildren<ChatWebView *>().size(), 1);
        MyChatEdit *edit = frame.chatInputFrame()->chatEdit();
        QVERIFY(edit && !edit->isEnabled());
        QVERIFY(frame.findChild<QWidget *>(QStringLiteral("snapShotButton")));
        QVERIFY(frame.findChild<QPushButton *>(QStringLiteral("sendChatMsgButton")));

        QSignalSpy loggedIn(view->chatChannel().get(), &ChatwebChannel::chatLogInSuccess);
        view->chatChannel()->chatloginResponse(1);
        // wait() counts only signals that come after it begins, so this passes only while the
        // channel answers a login through the event loop. A signal sent straight from
        // chatloginResponse would be recorded by the spy but make the wait time out.
        QVERIFY(loggedIn.wait(5000));
        QVERIFY(edit->isEnabled());
        QVERIFY(edit->isLoggedIn());
        view->chatChannel()->chatloginResponse(0);
        QTRY_VERIFY(!edit->isLoggedIn());
        frame.reset();
        QCOMPARE(edit->currentHintText(), QStringLiteral("Waiting to enter the classroom..."));
    }

    void buttonsFollowTokenAndChoice()
    {
        enterClass(QStringLiteral("student"), QStringLiteral("1vs1"), 0, QString());
        ChatInputFrame withoutToken;
        withoutToken.setupUi();
        QVERIFY(!withoutToken.findChild<QWidget *>(QStringLiteral("snapShotButton")));
        QVERIFY(withoutToken.findChild<QPushButton *>(QStringLiteral("sendChatMsgButton")));

        ChatInputFrame bare;
        // Must come before setupUi, which builds the buttons. There is still no token here, so it
        // is the missing send button that shows the setting at work; the edit is there either way.
        bare.setShowButtons(false);
        bare.setupUi();
        QVERIFY(!bare.findChild<QWidget *>(QStringLiteral("snapShotButton")));
        QVERIFY(!bare.findChild<QPushButton *>(QStringLiteral("sendChatMsgButton")));
        QVERIFY(bare.chatEdit());
    }

    // ------------------------------------------------------ notice board --

    void teacherPublishesPercentEncoded()
    {
        NoticeBoardFrame board;
        board.setEditable(true);
        board.initUi();
        QCOMPARE(board.height(), 95);
        board.onEnablePublish();
        QVERIFY(board.editNoticeButton()->isEnabled());
        QSignalSpy published(&board, &NoticeBoardFrame::publishNotice);

        // Holds a separator, non-Latin letters, quotes and a bare percent sign. Percent-encoding
        // turns "%" into "%25", so a decoding left out or done twice would change the text.
        const QString notice = QStringLiteral("Test & 你好 'x' 100%");
        board.editNotice();
        QVERIFY(board.isEditing());
        board.edit()->setPlainText(notice);
        board.selectSave();
        QCOMPARE(published.size(), 1);
        QCOMPARE(published.at(0).at(0).toString(), utility::percentEncode(notice));
        QVERIFY(!board.isEditing());
        // Plays the server's answer: the notice comes back encoded together with its success flag,
        // and the board keeps it decoded and grows from 95 to 120.
        board.slot_onPublishNoticeResult(utility::percentEncode(notice), true);
        QCOMPARE(board.currentNotice(), notice);
        QCOMPARE(board.height(), 120);

        // Unchanged: nothing sent. Empty: the notice is cleared for everyone.
        board.editNotice();
        board.selectSave();
        QCOMPARE(published.size(), 1);
        board.editNotice();
        board.edit()->clear();
        board.selectSave();
        QCOMPARE(published.size(), 2);
        QCOMPARE(published.at(1).at(0).toString(), QString());
        // The board is never shown, so isVisible() would be false for any child; isVisibleTo()
        // asks whether the label would show with its board.
        QVERIFY(board.emptyLabel()->isVisibleTo(&board));

        // The counter turns red at the limit, and the field takes no more.
        board.editNotice();
        // Of 160 characters the first 150 fit, so the counter stops at 150 and not at 160.
        board.edit()->setPlainText(QString(160, QLatin1Char('n')));
        QCOMPARE(board.edit()->toPlainText().size(), NoticeBoardFrame::MaxNoticeLength);
        QCOMPARE(board.countLabel()->text(), QStringLiteral("150"));
        QVERIFY(board.countLabel()->styleSheet().contains(QStringLiteral("color:red")));
        board.selectCancel();
    }

    void failedPublishBringsThePreviousNoticeBack()
    {
        NoticeBoardFrame board;
        board.setEditable(true);
        board.initUi();
        board.onEnablePublish();
        // No edit is open, so the notice is taken at once. It becomes the one to fall back on when
        // the publish below fails.
        board.onRecvNotice(utility::percentEncode(QStringLiteral("first")));
        QCOMPARE(board.currentNotice(), QStringLiteral("first"));
        board.editNotice();
        board.edit()->setPlainText(QStringLiteral("rejected"));
        board.selectSave();
        board.slot_onPublishNoticeResult(utility::percentEncode(QStringLiteral("rejected")), false);
        QCOMPARE(board.currentNotice(), QStringLiteral("first"));
        // The field goes back too, so that the next edit does not start from the refused text.
        QCOMPARE(board.edit()->toPlainText(), QStringLiteral("first"));
    }

    void noticeArrivingWhileEditingIsDropped()
    {
        NoticeBoardFrame board;
        board.setEditable(true);
        board.initUi();
        board.onEnablePublish();
        board.editNotice();
        board.edit()->setPlainText(QStringLiteral("my draft"));
        // The same call is accepted when no edit is open. Here neither the draft nor the current
        // notice takes it.
        board.onRecvNotice(utility::percentEncode(QStringLiteral("from the page")));
        QVERIFY(board.isEditing());
        QCOMPARE(board.edit()->toPlainText(), QStringLiteral("my draft"));
        QCOMPARE(board.currentNotice(), QString());

        // Logged out the button stays but is disabled; a student never sees it.
        board.onDisablePublish();
        QVERIFY(!board.editNoticeButton()->isEnabled());
        enterClass(QStringLiteral("student"), QStringLiteral("largeClass"));
        NoticeBoardFrame studentBoard;
        studentBoard.initUi();
        // Enabling publishing is not enough to show the button: this board was never made
        // editable. It is also lower, 73 against the 95 of an empty editable one.
        studentBoard.onEnablePublish();
        QVERIFY(!studentBoard.editNoticeButton()->isVisibleTo(&studentBoard));
        QCOMPARE(studentBoard.height(), 73);
    }

    void experienceLessonNoticeComesBackAfterLogin()
    {
        enterClass(QStringLiteral("teacher"), QStringLiteral("largeClass"), 2);
        const ClassEntry *entry = context()->currentClass();
        QVERIFY(entry && entry->isExperienceLesson());
        const QString userId = context()->currentUser()->id();
        // Puts the lesson's record for this class and user into the store before any board
        // publishes.
        serializationCenter::instance()->insertExperienceLesson(entry->id(), userId, entry->type(), entry->category());
        {
            // This board is destroyed at the end of the block, so the second one can only get the
            // notice from what was stored.
            NoticeBoardFrame board;
            board.setEditable(true);
            board.initUi();
            board.onEnablePublish();
            board.slot_onPublishNoticeResult(utility::percentEncode(QStringLiteral("kept notice")), true);
        }
        NoticeBoardFrame board;
        board.setEditable(true);
        board.initUi();
        QCOMPARE(board.currentNotice(), QString());
        // The stored notice comes back at this point and not in initUi, as the empty value just
        // before shows.
        board.onEnablePublish();
        QCOMPARE(board.currentNotice(), QStringLiteral("kept notice"));
        board.clearNotice();
        QCOMPARE(board.currentNotice(), QString());
        // Clearing takes away the right to publish along with the text, so a board must be enabled
        // again before its next notice.
        QVERIFY(!board.canPublishNotice());
    }
};

// Supplies a main() with the QApplication that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestChatInput)
#include "tst_chatinput.moc"
