// The teacher's tool case: the tools each class mode offers, and what one
// press does: one announcement on the classroom's hub, and the pop-up gone.
#include "clientcontextscope.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "tools/toolcase/toolcasepopup.h"

#include "widgets/uiresourcemanager.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

// Sets a class mode, opens the pop-up and checks its visible buttons in their order on screen,
// then opens a new pop-up for each expected tool and clicks that tool's button. Spies on the
// shared NotificationCenter show which announcement the click caused. The mode has to be set
// before a pop-up is built, and the pop-up has to be shown before its buttons are read, as hidden
// ones are left out.
class TestToolCasePopUp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ClientContextScope> m_scope;

    // The pop-up has no parent. The caller either deletes it or lets a press close it, and the
    // QPointer turns null once it is gone.
    static QPointer<ToolCasePopUp> openPopUp()
    {
        QPointer<ToolCasePopUp> popup = new ToolCasePopUp;
        popup->setPopupWidth(160);
        popup->setPopupHeight(60);
        popup->setupPopup();
        popup->show();
        return popup;
    }

    // The buttons from left to right.
    static QStringList buttonNames(ToolCasePopUp *popup)
    {
        QList<QToolButton *> buttons = popup->findChildren<QToolButton *>();
        // findChildren gives no promise of left-to-right order, so the buttons are sorted by their
        // x position.
        std::sort(buttons.begin(), buttons.end(),
                  [](QToolButton *a, QToolButton *b) { return a->geometry().x() < b->geometry().x(); });
        QStringList names;
        for (QToolButton *button : buttons) {
            // A tool the mode lacks may still exist as a hidden button; only what the teacher sees
            // is named.
            if (button->isVisible())
                names << button->objectName();
        }
        return names;
    }

private slots:
    void initTestCase()
    {
        m_scope = std::make_unique<ClientContextScope>();
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void toolsByClassMode_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("buttons");
        const QStringList all{"dice", "responder", "timerCaption"};
        QTest::newRow("one-to-one") << "1vs1" << 1 << QStringList{"dice", "timerCaption"};
        QTest::newRow("one-to-many") << "1vsN" << 2 << all;
        QTest::newRow("large class") << "largeClass" << 3 << QStringList{"timerCaption"};
        QTest::newRow("small class") << "smallClass" << 4 << all;
        QTest::newRow("interactive lesson") << "IBL" << 1000 << QStringList{"timerCaption"};
    }

    // Each present tool, pressed once, announces itself once and leaves no
    // pop-up open.
    void toolsByClassMode()
    {
        QFETCH(QString, category);
        QFETCH(int, mode);
        QFETCH(QStringList, buttons);
        ClientContext::instance()->setClassMode(category);
        // Checks that the category text maps to the expected number, for example "largeClass" to
        // 3, before the buttons are judged by it.
        QCOMPARE(ClientContext::instance()->classMode(), mode);
        {
            QPointer<ToolCasePopUp> popup = openPopUp();
            QCOMPARE(buttonNames(popup), buttons);
            // Unlike buttonNames, this loop takes in hidden buttons too, so they must also have
            // the size, the checkable state and a tooltip.
            for (QToolButton *button : popup->findChildren<QToolButton *>()) {
                QCOMPARE(button->size(), QSize(40, 40));
                QVERIFY(button->isCheckable());
                QVERIFY(!button->toolTip().isEmpty());
            }
            // Nothing was pressed here, so this pop-up has not closed itself and is deleted by
            // hand.
            delete popup;
        }
        NotificationCenter *hub = NotificationCenter::instance();
        // The string form of the signals lets a single map hold them all, keyed by the object name
        // of the button that sends each.
        const QMap<QString, const char *> announcements{{"dice", SIGNAL(signal_diceClicked())},
                                                        {"responder", SIGNAL(signal_responderClicked())},
                                                        {"timerCaption", SIGNAL(signal_timerClicked())}};
        for (const QString &name : buttons) {
            QPointer<ToolCasePopUp> popup = openPopUp();
            QSignalSpy closed(popup.data(), &BasePopupView::signal_popClose);
            // QSignalSpy cannot be copied, which QMap needs of its values, so the map holds shared
            // pointers. All three signals are watched on each press: for "dice" the counts must be
            // 1, 0 and 0, so a press that also announces another tool fails.
            QMap<QString, std::shared_ptr<QSignalSpy>> spies;
            for (auto it = announcements.constBegin(); it != announcements.constEnd(); ++it)
                spies.insert(it.key(), std::make_shared<QSignalSpy>(hub, it.value()));
            auto *button = popup->findChild<QToolButton *>(name);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            for (auto it = spies.constBegin(); it != spies.constEnd(); ++it)
                QCOMPARE(it.value()->count(), it.key() == name ? 1 : 0);
            // The close signal may come more than once, so only its presence is checked.
            QVERIFY(closed.count() >= 1);
            // The deletion may wait for the event loop, so this polls until the QPointer is null
            // instead of checking once.
            QTRY_VERIFY(!popup);
        }
    }
};

QTEST_MAIN(TestToolCasePopUp)
#include "tst_toolcasepopup.moc"
