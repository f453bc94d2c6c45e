#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>

// One part of a multipart/form-data body, in arrival order.
struct HttpFakePart
{
    QByteArray name;
    QByteArray fileName;
    QByteArray contentType;
    QByteArray content;
};

// A request as the fake received it.
struct HttpFakeRequest
{
    QString method;
    QString path;             // without the query
    QString target;           // path and query exactly as sent
    QString rawQuery;         // the part after "?", still encoded
    QUrlQuery query;          // for value lookups
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;          // empty for multipart bodies: see parts
    QList<HttpFakePart> parts;

    // First header of that name, compared without regard to case.
    QByteArray header(const QByteArray &name) const;
    // Content of the first multipart part of that name.
    QByteArray part(const QByteArray &name) const;
};

// What the fake answers.
struct HttpFakeReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;   // held back this long (cut short when the fake stops)
    bool drop = false; // status line and headers, then the connection closes without the body
    // A generated body of this many bytes (byte i is i % 251), sent in chunks
    // and never held whole, for transfers larger than the test wants in memory.
    // Replaces body when not negative.
    qint64 streamSize = -1;
    // With streamSize or a body: after this many bytes the fake stops sending;
    // it then closes the connection, or with streamHold keeps it open until
    // the fake stops. A ranged request counts bytes from the body's start.
    qint64 streamStopAt = -1;
    bool streamHold = false;
    // The body sent in chunks (Transfer-Encoding: chunked): no header
    // announces its length.
    bool chunked = false;

    static HttpFakeReply json(const QByteArray &body, int status = 200);
    static HttpFakeReply dropped();
    static HttpFakeReply never(); // holds the request until the fake stops
    static HttpFakeReply streamed(qint64 size);
    static HttpFakeReply redirect(const QByteArray &location, int status = 302);
    // A UTF-8 HTML page read from a file; an unreadable file answers 404.
    static HttpFakeReply page(const QString &path);
    // The byte a streamed body holds at that offset.
    static char streamedByte(qint64 offset) { return static_cast<char>(offset % 251); }
};

// A local HTTP server on 127.0.0.1 with a free port, scripted by the test and
// recording every request. It serves from threads of its own; requestReceived
// is delivered on the thread that owns the fake (the test's), so the test can
// wait on it with QSignalSpy while the code under test runs. Set as a client's
// HTTP proxy it also takes GETs for any host name: path and target then hold
// the absolute address.
class HttpFake : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpFakeReply(const HttpFakeRequest &)>;

    explicit HttpFake(QObject *parent = nullptr);
    ~HttpFake() override;

    bool start();
    void stop();

    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // The standing reply of a route (method and exact path); "*" as method
    // matches any. A route without a script gets the default reply (200, "{}").
    void setReply(const QString &method, const QString &path, const HttpFakeReply &reply);
    void setDefaultReply(const HttpFakeReply &reply);
    // One-shot replies, used in order before the standing reply of the route.
    void queueReply(const QString &method, const QString &path, const HttpFakeReply &reply);
    // Decides every reply itself; overrides the scripts above. Runs on a server thread.
    void setHandler(Handler handler);

    QList<HttpFakeRequest> requests() const;
    HttpFakeRequest request(int index) const;
    int requestCount() const;
    void clearRequests();

    // Waits, with the event loop running, until at least count requests arrived.
    bool waitForRequests(int count, int timeoutMs = 10000);
    // Waits for the next request to the path at index *from or later, hands
    // it out and moves *from past it; false on a time-out.
    bool waitForRequestTo(const QString &path, int *from, HttpFakeRequest *found, int timeoutMs = 20000);

signals:
    void requestReceived(int index);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
