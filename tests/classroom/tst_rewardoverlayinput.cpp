// The class reward's overlay on a real X screen: it shows over the main
// window and its question, and a click on the question's button, given as the
// reward begins, reaches the button (the overlay only shows).
#include "tools/rewards/classrewardplayer.h"

#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestRewardOverlayInput : public QObject
{
    Q_OBJECT

private slots:
    void aClickGoesThroughTheOverlay()
    {
        QWidget window;
        window.setGeometry(100, 100, 800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The question: a window of its own over the main window.
        QPushButton answer(QStringLiteral("OK"));
        answer.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        answer.setParent(&window, answer.windowFlags());
        answer.setGeometry(400, 350, 120, 40);
        answer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&answer));
        QSignalSpy clicked(&answer, &QPushButton::clicked);

        auto *player = new ClassRewardPlayer(QStringLiteral(":/gif/images/class_reward.pnga"), &window);
        player->playRewards({QStringLiteral("s1")}, 1);
        QVERIFY(QTest::qWaitForWindowExposed(player));
        QVERIFY(player->isPlaying());
        player->raise();
        QCoreApplication::processEvents();

        const QPoint centre = answer.mapToGlobal(answer.rect().center());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QString::number(centre.x()),
                                    QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, 10000);
        QVERIFY(player->isPlaying());
    }
};

QTEST_MAIN(TestRewardOverlayInput)
#include "tst_rewardoverlayinput.moc"
