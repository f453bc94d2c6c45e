#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;

// The dialog that shows a chat picture at its address. It downloads the
// picture when shown and runs modally until the user closes it.
class SnapImageViewer : public QDialog
{
    Q_OBJECT

public:
    SnapImageViewer(QWidget *parent, const QString &url);
    ~SnapImageViewer() override;

    // Stores the picture's data, starts its download and runs the dialog
    // until closed; returns exec()'s result.
    int showImage(const QString &url, const QString &filename, int width, int height);

    QString imageUrl() const { return m_url; }
    QString fileName() const { return m_fileName; }

    // A download that has not finished by then is given up (the dialog stays).
    static constexpr int DownloadTimeoutMs = 30000;

signals:
    // The download ended; ok false when it failed or was not a picture.
    void signal_imageLoaded(bool ok);

private:
    void onDownloaded(QNetworkReply *reply);

    QString m_url;
    QString m_fileName;
    int m_width = 0;
    int m_height = 0;
    QLabel *m_imageLabel = nullptr;
    QNetworkAccessManager *m_network = nullptr;
};
