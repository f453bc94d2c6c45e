/*
 * Builds a multipart form from text fields and one file and posts it, with a bearer token if there
 * is one. The constructor makes the manager and the empty body; upload fills that body, posts it
 * and forwards the reply's signals. Once posted, the reply owns the body and the body owns the
 * file, so all three are freed together.
 */
#include "basicfileuploader.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace {

// A server that stops answering must not hold the upload for ever.
constexpr int TransferTimeoutMs = 60000;

// A quoted header parameter, encoded as browsers encode form names: a quote
// would end the parameter early and a line break would start a header of its
// own, so they travel percent-encoded.
QByteArray quotedParameter(const QString &value)
{
    QByteArray out = value.toUtf8();
    // A field named a"b goes out as a%22b; a percent sign already in the value stays as it is.
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

} // namespace

BasicFileUploader::BasicFileUploader(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_multiPart(new QHttpMultiPart(QHttpMultiPart::FormDataType, this))
{}

void BasicFileUploader::upload(const QString &url, const QMap<QString, QString> &formFields, const QString &contentType,
                               const QString &filePath, const QString &token)
{
    m_url = url;
    m_formFields = formFields;
    m_contentType = contentType;
    m_filePath = filePath;
    m_token = token;

    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(TransferTimeoutMs);
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", QStringLiteral("Bearer %1").arg(token).toUtf8());
    }

    for (auto field = formFields.cbegin(); field != formFields.cend(); ++field) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray(QByteArray("form-data; name=\"") + quotedParameter(field.key()) + '"'));
        part.setBody(field.value().toUtf8());
        m_multiPart->append(part);
    }

    m_file = new QFile(filePath, m_multiPart);
    if (!m_file->open(QIODevice::ReadOnly)) {
        // The state is set before the signal, so that a directly connected slot already reads
        // errorCode() 1 and the text.
        m_ok = false;
        m_errorText = QStringLiteral("open file failed");
        m_errorCode = 1;
        emit openFileFailed();
        return;
    }
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArray(QByteArray("form-data; name=\"file\"; filename=\"") +
                                  quotedParameter(QFileInfo(filePath).fileName()) + '"'));
    // The part reads from the device while the body is being sent, so the file must stay open
    // until the reply has finished.
    filePart.setBodyDevice(m_file);
    m_multiPart->append(filePart);

    m_reply = m_manager->post(request, m_multiPart);
    // The reply exists only after post(), so the body belongs to the uploader until here.
    m_multiPart->setParent(m_reply);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &BasicFileUploader::uploadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &BasicFileUploader::finished);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &BasicFileUploader::error);
}
