#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>
#include <QSize>

// What a web view's page receives in place of the network's reply. The first
// bytes of the body tell whether it is a picture the web engine decodes (PNG,
// JPEG, GIF, BMP, ICO or WebP by its header, whatever type the server names;
// or an image type): a picture is held until it has arrived whole and within
// picturebounds, and refused as soon as its pixels (read from its header) or
// its bytes (announced or received) go beyond them; so is a picture whose
// header gives no size the reader accepts. A refused picture gives
// the page an error (UnknownContentError) and not one byte to decode, and
// leaves one log line. Anything else passes as it comes once its first bytes
// were seen.
//
// Owns the network's reply (which keeps its manager as parent); GET replies only (the page reads the body). GUI
// thread only.
class BoundedPictureReply final : public QNetworkReply
{
    Q_OBJECT

public:
    // A body that is still shorter than this may yet turn out a picture: it
    // is held until then or its end.
    static constexpr int SniffBytes = 64;
    // How far the network reads ahead of what was taken from it.
    static constexpr qint64 ReadAheadBytes = 1024 * 1024;

    explicit BoundedPictureReply(QNetworkReply *network, QObject *parent = nullptr);
    ~BoundedPictureReply() override;

    // Whether the body was refused as a picture beyond the bounds.
    bool isRefused() const { return m_state == State::Refused; }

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
        Passing,  // released: what comes goes to the page as it comes
        Refused,
        Ended
    };

    void onNetworkMetaData();
    void onNetworkReadyRead();
    void onNetworkFinished();
    // Takes in the network's body and decides; whole once the network ended.
    void examine(bool whole);
    bool looksLikePicture() const;
    // The picture's size from its header, once the held bytes show it.
    QSize pictureSize(bool whole);
    // Hands the page the network's metadata and what was held, and from then
    // on what comes.
    void pass();
    void refuse(const QString &excess);
    void adoptMetaData();
    // How the page hears of the reply's end: at once when it asked for the
    // end itself (abort), else from the event loop.
    enum class Delivery { Now, FromEventLoop };
    void end(NetworkError error, const QString &errorText, Delivery delivery = Delivery::FromEventLoop);
    // Emits a signal of the page's from the event loop, never inside our
    // handling of the network's signals: the page may read, abort or delete
    // the reply in its slots, as it may with Qt's own replies.
    void postToPage(const char *signal);

    QPointer<QNetworkReply> m_network;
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
};
