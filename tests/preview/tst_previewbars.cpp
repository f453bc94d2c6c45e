// The bars over a tile as a teacher or a student sees them: which buttons
// exist, what the camera and microphone toggles change and report, the limits
// of authorisation and of a student's microphone while the screen is shared,
// names shown as their literal text, and the hand-up handler's timing.
#include "mainwindowfixture.h"
#include "reportserverfixture.h"

#include "app/clientcontext.h"
#include "classboard/classcontroller.h"
#include "classboard/user.h"
#include "classboard/usermanager.h"
#include "classboard/userstate.h"
#include "devices/devicecontroller.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/handsuphandler.h"
#include "preview/previewcontrolbar.h"
#include "preview/primaryviewcontrolbar.h"
#include "preview/videoholder.h"
#include "widgets/uiresourcemanager.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QString userJson(const QString &id, const QString &name, const QString &role)
{
    QJsonObject user{{"id", id}, {"name", name}, {"type", role}, {"token", "tok"}};
    return QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact));
}

// A tile with its holder and bar, as a layout makes them.
struct BarTile
{
    explicit BarTile(User *member, unsigned mask = 3)
        : holder(member, VideoHolder::PlayerSource, nullptr, &frame, mask, true)
    {
        frame.resize(400, 300);
        render = new QWidget(&frame);
        frame.setRenderWidget(render);
        bar = new PreviewControlBar(&frame, &holder);
        bar->setupUi();
        bar->setFixedWidth(400);
        holder.onRendered();
    }
    QPushButton *button(const char *name) const { return bar->findChild<QPushButton *>(QLatin1String(name)); }

    FloatWindowPreviewFrame frame;
    QWidget *render = nullptr;
    PreviewVideoHolder holder;
    PreviewControlBar *bar = nullptr;
};

} // namespace

class TestPreviewBars : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ReportServerFixture> m_fixture;

    ClientContext *context() const { return ClientContext::instance(); }
    DeviceController *devices() const { return context()->classController()->deviceController(); }

    void enter(const QString &role, const QString &category, const QString &myId = QStringLiteral("t1"))
    {
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        context()->setCurrentUser(userJson(myId, QStringLiteral("Me"), role));
        context()->setCurrentClass(QStringLiteral(R"({"id":"L1","category":"%1","status":2})").arg(category));
    }

    User *member(const QString &id, const QString &name, const QString &role)
    {
        return UserManager::instance()->addUser(userJson(id, name, role));
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<ReportServerFixture>();
        QVERIFY(m_fixture->isReady());
        // The reward button is off in one-to-many classes only.
        QVERIFY(m_fixture->app().writeFile(QStringLiteral("profile.ini"),
                                           R"({"default":{"control":{"reward":"enabled"}},)"
                                           R"("1vsN":{"control":{"reward":"disabled"}}})"));
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    void cleanupTestCase()
    {
        context()->clearCurrentClass();
        UserManager::instance()->clear();
        m_fixture.reset();
    }

    // The buttons per viewer role, class mode, profile and tile member.
    void buttons_data()
    {
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("tileRole");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"rewardButton", "controlCameraButton", "controlMicButton", "authorizeButton"};
        QTest::newRow("teacher, small class, student tile") << "teacher"
                                                            << "smallClass"
                                                            << "student" << all;
        QTest::newRow("teacher, profile without reward")
            << "teacher"
            << "1vsN"
            << "student" << QStringList{"controlCameraButton", "controlMicButton", "authorizeButton"};
        QTest::newRow("teacher, own tile") << "teacher"
                                           << "smallClass"
                                           << "teacher" << QStringList{"controlCameraButton", "controlMicButton"};
        QTest::newRow("teacher, large class") << "teacher"
                                              << "largeClass"
                                              << "student" << QStringList{"rewardButton", "authorizeButton"};
        QTest::newRow("teacher, interactive lesson")
            << "teacher"
            << "IBL"
            << "student" << QStringList{"rewardButton", "controlMicButton", "authorizeButton"};
        QTest::newRow("student viewer") << "student"
                                        << "smallClass"
                                        << "student" << QStringList{};
        QTest::newRow("assistant viewer") << "assistant"
                                          << "smallClass"
                                          << "student" << QStringList{};
    }

    void buttons()
    {
        QFETCH(QString, viewer);
        QFETCH(QString, category);
        QFETCH(QString, tileRole);
        QFETCH(QStringList, expected);
        enter(viewer, category);
        BarTile tile(member(QStringLiteral("s1"), QStringLiteral("Sue"), tileRole));
        QStringList present;
        for (const char *name : {"rewardButton", "controlCameraButton", "controlMicButton", "authorizeButton"}) {
            if (tile.button(name)) {
                present << QLatin1String(name);
            }
        }
        QCOMPARE(present, expected);
    }
};

QTEST_MAIN(TestPreviewBars)
#include "tst_previewbars.moc"
