/*
 * Runs an httplib server on a thread of its own and answers each request from replies the test
 * scripted. A request is first recorded, then announced by a queued signal to the thread that owns
 * the fake, and only then matched to a reply, which is turned into an httplib response. The record
 * and the scripts are shared between the test's thread and the server threads under one mutex; a
 * second mutex with a condition variable lets stop() wake replies that are being held back.
 * start() has to succeed before the port and base URL mean anything, and stop() joins the server
 * thread.
 */
#include "httpfake.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QQueue>
#include <QTimer>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Server threads of one fake at least: the library's default is one per core.
constexpr size_t MinServerThreads = 16;

// Copies by length, not up to the first NUL, so binary bodies and parts arrive whole.
QByteArray toBytes(const std::string &text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

// Gives keys such as "POST /a", or "* /a" for any method. Setters and lookup both build the key
// here, so they agree on its form.
QString routeKey(const QString &method, const QString &path)
{
    return method + QLatin1Char(' ') + path;
}

} // namespace

// Walks the list in order, so the first of several equal names wins. A missing header and one with
// an empty value both come back empty.
QByteArray HttpFakeRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            return entry.second;
        }
    }
    return QByteArray();
}

// Unlike header(), the name must match in case too. A missing part can't be told from an empty
// one.
QByteArray HttpFakeRequest::part(const QByteArray &name) const
{
    for (const HttpFakePart &p : parts) {
        if (p.name == name) {
            return p.content;
        }
    }
    return QByteArray();
}

