/*
 * Drives the classroom entry dialog through widgets found by object name, then checks what
 * accepting it leaves in the shared ClientContext: the user, the class entry, the class mode and
 * the stream service. Every slot starts with a new directory of configuration files and a newly
 * initialized context. Some dialog state outlives that, and Qt Test runs slots in declaration
 * order, so the second test relies on the first having entered class 777. The last test checks
 * that a rejected dialog leaves the context empty.
 */
#include "fakeclock.h"
#include "tempappdir.h"

#include "model/classentry.h"
#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "app/dialogenterclassroom.h"
#include "model/user.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// The dialog works in the offline test mode, where users and classes are
// configured from the files beside the program.
class TestDialogEnterClassRoom : public QObject
{
    Q_OBJECT

private:
    // Outlives the context in each test: init() creates it first and cleanup() resets it last.
    std::unique_ptr<TempAppDir> m_app;

    ClientContext *context() const { return ClientContext::instance(); }

private slots:
    void init()
    {
        // The configuration has to be on disk before initializeClientContext() runs, since the
        // offline mode takes its settings from these files.
        m_app = std::make_unique<TempAppDir>();
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), "{\"startMode\":\"testisolated\"}"));
        QVERIFY(m_app->writeFile(QStringLiteral("user_config.ini"), "{\"businessServerUrl\":\"http://127.0.0.1:9\"}"));
        QVERIFY(m_app->writeFile(QStringLiteral("class_config.ini"), "{\"streamService\":\"zego\"}"));
        QVERIFY(initializeClientContext());
    }

    // The class and the user are cleared while the context still exists. An empty string passed to
    // setCurrentUser() leaves no current user, so the next test starts without one.
    void cleanup()
    {
        context()->clearCurrentClass();
        context()->setCurrentUser(QString());
        uninitializeClientContext();
        m_app.reset();
    }

    // Runs first: the last class id and the role lock live for the whole run.
    void classOverThenTheRoleIsLocked()
    {
        // Declared outside the inner scope because the end time of the class is compared with this
        // clock after the dialog is gone.
        FakeClock clock;
        clock.setDateTime(QDateTime(QDate(2024, 3, 1), QTime(9, 15, 2)));
        // Differs from the zego in class_config.ini, so finding vm in the combo box shows that the
        // dialog starts from the context's current service.
        context()->setStreamService(QStringLiteral("vm"));
        {
            // The inner scope destroys this dialog before the context is examined, so the user and
            // the class entry must not depend on its lifetime.
            DialogEnterClassRoom dialog;
            auto *classId = dialog.findChild<QLineEdit *>(QStringLiteral("classIdEdit"));
            auto *userName = dialog.findChild<QLineEdit *>(QStringLiteral("userNameEdit"));
            auto *role = dialog.findChild<QComboBox *>(QStringLiteral("roleCombo"));
            auto *classType = dialog.findChild<QComboBox *>(QStringLiteral("classTypeCombo"));
            auto *service = dialog.findChild<QComboBox *>(QStringLiteral("streamServiceCombo"));
            QCOMPARE(classId->text(), QStringLiteral("123456"));
            QVERIFY(classId->isEnabled());
            QCOMPARE(userName->text().size(), 32); // the machine id
            QCOMPARE(classType->currentData().toString(), QStringLiteral("1vs1"));
            QCOMPARE(service->currentData().toString(), QStringLiteral("vm"));
            QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("teacherIdEdit"))->text(), QStringLiteral("890"));

            classId->setText(QStringLiteral("777"));
            // The quote would break a user description put together as JSON without escaping. Both
            // id and name must come back with it intact.
            userName->setText(QStringLiteral("stu\"1"));
            // Entries are selected by their item data, so the test does not depend on the visible
            // labels or their order.
            role->setCurrentIndex(role->findData(QStringLiteral("student")));
            classType->setCurrentIndex(classType->findData(QStringLiteral("smallClass")));
            service->setCurrentIndex(service->findData(QStringLiteral("agora")));
            // With both boxes checked, class over wins: the status is 3, with an end time and no
            // start time. The next test checks only inClassCheck and gets status 2 with a valid
            // start time.
            dialog.findChild<QCheckBox *>(QStringLiteral("classOverCheck"))->setChecked(true);
            dialog.findChild<QCheckBox *>(QStringLiteral("inClassCheck"))->setChecked(true);
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }

        QCOMPARE(context()->appId(), QStringLiteral("tovanli"));
        const User *user = context()->currentUser();
        QVERIFY(user);
        QCOMPARE(user->id(), QStringLiteral("stu\"1"));
        QCOMPARE(user->name(), QStringLiteral("stu\"1"));
        QVERIFY(user->isStudent());
        const ClassEntry *entry = context()->currentClass();
        QVERIFY(entry);
        QCOMPARE(entry->id(), QStringLiteral("777"));
        QCOMPARE(entry->status(), 3);
        QCOMPARE(entry->endTime(), clock.currentDateTime());
        QVERIFY(!entry->startTime().isValid());
        QCOMPARE(entry->category(), QStringLiteral("smallClass"));
        QCOMPARE(entry->teacherId(), QStringLiteral("890"));
        QCOMPARE(entry->teacherName(), QStringLiteral("teacherA"));
        QCOMPARE(entry->title(), QStringLiteral("测试课程"));
        // The class mode and the scenario parameter both follow the chosen class type: smallClass
        // gives 4 here and is passed on unchanged as the scenario.
        QCOMPARE(context()->classMode(), 4);
        QCOMPARE(context()->streamService(), QStringLiteral("agora"));
        QCOMPARE(context()->configParam(QStringLiteral("scenario")), QStringLiteral("smallClass"));

        // Opened while class 777 is still current, so it must show the accepted values and refuse
        // to change the class id, which the first dialog left enabled.
        DialogEnterClassRoom again;
        auto *classId = again.findChild<QLineEdit *>(QStringLiteral("classIdEdit"));
        auto *role = again.findChild<QComboBox *>(QStringLiteral("roleCombo"));
        QCOMPARE(classId->text(), QStringLiteral("777"));
        QVERIFY(!classId->isEnabled());
        QCOMPARE(role->currentData().toString(), QStringLiteral("student"));
        QVERIFY(!role->isEnabled());
        QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("userNameEdit"))->text(), QStringLiteral("stu\"1"));
    }

    void theClassIdIsRememberedAndATeacherIsNamedAsTheTeacher()
    {
        DialogEnterClassRoom dialog;
        // The directory and the context are both new since the previous test, so 777 can only come
        // from state held in the process.
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("classIdEdit"))->text(), QStringLiteral("777"));
        auto *role = dialog.findChild<QComboBox *>(QStringLiteral("roleCombo"));
        // Qt lets code change the index of a disabled combo box, so this works even while the role
        // is locked against user input.
        role->setCurrentIndex(role->findData(QStringLiteral("teacher")));
        dialog.findChild<QCheckBox *>(QStringLiteral("inClassCheck"))->setChecked(true);
        dialog.clickOkButton();
        // The user name field was not touched, so the name comes from choosing the teacher role.
        // It is the same teacherA that the student's class entry carried as its teacher name.
        QCOMPARE(context()->currentUser()->name(), QStringLiteral("teacherA"));
        QCOMPARE(context()->currentClass()->status(), 2);
        QVERIFY(context()->currentClass()->startTime().isValid());
    }

    // cleanup() left neither user nor class behind, so these checks show that opening and
    // rejecting the dialog creates neither.
    void closingWithoutOkChangesNothing()
    {
        {
            DialogEnterClassRoom dialog;
            dialog.reject();
        }
        QVERIFY(!context()->currentUser());
        QVERIFY(!context()->currentClass());
        QVERIFY(!context()->isReadyForClass());
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDialogEnterClassRoom)
#include "tst_dialogenterclassroom.moc"
