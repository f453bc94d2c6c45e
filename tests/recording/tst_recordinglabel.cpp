// The header's recording indicator: its two states, the blinking dot of the
// blink group "recordingView", and that repeating a state changes nothing.
#include "scheduledtimers.h"

#include "recording/recordinglabel.h"
#include "widgets/flickermanager.h"
#include "widgets/uiresourcemanager.h"

#include <QtTest>

#include <memory>

namespace {

QString stateText(const char *key)
{
    return QStringLiteral("      ") + UiResourceManager::instance()->getString(QLatin1String(key)) +
           QStringLiteral("    ");
}

// Counts the times a widget was shown or hidden.
class VisibilityLog : public QObject
{
public:
    explicit VisibilityLog(QWidget *widget) { widget->installEventFilter(this); }

    int changes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            ++changes;
        }
        return false;
    }
};

} // namespace

class TestRecordingLabel : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_header;
    RecordingLabel *m_label = nullptr;

    FlickerManager *blinker() const { return FlickerManager::findInstance(QStringLiteral("recordingView")); }

private slots:
    void initTestCase() { UiResourceManager::instance()->loadUiTables(QStringLiteral("en")); }

    void init()
    {
        m_header = std::make_unique<QWidget>();
        m_header->resize(400, 60);
        m_label = new RecordingLabel(m_header.get());
        m_label->hide();
        m_header->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_header.get()));
    }

    void cleanup() { m_header.reset(); }

    void builtAsTheHeaderWantsIt()
    {
        QCOMPARE(m_label->objectName(), QStringLiteral("onRecordingLabel"));
        QCOMPARE(m_label->height(), 30);
        QCOMPARE(m_label->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(m_label->toolTip(), QStringLiteral("Recording"));
        QCOMPARE(m_label->dot()->geometry(), QRect(10, 12, 6, 6));
        QVERIFY(m_label->dot()->isHidden());
        QCOMPARE(blinker()->interval(), 1000);
        QVERIFY(!blinker()->isBlinking());
    }

    void aFailureBeforeAnyRecordingChangesNothing()
    {
        const QString text = m_label->text();
        const QString style = m_label->styleSheet();
        m_label->showRecordFailed();
        QVERIFY(m_label->isHidden());
        QCOMPARE(m_label->text(), text);
        QCOMPARE(m_label->styleSheet(), style);
        QVERIFY(!m_label->isRecording());
    }

    void recordingBlinksUntilItFails()
    {
        VisibilityLog dot(m_label->dot());
        m_label->showRecording();
        QVERIFY(m_label->isVisible());
        QVERIFY(m_label->dot()->isVisible());
        QCOMPARE(m_label->text(), stateText("recording"));
        QVERIFY(!m_label->styleSheet().contains(QLatin1String("QToolTip")));
        QVERIFY(blinker()->isBlinking());
        // Shown, then hidden and shown again by the blink group.
        QTRY_VERIFY_WITH_TIMEOUT(dot.changes >= 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_label->dot()->isHidden(), 20000);
        // A second start neither shows the dot out of step nor adds it twice.
        const int changes = dot.changes;
        m_label->showRecording();
        QVERIFY(m_label->dot()->isHidden());
        QCOMPARE(dot.changes, changes);
        // A toggle at every tick of the blink group's one timer, and at no
        // other time; the timer runs every 1000 ms. Checked on the schedule
        // and the ticks, which a busy machine's late deliveries do not
        // change, where they would the gaps between the changes.
        const QList<QAbstractEventDispatcher::TimerInfo> timers = scheduledTimers(blinker());
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers.first().interval, 1000);
        TimerTickWatch ticks(blinker(), timers.first().timerId, [this] { return m_label->dot()->isVisible(); });
        QTRY_VERIFY_WITH_TIMEOUT(ticks.ticks() >= 3, 20000);
        QCOMPARE(ticks.statesBeforeTicks().mid(0, 3), (QList<bool>{false, true, false}));
        QCOMPARE(dot.changes, changes + ticks.ticks());

        m_label->showRecordFailed();
        QVERIFY(m_label->isHidden());
        QVERIFY(m_label->dot()->isHidden());
        QCOMPARE(m_label->text(), stateText("recordfail"));
        QVERIFY(!blinker()->isBlinking());
        // A following start shows it again with the recording text.
        m_label->showRecording();
        QVERIFY(m_label->isVisible());
        QVERIFY(m_label->dot()->isVisible());
        QCOMPARE(m_label->text(), stateText("recording"));
        QVERIFY(blinker()->isBlinking());
        m_label->showRecordFailed();
    }
};

QTEST_MAIN(TestRecordingLabel)
#include "tst_recordinglabel.moc"
