#include "clientcontextscope.h"

#include "app/clientcontext.h"
#include "classboard/user.h"
#include "classboard/usermanager.h"
#include "classboard/userstate.h"
#include "classroom/plugincontext.h"

#include <QSignalSpy>
#include <QTest>

class TestUserManager : public QObject
{
    Q_OBJECT

private:
    UserManager *m_users = nullptr;

private slots:
    void init()
    {
        m_users = UserManager::instance();
        m_users->clear();
    }

    void aUserFromItsJson()
    {
        const User user(QStringLiteral("{\"id\":\"u1\",\"name\":\"Li\",\"type\":\"teacher\",\"token\":\"t\","
                                       "\"mobile\":\"138\",\"l_email\":\"li@x.cn\",\"clientType\":\"web\"}"));
        QCOMPARE(user.id(), QStringLiteral("u1"));
        QCOMPARE(user.mobile(), QStringLiteral("138"));
        QCOMPARE(user.email(), QStringLiteral("li@x.cn"));
        QVERIFY(user.isTeacher());
        QVERIFY(user.isValid());
        // Written back and read again, the e-mail stays behind.
        const User again(user.toJsonText());
        QCOMPARE(again.name(), QStringLiteral("Li"));
        QCOMPARE(again.clientType(), QStringLiteral("web"));
        QCOMPARE(again.email(), QString());

        const User broken(QStringLiteral("not json"));
        QVERIFY(broken.id().isEmpty());
        QVERIFY(!broken.isValid());
        QVERIFY(!User(QStringLiteral("{\"id\":\"u\",\"type\":\"Teacher\"}")).isTeacher());
        const User rosterEntry(QStringLiteral("s1"), QStringLiteral("S"), QString(), QString());
        QVERIFY(rosterEntry.isStudent());
    }

    void addingTheSameUserTwiceUpdatesIt()
    {
        User *first =
            m_users->addUser(QStringLiteral("{\"id\":\"u1\",\"name\":\"A\",\"type\":\"student\",\"mobile\":\"1\"}"));
        User *second = m_users->addUser(
            QStringLiteral("{\"id\":\"u1\",\"name\":\"B\",\"type\":\"assistant\",\"mobile\":\"2\",\"token\":\"t\"}"));
        QCOMPARE(first, second);
        QCOMPARE(second->name(), QStringLiteral("B"));
        QCOMPARE(second->token(), QStringLiteral("t"));
        QCOMPARE(second->mobile(), QStringLiteral("1"));
        QCOMPARE(m_users->assistantIds(), QList<QString>{QStringLiteral("u1")});
        m_users->addMember(QStringLiteral("u1"), QStringLiteral("C"), QStringLiteral("assistant"), QString(),
                           QString());
        QCOMPARE(m_users->assistantIds().size(), 1);
        m_users->removeUser(QStringLiteral("u1"));
        QVERIFY(m_users->assistantIds().isEmpty());
        QVERIFY(!m_users->findUser(QStringLiteral("u1")));
    }

    void theCurrentUserStays()
    {
        User *me = m_users->setCurrentUser(QStringLiteral("{\"id\":\"me\",\"type\":\"student\"}"));
        QCOMPARE(m_users->currentUser(), me);
        m_users->removeUser(QStringLiteral("me"));
        QCOMPARE(m_users->findUser(QStringLiteral("me")), me);
        QVERIFY(m_users->currentUserState());
        QCOMPARE(m_users->currentUserState()->userId(), QStringLiteral("me"));
        m_users->clear();
        QVERIFY(!m_users->currentUser());
        QVERIFY(!m_users->currentUserState()); // creates nothing
    }

    void statesAreMadeOnDemandAndAnnounceTheirEnd()
    {
        UserState *state = m_users->getUserState(QStringLiteral("x"));
        QVERIFY(state);
        QCOMPARE(m_users->getUserState(QStringLiteral("x")), state);
        QSignalSpy volume(state, &UserState::signal_onStreamVolumeChanged);
        state->setStreamVolume(4);
        state->setStreamVolume(4);
        QCOMPARE(volume.count(), 2);
        QSignalSpy stars(state, &UserState::signal_userStarCountChanged);
        state->setStarCount(3); // stars unknown yet
        QCOMPARE(stars.count(), 0);
        state->onRewardChanged(QStringLiteral("x"), 10, 3);
        QCOMPARE(stars.count(), 1);
        QCOMPARE(state->starCount(), 3);
        QSignalSpy authorized(state, &UserState::signal_userAuthorized);
        m_users->clear();
        QCOMPARE(authorized.count(), 1);
        QCOMPARE(authorized.first().at(1).toBool(), false);
    }

    void theClientContextKeepsItsCurrentUser()
    {
        ClientContextScope scope;
        QVERIFY(scope.isReady());
        ClientContext *context = ClientContext::instance();
        QSignalSpy userSet(context, &ClientContext::signal_currentUserSet);
        const QString json = QStringLiteral("{\"id\":\"t1\",\"name\":\"T\",\"type\":\"teacher\"}");
        context->setCurrentUser(json);
        QCOMPARE(userSet.count(), 1);
        QVERIFY(context->currentUser());
        QCOMPARE(context->currentUser()->id(), QStringLiteral("t1"));
        QCOMPARE(context->localData(QStringLiteral("user")), json);

        // Not while a class is set.
        context->setCurrentClass(QStringLiteral("{\"id\":\"L1\",\"category\":\"1vs1\"}"));
        QVERIFY(context->pluginContext());
        context->setCurrentUser(QStringLiteral("{\"id\":\"t2\",\"type\":\"teacher\"}"));
        QCOMPARE(context->currentUser()->id(), QStringLiteral("t1"));
        context->clearCurrentClass();

        // The registry owns the user: clearing it leaves the context without one.
        UserManager::instance()->clear();
        QVERIFY(!context->currentUser());

        // A one-to-one class entered without a user makes its student.
        context->setCurrentClass(
            QStringLiteral("{\"id\":\"L2\",\"category\":\"1\",\"userID\":\"s7\",\"userName\":\"Wang\"}"));
        QVERIFY(context->currentUser());
        QCOMPARE(context->currentUser()->id(), QStringLiteral("s7"));
        QCOMPARE(context->currentUser()->type(), QStringLiteral("student"));
        QCOMPARE(context->currentUser()->clientType(), QStringLiteral("windows"));
        context->clearCurrentClass();

        context->setCurrentUser(QString()); // logs out
        QVERIFY(!context->currentUser());
        QVERIFY(context->localData(QStringLiteral("user")).isEmpty());
        QCOMPARE(userSet.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUserManager)
#include "tst_usermanager.moc"
