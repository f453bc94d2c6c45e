#pragma once

#include "widgets/pictures/picturerefusal.h"
#include "widgets/pictures/pictureroom.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class InlinePictureRewriter;
struct PictureOutcome;

// What a web view's page receives in place of the network's reply. The first
// bytes of the body tell whether it is a picture (by its signature, whatever
// type the server names; by an image type; markup whose root element, within
// its first 16 KiB, is an svg one): a picture is held until it has arrived
// whole, then handed to the picture program (PictureQueue), and the page
// receives only what the program answers: a PNG or JPEG our own code
// encoded, at most picturebounds::PagePixels, typed and sized as what it now
// is; for an SVG, an SVG our code wrote around such a PNG (DrawnSvg). The
// engine never decodes a byte of the server's picture.
//
// A picture's bytes on their way are held in the room (PictureRoom), from
// its first bytes to the program, growing as they come (what came, what the
// network read ahead, and a margin), never at a length only announced. Where
// there is no room, the reply stops reading the network (the network's
// read-ahead fills and holds the sender) and waits for room; it is refused
// only past the room's wait bound. A transfer that has room and brings fewer
// than MinimumBytesPerSecond over a RateWindowMs (on the Clock) ends: a
// sender that trickles holds neither room nor the engine's requests to its
// host. The room and the programs are shared by source: the view that asked
// (the reply's parent, its page's network manager) and the picture's host,
// or the member the page named (setSource).
//
// Before that, a picture is refused as soon as its bytes (announced or
// received) go beyond picturebounds::MaximumBytes, or its main header (read
// from its first 64 KiB, PictureMeasure) plainly announces more than
// picturebounds::MaximumPixels: the rest is then never transferred nor held,
// where the program would only refuse it once all of it came. What is
// refused (there, by the queue's bounds or by the program) gives the page an
// error (UnknownContentError) and not one byte, its reason as a
// PictureRefusal (picturerefusal::Attribute), and leaves one log line,
// "BoundedPictureReply::refuse: a picture of <why>: <address>". Nothing here
// reads more of a picture than its first bytes.
//
// A redirection goes on only to an http or https address, which the page
// then asks of our network manager again, to be bounded as any; one to any
// other scheme (data:, blob:, file:, ...) would have the engine load its
// target itself, past the picture program: it is refused with one log line,
// "BoundedPictureReply::refuse: a redirection to <target>: <address>", and the
// page gets an error.
//
// Our own resources (qrc:, files shipped beside the program) pass as they
// are. Anything else passes as it comes once its first bytes were seen; a page's,
// a style sheet's or a script's text with its data: pictures moved to the
// scheme of inline pictures (InlinePictureRewriter).
//
// Owns the network's reply (which keeps its manager as parent). GUI thread
// only.
class BoundedPictureReply final : public QNetworkReply
{
    Q_OBJECT

public:
    // A body that is still shorter than this may yet turn out a picture: it
    // is held until then or its end.
    static constexpr int SniffBytes = 64;
    // How far the network reads ahead of what was taken from it.
    static constexpr qint64 ReadAheadBytes = 1024 * 1024;
    // The slowest a picture with room may come, over each window of this
    // length: 20 MB at that rate take twenty minutes.
    static constexpr qint64 MinimumBytesPerSecond = 16 * 1024;
    static constexpr qint64 RateWindowMs = 10000;

    // body: a POST's body, which network reads. The page makes it a child
    // of the reply it was given, this one; when this one goes first, the
    // body goes on with network, which still reads it: an aborted reply's
    // transfer may ask for upload data from the event queue until the
    // reply itself is gone.
    explicit BoundedPictureReply(QNetworkReply *network, QObject *parent = nullptr, QIODevice *body = nullptr);
    // A reply whose request waits to be asked of the network (a member's
    // picture beyond those on their way): it holds no request, no room and
    // no program until start(), and the page hears nothing of it before.
    BoundedPictureReply(const QNetworkRequest &request, QNetworkAccessManager::Operation operation,
                        QObject *parent = nullptr);
    ~BoundedPictureReply() override;

    // Hands a waiting reply the network's reply to its request, which it
    // owns from then on; one that ended meanwhile (the page aborted it)
    // aborts the network's at once.
    void start(QNetworkReply *network);
    // Refuses, as one of too many, a picture whose place another's takes:
    // one still waiting, or whose bytes still come, with one log line ("a
    // picture of <why>: <address>"); false where it is at the picture
    // program or was handed to the page already, or ended.
    bool refuseForOthers(const QString &why);

    // A content policy the page's documents get beside any their server
    // sent (both hold); before the network's metadata came.
    void setPagePolicy(const QByteArray &policy) { m_pagePolicy = policy; }
    // Told a picture's bytes, as the server sent them, once the picture
    // program made a picture of them (not of one it refused).
    using PictureKeeper = std::function<void(const QUrl &address, const QByteArray &picture)>;
    void setPictureKeeper(PictureKeeper keeper) { m_keeper = std::move(keeper); }
    // Whose picture it is, where the view knows better than its host
    // (PictureSource::of the reply's parent and address); before the
    // network's first bytes came.
    void setSource(const PictureSource &source) { m_source = source; }

