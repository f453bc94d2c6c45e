/*
 * Checks how ClientContext keeps its local key and value map in the encrypted file local.dat and
 * reads it back in a later run. The tests cover the file format, awkward characters, removal of
 * the last item, the stored user, a role that may not write, a failed write and unreadable
 * content. Each test has its own directory, and restart() stands for a new program run over the
 * same files.
 */
#include "logcapture.h"
#include "tempappdir.h"
#include "writepermissionsenforced.h"

#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "foundation/stringcrypto.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

namespace {

// The local configuration of the offline test mode: users are accepted
// without a server.
const QByteArray OfflineAppIni = "{\"startMode\":\"testisolated\",\"appId\":\"app1\"}";
const QByteArray OfflineUserConfig = "{\"businessServerUrl\":\"http://127.0.0.1:9\"}";

// The type alone varies, and with it the role of the user. It is inserted without escaping, so it
// must not contain quotes or backslashes.
QString userJson(const QString &type)
{
    return QStringLiteral("{\"type\":\"%1\",\"id\":\"u1\",\"name\":\"N\",\"token\":\"t1\"}").arg(type);
}

} // namespace

class TestLocalData : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TempAppDir> m_app;

    ClientContext *context() const { return ClientContext::instance(); }
    QString localDat() const { return m_app->dataFilePath(QStringLiteral("local.dat")); }

    // m_app stays as it is, so whatever the new context knows about the user or the local data was
    // read from disk. Shutting the context down saves as well, so callers need not save first. A
    // failed check here returns to the caller, which continues.
    void restart()
    {
        uninitializeClientContext();
        QVERIFY(initializeClientContext());
    }

