#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QString>

class DownloadManager;
class ProgramPicture;
class QFrame;
class QLabel;
class QMovie;
class QToolButton;

// A chat picture shown large over the classroom: a modal, frameless, dark
// translucent dialog with the picture fitted to the screen, a close button
// and a button that saves the picture on the desktop. The picture is
// downloaded once into the picture folder and shown from there; a loading
// animation covers the wait. Only http and https addresses are fetched, and
// only into a plain file name inside the picture folder. The file is a
// member's bytes: it is decoded only by the picture program (ProgramPicture),
// at most ViewerPixels, and the viewer shows the program's answer. A picture
// larger than a class ever needs (in bytes, or in pixels by its header) is
// refused: the viewer shows the failure and a hint. An animation moves as in
// the chat: the viewer plays the program's GIF of it. GUI thread only.
class SnapImageViewer : public QDialog
{
    Q_OBJECT

public:
    SnapImageViewer(QWidget *parent, const QString &url);
    ~SnapImageViewer() override;

    // Sizes, builds and fills the dialog and runs it modally as the main
    // window's modal dialog; returns exec()'s result once it has closed. A
    // width or height of 0 is taken from the downloaded picture.
    int showImage(const QString &url, const QString &filename, int width, int height);
    // The picture as the chat received it, for the next showImage(): shown
    // and saved in place of a download (empty: none, download it).
    void setKeptPicture(const QByteArray &picture) { m_kept = picture; }

    QString imageUrl() const { return m_url; }
    QString fileName() const { return m_fileName; }
    QString localPath() const { return m_localPath; }
    // The picture is still on its way: downloaded, or at the picture
    // program.
    bool isDownloading() const { return m_downloading || m_decoding; }
    bool isFailed() const { return m_failed; }
    // Failed because the picture is too large, which the hint tells.
    bool isTooLarge() const { return m_tooLarge; }
    QSize pictureSize() const { return QSize(m_picWidth, m_picHeight); }
    QLabel *centerLabel() const { return m_centerLabel; }
    QToolButton *downloadButton() const { return m_downloadButton; }
    QToolButton *shareButton() const { return m_shareButton; }
    QFrame *loadingFrame() const { return m_loadingFrame; }
    QLabel *hintLabel() const { return m_hintLabel; }

    static constexpr int MinimumWidth = 300;
    static constexpr int MinimumHeight = 400;
    // The most the viewer shows of a picture: a 4K screen's pixels, so a
    // larger picture comes from the picture program scaled down to them.
    static constexpr qint64 ViewerPixels = 3840 * 2160;

public slots:
    void selectclose(bool checked);
    void selectclose();
    // Closes and copies the picture to the desktop, with a tip either way.
    void selectdownload(bool checked);
    void selectdownload();
    // Closes and puts the picture's address on the whiteboard.
    void selectshare(bool checked);
    void selectshare();
    void downloadfinished(QString filename, bool success);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void computeSize();
    void setupUi();
    void createLoadingFrame();
    void get(const QString &url, const QString &fileName);
    void startDownload(const QString &url, const QString &localPath);
    void showLoading(bool on);
    void refreshPicture();
    // Sizes a picture announced without a size from its file.
    void adoptPictureSize(const QSize &size);
    // Hands the downloaded file to the picture program.
    void startDecoding();
    void onDecoded(const QImage &picture);
    void onDecodingFailed(const QString &why, bool tooLarge);
    // Where the program's answer is an animation, plays it in the label in
    // place of its first frame.
    void playAnimation(const QByteArray &gif);
    // The program's picture, scaled to the label.
    void showPicture();
    void refuseTooLarge(const QString &what);

    QLabel *m_centerLabel = nullptr;
    QFrame *m_loadingFrame = nullptr;
    QMovie *m_loadingMovie = nullptr;
    QToolButton *m_closeButton = nullptr;
    QToolButton *m_downloadButton = nullptr;
    QToolButton *m_shareButton = nullptr;
    QLabel *m_hintLabel = nullptr;
    bool m_dragging = false;
    QPoint m_pressPoint;
    int m_dialogWidth = MinimumWidth;
    int m_dialogHeight = MinimumHeight;
    int m_picWidth = 0;
    int m_picHeight = 0;
    bool m_downloading = false;
    bool m_decoding = false;
    bool m_failed = false;
    bool m_tooLarge = false;
    // The picture program's answer, and the label size it was last scaled
    // to.
    QImage m_picture;
    QSize m_decodedFor;
    // Where the picture is an animation: the movie of the program's GIF.
    QMovie *m_animation = nullptr;
    ProgramPicture *m_program = nullptr;
    QByteArray m_kept;
    QString m_url;
    QString m_fileName;
    QString m_localPath;
    DownloadManager *m_downloader = nullptr;
};
