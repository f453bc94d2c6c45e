// Every operation of the business service as the server sees it: method,
// path, form fields in order with the trace id last, bearer header and
// signature; and the typed result read from the server's answer.

#include "businessfixture.h"

#include "model/clientcontext.h"
#include "business/businessservice.h"
#include "model/notificationcenter.h"
#include "foundation/md5.h"
#include "foundation/systemhelpers.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Call = std::function<QString(BusinessService *)>;

// One table row: the call to make, the request the main fake should receive and the text the
// result should render to. Rows are filled by position, so the order of these fields is the order
// of the values in buildCases(), and a field put in between shifts those after it.
struct OpCase
{
    QString method;    // empty: no request at all
    QString target;    // path as sent; for a GET also the query, trace id as TRACE
    QStringList parts; // "name=value" in order, trace id excluded (always last)
    QString auth;      // the Authorization header; "-" for none
    // Rows that leave this empty may still be signed: their sign field then stands in parts with
    // the expected digest.
    QString signText;  // the signed query text; empty for an unsigned request
    HttpFakeReply reply;
    // Makes the call and renders its outcome as text. Operations whose answer comes through a
    // signal or slot are waited for in here, so the returned text is final.
    Call call;
    QString expected;
};

// An invalid time renders as an empty string, which is why a class without a start time shows as
// start= in the expected text. A local time gets no zone suffix, a UTC time ends in Z.
QString dt(const QDateTime &time)
{
    return time.toString(Qt::ISODate);
}

// Empty items stay visible as neighbouring commas: u1, an empty string and u3 give u1,,u3.
QString list(const QStringList &items)
{
    return items.join(QLatin1Char(','));
}

// QHash has no defined iteration order and may change it between runs, so the pairs are sorted as
// text before joining: b=x and a=1 give a=1,b=x either way.
QString hashText(const QHash<QString, QString> &hash)
{
    QStringList items;
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it) {
        items << it.key() + QLatin1Char('=') + it.value();
    }
    items.sort();
    return list(items);
}

// Waits for one emission of the signal and renders its arguments.
template<typename Signal> QString waitFor(BusinessService *service, Signal signal, const std::function<void()> &start)
{
    // The spy is connected before start() so that it records from the beginning. wait() counts
    // just the emissions that arrive while it runs, so the signal has to come later through the
    // event loop; one sent inside start() would end in the timeout.
    QSignalSpy spy(service, signal);
    start();
    if (!spy.wait(10000)) {
        return QStringLiteral("no signal");
    }
    QStringList args;
    for (const QVariant &arg : spy.first()) {
        // Lists need their own branches, because toString() on a list of several strings gives an
        // empty string. Both type ids are tested since a QList of QString and a QStringList are
        // separate types in Qt 5 and one type in Qt 6.
        if (arg.userType() == qMetaTypeId<QList<QString>>()) {
            args << list(qvariant_cast<QList<QString>>(arg));
        } else if (arg.userType() == QMetaType::QStringList) {
            args << list(arg.toStringList());
        } else {
            args << arg.toString();
        }
    }
    return args.join(QLatin1Char('|'));
}

const QString Ok = QStringLiteral("{\"status\":\"ok\"}");

// Shared by the two join rows. roomType stays unset, so a row that needs it sets it on its own
// copy.
JoinClassParams joinParams()
{
    JoinClassParams p;
    p.appId = QStringLiteral("a1");
    p.classEntryId = QStringLiteral("L9");
    p.roomId = QStringLiteral("r&1");
    p.roomName = QStringLiteral("Room 1");
    p.userId = QStringLiteral("u1");
    p.userType = QStringLiteral("student");
    p.startTime = QStringLiteral("2024-03-02 10:00:00");
    p.endTime = QStringLiteral("2024-03-02 11:00:00");
    p.token = QStringLiteral("tk");
    return p;
}

// Chained arg() calls fill the lowest number still left, so their order must follow the
// placeholders; the two-value call fills %4 and %5 together. The message goes in last, so a
// percent sign in the server's text is not taken for a placeholder. classStatus is not the
// server's number: a data status of 1 comes out as class=2, a missing one as class=1.
QString classText(const ClassStatusResult &r)
{
    return QStringLiteral("%1 %2 class=%3 teacher=%4 start=%5 students=%6 msg=%7")
        .arg(r.status)
        .arg(r.action)
        .arg(r.classStatus)
        .arg(r.teacherId, dt(r.startTime))
        .arg(r.students.size())
        .arg(r.message);
}

QString actionText(const ClassActionResult &r)
{
    return QStringLiteral("%1 %2 class=%3 msg=%4").arg(r.status).arg(r.action).arg(r.classStatus).arg(r.message);
}

} // namespace

// Receives the asynchronous member count through a string-based connection.
class CountReceiver : public QObject
{
    Q_OBJECT

public:
    QString answer;

public slots:
    // Found at run time by the text given to SLOT(), so changing the name or an argument type here
    // still compiles, but the answer then does not arrive. The request id lets a receiver match
    // answer and call: 42 goes in and id=42 comes back.
    void onCount(std::shared_ptr<RoomMemberCountResult> result, qint64 requestId)
    {
        answer = QStringLiteral("%1 count=%2 id=%3").arg(result->status).arg(result->count).arg(requestId);
    }
};