private slots:
    void init()
    {
        m_app = std::make_unique<TempAppDir>();
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), OfflineAppIni));
        QVERIFY(m_app->writeFile(QStringLiteral("user_config.ini"), OfflineUserConfig));
        QVERIFY(initializeClientContext());
    }

    void cleanup()
    {
        // Ensures that the owner can write in the directory before the shutdown saves and the
        // directory is removed. Qt Test calls cleanup() even after a failed check, so this also
        // covers a test that stopped early.
        QFile::setPermissions(m_app->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        context()->setCurrentUser(QString());
        uninitializeClientContext();
        m_app.reset();
    }

    // The map is JSON with plain keys and Base64 values: "en" becomes "ZW4=". That makes 19 bytes
    // of text, which padding to the next multiple of 16 turns into a 32-byte file.
    void fileIsTheEncryptedPaddedMap()
    {
        context()->setLocalData(QStringLiteral("language"), QStringLiteral("en"));
        QVERIFY(context()->saveLocalData());

        const QByteArray bytes = m_app->readDataFile(QStringLiteral("local.dat"));
        const QByteArray plain = "{\"language\":\"ZW4=\"}";
        QCOMPARE(plain.size(), 19);
        QCOMPARE(bytes.size(), 32);
        // Comparing whole files works only because encryptString() gives the same bytes each time
        // for the same text.
        QCOMPARE(bytes, utility::encryptString(QString::fromUtf8(plain)));

        restart();
        QCOMPARE(context()->localData(QStringLiteral("language")), QStringLiteral("en"));
        QCOMPARE(context()->language(), QStringLiteral("en"));
    }

    void keysAndValuesOfAnyTextRoundTrip()
    {
        // Keys stand in the JSON as text, so quotes and backslashes in them must be escaped. The
        // value adds a comma, braces and a non-ASCII letter, which a simple split of the text
        // would trip over.
        const QString quoteKey = QStringLiteral("timer_les\"son_1");
        const QString slashKey = QStringLiteral("path\\key");
        const QString value = QStringLiteral("va\"l}ue, {\u00e9}");
        context()->setLocalData(quoteKey, value);
        context()->setLocalData(slashKey, QStringLiteral("x"));
        context()->setLocalData(QStringLiteral("audioVolume"), QStringLiteral("80"));
        QVERIFY(context()->saveLocalData());

        restart();
        QCOMPARE(context()->localData(quoteKey), value);
        QCOMPARE(context()->localData(slashKey), QStringLiteral("x"));
        QCOMPARE(context()->localData(QStringLiteral("audioVolume")), QStringLiteral("80"));
    }

    // The user is stored as an item of the map. Clearing it leaves the map empty, and saving then
    // succeeds by deleting the file rather than writing an empty map.
    void removingTheLastItemDeletesTheFile()
    {
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        QVERIFY(context()->currentUser());
        QVERIFY(context()->saveLocalData());
        QVERIFY(QFile::exists(localDat()));

        context()->setCurrentUser(QString());
        QVERIFY(!context()->currentUser());
        QVERIFY(context()->saveLocalData());
        QVERIFY(!QFile::exists(localDat()));
    }

    void anAssistantNeverWritesTheFile()
    {
        context()->setLocalData(QStringLiteral("language"), QStringLiteral("en"));
        QVERIFY(context()->saveLocalData());
        const QByteArray before = m_app->readDataFile(QStringLiteral("local.dat"));

        // From here on an assistant is the current user, so neither the explicit save nor the one
        // at shutdown may alter the bytes written before.
        context()->setCurrentUser(userJson(QStringLiteral("assistant")));
        QVERIFY(context()->currentUser() && context()->currentUser()->isAssistant());
        context()->setLocalData(QStringLiteral("audioVolume"), QStringLiteral("10"));
        context()->saveLocalData();
        uninitializeClientContext(); // saves once more
        QCOMPARE(m_app->readDataFile(QStringLiteral("local.dat")), before);
        // cleanup() uses the context, so one has to exist again.
        QVERIFY(initializeClientContext());
    }

    void aFailedWriteKeepsTheOldFile()
    {
        context()->setLocalData(QStringLiteral("language"), QStringLiteral("en"));
        QVERIFY(context()->saveLocalData());
        const QByteArray before = m_app->readDataFile(QStringLiteral("local.dat"));

        // Takes write permission from the directory and not from the file, so no new file can be
        // created there or moved over the old one.
        QVERIFY(QFile::setPermissions(QFileInfo(m_app->dataFilePath(QStringLiteral("local.dat"))).absolutePath(),
                                      QFile::ReadOwner | QFile::ExeOwner));
        {
            WritePermissionsEnforced enforced;
            LogCapture log;
            context()->setLocalData(QStringLiteral("language"), QStringLiteral("ch"));
            context()->setLocalData(QStringLiteral("lastCameraId"), QStringLiteral("cam"));
            QVERIFY(!context()->saveLocalData());
            // Two values were changed, but one failed save gives exactly one warning.
            QCOMPARE(log.count(QtWarningMsg, QStringLiteral("ClientContext::saveLocalData:")), 1);
        }
        QCOMPARE(m_app->readDataFile(QStringLiteral("local.dat")), before);
    }

    // Changing the token on the User object is followed by updateUserInfo(), which has to bring
    // the stored copy up to date.
    void userInfoUpdatesTheStoredUser()
    {
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        context()->currentUser()->setToken(QStringLiteral("t2"));
        context()->updateUserInfo();
        // Read before restart(), so the file must have been written without help from the save at
        // shutdown.
        const QString stored = utility::decryptString(m_app->readDataFile(QStringLiteral("local.dat")));
        QVERIFY(stored.startsWith(QLatin1String("{\"user\":\"")));
        restart();
        QCOMPARE(context()->currentUser()->token(), QStringLiteral("t2"));
    }

    void unreadableFileGivesNoData()
    {
        // The context is shut down first, because its own save could otherwise replace the file
        // planted here.
        uninitializeClientContext();
        // Decrypts properly but holds a cut-off JSON array. Initialization must still succeed and
        // start with neither local data nor a user.
        QVERIFY(m_app->writeDataFile(QStringLiteral("local.dat"), utility::encryptString(QStringLiteral("[1,2"))));
        QVERIFY(initializeClientContext());
        QCOMPARE(context()->localData(QStringLiteral("language")), QString());
        QVERIFY(!context()->currentUser());
    }

    // No explicit save is made: the user and the usign must reach the disk through the setters or
    // the shutdown in restart().
    void storedUserAndUsignAreRestored()
    {
        context()->setCurrentUser(userJson(QStringLiteral("teacher")));
        context()->setUsign(QStringLiteral("sig"), true);
        restart();
        QVERIFY(context()->currentUser());
        QCOMPARE(context()->currentUser()->id(), QStringLiteral("u1"));
        QCOMPARE(context()->usign(), QStringLiteral("sig"));
    }
};

QTEST_MAIN(TestLocalData)
#include "tst_localdata.moc"
