/*
 * Exercises the registry that holds the members of a class, a separate roster, and one state
 * object per user id, and the client context that keeps its current user there. The tests add
 * people, send received command texts or setters into the states, and read the result back through
 * lookups, id lists and signal counts. The registry is one shared instance, so members and states
 * are cleared around each test. That clearing leaves the roster alone, so a test that needs it
 * empty has to set an empty list itself.
 */
#include "clientcontextscope.h"
#include "logcapture.h"

#include "model/clientcontext.h"
#include "classboard/classboardinfo.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "model/plugincontext.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

class TestUserManager : public QObject
{
    Q_OBJECT

private:
    // Borrowed from the singleton and fetched again before each test; the test object does not own
    // it and must not delete it.
    UserManager *m_users = nullptr;

private slots:
    void init()
    {
        m_users = UserManager::instance();
        m_users->clear();
    }

    void cleanup() { m_users->clear(); }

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

        // Text that does not parse gives a user with an empty id that reports itself invalid,
        // rather than a failure the caller has to catch.
        const User broken(QStringLiteral("not json"));
        QVERIFY(broken.id().isEmpty());
        QVERIFY(!broken.isValid());
        // The type is matched with its case, so "Teacher" does not make a teacher.
        QVERIFY(!User(QStringLiteral("{\"id\":\"u\",\"type\":\"Teacher\"}")).isTeacher());
        // Built from separate values instead of JSON, with the last two left empty, the user
        // counts as a student.
        const User rosterEntry(QStringLiteral("s1"), QStringLiteral("S"), QString(), QString());
        QVERIFY(rosterEntry.isStudent());
    }

    // An id maps to one object. Adding it again changes that object in place, so pointers handed
    // out earlier still point to the current data.
    void addingTheSameUserTwiceUpdatesIt()
    {
        User *first =
            m_users->addUser(QStringLiteral("{\"id\":\"u1\",\"name\":\"A\",\"type\":\"student\",\"mobile\":\"1\"}"));
        User *second = m_users->addUser(
            QStringLiteral("{\"id\":\"u1\",\"name\":\"B\",\"type\":\"assistant\",\"mobile\":\"2\",\"token\":\"t\"}"));
        QCOMPARE(first, second);
        QCOMPARE(second->name(), QStringLiteral("B"));
        QCOMPARE(second->token(), QStringLiteral("t"));
        // Not everything is overwritten: name, type and token come from the second text, but the
        // mobile number stays "1" although that text says "2".
        QCOMPARE(second->mobile(), QStringLiteral("1"));
        // The change from student to assistant must also reach the assistant id list, which is
        // checked apart from the user's own type.
        QCOMPARE(m_users->assistantIds(), QList<QString>{QStringLiteral("u1")});
        // Adding the assistant once more by separate values must not list the id twice.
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
        // Removing the current user by id has no effect; the same object is still found
        // afterwards. Only the full clear further down takes it away.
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
        // Volume is announced on each set, changed or not: two calls with 4 give two signals.
        QSignalSpy volume(state, &UserState::signal_onStreamVolumeChanged);
        state->setStreamVolume(4);
        state->setStreamVolume(4);
        QCOMPARE(volume.count(), 2);
        QSignalSpy stars(state, &UserState::signal_userStarCountChanged);
        // Before a reward message has made the stars known, setting a count emits nothing.
        state->setStarCount(3); // stars unknown yet
        QCOMPARE(stars.count(), 0);
        // The third argument is the star count, so 3 is what is read back, not 10. The signal
        // comes even though 3 was set before, because this call is what makes the count known.
        state->onRewardChanged(QStringLiteral("x"), 10, 3);
        QCOMPARE(stars.count(), 1);
        QCOMPARE(state->starCount(), 3);
        QSignalSpy authorized(state, &UserState::signal_userAuthorized);
        // Clearing announces a withdrawn authorization even for a state that was never authorized.
        // The spy keeps its own copies of the arguments, so they can be read whatever became of
        // the state.
        m_users->clear();
        QCOMPARE(authorized.count(), 1);
        QCOMPARE(authorized.first().at(1).toBool(), false);
    }

    // The class roster is a list of its own: the members met in the room are
    // not touched by it, and it only makes states for entries with a count.
    void theRosterBesideTheMembers()
    {
        m_users->addMember(QStringLiteral("s1"), QStringLiteral("Member"), QStringLiteral("student"), QString(),
                           QString());
        UserState *known = m_users->getUserState(QStringLiteral("s1"));
        known->onRewardChanged(QStringLiteral("s1"), 0, 1); // star counts known for s1
        // Four entries give three students, since the one without an id is dropped. The count may
        // be a number (5) or text ("7"), and an id alone is enough for an entry.
        m_users->setStudentList({
            {{"id", "s1"}, {"name", "A"}, {"count", 5}},
            {{"name", "no id"}},
            {{"id", "s2"}, {"name", "B"}, {"avatar", "http://a/b.png"}, {"count", "7"}},
            {{"id", "s3"}},
        });
        QCOMPARE(m_users->students().size(), 3);
        QCOMPARE(m_users->findStudent(QStringLiteral("s2"))->avatar(), QStringLiteral("http://a/b.png"));
        QVERIFY(m_users->findStudent(QStringLiteral("s3"))->name().isEmpty());
        QVERIFY(m_users->findStudent(QStringLiteral("s3"))->isStudent());
        QCOMPARE(m_users->findUser(QStringLiteral("s1"))->name(), QStringLiteral("Member"));
        QVERIFY(!m_users->findUser(QStringLiteral("s2")));
        // The roster's 5 replaces the 1 set by the reward message, in the state object that
        // already existed.
        QCOMPARE(known->starCount(), 5);
        QCOMPARE(m_users->getUserState(QStringLiteral("s2"))->starCount(), 7);
        // Holding a count and having it marked as known are separate: s2 returns 7 from the
        // roster, yet reports no known star count because no reward message arrived for it.
        QVERIFY(!m_users->getUserState(QStringLiteral("s2"))->hasStarCount());
        // Only members are listed here. The roster entries s2 and s3 do not appear, nor does the
        // state that exists for s2.
        QCOMPARE(m_users->allUserIds(), QList<QString>{QStringLiteral("s1")});

        // Replaced only by a named entry, which moves to the end.
        User *first = m_users->findStudent(QStringLiteral("s1"));
        // With an empty name the existing entry is kept, down to the same object.
        m_users->addStudent(QStringLiteral("s1"), QString(), QString(), QString());
        QCOMPARE(m_users->students().constFirst(), first);
        // Here the entry is replaced, so the size stays 3 and the order becomes s2, s3, s1. The
        // earlier pointer to s1 is not used past this point.
        m_users->addStudent(QStringLiteral("s1"), QStringLiteral("A2"), QString(), QString());
        QCOMPARE(m_users->students().size(), 3);
        QCOMPARE(m_users->students().constLast()->name(), QStringLiteral("A2"));
        m_users->addStudent(QStringLiteral("s4"), QStringLiteral("D"), QString(), QString());
        QCOMPARE(m_users->students().size(), 4);

        // Clearing the members leaves the roster; a new list replaces it.
        m_users->clear();
        QCOMPARE(m_users->students().size(), 4);
        m_users->setStudentList({});
        QVERIFY(m_users->students().isEmpty());
    }

    void leavingTheImSessionKeepsOnlyTheCurrentUser()
    {
        m_users->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\"}"));
        m_users->addMember(QStringLiteral("a1"), QString(), QStringLiteral("assistant"), QString(), QString());
        m_users->addMember(QStringLiteral("s1"), QString(), QStringLiteral("student"), QString(), QString());
        // A state without a member goes with its entry.
        QPointer<UserState> lone = m_users->getUserState(QStringLiteral("lone"));
        // The state goes during the call itself: the QPointer is already null on the next line,
        // without a return to the event loop.
        m_users->removeUser(QStringLiteral("lone"));
        QVERIFY(!lone);
        m_users->getUserState(QStringLiteral("ghost"));
        m_users->addStudent(QStringLiteral("r1"), QStringLiteral("R"), QString(), QString());
        // Drops a1 and s1 along with the assistant list, while the current user, that user's state
        // and the roster entry r1 all remain.
        m_users->removeOtherUsers();
        QCOMPARE(m_users->allUserIds(), QList<QString>{QStringLiteral("t1")});
        QVERIFY(m_users->assistantIds().isEmpty());
        QVERIFY(m_users->currentUserState());
        QVERIFY(m_users->findStudent(QStringLiteral("r1")));
        // The clear in cleanup would leave r1 in the roster for the next test.
        m_users->setStudentList({});
    }

    void studentCountsAndHands()
    {
        m_users->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\"}"));
        for (const char *id : {"s1", "s2", "s3"}) {
            m_users->addMember(QLatin1String(id), QString(), QStringLiteral("student"), QString(), QString());
        }
        m_users->addMember(QStringLiteral("a1"), QString(), QStringLiteral("assistant"), QString(), QString());
        // Being in the room and being online are independent flags: s1 gets only the first and so
        // is missing from the online list below.
        m_users->getUserState(QStringLiteral("s1"))->setInRoom(true);
        m_users->getUserState(QStringLiteral("s2"))->setOnline(true);
        m_users->getUserState(QStringLiteral("s3"))->setOnline(true);
        m_users->getUserState(QStringLiteral("a1"))->setOnline(true);
        m_users->getUserState(QStringLiteral("gone"))->setOnline(true); // a state without a member
        for (const char *id : {"s1", "s2", "a1", "gone"}) {
            m_users->getUserState(QLatin1String(id))->setAuthorized(true, false, false);
        }
        QCOMPARE(m_users->inRoomStudentIds(), QList<QString>{QStringLiteral("s1")});
        QList<QString> online = m_users->onlineStudentIds();
        // Sorted so that the comparison does not depend on the order in which the registry returns
        // the ids.
        std::sort(online.begin(), online.end());
        QCOMPARE(online, (QList<QString>{QStringLiteral("s2"), QStringLiteral("s3")}));
        // Four states carry the flag but the count is 1, so it is not a plain tally of flags: a1
        // is an assistant, "gone" has no member, s1 is only in the room and s2 only online.
        QCOMPARE(m_users->authorizedCount(), 1);

        QVERIFY(!m_users->anyHandUp());
        // Unlike the student lists, the hand check also sees a state that has no member behind it.
        m_users->getUserState(QStringLiteral("gone"))->setHandup(true); // another member's: local only
        QVERIFY(m_users->anyHandUp());
        m_users->resetUserState(QStringLiteral("gone"));
        QVERIFY(!m_users->anyHandUp());
    }

    // A received command, applied to the member's state by the registry.
    void receivedCommands_data()
    {
        QTest::addColumn<bool>("handupBefore");
        QTest::addColumn<bool>("authorizedBefore");
        QTest::addColumn<QString>("states");
        QTest::addColumn<bool>("handup");
        QTest::addColumn<bool>("authorized");
        // Counts the signals caused by the command alone. It shows that a command without a usable
        // result not only keeps the flag but also stays silent.
        QTest::addColumn<int>("authorizedSignals");

        QTest::newRow("hand up") << false << false << R"({"cmd": "handup","result": 1,"needAck": 0})" << true << false
                                 << 0;
        QTest::newRow("hand down by number 0")
            << true << false << R"({"cmd":"handup","result":0})" << false << false << 0;
        QTest::newRow("hand without result stays") << true << false << R"({"cmd":"handup"})" << true << false << 0;
        QTest::newRow("authorize") << false << false << R"({"cmd": "authorize","result": 1, "docMode":1, "needAck": 0})"
                                   << false << true << 1;
        QTest::newRow("authorize without result")
            << false << true << R"({"cmd":"authorize","needAck":1})" << false << true << 0;
        QTest::newRow("authorizeAck withdrawn")
            << false << true << R"({"cmd":"authorizeAck","result":0})" << false << false << 1;
        // One sync command can carry several values. Those it leaves out keep their old value, as
        // the stars-only row after it shows.
        QTest::newRow("sync whole state")
            << false << false << R"({"cmd": "sync", "handup": 1, "authorize": 1, "docMode": 0, "starNum": 4})" << true
            << true << 1;
        QTest::newRow("sync stars only") << true << true << R"({"cmd": "sync", "starNum": 2})" << true << true << 0;
        QTest::newRow("unknown command") << true << true << R"({"cmd":"wave","result":0})" << true << true << 0;
        QTest::newRow("not json") << true << true << "{cmd" << true << true << 0;
    }

    void receivedCommands()
    {
        QFETCH(bool, handupBefore);
        QFETCH(bool, authorizedBefore);
        QFETCH(QString, states);
        // Asking for the state creates it, which makes s1 a known id. Without this the registry
        // would refuse the command and no row would change anything.
        UserState *state = m_users->getUserState(QStringLiteral("s1"));
        state->setHandup(handupBefore);
        state->setAuthorized(authorizedBefore, false, false);
        // Attached after the starting values are set, so signals from that setup are not counted.
        QSignalSpy authorized(state, &UserState::signal_userAuthorized);
        int updated = 0;
        connect(m_users, &UserManager::signal_userStateUpdated, this, [&updated] { ++updated; });
        m_users->onUserStatesUpdated(QStringLiteral("s1"), states);
        QTEST(state->isHandUp(), "handup");
        QTEST(state->isAuthorized(), "authorized");
        QTEST(int(authorized.count()), "authorizedSignals");
        QCOMPARE(state->docMode(), false); // a received command never sets it
        // The update is announced once for each row, including the unknown command and the text
        // that is not JSON.
        QCOMPARE(updated, 1);
        // The registry outlives this function and the lambda holds a reference to a local counter.
        // Left connected, the next row's update would write to a variable that no longer exists.
        m_users->disconnect(this);
    }

    // Received states are kept only for the class's people: an id met
    // nowhere (no member, no roster entry, no state) makes no state.
    void aStateForAnIdNeverSeenIsRefused()
    {
        int updated = 0;
        connect(m_users, &UserManager::signal_userStateUpdated, this, [&updated] { ++updated; });
        const int states = m_users->stateCount();
        for (int i = 0; i < 100; ++i) {
            m_users->onUserStatesUpdated(QStringLiteral("new-%1").arg(i),
                                         QStringLiteral(R"({"cmd":"handup","result":1})"));
        }
        // A roster entry is enough to be known: r1 has neither member nor state, and the command
        // then creates its state.
        m_users->addStudent(QStringLiteral("r1"), QStringLiteral("Roster"), QString(), QString());
        m_users->onUserStatesUpdated(QStringLiteral("r1"), QStringLiteral(R"({"cmd":"handup","result":1})"));
        m_users->disconnect(this);
        // The hundred unknown ids add nothing, neither a signal nor a state, so both totals grow
        // by exactly one, for r1.
        QCOMPARE(updated, 1);
        QCOMPARE(m_users->stateCount(), states + 1);
        // Has to come after the state count is checked, because this lookup creates a missing
        // state and would hide a failure.
        QVERIFY(m_users->getUserState(QStringLiteral("r1"))->isHandUp());
        QVERIFY(!m_users->findUser(QStringLiteral("new-0")));
    }

    void theOwnStateChangesAtOnceAndOthersWaitForTheAcknowledgement()
    {
        m_users->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\"}"));
        UserState *own = m_users->currentUserState();
        own->setAuthorized(true, true, false);
        QVERIFY(own->isAuthorized() && own->docMode() && own->requestedAuthorized());
        UserState *other = m_users->getUserState(QStringLiteral("s1"));
        // With the last argument true, another user's state records only the request and stays
        // unauthorized. With false, as in the tests above, the value is applied at once for others
        // too.
        other->setAuthorized(true, true, true);
        QVERIFY(!other->isAuthorized());
        QVERIFY(other->requestedAuthorized());
    }

    void clearingAnnouncesEveryMemberOnce()
    {
        m_users->setCurrentUser(QStringLiteral("{\"id\":\"t1\",\"type\":\"teacher\"}"));
        m_users->addMember(QStringLiteral("s1"), QString(), QStringLiteral("student"), QString(), QString());
        m_users->getUserState(QStringLiteral("s2"));
        QMap<QString, int> withdrawn;
        // Covers the three ways a state can exist: for the current user, for a member, and for an
        // id with no member.
        for (const QString &id : {QStringLiteral("t1"), QStringLiteral("s1"), QStringLiteral("s2")}) {
            connect(m_users->getUserState(id), &UserState::signal_userAuthorized, this,
                    [&withdrawn](const QString &userId, bool authorized) {
                        if (!authorized) {
                            ++withdrawn[userId];
                        }
                    });
        }
        m_users->clear();
        // Comparing whole maps catches both an id left out and one announced twice, for instance
        // as a member and again as a state.
        QCOMPARE(withdrawn, (QMap<QString, int>{{"t1", 1}, {"s1", 1}, {"s2", 1}}));
    }

    // Numeric ids beyond 32 bits keep their order as tile sort keys.
    void sortKeysHoldLargeIds()
    {
        User user(QStringLiteral("{\"id\":\"3000000000\",\"type\":\"student\"}"));
        user.setSortKey(user.id().toLongLong());
        // The largest signed 32-bit value is 2147483647; in such a key 3000000000 would wrap to
        // -1294967296.
        QCOMPARE(user.sortKey(), Q_INT64_C(3000000000));
        User other(QStringLiteral("{\"id\":\"2999999999\",\"type\":\"student\"}"));
        other.setSortKey(other.id().toLongLong());
        QVERIFY(other.sortKey() < user.sortKey());
    }

    void noTokenReachesTheLog()
    {
        ClientContextScope scope;
        QVERIFY(scope.isReady());
        const QString token = QStringLiteral("tok-5ecret-v4lue");
        // Capturing has to start before the user is set, so that the lines written while the JSON
        // is taken in are included.
        LogCapture log;
        ClientContext::instance()->setCurrentUser(
            QStringLiteral(R"({"id":"t9","type":"teacher","name":"T","token":")") + token +
            QStringLiteral(R"(","password":"pw-5ecret"})"));
        QVERIFY(ClientContext::instance()->currentUser());
        const User parsed(ClientContext::instance()->currentUser()->toJsonText());
        // The token must survive in the user and its JSON; it is only the log that has to leave it
        // out.
        QCOMPARE(parsed.token(), token);
        {
            // The inner block ends the roster's life before the log is read, so lines written by
            // its destructor would be checked too.
            ClassBoardInfo roster(QStringLiteral("tokens"), QStringLiteral("t9"));
            roster.loadFromFile();
        }
        // Proves that logging did take place around the token. Without it the loop below would
        // also pass on an empty log.
        QVERIFY(log.contains(QStringLiteral("token:")));
        const QStringList lines = log.lines();
        for (const QString &line : lines) {
            QVERIFY2(!line.contains(token), qPrintable(line));
        }
        ClientContext::instance()->setCurrentUser(QString());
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
        // Ignored without an error: the user stays t1 until the class is cleared.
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

        // An empty text logs out and also wipes the stored "user" entry, which until now could
        // hold the JSON of an earlier login.
        context->setCurrentUser(QString()); // logs out
        QVERIFY(!context->currentUser());
        QVERIFY(context->localData(QStringLiteral("user")).isEmpty());
        // Still the single signal from the first login: the refused t2, the student made for the
        // class and the logout did not emit it.
        QCOMPARE(userSet.count(), 1);
    }
};

// Runs with a QCoreApplication, so tests added here cannot create widgets or use other GUI classes
// that need a GUI application.
QTEST_GUILESS_MAIN(TestUserManager)
#include "tst_usermanager.moc"