// Qt Test calls init(), the test body and cleanup() for every table row, so each row has its own
// fixture and counts its requests from zero.
class TestBusinessApi : public QObject
{
    Q_OBJECT

private:
    // Replaced for every row. The table's lambdas capture this and not the fixture, so they find
    // the one that exists when they run.
    std::unique_ptr<BusinessFixture> m_fixture;
    QVector<OpCase> m_cases;

    void buildCases();

private slots:
    // The table must exist before everyOperationOnTheWire_data() asks for its size, and Qt Test
    // runs initTestCase() ahead of that.
    void initTestCase() { buildCases(); }

    void init()
    {
        m_fixture = std::make_unique<BusinessFixture>();
        QVERIFY(m_fixture->isReady());
        // The server time request takes its address from this setting and not from the business
        // line, so it is pointed at the main fake too. The base address is known only after the
        // fixture has started.
        ClientContext::instance()->setConfigParam(QStringLiteral("serverTimeUrl"),
                                                  m_fixture->main.baseUrl() + QStringLiteral("/time"));
        // Makes u1 with the token tk current. The two remote raw data rows pass no token, yet
        // expect Bearer tk, which comes from this user.
        m_fixture->setUserAndClass();
    }

    // The old fixture has to go before init() builds the next: assigning over it would construct
    // the new one first, and two would briefly share the process-wide context.
    void cleanup() { m_fixture.reset(); }

    void everyOperationOnTheWire_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < m_cases.size(); ++i) {
            // The index keeps names apart where a path occurs twice, as in 8 /tovanli/class/info
            // and 9 /tovanli/class/info.
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(i).arg(m_cases[i].target))) << i;
        }
    }

    // Checks the result first, since making the call is what produces the request, and then
    // compares the recorded request piece by piece. A failing macro returns at once, so the first
    // difference found is the one reported.
    void everyOperationOnTheWire()
    {
        QFETCH(int, index);
        const OpCase &op = m_cases[index];
        // Has to precede the call, because the synchronous operations wait for this answer before
        // they return.
        m_fixture->main.setDefaultReply(op.reply);

        QCOMPARE(op.call(m_fixture->service()), op.expected);

        if (op.method.isEmpty()) {
            QCOMPARE(m_fixture->main.requestCount(), 0);
            return;
        }
        // The count is polled because operations that hand back nothing may return before their
        // request has arrived.
        QTRY_COMPARE(m_fixture->main.requestCount(), 1);
        QCOMPARE(m_fixture->backup.requestCount(), 0);
        const HttpFakeRequest request = m_fixture->main.request(0);
        QCOMPARE(request.method, op.method);

        static const QRegularExpression traceId(QStringLiteral("^win_1\\.6\\.4\\.0_[0-9]{16}$"));
        QString target = request.target;
        // Captures up to the next &, since the trace id may stand in the middle of a query, as in
        // the award request. A POST target has no match and stays as it is.
        const QRegularExpression traceInQuery(QStringLiteral("trace_id=([^&]*)"));
        const QRegularExpressionMatch queryTrace = traceInQuery.match(target);
        if (queryTrace.hasMatch()) {
            QVERIFY2(traceId.match(queryTrace.captured(1)).hasMatch(), qPrintable(target));
            target.replace(queryTrace.capturedStart(1), queryTrace.capturedLength(1), QStringLiteral("TRACE"));
        }
        QCOMPARE(target, op.target);

        const QByteArray auth = request.header("Authorization");
        // Looks for the header itself, so that a missing one, shown as a dash, differs from one
        // with an empty value. HTTP header names ignore case, hence the comparison.
        const bool hasAuth = std::any_of(request.headers.cbegin(), request.headers.cend(), [](const auto &header) {
            return header.first.compare("Authorization", Qt::CaseInsensitive) == 0;
        });
        QCOMPARE(hasAuth ? QString::fromUtf8(auth) : QStringLiteral("-"), op.auth);

        if (op.method == QLatin1String("POST") && !op.parts.isEmpty()) {
            QStringList parts;
            for (const HttpFakePart &part : request.parts) {
                // A part with a file name is shown by that name after an @, such as
                // image=@pic.jpg, and its bytes are left out of the comparison.
                parts << QString::fromUtf8(part.name) + QLatin1Char('=') +
                             (part.fileName.isEmpty() ? QString::fromUtf8(part.content)
                                                      : QStringLiteral("@") + QString::fromUtf8(part.fileName));
            }
            // takeLast() must not be called on an empty list, so a request without parts has to
            // fail here first.
            QVERIFY(!parts.isEmpty());
            const QString last = parts.takeLast();
            QVERIFY2(last.startsWith(QStringLiteral("trace_id=")), qPrintable(last));
            QVERIFY2(traceId.match(last.mid(9)).hasMatch(), qPrintable(last));
            QCOMPARE(parts, op.parts);
            if (!op.signText.isEmpty()) {
                QCOMPARE(QString::fromUtf8(request.part("sign")), BusinessFixture::expectedSign(op.signText));
            }
        }
    }

    // Sends the same call under two environment names. With online the signature includes the
    // configured key; with staging the key part is empty.
    void signatureIsEmptyKeyedOutsideTheKnownEnvironments()
    {
        const QString query = QStringLiteral("client_type=windows&name_version=1&version=1.6.4.0");
        ClientContext::instance()->setConfigParam(QStringLiteral("evniornment"), QStringLiteral("online"));
        const QString keyed = BusinessFixture::expectedSign(query);
        // Taken by reference and updated from an answer that carries a new version. Both
        // signatures below count on name_version=1, so it must still be 1 at the second call.
        int version = 1;
        m_fixture->service()->getVirtualDeviceNames(version, QStringLiteral("tk"));
        ClientContext::instance()->setConfigParam(QStringLiteral("evniornment"), QStringLiteral("staging"));
        m_fixture->service()->getVirtualDeviceNames(version, QStringLiteral("tk"));
        QTRY_COMPARE(m_fixture->main.requestCount(), 2);
        QCOMPARE(QString::fromUtf8(m_fixture->main.request(0).part("sign")), keyed);
        QCOMPARE(QString::fromUtf8(m_fixture->main.request(1).part("sign")), utility::md5Hex(utility::md5Hex(query)));
    }
};

