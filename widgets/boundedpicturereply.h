#pragma once

#include "widgets/picturescaler.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QNetworkReply>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <memory>

class InlinePictureRewriter;

// What a web view's page receives in place of the network's reply. The first
// bytes of the body tell whether it is a picture the web engine decodes (by
// its signature, whatever type the server names; or an image type): a
// picture is held until it has arrived whole and within picturebounds, and
// refused as soon as its pixels (the largest the engine decodes from it,
// read from its headers) or its bytes (announced or received) go beyond
// them; so is a picture whose headers give no size, and an SVG beyond what
// SvgCost allows it to cost. A picture within the bounds but larger than
// picturebounds::PagePixels reaches the page scaled down to that, from a
// worker thread. A refused picture gives the page an error
// (UnknownContentError) and not one byte to decode, and leaves one log line.
// Anything else passes as it comes once its first bytes were seen; a page's,
// a style sheet's or a script's text with its data: pictures moved to the
// scheme of inline pictures (InlinePictureRewriter). Every reply carries the
// views' content security policy.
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

    // pageUrl: the address the page asked for, where the network's reply
    // answers another (an inline picture's data: address); empty: the
    // network's own.
    explicit BoundedPictureReply(QNetworkReply *network, QObject *parent = nullptr, const QUrl &pageUrl = QUrl());
    ~BoundedPictureReply() override;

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
        Scaling,  // a picture, whole, being scaled down on a worker
        Passing,  // released: what comes goes to the page as it comes
        Refused,
        Ended
    };

    void onNetworkMetaData();
    void onNetworkReadyRead();
    void onNetworkFinished();
    void onScaled();
    // Takes in the network's body and decides; whole once the network ended.
    void examine(bool whole);
    // Whether what is held may still turn out a picture once more comes.
    bool mayYetBePicture() const;
    // The picture's format and size from its headers, once the held bytes
    // show them.
    void measure(bool whole);
    void judgeWhole();
    void scale();
    // Hands the page the network's metadata and what was held, and from then
    // on what comes.
    void pass();
    void refuse(const QString &excess);
    void adoptMetaData();
    QByteArray passed(const QByteArray &bytes);
    // How the page hears of the reply's end: at once when it asked for the
    // end itself (abort), else from the event loop.
    enum class Delivery { Now, FromEventLoop };
    void end(NetworkError error, const QString &errorText, Delivery delivery = Delivery::FromEventLoop);
    // Emits a signal of the page's from the event loop, never inside our
    // handling of the network's signals: the page may read, abort or delete
    // the reply in its slots, as it may with Qt's own replies.
    void postToPage(const char *signal);

    QPointer<QNetworkReply> m_network;
    QUrl m_pageUrl;
    State m_state = State::Sniffing;
    // Received and not yet decided on.
    QByteArray m_held;
    // Released to the page and not yet read.
    QByteArray m_readable;
    QByteArray m_format;
    QSize m_size;
    // The held length the last look for the size had; the next waits for
    // twice as much, so a header that never comes costs linear time.
    int m_sizeTriedAt = 0;
    bool m_measuredWhole = false;
    // What the page is told in place of the network's type and length (a
    // scaled picture's, a retyped SVG's); a length of -1 is none at all.
    QByteArray m_typeOverride;
    qint64 m_lengthOverride = -2;
    std::unique_ptr<InlinePictureRewriter> m_rewriter;
    QFutureWatcher<picturescaler::Scaled> *m_scaling = nullptr;
};