    void abort() override;
    void close() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    void setReadBufferSize(qint64 size) override;

public slots:
    void ignoreSslErrors() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    void ignoreSslErrorsImplementation(const QList<QSslError> &errors) override;
    void setSslConfigurationImplementation(const QSslConfiguration &configuration) override;
    void sslConfigurationImplementation(QSslConfiguration &configuration) const override;

private:
    enum class State {
        Sniffing, // too few bytes yet to tell
        Holding,  // a picture, not yet whole
        Decoding, // a picture, whole, at the picture program or waiting for it
        Passing,  // released: what comes goes to the page as it comes
        Refused,
        Ended
    };

    void onNetworkMetaData();
    void onNetworkReadyRead();
    void onNetworkFinished();
    void onDecoded(const PictureOutcome &outcome);
    // Takes in the network's body and decides; whole once the network ended.
    void examine(bool whole);
    // Whether what is held may still turn out a picture once more comes.
    bool mayYetBePicture() const;
    // The picture's format and size from its first bytes, once the held
    // bytes show them.
    void measure(bool whole);
    // Hands the whole picture to the picture program, once the room holds it.
    void decode();
    // Takes in what the network has of a picture, as far as the room
    // allows, and decides once it is whole.
    void hold();
    // What the picture holds once whole, at most: what came once the
    // network ended, else its announced length or, where none was, the
    // bound on a picture's bytes (which every share of the room holds).
    qint64 wholeAtMost(qint64 available) const;
    // The room the picture needs for what it holds, what the network has
    // for it and, while more comes, the next read-ahead and a margin that
    // grows with it, up to wholeAtMost.
    qint64 roomWanted(qint64 available) const;
    void claimRoom();
    void onRoomGiven();
    void onRoomRefused(const QString &reason);
    void onRateCheck();
    // Starts a window of the rate bound at what came by now.
    void startRateWindow();
    // Whether the announced rest comes within a window at the rate of came
    // bytes in elapsedMs.
    bool restComesInTime(qint64 came, qint64 elapsedMs) const;
    // "<n> of <m> bytes" (or of an unannounced length) for a log line.
    QString received() const;
    // Hands the page the network's metadata and what was held, and from then
    // on what comes.
    void pass();
    // Follows the network's reply from now on.
    void attach(QNetworkReply *network);
    void refuse(PictureRefusal refusal, const QString &excess);
    // Refuses a redirection to anything but http(s); false where there is
    // none or it may go on.
    bool refusedRedirection();
    // Ends a refused reply: the page gets an error and not one byte more,
    // and the reason.
    void stopRefused(PictureRefusal refusal, const QString &errorText);
    // Refuses a picture whose bytes or pixels, as far as known, go beyond
    // the bounds; true where it did.
    bool refuseExcess(bool whole);
    void adoptMetaData();
    QByteArray passed(const QByteArray &bytes);
    // Adds to what the page may read; the first bytes handed over are the
    // array itself, not a copy of it.
    void release(const QByteArray &bytes);
    qint64 unread() const { return m_readable.size() - m_readAt; }
    // How the page hears of the reply's end: at once when it asked for the
    // end itself (abort), else from the event loop.
    enum class Delivery { Now, FromEventLoop };
    void end(NetworkError error, const QString &errorText, Delivery delivery = Delivery::FromEventLoop);
    // Emits a signal of the page's from the event loop, never inside our
    // handling of the network's signals: the page may read, abort or delete
    // the reply in its slots, as it may with Qt's own replies.
    void postToPage(const char *signal);

    QPointer<QNetworkReply> m_network;
    // Watched as a QObject only: a page's body is of a class of the web
    // engine's, whose library carries no run-time type information to check
    // a cast to QIODevice against.
    QPointer<QObject> m_body;
    State m_state = State::Sniffing;
    // Received and not yet decided on.
    QByteArray m_held;
    // Released to the page; read up to m_readAt.
    QByteArray m_readable;
    int m_readAt = 0;
    QByteArray m_format;
    QSize m_size;
    // Markup whose root element has not come yet.
    bool m_rootPending = false;
    // The held length the last look at the first bytes had; the next waits
    // for twice as much, so a header that never comes costs linear time.
    int m_measuredAt = 0;
    // No later look tells more: the whole or its first 64 KiB were seen.
    bool m_measureDone = false;
    // The picture's length, once it went to the program.
    qint64 m_pictureBytes = 0;
    // Its place at the picture program's queue; 0: none.
    quint64 m_ticket = 0;
    // Whose picture it is, and the room its bytes hold until the program
    // takes them (the queue keeps the claim from then).
    PictureSource m_source;
    std::unique_ptr<PictureRoom::Claim> m_claim;
    // The network has ended: what it holds is all there is.
    bool m_networkEnded = false;
    // While the picture has room and more to come: when the rate bound's
    // window began, and what had come by then.
    QTimer m_rateWatch;
    qint64 m_windowStartMs = 0;
    qint64 m_windowStartBytes = 0;
    // The window running is the one a transfer below the rate was given
    // for its rest.
    bool m_restWindow = false;
    // What the page is told in place of the network's type and length (the
    // program's picture's); a length of -1 is none at all.
    QByteArray m_typeOverride;
    qint64 m_lengthOverride = -2;
    std::unique_ptr<InlinePictureRewriter> m_rewriter;
    QByteArray m_pagePolicy;
    PictureKeeper m_keeper;
    // The picture at the program, for the keeper (shared, not copied).
    QByteArray m_submitted;
};
