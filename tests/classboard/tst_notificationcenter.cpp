// The classroom's signal hub: parts connect to it by signature (the main
// window among them), and a connection by signature to a signal of other
// parameter types fails silently at run time. Every signal of the hub is
// checked here against its meta-object, name and parameter types in
// declaration order.
#include "model/notificationcenter.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>

// Pins down the classroom hub's contract without any classroom running. One part reads the hub's
// compiled meta-object and compares it with a written list. The others emit on the shared instance
// and read back what signal spies recorded, so no test needs an event loop. The hub outlives each
// test, but each spy is a local that disconnects at the end of its function, so the order of the
// tests does not matter. The macro makes eLeaveFrom a type that QVariant can hold, and it must
// stand at global scope.
Q_DECLARE_METATYPE(eLeaveFrom)

class TestNotificationCenter : public QObject
{
    Q_OBJECT

private slots:
    // Asks for the instance twice and compares the addresses, since a second object would split
    // senders from receivers: a signal emitted on one never reaches connections made on the other.
    void oneHubForTheRun()
    {
        NotificationCenter *hub = NotificationCenter::instance();
        QVERIFY(hub);
        QCOMPARE(NotificationCenter::instance(), hub);
        // With no parent, no other QObject deletes the hub as part of its own destruction.
        QVERIFY(!hub->parent());
        // Nobody listens: emitting changes nothing.
        emit hub->signal_start_join_waiting();
    }