// Runs before any fixture exists, so the rows themselves use values that need none, and whatever
// needs a running fake or the service, such as a server address, waits inside a lambda.
void TestBusinessApi::buildCases()
{
    const QString v = BusinessFixture::version();
    const QString bearer = QStringLiteral("Bearer tk");
    auto json = [](const char *text) { return HttpFakeReply::json(QByteArray(text)); };

    m_cases = {
        {QStringLiteral("POST"),
         QStringLiteral("/tovanli/user/login"),
         {QStringLiteral("access_token=tk"), QStringLiteral("user_id=u1"), QStringLiteral("expires_in=3600"),
          QStringLiteral("app_id=a1"), QStringLiteral("version=") + v},
         QStringLiteral("-"),
         QString(),
         json("{\"status\":\"ok\",\"time\":\"2024-03-01 09:00:00\"}"),
         [](BusinessService *s) {
             // The name Ann and the type student are filled in but are not among the expected form
             // fields. The token travels as access_token, and the request has no bearer header.
             LoginParams p{QStringLiteral("a1"),      QStringLiteral("u1"), QStringLiteral("Ann"),
                           QStringLiteral("student"), QStringLiteral("tk"), QStringLiteral("3600")};
             const ResultStatus r = s->login(p, 10);
             return QStringLiteral("%1 %2").arg(r.status).arg(dt(r.time));
         },
         QStringLiteral("1 2024-03-01T09:00:00")},
        {QStringLiteral("POST"),
         QStringLiteral("/tovanli/class/join"),
         {QStringLiteral("app_id=a1"), QStringLiteral("id=L9"), QStringLiteral("room_id=r&1"), QStringLiteral("type=1"),
          QStringLiteral("room_name=Room 1"), QStringLiteral("user_type=student"), QStringLiteral("user_id=u1"),
          QStringLiteral("start_time=2024-03-02 10:00:00"), QStringLiteral("end_time=2024-03-02 11:00:00"),
          QStringLiteral("version=") + v},
         bearer,
         QString(),
         json("{\"status\":\"ok\",\"data\":{\"teacher_id\":\"100\",\"status\":1,"
              "\"start_time\":\"2024-03-02 10:00:00\"},\"students\":[{\"id\":\"s1\"},{\"id\":\"s2\"}]}"),
         [](BusinessService *s) { return classText(s->joinClassRoom(joinParams(), 10)); },
         QStringLiteral("1 join class=2 teacher=100 start=2024-03-02T10:00:00 students=2 msg=")},
        {QString(),
         QStringLiteral("leave"),
         {},
         QString(),
         QString(),
         json("{}"),
         [](BusinessService *s) {
             return QString::number(
                 s->leaveClassRoom(QStringLiteral("a1"), QStringLiteral("u1"), QStringLiteral("L9")));
         },
         QStringLiteral("1")},
        {QStringLiteral("POST"),
         QStringLiteral("/institution/get/sdk"),
         {QStringLiteral("institution_id=a1"), QStringLiteral("user_id=u1"), QStringLiteral("lesson_id=L9"),
          QStringLiteral("lesson_type=2"), QStringLiteral("third_token=tk")},
         QStringLiteral("-"),
         QString(),
         json("{\"status\":\"ok\",\"data\":{\"institution_id\":12,\"lesson_type\":\"3\",\"sdk_type\":\"zego\"}}"),
         [](BusinessService *s) {
             JoinClassParams p = joinParams();
             // Goes out as lesson_type=2, while the answer says 3; the expected 3 shows that the
             // server's value is the one returned.
             p.roomType = QStringLiteral("2");
             const LightWeightClassStatusResult r = s->joinLightWeightClassRoom(p, 10);
             return QStringLiteral("%1 %2 %3 %4").arg(r.status).arg(r.institutionId).arg(r.lessonType).arg(r.sdkType);
         },
         QStringLiteral("1 12 3 zego")},
        {QStringLiteral("POST"),
         QStringLiteral("/institution/get/model"),
         {QStringLiteral("institution_id=12"), QStringLiteral("user_id=u1"), QStringLiteral("lesson_id=9"),
          QStringLiteral("lesson_type=2"), QStringLiteral("third_token=tk")},
         QStringLiteral("-"),
         QString(),
         json("{\"status\":\"ok\",\"data\":{\"id\":12,\"join_mode\":\"1\"}}"),
         [](BusinessService *s) {
             const InstitutionInfoResult r =
                 s->getInstitutionInfo({12, QStringLiteral("u1"), 9, 2, QStringLiteral("tk")}, 10);
             return QStringLiteral("%1 %2 %3").arg(r.status).arg(r.id).arg(r.joinMode);
         },
         QStringLiteral("1 12 1")},
        {QStringLiteral("GET"),
         QStringLiteral("/user/iniinfo?token=t%20k%26x&trace_id=TRACE"),
         {},
         QStringLiteral("-"),
         QString(),
         json("{\"status\":1,\"data\":{\"institution\":[12345678901,\"7\"]}}"),
         [](BusinessService *s) { return list(s->requestInnerInstId(QStringLiteral("t k&x"), 10)); },
         QStringLiteral("12345678901,7")},
        {QStringLiteral("POST"),
         QStringLiteral("/tovanli/class/start"),
         {QStringLiteral("app_id=a1"), QStringLiteral("room_id=r&1"), QStringLiteral("user_id=u1"),
          QStringLiteral("record_mode=3"), QStringLiteral("version=") + v},
         bearer,
         QString(),
         json("{\"status\":\"ok\",\"data\":{\"status\":\"1\"}}"),
         [](BusinessService *s) {
             // The 3 is sent as record_mode. The data status arrives as the text 1 here and as a
             // number in the join row, and both give class=2.
             return actionText(s->startClass(QStringLiteral("a1"), QStringLiteral("u1"), QStringLiteral("r&1"), 3,
                                             QStringLiteral("tk")));
         },
         QStringLiteral("1 start class=2 msg=")},
        {QStringLiteral("POST"),
         QStringLiteral("/tovanli/class/end"),
         {QStringLiteral("app_id=a1"), QStringLiteral("room_id=r&1"), QStringLiteral("user_id=u1"),
          QStringLiteral("version=") + v},
         bearer,
         QString(),
         json("{\"status\":\"OK\",\"message\":\"not yours\"}"),
         [](BusinessService *s) {
             // The status word is compared with its case: OK is not ok, so the call counts as
             // refused, gives status 2 and passes the server's message on.
             return actionText(
                 s->endClass(QStringLiteral("a1"), QStringLiteral("u1"), QStringLiteral("r&1"), QStringLiteral("tk")));
         },
         QStringLiteral("2 end class=1 msg=not yours")},
        {QStringLiteral("POST"),
         QStringLiteral("/tovanli/class/info"),
         {QStringLiteral("app_id=a1"), QStringLiteral("room_id=r&1"), QStringLiteral("version=") + v},
         bearer,
         QString(),
         json("{\"status\":\"ok\",\"data\":{\"students\":[{\"id\":\"s\"}]}}"),
         [](BusinessService *s) {
             // Students are read beside data, as the join answer has them; the one nested inside
             // data here is not counted, so students=0. Without teacher and time those texts stay
             // empty.
             return classText(s->getClassStatus(QStringLiteral("a1"), QStringLiteral("r&1"), QStringLiteral("tk")));
         },
         QStringLiteral("1 status class=1 teacher= start= students=0 msg=")},
        {QStringLiteral("POST"),
         QStringLiteral("/tovanli/class/info"),
         {QStringLiteral("app_id=a1"), QStringLiteral("room_id=r&1"), QStringLiteral("version=") + v},
         bearer,
         QString(),
         json("{\"status\":\"ok\",\"data\":7}"),
         [](BusinessService *s) {
             // Lives on this lambda's stack, so the lambda must not return until the slot has been
             // called or the wait has run out.
             CountReceiver receiver;
             // Uses the same path as the class status, but a plain number in data is read as the
             // count, 7 here.
             s->getRoomMemberCount(
                 QStringLiteral("a1"), QStringLiteral("r&1"), QStringLiteral("tk"),
                 {&receiver, QStringLiteral(SLOT(onCount(std::shared_ptr<RoomMemberCountResult>, qint64))), 42});
             if (!QTest::qWaitFor([&] { return !receiver.answer.isEmpty(); }, 10000)) {
                 return QStringLiteral("no answer");
             }
             return receiver.answer;
         },
         QStringLiteral("1 count=7 id=42")},
        {QStringLiteral("POST"),
         QStringLiteral("/kestrel/lesson/r%261/new/award"),
         {QStringLiteral("target_id=7,8,9"), QStringLiteral("award_num=2")},
         bearer,
         QString(),
         json("{\"status\":\"ok\",\"data\":{\"n\":1}}"),
         [](BusinessService *s) {
             // The room id is escaped in the path, r%261, and the ids are joined into one
             // target_id field. The signal returns the ids, the number, the flag and the data
             // object as indented JSON ending in a line break.
             return waitFor(s, &BusinessService::signal_sendClassRewardSuccessed, [s] {
                 s->sendClassReward(QStringLiteral("r&1"), QStringLiteral("tk"),
                                    {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}, 2, false);
             });
         },
         QStringLiteral("7,8,9|2|false|{\n    \"n\": 1\n}\n")},
        {QStringLiteral("GET"),
         QStringLiteral("/kestrel/lesson/r%261/award?target_id=all&trace_id=TRACE&version=1.6.4.0"),
         {},
         bearer,
         QString(),
         json("{\"status\":\"1\",\"data\":{\"total\":5,\"count\":[{\"id\":12345678901,\"count\":2},"
              "{\"id\":\"s2\",\"count\":3},{\"count\":4}]}}"),
         [](BusinessService *s) {
             // waitFor() renders a single emission, and this answer causes one per counted
             // student, so the spy is used directly.
             QSignalSpy spy(s, &BusinessService::signal_classRewardCountChanged);
             // The empty user id is sent as target_id=all.
             s->getClassReward(QStringLiteral("r&1"), QStringLiteral("tk"), QString());
             // Three entries come back, but the one without an id gives no signal, so two are
             // awaited.
             if (!QTest::qWaitFor([&] { return spy.size() == 2; }, 10000)) {
                 return QStringLiteral("no signal");
             }
             QStringList out;
             for (const QList<QVariant> &args : spy) {
                 // Rendered as id, total and own count. The total 5 repeats in both; the id
                 // 12345678901 exceeds 32 bits and must keep all its digits.
                 out << QStringLiteral("%1/%2/%3").arg(args[0].toString()).arg(args[1].toInt()).arg(args[2].toInt());
             }
             return out.join(QLatin1Char(';'));
         },
         QStringLiteral("12345678901/5/2;s2/5/3")},
        {QStringLiteral("POST"),
         QStringLiteral("/tool/version/check_institution"),
         {QStringLiteral("inner_institution_id=9"), QStringLiteral("client_type=1"), QStringLiteral("architecture=1"),
          QStringLiteral("version_name=") + getFileVersion(QCoreApplication::applicationFilePath()),
          QStringLiteral("platform=2")},
         QStringLiteral("-"),
         QString(),
         json("{\"status\":1,\"data\":\"update\"}"),
         [](BusinessService *s) { return s->getUpdateInfo(QStringLiteral("9")); },
         QStringLiteral("update")},
        {QStringLiteral("POST"),
         QStringLiteral("/question/result"),
         {QStringLiteral("a=2"), QStringLiteral("z=1"), QStringLiteral("version=") + v},
         bearer,
         QString(),
         json("{}"),
         [](BusinessService *s) {
             // The parameters are given as z, a and arrive as a, z, so they go out sorted by name,
             // with version added after them.
             s->getQuestionResult(QStringLiteral("tk"), {{QStringLiteral("z"), QStringLiteral("1")},
                                                         {QStringLiteral("a"), QStringLiteral("2")}});
             // There is nothing to return, so this row is decided by the recorded request.
             return QString();
         },
         QString()},
        {QStringLiteral("POST"),
         QStringLiteral("/file/upload"),
         {QStringLiteral("provider=im"), QStringLiteral("version=") + v, QStringLiteral("institution_id=12"),
          QStringLiteral("user_id=u1"), QStringLiteral("lesson_id=L9"), QStringLiteral("lesson_type=0"),
          QStringLiteral("third_token=tk"), QStringLiteral("image=@pic.jpg")},
         bearer,
         QString(),
         json("{\"status\":\"ok\",\"data\":{\"oss\":\"http://o/p.jpg\"}}"),
         [this](BusinessService *s) {
             // Written now rather than with the table, since the directory belongs to the row's
             // fixture; the file must exist before the upload opens it.
             m_fixture->app().writeFile(QStringLiteral("pic.jpg"), QByteArray(2000, 'j'));
             const UploadPicInfo info{4, 3, QStringLiteral("pic.jpg"),
                                      m_fixture->app().filePath(QStringLiteral("pic.jpg")), QStringLiteral("chat")};
             return waitFor(s, &BusinessService::signal_UploadpicFinished, [&] {
                 // The immediate return is 0, and the address follows through the signal. A
                 // mismatch leaves just this inner lambda, so waitFor() still goes on to wait.
                 QCOMPARE(s->uploadPicture(QStringLiteral("im"), info, QStringLiteral("12"), QStringLiteral("u1"),
                                           QStringLiteral("L9"), QStringLiteral("tk"))
                              .status,
                          0);
             });
         },
         QStringLiteral("chat|pic.jpg|http://o/p.jpg|4|3")},
        {QStringLiteral("POST"),
         QStringLiteral("/user/refreshtoken"),
         {QStringLiteral("version=") + v},
         bearer,
         QString(),
         json("{\"status\":1,\"data\":{\"token\":\"tk2\"}}"),
         [](BusinessService *s) {
             // Passed by reference: the old value is sent as the bearer token and the new one from
             // the answer replaces it, tk becoming tk2.
             QString token = QStringLiteral("tk");
             const bool ok = s->updateToken(token);
             return QStringLiteral("%1 %2").arg(ok).arg(token);
         },
         QStringLiteral("1 tk2")},
        {QStringLiteral("GET"),
         QStringLiteral("/service/chat?i=12&t=2&l=r%261&sign=0&version=1.6.4.0&trace_id=TRACE"),
         {},
         QStringLiteral("-"),
         QString(),
         json("{\"status\":1,\"data\":\"ws://im\"}"),
         [](BusinessService *s) {
             // A plain text in data fills the address and leaves the time empty, and the brackets
             // below make that visible as [].
             QString address, time;
             const bool ok = s->getImServerAddr(12, 2, QStringLiteral("r&1"), address, time);
             return QStringLiteral("%1 %2 [%3]").arg(ok).arg(address, time);
         },
         QStringLiteral("1 ws://im []")},
        {QStringLiteral("POST"),
         QStringLiteral("/stream/info"),
         {QStringLiteral("lesson_id=L9"), QStringLiteral("version=") + v},
         bearer,
         QString(),
         json("{\"status\":\"1\",\"data\":{\"can_replay\":\"1\",\"status\":1,\"lesson_id\":\"L9\","
              "\"play_url\":\"http://v/1.m3u8\"}}"),
         [](BusinessService *s) {
             return waitFor(s, &BusinessService::signal_getServerReplayVideoStatusSuccess,
                            [s] { s->getServerReplayVideoStatus(QStringLiteral("L9"), QStringLiteral("tk")); });
         },
         QStringLiteral("L9|http://v/1.m3u8")},
        {QStringLiteral("POST"),
         QStringLiteral("/stream/info"),
         {QStringLiteral("institution_id=12"), QStringLiteral("user_id=u1"), QStringLiteral("lesson_id=L9"),
          QStringLiteral("lesson_type=0"), QStringLiteral("third_token=tk"), QStringLiteral("version=") + v},
         bearer,
         QString(),
         json("{\"status\":\"1\",\"data\":{\"can_replay\":\"1\",\"status\":\"1\",\"play_url\":\"a\"}}"),
         [](BusinessService *s) {
             // Here the data status is the text 1, where the row before has a number, and the
             // failure signal is expected, with that value at the end of its reason. lesson_type=0
             // is sent without being passed in.
             return waitFor(s, &BusinessService::signal_getServerReplayVideoStatusFailed, [s] {
                 s->getInstitutionReplayVideoStatus(QStringLiteral("12"), QStringLiteral("u1"), QStringLiteral("L9"),
                                                    QStringLiteral("tk"));
             });
         },
         QStringLiteral("record-state-wrong:1")},
        {QStringLiteral("POST"),
         QStringLiteral("/service/ini/user"),
         {QStringLiteral("client_type=windows"), QStringLiteral("app_id=a1"), QStringLiteral("user_id=u1"),
          QStringLiteral("user_type=student"), QStringLiteral("lang=en"), QStringLiteral("version=") + v,
          QStringLiteral("sign=") +
              BusinessFixture::expectedSign(
                  QStringLiteral("app_id=a1&client_type=windows&lang=en&user_id=u1&user_type=student&version=") + v)},
         bearer,
         QStringLiteral("app_id=a1&client_type=windows&lang=en&user_id=u1&user_type=student&version=") + v,
         json("{\"status\":\"1\",\"data\":{\"a\":1,\"b\":\"x\"}}"),
         [](BusinessService *s) {
             // The signed text lists the fields by name with version last, a different order from
             // the form. The number 1 and the text x both come back as strings.
             return hashText(s->fetchUserConfigParams(QStringLiteral("a1"), QStringLiteral("u1"),
                                                      QStringLiteral("student"), QStringLiteral("en"),
                                                      QStringLiteral("tk")));
         },
         QStringLiteral("a=1,b=x")},
        {QStringLiteral("POST"),
         QStringLiteral("/service/ini/class"),
         {QStringLiteral("client_type=windows"), QStringLiteral("app_id=a1"), QStringLiteral("room_id=r&1"),
          QStringLiteral("user_id=u1"), QStringLiteral("user_type=student"), QStringLiteral("lang=en"),
          QStringLiteral("room_type=2"), QStringLiteral("teacher_id=100"), QStringLiteral("version=") + v,
          QStringLiteral("supportStreamServices=zego;agora;rtc;vm"), QStringLiteral("main=1"),
          QStringLiteral("sign=") +
              BusinessFixture::expectedSign(QStringLiteral("app_id=a1&client_type=windows&lang=en&room_id=r&1&"
                                                           "room_type=2&teacher_id=100&user_id=u1&user_type=student&"
                                                           "version=") +
                                            v)},
         // "Bearer " for the empty token: the server trims the trailing blank.
         QStringLiteral("Bearer"),
         QString(),
         json("{\"status\":1,\"data\":{\"k\":\"v\",\"n\":2.5}}"),
         [](BusinessService *s) {
             // supportStreamServices and main are sent but are not part of the signed text, so a
             // server must leave them out when it recomputes the sign.
             return hashText(s->getClassConfigParams(QStringLiteral("a1"), QStringLiteral("r&1"), QStringLiteral("u1"),
                                                     QStringLiteral("student"), QStringLiteral("en"), QString(),
                                                     QStringLiteral("2"), QStringLiteral("100")));
         },
         QStringLiteral("k=v,n=2.5")},
        {QStringLiteral("POST"),
         QStringLiteral("/service/large/lines"),
         {QStringLiteral("client_type=windows"), QStringLiteral("app_id=a1"), QStringLiteral("room_id=r1"),
          QStringLiteral("user_id=u1"), QStringLiteral("user_type=student"), QStringLiteral("lang=en"),
          QStringLiteral("room_type=3"), QStringLiteral("teacher_id=100"), QStringLiteral("version=") + v,
          QStringLiteral("supportStreamServices=zego;agora;rtc;vm"), QStringLiteral("main=1"),
          QStringLiteral("sign=") +
              BusinessFixture::expectedSign(QStringLiteral("app_id=a1&client_type=windows&lang=en&room_id=r1&"
                                                           "room_type=3&teacher_id=100&user_id=u1&user_type=student&"
                                                           "version=") +
                                            v)},
         bearer,
         QString(),
         json("{\"status\":1,\"data\":\"cdn1;cdn2\"}"),
         [](BusinessService *s) {
             return s->getLargeClassLines(QStringLiteral("a1"), QStringLiteral("r1"), QStringLiteral("u1"),
                                          QStringLiteral("student"), QStringLiteral("en"), QStringLiteral("tk"),
                                          QStringLiteral("3"), QStringLiteral("100"));
         },
         QStringLiteral("cdn1;cdn2")},
        {QStringLiteral("POST"),
         QStringLiteral("/service/changeStreamService"),
         {QStringLiteral("app_id=a1"), QStringLiteral("user_id=u1"), QStringLiteral("lesson_id=L9"),
          QStringLiteral("lesson_type=1"), QStringLiteral("stream_name=zego"), QStringLiteral("force=1"),
          QStringLiteral("version=") + v,
          QStringLiteral("sign=") +
              BusinessFixture::expectedSign(QStringLiteral("app_id=a1&lesson_id=L9&lesson_type=1&"
                                                           "stream_name=zego&user_id=u1&version=") +
                                            v)},
         bearer,
         QString(),
         json("{\"status\":1,\"data\":{\"stream_name\":\"zego\"}}"),
         [](BusinessService *s) {
             // The flag true is sent as force=1 and is not in the signed text. The signal names
             // the stream from the answer.
             return waitFor(s, &BusinessService::signal_changeStreamServiceSuccessed, [s] {
                 s->changeStreamService(QStringLiteral("a1"), QStringLiteral("u1"), QStringLiteral("L9"),
                                        QStringLiteral("1"), QStringLiteral("zego"), true, QStringLiteral("tk"));
             });
         },
         QStringLiteral("zego")},
        {QStringLiteral("POST"),
         QStringLiteral("/comment/get/value"),
         {QStringLiteral("data_type=3"), QStringLiteral("institution_id=12"), QStringLiteral("lesson_id=L9")},
         bearer,
         QString(),
         json("{\"v\":1}"),
         [](BusinessService *s) {
             return waitFor(s, &BusinessService::signal_getRemoteRawDataOK,
                            [s] { s->getRemoteRawData(3, 12, QStringLiteral("L9")); });
         },
         QStringLiteral("{\"v\":1}")},
        {QStringLiteral("POST"),
         QStringLiteral("/comment/put/value"),
         {QStringLiteral("data_type=3"), QStringLiteral("institution_id=12"), QStringLiteral("lesson_id=L9"),
          QStringLiteral("user_id=u7"), QStringLiteral("value=x")},
         bearer,
         QString(),
         json("{\"status\":\"1\",\"data\":{\"data_type\":3,\"user_id\":\"u7\"}}"),
         [](BusinessService *s) {
             // The signal takes the type and user from the answer's data and then adds the whole
             // body unchanged.
             return waitFor(s, &BusinessService::signal_setRemoteRawDataOK, [s] {
                 s->setRemoteRawData(3, 12, QStringLiteral("L9"), QStringLiteral("u7"), QStringLiteral("x"));
             });
         },
         QStringLiteral("3|u7|{\"status\":\"1\",\"data\":{\"data_type\":3,\"user_id\":\"u7\"}}")},
        {QStringLiteral("GET"),
         QStringLiteral("/time"),
         {},
         QStringLiteral("-"),
         QString(),
         [] {
             // This lambda is called on the spot, while the table is built. The body stays an
             // empty object, because the time is read from the Date header.
             HttpFakeReply reply = HttpFakeReply::json("{}");
             reply.headers.append(qMakePair(QByteArray("Date"), QByteArray("Tue, 05 Mar 2024 08:30:00 GMT")));
             return reply;
         }(),
         [](BusinessService *s) {
             // The time is announced by the notification center and not by the service, so
             // waitFor(), which listens to the service, cannot be used.
             QSignalSpy spy(NotificationCenter::instance(), &NotificationCenter::signal_fetchservertime_success);
             s->getServerTime();
             if (!spy.wait(10000)) {
                 return QStringLiteral("no signal");
             }
             // Converting to UTC first makes the text independent of the machine's time zone:
             // 08:30:00 GMT gives 08:30:00Z.
             return spy.first().first().toDateTime().toUTC().toString(Qt::ISODate);
         },
         QStringLiteral("2024-03-05T08:30:00Z")},
        {QStringLiteral("POST"),
         QStringLiteral("/service/ini/virtualDeviceNames"),
         {QStringLiteral("client_type=windows"), QStringLiteral("name_version=2"), QStringLiteral("version=") + v,
          QStringLiteral("sign=") +
              BusinessFixture::expectedSign(QStringLiteral("client_type=windows&name_version=2&version=") + v)},
         bearer,
         QString(),
         json("{\"status\":1,\"data\":{\"version\":5,\"names\":\"a;;b;\"}}"),
         [](BusinessService *s) {
             // Goes out as name_version=2 and is overwritten with the 5 from the answer. The names
             // a;;b; are split at the semicolons and the empty ones dropped, leaving a and b.
             int version = 2;
             const QStringList names = s->getVirtualDeviceNames(version, QStringLiteral("tk"));
             return QStringLiteral("%1 %2").arg(version).arg(list(names));
         },
         QStringLiteral("5 a,b")},
        {QStringLiteral("POST"),
         QStringLiteral("/file/auth/huxvod/token"),
         {QStringLiteral("institution_id=a1"), QStringLiteral("user_id=u1"), QStringLiteral("lesson_id =L9"),
          QStringLiteral("type=mp4"), QStringLiteral("version=") + v},
         bearer,
         QString(),
         json("{\"status\":1,\"data\":\"oss-token\"}"),
         [](BusinessService *s) {
             return s->getMediaOssInfo(QStringLiteral("a1"), QStringLiteral("u1"), QStringLiteral("L9"),
                                       QStringLiteral("mp4"), QStringLiteral("tk"));
         },
         QStringLiteral("oss-token")},
        {QStringLiteral("POST"),
         QStringLiteral("/file/get/clilistlessondoc"),
         {QStringLiteral("lid=L9")},
         bearer,
         QString(),
         json("{\"status\":1,\"data\":[{\"attach_convert_url\":\"u1\"},{},{\"attach_convert_url\":\"u3\"}]}"),
         [](BusinessService *s) {
             // An entry without an address still takes its place as an empty string, so positions
             // match the server's list: u1,,u3.
             return waitFor(s, &BusinessService::signal_getLessonCoursewareSuccess,
                            [s] { s->getLessonCourseware(QStringLiteral("L9"), QStringLiteral("tk")); });
         },
         QStringLiteral("u1,,u3")},
        {QStringLiteral("GET"),
         QStringLiteral("/cdn/resolve?h=a"),
         {},
         QStringLiteral("-"),
         QString(),
         json("10.0.0.1 10.0.0.2\n"),
         [this](BusinessService *s) {
             QString body, error;
             // The request goes out as built here, without trace id or bearer header. The body is
             // no JSON; the blank and the line break are gone from the result, so the two
             // addresses run together.
             s->requestSync(QNetworkRequest(QUrl(m_fixture->main.baseUrl() + QStringLiteral("/cdn/resolve?h=a"))), body,
                            error);
             // The text after the bar is the error, empty on success. The explicit QString matters
             // where + yields a string builder that just refers to the two local strings.
             return QString(body + QLatin1Char('|') + error);
         },
         QStringLiteral("10.0.0.110.0.0.2|")},
        {QStringLiteral("POST"),
         QStringLiteral("/roll/stusign"),
         {QStringLiteral("user_id=u1"), QStringLiteral("teacher_id=100"), QStringLiteral("lesson_id=L9"),
          QStringLiteral("institution_id=a1"), QStringLiteral("key=K"), QStringLiteral("third_token=tk")},
         bearer,
         QString(),
         json("{\"status\":\"1\"}"),
         [](BusinessService *s) {
             return QString::number(s->largeClassUserSignIn(QStringLiteral("u1"), QStringLiteral("100"),
                                                            QStringLiteral("L9"), QStringLiteral("a1"),
                                                            QStringLiteral("K"), QStringLiteral("tk")));
         },
         QStringLiteral("1")},
        {QStringLiteral("POST"),
         QStringLiteral("/roll/addstudent"),
         {QStringLiteral("user_id=u1"), QStringLiteral("user_name=Ann"), QStringLiteral("lesson_id=L9"),
          QStringLiteral("institution_id=a1"), QStringLiteral("third_token=tk")},
         bearer,
         QString(),
         json("{\"status\":1}"),
         [](BusinessService *s) {
             // No result is handed back, so the polled request count is what waits for this call.
             s->largeClassUserRegist(QStringLiteral("u1"), QStringLiteral("Ann"), QStringLiteral("L9"),
                                     QStringLiteral("a1"), QStringLiteral("tk"));
             return QString();
         },
         QString()},
        {QStringLiteral("POST"),
         QStringLiteral("/roll/setkey"),
         {QStringLiteral("teacher_id=100"), QStringLiteral("lesson_id=L9"), QStringLiteral("third_token=tk"),
          QStringLiteral("user_id=100"), QStringLiteral("institution_id=a1")},
         bearer,
         QString(),
         json("{\"status\":1,\"data\":\"K7\"}"),
         [](BusinessService *s) {
             // The teacher's id fills both teacher_id and user_id, so a single argument yields two
             // fields.
             return s->largeClassGetSignInKey(QStringLiteral("100"), QStringLiteral("L9"), QStringLiteral("a1"),
                                              QStringLiteral("tk"));
         },
         QStringLiteral("K7")},
        {QStringLiteral("POST"),
         QStringLiteral("/wb/addSnapshot"),
         {QStringLiteral("teacher_id=100"), QStringLiteral("lesson_id=L9"), QStringLiteral("wb_url=http://p/1.png"),
          QStringLiteral("name=1.png"), QStringLiteral("institution_id=a1"), QStringLiteral("third_token=tk"),
          QStringLiteral("user_id=100")},
         bearer,
         QString(),
         json("{\"status\":1}"),
         [](BusinessService *s) {
             s->updateBlackboardSavingUrlKey(QStringLiteral("100"), QStringLiteral("L9"), QStringLiteral("a1"),
                                             QStringLiteral("http://p/1.png"), QStringLiteral("1.png"),
                                             QStringLiteral("tk"));
             return QString();
         },
         QString()},
    };
}

// Provides main() with an application object, which exists before the table asks for the
// executable's path and whose event loop the waits need. The include below brings in the
// meta-object code for the two Q_OBJECT classes defined in this source file.
QTEST_MAIN(TestBusinessApi)
#include "tst_businessapi.moc"