HttpFakeReply HttpFakeReply::json(const QByteArray &body, int status)
{
    HttpFakeReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// Leaves the body empty; the handler in start() still announces some bytes, so the client notices
// that they are missing.
HttpFakeReply HttpFakeReply::dropped()
{
    HttpFakeReply reply;
    reply.drop = true;
    return reply;
}

// The delay is a day, 86,400,000 ms, which still fits an int. In practice stop() ends it, and the
// held request is then given status 503.
HttpFakeReply HttpFakeReply::never()
{
    HttpFakeReply reply;
    reply.delayMs = 24 * 3600 * 1000;
    return reply;
}

// Sets only the size; the bytes are generated while sending. A size of 0 also counts as streamed,
// since only a negative one means "use body".
HttpFakeReply HttpFakeReply::streamed(qint64 size)
{
    HttpFakeReply reply;
    reply.streamSize = size;
    reply.contentType = "application/octet-stream";
    return reply;
}

HttpFakeReply HttpFakeReply::redirect(const QByteArray &location, int status)
{
    HttpFakeReply reply;
    reply.status = status;
    reply.headers.append({"Location", location});
    return reply;
}

// Reads the file on each call, so the reply keeps the content as it was then, even if it is queued
// or standing for long.
HttpFakeReply HttpFakeReply::page(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        HttpFakeReply missing;
        missing.status = 404;
        missing.contentType = "text/plain";
        return missing;
    }
    HttpFakeReply reply;
    reply.body = file.readAll();
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

struct HttpFake::Private
{
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable QMutex mutex; // guards everything below
    QList<HttpFakeRequest> requests;
    QMap<QString, HttpFakeReply> standing;
    QMap<QString, QQueue<HttpFakeReply>> queued;
    HttpFakeReply defaultReply = HttpFakeReply::json("{}");
    Handler handler;

    // Apart from the mutex above, so a reply that waits here doesn't keep other threads from
    // recording requests or reading scripts.
    std::mutex stopMutex;
    std::condition_variable stopped;
    bool stopping = false;

    // Tries the handler, then the queued and standing replies of the exact method, then those of
    // "*", then the default. The method comes before the queue: with a standing "GET /a" and a
    // queued "* /a", a GET to /a gets the standing one and the queue stays untouched.
    HttpFakeReply replyFor(const HttpFakeRequest &request)
    {
        QMutexLocker locker(&mutex);
        if (handler) {
            // The handler runs on a copy with the mutex released: it may call the fake's own
            // methods, which take the same non-recursive mutex and would deadlock, and
            // setHandler() may replace the member meanwhile.
            const Handler h = handler;
            locker.unlock();
            return h(request);
        }
        for (const QString &method : {request.method, QStringLiteral("*")}) {
            const QString key = routeKey(method, request.path);
            auto queue = queued.find(key);
            if (queue != queued.end() && !queue->isEmpty()) {
                return queue->dequeue();
            }
            auto route = standing.constFind(key);
            if (route != standing.constEnd()) {
                return route.value();
            }
        }
        return defaultReply;
    }

    // Holds the reply back; returns false when the fake stops meanwhile.
    bool delay(int ms)
    {
        std::unique_lock<std::mutex> lock(stopMutex);
        // wait_for returns the predicate's value: true once stopping is set, false when the time
        // ran out. The predicate also covers a stop that came before the wait, and spurious
        // wake-ups.
        return !stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
};

HttpFake::HttpFake(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{}

// The server thread uses d and this, so it must have ended before either goes; destroying a
// joinable std::thread would also terminate the program.
HttpFake::~HttpFake()
{
    stop();
}

bool HttpFake::start()
{
    // A second call while the server thread exists changes nothing and counts as success.
    if (d->thread.joinable()) {
        return true;
    }
    // Shared by all routes and run on a server thread, several at a time. Whatever it touches in d
    // needs the mutex, except the stop state, which delay() locks itself.
    const auto handle = [this](const httplib::Request &req, httplib::Response &res, const QByteArray &body,
                               const QList<HttpFakePart> &parts) {
        HttpFakeRequest request;
        request.method = QString::fromStdString(req.method);
        request.target = QString::fromStdString(req.target);
        request.path = QString::fromStdString(req.path);
        // For "/a?x=1" rawQuery becomes "x=1"; without a "?" both query fields stay empty.
        const int queryStart = request.target.indexOf(QLatin1Char('?'));
        if (queryStart >= 0) {
            request.rawQuery = request.target.mid(queryStart + 1);
            request.query.setQuery(request.rawQuery);
        }
        for (const auto &header : req.headers) {
            request.headers.append({toBytes(header.first), toBytes(header.second)});
        }
        request.body = body;
        request.parts = parts;

        int index = 0;
        {
            // Append and index belong under one lock; otherwise two requests arriving together
            // could report the same index.
            QMutexLocker locker(&d->mutex);
            d->requests.append(request);
            index = d->requests.size() - 1;
        }
        // Queued, so the signal is emitted by the event loop of the fake's thread and not here. As
        // the request is already stored, a slot can read it by its index, and a client that has
        // its reply can count on it being recorded.
        QMetaObject::invokeMethod(
            this, [this, index] { emit requestReceived(index); }, Qt::QueuedConnection);

        const HttpFakeReply reply = d->replyFor(request);
        if (reply.delayMs > 0 && !d->delay(reply.delayMs)) {
            res.status = 503;
            return;
        }
        res.status = reply.status;
        for (const auto &header : reply.headers) {
            res.set_header(header.first.toStdString(), header.second.toStdString());
        }
        // Copied into std::string because httplib calls the content providers below after this
        // function has returned; they capture what they need by value.
        const std::string content = reply.body.toStdString();
        const std::string contentType = reply.contentType.toStdString();
        // The body forms are tried in a fixed order: generated, cut short, chunked, dropped,
        // plain. The first that applies wins, so drop has no effect on a streamed reply.
        if (reply.streamSize >= 0) {
            const qint64 stopAt = reply.streamStopAt >= 0 ? reply.streamStopAt : reply.streamSize;
            const bool hold = reply.streamHold;
            res.set_content_provider(
                static_cast<size_t>(reply.streamSize), contentType,
                [this, stopAt, hold](size_t offset, size_t length, httplib::DataSink &sink) {
                    const qint64 start = static_cast<qint64>(offset);
                    if (start >= stopAt) {
                        // Holding blocks this server thread until stop(). Returning false makes
                        // httplib give up the transfer and close the connection, short of the
                        // announced length.
                        if (hold) {
                            d->delay(24 * 3600 * 1000);
                        }
                        return false;
                    }
                    // Built once, on first use, and then only read, so server threads can share
                    // it. Its length is a multiple of 251, so the sequence can start at any phase
                    // and run on without a break.
                    static const std::string pattern = [] {
                        std::string bytes(251 * 261, '\0'); // 65511 bytes, whole periods
                        for (size_t i = 0; i < bytes.size(); ++i) {
                            bytes[i] = HttpFakeReply::streamedByte(static_cast<qint64>(i));
                        }
                        return bytes;
                    }();
                    // Start where the pattern matches the offset. For offset 1000 the phase is
                    // 247, which leaves 65264 bytes to send; the next offset, 66264, is a multiple
                    // of 251 and starts at phase 0.
                    const size_t phase = static_cast<size_t>(start % 251);
                    // The least of what httplib asks for, what the pattern holds after the phase,
                    // and what remains before the stop point. The last is above zero, as the test
                    // above returned otherwise.
                    const size_t count = std::min<size_t>(
                        {length, pattern.size() - phase, static_cast<size_t>(stopAt - start)});
                    return sink.write(pattern.data() + phase, count);
                });
            return;
        }
        if (reply.streamStopAt >= 0) {
            // A body cut short: byte ranges are still served from it, so a
            // ranged request past the stop point gets nothing.
            const size_t stopAt = std::min(content.size(), static_cast<size_t>(reply.streamStopAt));
            const bool hold = reply.streamHold;
            // The full size is announced although less is sent: a body of 10 bytes with a stop at
            // 4 announces 10, delivers 4, and then closes or holds.
            res.set_content_provider(
                content.size(), contentType,
                [this, content, stopAt, hold](size_t offset, size_t length, httplib::DataSink &sink) {
                    if (offset >= stopAt) {
                        if (hold) {
                            d->delay(24 * 3600 * 1000);
                        }
                        return false;
                    }
                    return sink.write(content.data() + offset, std::min(length, stopAt - offset));
                });
            return;
        }
        if (reply.chunked) {
            res.set_chunked_content_provider(contentType, [content](size_t offset, httplib::DataSink &sink) {
                // done() sends the closing chunk that tells the client the body is complete. An
                // empty body comes here on the first call.
                if (offset >= content.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(content.data() + offset, std::min<size_t>(content.size() - offset, 64 * 1024));
            });
            return;
        }
        // The 16 extra bytes keep the announced length above zero even for an empty body; with
        // length 0 the client would see a complete reply.
        if (reply.drop) {
            // Announces a body and closes the connection before sending it.
            res.set_content_provider(content.size() + 16, contentType,
                                     [](size_t, size_t, httplib::DataSink &) { return false; });
            return;
        }
        res.set_content(content, contentType.c_str());
    };

    const auto plain = [handle](const httplib::Request &req, httplib::Response &res) {
        handle(req, res, toBytes(req.body), {});
    };
    // Takes the reader form of the route, since httplib hands out multipart parts through
    // callbacks: one opens a part, the other brings its content.
    const auto withBody = [handle](const httplib::Request &req, httplib::Response &res,
                                   const httplib::ContentReader &reader) {
        QByteArray body;
        QList<HttpFakePart> parts;
        if (req.is_multipart_form_data()) {
            reader(
                [&parts](const httplib::MultipartFormData &file) {
                    parts.append({toBytes(file.name), toBytes(file.filename), toBytes(file.content_type), {}});
                    return true;
                },
                [&parts](const char *data, size_t length) {
                    // Content can come in several pieces; each belongs to the part opened last.
                    if (!parts.isEmpty()) {
                        parts.last().content.append(data, static_cast<int>(length));
                    }
                    return true;
                });
        } else {
            reader([&body](const char *data, size_t length) {
                body.append(data, static_cast<int>(length));
                return true;
            });
        }
        handle(req, res, body, parts);
    };

    const char *anyPath = R"(/.*)";
    d->server.Get(anyPath, plain);
    d->server.Delete(anyPath, plain);
    d->server.Options(anyPath, plain);
    d->server.Post(anyPath, withBody);
    d->server.Put(anyPath, withBody);
    d->server.Patch(anyPath, withBody);
    // Absolute-form targets: the fake also stands as the HTTP proxy of a
    // client, which then reaches made-up host names (see the Host header).
    d->server.Get(R"(https?://.*)", plain);

    // One request per connection: an idle kept-alive connection would hold a
    // server thread, and so stop(), for the whole keep-alive time-out.
    d->server.set_keep_alive_max_count(1);
    // A client that opened a connection and never used it (the Qt network
    // manager opens spare ones) holds stop() this long.
    d->server.set_keep_alive_timeout(1);
    // A held reply (never, streamHold) keeps its server thread until the fake
    // stops: enough threads that a test holding many is still served.
    d->server.new_task_queue = [] {
        return new httplib::ThreadPool(std::max<size_t>(MinServerThreads, CPPHTTPLIB_THREAD_POOL_COUNT));
    };
    // Binding happens before the thread starts, so the port is known, and a failure reported,
    // without waiting for the loop.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0) {
        return false;
    }
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // A server stopped before its loop runs would never stop: start() returns
    // once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!d->server.is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return d->server.is_running();
}

// The order matters: held replies are woken first, because join() waits for the server threads and
// a held one would keep it there for up to a day. The flag is set under the lock so that a thread
// just about to wait can't miss the wake-up. Further calls return at once.
void HttpFake::stop()
{
    if (!d->thread.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(d->stopMutex);
        d->stopping = true;
    }
    d->stopped.notify_all();
    d->server.stop();
    d->thread.join();
}

// 0 until start() has bound a port.
quint16 HttpFake::port() const
{
    return static_cast<quint16>(d->port);
}

QString HttpFake::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

// Replaces an earlier standing reply of the same route; queued ones still go first.
void HttpFake::setReply(const QString &method, const QString &path, const HttpFakeReply &reply)
{
    QMutexLocker locker(&d->mutex);
    d->standing.insert(routeKey(method, path), reply);
}

void HttpFake::setDefaultReply(const HttpFakeReply &reply)
{
    QMutexLocker locker(&d->mutex);
    d->defaultReply = reply;
}

void HttpFake::queueReply(const QString &method, const QString &path, const HttpFakeReply &reply)
{
    QMutexLocker locker(&d->mutex);
    d->queued[routeKey(method, path)].enqueue(reply);
}

// An empty handler hands the choice back to the scripted replies.
void HttpFake::setHandler(Handler handler)
{
    QMutexLocker locker(&d->mutex);
    d->handler = std::move(handler);
}

// Returns a copy, so the test can walk it while server threads go on appending.
QList<HttpFakeRequest> HttpFake::requests() const
{
    QMutexLocker locker(&d->mutex);
    return d->requests;
}

// An index out of range gives an empty request, not an error.
HttpFakeRequest HttpFake::request(int index) const
{
    QMutexLocker locker(&d->mutex);
    return d->requests.value(index);
}

int HttpFake::requestCount() const
{
    QMutexLocker locker(&d->mutex);
    return d->requests.size();
}

// Indexes start again at 0, so a position kept for waitForRequestTo() has to be reset as well.
void HttpFake::clearRequests()
{
    QMutexLocker locker(&d->mutex);
    d->requests.clear();
}

// Looks at one index after another under a single deadline. With *from at 2, request 2 to /a and
// request 3 to /b, a wait for /b skips 2, hands out 3 and sets *from to 4. On a time-out neither
// output is touched.
bool HttpFake::waitForRequestTo(const QString &path, int *from, HttpFakeRequest *found, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (int seen = *from;; ++seen) {
        // With no time left it passes 0, which still accepts requests that have already arrived.
        if (!waitForRequests(seen + 1, static_cast<int>(qMax<qint64>(0, deadline.remainingTime())))) {
            return false;
        }
        const HttpFakeRequest request = this->request(seen);
        if (request.path == path) {
            *found = request;
            *from = seen + 1;
            return true;
        }
    }
}

// Call it on the thread that owns the fake, where requestReceived is delivered. Any such signal
// ends the inner loop, even a late one for an earlier request, so the count is tested again each
// round.
bool HttpFake::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() < count) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &HttpFake::requestReceived, &loop, &QEventLoop::quit);
        guard.start(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
        // A request may have been recorded since the test at the top; then there is nothing to
        // wait for.
        if (requestCount() >= count) {
            break;
        }
        loop.exec();
    }
    return true;
}