    // Builds a list of signatures from the meta-object and compares it with the expected one as a
    // whole, so a signal that is added, removed, renamed, retyped or moved fails the test.
    void everySignalWithItsParameterTypesInOrder()
    {
        // The entries use Qt's normalised spelling: no space after a comma, and a parameter
        // declared as const QString & reads QString, while the const of a pointer such as const
        // ClassEntry* stays. A new signal goes in at the place where the header declares it, not
        // at the end of its group here.
        const QList<QByteArray> expected{
            // Class life and class requests.
            "signal_startClass(const ClassEntry*)",
            "signal_endClass(const ClassEntry*)",
            "signal_classStarted(const ClassEntry*)",
            "signal_classEnd(const ClassEntry*)",
            "signal_startClassFailed(const ClassEntry*,QString)",
            "signal_endClassFailed(const ClassEntry*,QString)",
            "signal_classStatusUpdated(const ClassEntry*)",
            "signal_startClassReq(const ClassEntry*)",
            "signal_endClassReq(const ClassEntry*)",
            "signal_startClassResponse(QString,bool,QString)",
            "signal_endClassResponse(QString,bool,QString)",
            "signal_failedToToggleClass(const ClassEntry*)",
            "signal_classReplayReady(const ClassEntry*)",
            "signal_CenterClassBtnClicked()",
            // Class room requests.
            "signal_CallHelpReq(int,QString)",
            "signal_enterClassRoomReq(QString,QString)",
            "signal_leaveClassRoomReq(QString,QString)",
            "signal_refreshClassRoomReq(QString,QString,eLeaveFrom)",
            "signal_leaveRoom(const ClassEntry*,eLeaveFrom)",
            "signal_callback_info(QString,QString)",
            "signal_refreshClassroom()",
            "signal_minimize()",
            "signal_restartRequested()",
            // Members.
            "signal_userDeleted(QString)",
            "signal_memberCountChanged(int)",
            "signal_getUserUnspeakStatus(QString,QString)",
            "signal_syncUserInfo(QString)",
            "signal_setStarNum(QString,int)",
            "signal_setSpeakingTime(QString,uint)",
            "signal_speakingTimeMeasured(int)",
            "signal_docRecoverFinished(bool)",
            "signal_studentRankUpdatedUser(QString,QString,QString,int)",
            "signal_studentRankUpdatedScore(QString,int)",
            "signal_studentKickOff(QString)",
            "signal_TeacherOffLine()",
            "signal_TeacherLeave()",
            "signal_TeacherJoin()",
            "signal_kickOtherOff(QString)",
            "signal_remoteCheckDevices(QString)",
            // Streams and co-streaming: the stream type of the first two
            // landed as int.
            "signal_controlUserStream(QString,int)",
            "signal_userStreamAuthorizationAccept(QString,int)",
            "signal_changeStreamService(QString,QString)",
            "signal_rejoinStreamChannel()",
            "signal_enableStreamTalk(bool)",
            "signal_streamTalkStateChanged(bool)",
            "signal_teacherToggleCamera(bool)",
            "signal_micmuted(bool,QString,QWidget*)",
            "signal_unmuteActor(QString)",
            "signal_FloatPreviewDragStatus(bool)",
            "signal_AutoAdjustLayoutStatuChange(bool)",
            "signal_largeClassMask(QString)",
            // Join progress, network and service time: the join result landed as int.
            "signal_start_join_waiting()",
            "signal_stop_join_waiting(eJoinStateResult)",
            "signal_net_disconnect(bool)",
            "signal_enable_user_operate(bool)",
            "signal_networkReconnected()",
            "signal_networkStateChanged(bool)",
            "signal_fetchservertime_success(QDateTime)",
            "signal_vodUrlChanged(QString)",
            "signal_displayClassOperate(QString,QString)",
            "signal_setUpdateInfo(QString)",
            // System and display.
            "signal_nativeMessage(platform::os::NativeMessage)",
            "signal_systemSuspend()",
            "signal_systemResumed()",
            "signal_displayChanged(int,int)",
            "signal_lockDesktop()",
            "signal_unlockDesktop()",
            "signal_dpiChanged(int)",
            "signal_DeleteKeyClicked()",
            "signal_appMouseRelease()",
            // Documents, whiteboard and files.
            "signal_openOnlineDoc(QString,QString,QStringList)",
            "signal_saveSerializedScribbleData()",
            "signal_enableScribbleFrame(bool)",
            "signal_saveBlackBoard()",
            "signal_saveAllBlackBoard()",
            "signal_openLocalMedia()",
            "signal_beforeUploadFile(QString)",
            "signal_afterUploadFile(int,QString,QString,QString)",
            "signal_docManagerOpenNewDoc()",
            "signal_beforeChangeDocPage()",
            "signal_scribbleInsertRemoteImage(QString)",
            // Chat, snapshots and tools: the snapshot button's sender landed as QObject*.
            "signal_takeSnapshot()",
            "signal_snapshotSendHandled()",
            "signal_scanuploadshot(QString)",
            "signal_scanUploadSuccess(QString)",
            "signal_showSmallClassChatView(bool)",
            "signal_showSmallClassChatPopViewAndSnapshot(bool)",
            "signal_showSmallClassChatViewHideAndSnapshot(bool,QObject*)",
            "signal_studentChatBtnClicked()",
            "signal_unreadMsgChanged(int)",
            "signal_LargeClassSignIn()",
            "signal_LargeClassSignInViewVisible(bool)",
            "signal_CloseLargeClassSignInView()",
            "signal_diceClicked()",
            "signal_responderClicked()",
            "signal_timerClicked()",
        };
        // The static meta-object describes the class itself, so this check needs no hub instance.
        const QMetaObject &meta = NotificationCenter::staticMetaObject;
        QList<QByteArray> declared;
        // methodCount() includes inherited methods, so starting at methodOffset() leaves out
        // QObject's own, such as destroyed and deleteLater. A signal with a default argument would
        // show up here twice, once with and once without that parameter.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            // A failing QCOMPARE returns from the test function, so the first method that is not a
            // signal ends the walk before the lists are compared.
            QCOMPARE(method.methodType(), QMetaMethod::Signal); // the hub has no slots
            declared << method.methodSignature();
        }
        // On a mismatch the report gives the first index that differs. A signal missing near the
        // top shifts all later ones, so only that first difference is telling.
        QCOMPARE(declared, expected);
    }

    // The main window's connections by signature reach the hub's signals.
    void connectionsBySignatureArrive()
    {
        NotificationCenter *hub = NotificationCenter::instance();
        // SIGNAL() turns the signature into text that is looked up at run time, as in a connection
        // by signature. The pointer form would be checked by the compiler and could not show a
        // mismatch.
        QSignalSpy time(hub, SIGNAL(signal_fetchservertime_success(QDateTime)));
        QSignalSpy update(hub, SIGNAL(signal_setUpdateInfo(QString)));
        // A spy whose signature was not found is invalid and records nothing, so this is checked
        // before the emissions.
        QVERIFY(time.isValid() && update.isValid());
        // The spies live in the hub's thread and are called directly, so each has its record when
        // the emit returns.
        emit hub->signal_fetchservertime_success(QDateTime::currentDateTime());
        emit hub->signal_setUpdateInfo(QStringLiteral("v2"));
        QCOMPARE(time.count(), 1);
        // A spy is a list of emissions, each a list of arguments: this is argument 0 of the first
        // emission.
        QCOMPARE(update.constFirst().at(0).toString(), QStringLiteral("v2"));
    }

    // The leave reasons the classroom raises by name keep their numbers.
    void leaveReasonsKeepTheirNumbers()
    {
        // The expected values are bare numbers on purpose, so inserting a reason in the middle of
        // the enum, which would shift those after it, fails here. The gaps, such as 2 and 5 to 8,
        // are not checked.
        QCOMPARE(int(LeaveFromOrdinary), 0);
        QCOMPARE(int(LeaveFromForcedExit), 1);
        QCOMPARE(int(LeaveKeepingStreamRoom), 3);
        QCOMPARE(int(LeaveFromRoomExpired), 4);
        QCOMPARE(int(LeaveForStreamServiceChange), 9);
        QCOMPARE(int(LeaveForClassroomRefresh), 10);
        QCOMPARE(int(LeaveToReenterAfterDisplayChange), 12);
        QCOMPARE(int(LeaveForSmallDisplay), 13);
    }

    // A copy-data message reaches a receiver with the sender's value where
    // Windows has wParam (the gateway's answer kind travels there).
    void nativeMessagesCarryTheirRecord()
    {
        // A spy looks up the signal's parameter types when it is built, so the record type is
        // registered first.
        qRegisterMetaType<platform::os::NativeMessage>();
        NotificationCenter *hub = NotificationCenter::instance();
        QSignalSpy native(hub, &NotificationCenter::signal_nativeMessage);
        // The sender, 7, is expected back in both wParam and sender, 2000 in dwData and the bytes
        // in data.
        emit hub->signal_nativeMessage(platform::os::NativeMessage::copyData(7, 2000, QByteArrayLiteral("eixt")));
        emit hub->signal_nativeMessage(platform::os::NativeMessage::posted(platform::os::wm::Close, 1, -2));
        QCOMPARE(native.count(), 2);
        // The first index picks the emission, the second its argument. value() gives a
        // default-constructed record if the variant holds another type, which the comparisons
        // below would then reveal.
        const auto copy = native.at(0).at(0).value<platform::os::NativeMessage>();
        QCOMPARE(copy.message, platform::os::wm::CopyData);
        QCOMPARE(copy.wParam, quint64(7));
        QCOMPARE(copy.sender, quint64(7));
        QCOMPARE(copy.dwData, quint64(2000));
        QCOMPARE(copy.data, QByteArrayLiteral("eixt"));
        const auto posted = native.at(1).at(0).value<platform::os::NativeMessage>();
        QCOMPARE(posted.message, platform::os::wm::Close);
        // The negative number shows that lParam keeps its sign through the variant, where an
        // unsigned field would give a huge positive value.
        QCOMPARE(posted.lParam, qint64(-2));
        QVERIFY(posted.data.isEmpty());
    }
};

// Runs on a QCoreApplication, so no display is needed; QWidget occurs here only as a pointer type
// in a signature.
QTEST_GUILESS_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
