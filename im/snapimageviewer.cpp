/*
 * Shows one picture in a modal frameless dialog, taken from the bytes the chat kept, else from a
 * file already in the picture folder, else from a download. showImage() runs the steps in order
 * and then blocks in exec(), whose event loop delivers the results of download and decoding. The
 * flags for downloading, decoding and failure hold the state, and refreshPicture() turns them into
 * what the label and buttons show. Each handler therefore sets its flags first and calls
 * refreshPicture() last.
 */
#include "im/snapimageviewer.h"

#include "foundation/fileutils.h"
#include "im/snapshottools.h"
#include "model/notificationcenter.h"
#include "widgets/confirmdialog.h"
#include "widgets/downloadmanager.h"
#include "widgets/mainwindowbase.h"
#include "widgets/pictures/programpicture.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QBuffer>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// With these values the two sums below come to HorizontalFrame = 2 * 5 + 2 = 12 and VerticalFrame
// = 2 * (40 + 2 * 10) = 120.
constexpr int ButtonSize = 40;
constexpr int VerticalSpacing = 10;
constexpr int CloseRightSpacing = 10;
constexpr int PictureSideSpacing = 5;
constexpr int LoadingSize = 60;
// Left and right of the picture: its spacing and a pixel of frame each side.
constexpr int HorizontalFrame = 2 * PictureSideSpacing + 2;
// Above and below: a button row and its two spacings each side.
constexpr int VerticalFrame = 2 * (ButtonSize + 2 * VerticalSpacing);

// Null takes the registration back. Without a main window there is nothing to tell.
void registerModal(QWidget *dialog)
{
    if (MainWindowBase *window = MainWindowBase::instance()) {
        window->setModalDialog(dialog);
    }
}

// The chat page's name for the picture is a member's text: only a plain file
// name may be joined to the picture folder.
bool isPlainFileName(const QString &name)
{
    // The last test refuses whatever safeFileName() would have changed, so a name is either used
    // exactly as given or not at all.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0)) &&
           utility::safeFileName(name) == name;
}

bool isWebAddress(const QString &url)
{
    const QString scheme = QUrl(url).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

SnapImageViewer::SnapImageViewer(QWidget *parent, const QString &url)
    : QDialog(parent)
    , m_url(url)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setWindowTitle(QStringLiteral("viewer"));
    setObjectName(QStringLiteral("snapimageviewer"));
    setAttribute(Qt::WA_TranslucentBackground);
}

SnapImageViewer::~SnapImageViewer() = default;

int SnapImageViewer::showImage(const QString &url, const QString &filename, int width, int height)
{
    m_url = url;
    // A size of 0 stands for unknown, and negative values are treated alike. onDecoded() then
    // takes the size from the picture itself.
    m_picWidth = qMax(0, width);
    m_picHeight = qMax(0, height);
    m_fileName = filename;
    // The order matters: setupUi() uses the dialog size computed here, and get() and
    // refreshPicture() need the widgets that setupUi() makes.
    computeSize();
    setupUi();
    get(url, filename);
    refreshPicture();
    registerModal(this);
    const int result = exec();
    // closeEvent() does this as well, but Escape ends the dialog through reject() instead of
    // close().
    registerModal(nullptr);
    return result;
}

void SnapImageViewer::computeSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(1920, 1080);
    // On a screen of 1920 by 1080 this leaves 1920 - 12 - 2 = 1906 by 1080 - 120 - 2 = 958 pixels
    // for the picture.
    const int availableWidth = screenSize.width() - HorizontalFrame - 2;
    const int availableHeight = screenSize.height() - VerticalFrame - 2;
    if (m_picWidth > availableWidth || m_picHeight > availableHeight) {
        const double areaRatio = double(availableWidth) / double(availableHeight);
        const double pictureRatio = double(m_picWidth) / double(m_picHeight);
        // The side that overflows more is set to its limit and the other follows in proportion.
        // With 1906 by 958 available, 4000 by 1000 becomes 1906 by 476, and 4000 by 3000 becomes
        // 1277 by 958. A side of 0 does not end up as the divisor: a height of 0 makes the
        // picture's ratio infinite and leads to the first branch, a width of 0 leads to the
        // second.
        if (areaRatio <= pictureRatio) {
            // Computed before the width is overwritten, since it needs the old one. The product is
            // formed in 64 bits so that a huge stated height cannot overflow it.
            m_picHeight = int(qint64(availableWidth) * m_picHeight / m_picWidth);
            m_picWidth = availableWidth;
        } else {
            m_picWidth = int(qint64(availableHeight) * m_picWidth / m_picHeight);
            m_picHeight = availableHeight;
        }
    }
    // The minimum keeps room for the buttons and the loading animation when the picture is tiny or
    // its size is still unknown.
    m_dialogWidth = qMax(MinimumWidth, m_picWidth + HorizontalFrame);
    m_dialogHeight = qMax(MinimumHeight, m_picHeight + VerticalFrame);
}

void SnapImageViewer::setupUi()
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(m_dialogWidth, m_dialogHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(VerticalSpacing);

    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch();
    m_closeButton =
        createToolButton(this, QStringLiteral("imageviewerclose"), QStringLiteral("close"), ButtonSize, ButtonSize);
    // clicked() carries a bool, so the overload has to be named; it only forwards to the one
    // without a parameter.
    connect(m_closeButton, &QToolButton::clicked, this, qOverload<bool>(&SnapImageViewer::selectclose));
    closeRow->addWidget(m_closeButton);
    closeRow->addSpacing(CloseRightSpacing);
    layout->addLayout(closeRow);
    layout->addSpacing(VerticalSpacing);
    // Together with the stretch after the picture row this centres the picture between the two
    // button rows.
    layout->addStretch();

    auto *pictureRow = new QHBoxLayout;
    pictureRow->addSpacing(PictureSideSpacing);
    pictureRow->addStretch();
    m_centerLabel = new QLabel(this);
    m_centerLabel->setObjectName(QStringLiteral("snapviewcenter"));
    m_centerLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_centerLabel->setStyleSheet(QStringLiteral("QLabel#snapviewcenter{background: transparent;}"));
    // With an unknown size the label is 0 by 0 until adoptPictureSize() enlarges it.
    m_centerLabel->setFixedSize(m_picWidth, m_picHeight);
    m_centerLabel->setAlignment(Qt::AlignCenter);
    pictureRow->addWidget(m_centerLabel, 0, Qt::AlignHCenter);
    pictureRow->addStretch();
    pictureRow->addSpacing(PictureSideSpacing);
    layout->addLayout(pictureRow);
    layout->addStretch();
    layout->addSpacing(VerticalSpacing);

    auto *downloadRow = new QHBoxLayout;
    m_downloadButton =
        createToolButton(this, QStringLiteral("imageviewerdown"), QStringLiteral("download"), ButtonSize, ButtonSize);
    connect(m_downloadButton, &QToolButton::clicked, this, qOverload<bool>(&SnapImageViewer::selectdownload));
    downloadRow->addWidget(m_downloadButton, 1, Qt::AlignHCenter);
    // Stays hidden until refreshPicture() has a decoded picture, because saving copies the local
    // file.
    m_downloadButton->hide();
    layout->addLayout(downloadRow);
    layout->addSpacing(VerticalSpacing);

    // Made for the whiteboard share, though no state shows it.
    m_shareButton = createToolButton(this, QStringLiteral("imageviewershare"), QStringLiteral("imageShare"), ButtonSize,
                                     ButtonSize);
    connect(m_shareButton, &QToolButton::clicked, this, qOverload<bool>(&SnapImageViewer::selectshare));
    m_shareButton->hide();

    // In the download button's place, which a failure hides.
    m_hintLabel = new QLabel(this);
    m_hintLabel->setObjectName(QStringLiteral("snapviewhint"));
    m_hintLabel->setAlignment(Qt::AlignCenter);
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setStyleSheet(
        QStringLiteral("QLabel#snapviewhint{color:#ffffff;font-size:14px;background:transparent;}"));
    // The label is in no layout, so refreshPicture() has to place it before showing it.
    m_hintLabel->hide();

    createLoadingFrame();
    centerOnParent(this, MainWindowBase::instance());
}

void SnapImageViewer::createLoadingFrame()
{
    m_loadingFrame = new QFrame(this);
    m_loadingFrame->setObjectName(QStringLiteral("snapviewloading"));
    m_loadingFrame->setFixedSize(LoadingSize, LoadingSize);
    auto *layout = new QHBoxLayout(m_loadingFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *label = new QLabel(m_loadingFrame);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->setAlignment(Qt::AlignCenter);
    // The label owns the movie. It is not started here: showLoading() runs it only while the frame
    // is visible.
    m_loadingMovie = new QMovie(QStringLiteral(":/gif/images/loading_pic_large.gif"), QByteArray(), label);
    label->setMovie(m_loadingMovie);
    layout->addWidget(label);
    m_loadingFrame->hide();
}

// Settles where the picture comes from. On success m_localPath names a file that exists or is
// being downloaded, and decoding is left to refreshPicture().
void SnapImageViewer::get(const QString &url, const QString &fileName)
{
    QString folder;
    // The path stays empty in this case, which refreshPicture() shows as a failure even though
    // m_failed is not set.
    if (!ensurePictureDir(folder)) {
        qInfo() << "SnapImageViewer::get local path failed";
        return;
    }
    if (!isPlainFileName(fileName)) {
        qInfo().noquote() << QStringLiteral("SnapImageViewer::get:refused file name:") + fileName.left(256);
        m_failed = true;
        return;
    }
    m_localPath = folder + fileName;
    if (!m_kept.isEmpty()) {
        // What the chat showed is what is shown and saved.
        QSaveFile file(m_localPath);
        // QSaveFile replaces the target only in commit(), so a write that fails or falls short
        // leaves an earlier file of that name intact.
        if (file.open(QIODevice::WriteOnly) && file.write(m_kept) == m_kept.size() && file.commit()) {
            return;
        }
        qInfo().noquote() << QStringLiteral("SnapImageViewer::get:the chat's picture could not be kept: ") +
                                 file.errorString();
        // With the bytes gone, the search goes on to the file or the download, and startDecoding()
        // reads the file instead of them.
        m_kept.clear();
    }
    // The name alone decides: a file already there is shown without comparing it with the address.
    if (QFile::exists(m_localPath)) {
        return;
    }
    if (!isWebAddress(url)) {
        qInfo().noquote() << QStringLiteral("SnapImageViewer::get:not a web address:") + url.left(256);
        m_failed = true;
        return;
    }
    showLoading(true);
    startDownload(url, m_localPath);
}

void SnapImageViewer::startDownload(const QString &url, const QString &localPath)
{
    // The downloader is made once, so its signals are connected once however often a download
    // starts.
    if (!m_downloader) {
        m_downloader = new DownloadManager(this);
        // Before finished(): the failure is then shown with its hint.
        connect(m_downloader, &DownloadManager::signal_refusedTooLarge, this, [this](const QString &name) {
            // The signals name a file, and one that is not this viewer's must not change its
            // state.
            if (name == m_fileName) {
                m_tooLarge = true;
            }
        });
        connect(m_downloader, &DownloadManager::finished, this, &SnapImageViewer::downloadfinished);
    }
    m_downloader->download(url, localPath);
    m_downloading = true;
}

void SnapImageViewer::showLoading(bool on)
{
    if (!m_loadingFrame || !m_loadingMovie) {
        return;
    }
    if (on) {
        // Placed anew at each showing, as the dialog may have changed size since the last: a
        // dialog 400 pixels wide puts it at (400 - 60) / 2 = 170.
        m_loadingFrame->setGeometry((m_dialogWidth - LoadingSize) / 2, (m_dialogHeight - LoadingSize) / 2, LoadingSize,
                                    LoadingSize);
        m_loadingMovie->start();
        m_loadingFrame->show();
        m_loadingFrame->raise();
    } else {
        m_loadingMovie->stop();
        m_loadingFrame->hide();
    }
}

void SnapImageViewer::downloadfinished(QString filename, bool success)
{
    if (filename != m_fileName) {
        return;
    }
    m_downloading = false;
    // Both flags have to be set before refreshPicture() below, which starts decoding only when no
    // download runs and none has failed.
    m_failed = !success;
    showLoading(false);
    refreshPicture();
}

void SnapImageViewer::adoptPictureSize(const QSize &size)
{
    if (size.isEmpty()) {
        return;
    }
    m_picWidth = size.width();
    m_picHeight = size.height();
    // Shrinks the adopted size if it exceeds the screen, so the label may end up smaller than the
    // picture.
    computeSize();
    // This can run refreshPicture() through resizeEvent() while the label still has its old size.
    // The call at the end of onDecoded() then draws the picture again at the new size.
    setFixedSize(m_dialogWidth, m_dialogHeight);
    m_centerLabel->setFixedSize(m_picWidth, m_picHeight);
    centerOnParent(this, MainWindowBase::instance());
}

void SnapImageViewer::refreshPicture()
{
    // setupUi() fixes the dialog's size before it makes the label, so a resize can arrive here
    // first.
    if (!m_centerLabel) {
        return;
    }
    // Decoding starts only when a local file is ready and nothing has been decoded, is being
    // decoded or has failed. Repeated calls, such as those from resizeEvent(), therefore do not
    // start it again.
    if (!m_downloading && !m_decoding && !m_failed && !m_localPath.isEmpty() && m_picture.isNull()) {
        startDecoding();
    }
    if (m_downloading || m_decoding) {
        m_centerLabel->setPixmap(QPixmap(QStringLiteral(":/icon/images/large_download_default.png")));
        return;
    }
    if (!m_failed && !m_picture.isNull()) {
        showPicture();
        m_downloadButton->show();
        return;
    }
    // Reached after a failure and also when no local path was found. Only a picture that was too
    // large gets a hint besides the failure icon.
    m_centerLabel->setPixmap(QPixmap(QStringLiteral(":/icon/images/large_download_failed.png")));
    m_downloadButton->hide();
    m_shareButton->hide();
    if (m_tooLarge && m_hintLabel) {
        m_hintLabel->setText(UiResourceManager::instance()->getString(QStringLiteral("picturetoolarge")));
        // The hint covers the bottom button row: in a dialog 300 pixels high it starts at 300 - 10
        // - 40 = 250.
        m_hintLabel->setGeometry(VerticalSpacing, height() - VerticalSpacing - ButtonSize,
                                 width() - 2 * VerticalSpacing, ButtonSize);
        m_hintLabel->show();
        m_hintLabel->raise();
    }
}

void SnapImageViewer::startDecoding()
{
    if (!m_program) {
        m_program = new ProgramPicture(this);
        connect(m_program, &ProgramPicture::ready, this, [this](const QImage &picture) { onDecoded(picture); });
        connect(m_program, &ProgramPicture::failed, this, &SnapImageViewer::onDecodingFailed);
    }
    m_decoding = true;
    showLoading(true);
    // The kept bytes come first, so what is decoded is what get() has just written to the file.
    if (m_kept.isEmpty()) {
        m_program->decodeFile(m_localPath, ViewerPixels);
    } else {
        m_program->decode(m_kept, ViewerPixels);
    }
}

void SnapImageViewer::onDecoded(const QImage &picture)
{
    m_decoding = false;
    showLoading(false);
    m_picture = picture;
    // An invalid size makes showPicture() draw even if the label's size has not changed.
    m_decodedFor = QSize();
    // Has to precede refreshPicture(), so that showPicture() finds the movie and does not draw a
    // still picture.
    playAnimation(m_program->animation());
    if (m_picWidth == 0 || m_picHeight == 0) {
        // The answer keeps the picture's proportions.
        adoptPictureSize(picture.size());
    }
    refreshPicture();
}

void SnapImageViewer::onDecodingFailed(const QString &why, bool tooLarge)
{
    m_decoding = false;
    showLoading(false);
    if (tooLarge) {
        // Sets the failure flag too, and in addition the one that brings up the hint.
        refuseTooLarge(why);
    } else {
        qInfo().noquote() << QStringLiteral("SnapImageViewer::refreshPicture:not a picture: ") + why;
        m_failed = true;
    }
    refreshPicture();
}

void SnapImageViewer::playAnimation(const QByteArray &gif)
{
    if (gif.isEmpty()) {
        return;
    }
    // The movie reads the program's GIF a frame at a time, holding no more
    // than the frame it shows and the one it composes.
    m_animation = new QMovie(this);
    // The movie reads from the buffer for as long as it plays, so the buffer is its child and
    // lives as long as it does. Playing begins in showPicture(), once the target size is known.
    auto *buffer = new QBuffer(m_animation);
    buffer->setData(gif);
    buffer->open(QIODevice::ReadOnly);
    m_animation->setFormat(QByteArrayLiteral("gif"));
    m_animation->setDevice(buffer);
    m_animation->setCacheMode(QMovie::CacheNone);
}

void SnapImageViewer::showPicture()
{
    const QSize target = m_centerLabel->size();
    // m_decodedFor holds the label size of the last drawing; at an unchanged size the costly
    // scaling is skipped.
    if (m_decodedFor.isValid() && m_decodedFor == target) {
        return;
    }
    if (m_animation) {
        m_animation->setScaledSize(target.isEmpty() ? m_picture.size() : target);
        // After a change of size only the scale is new, and a movie already in the label plays on
        // instead of starting over.
        if (m_centerLabel->movie() != m_animation) {
            m_centerLabel->setMovie(m_animation);
            m_animation->start();
        }
        m_decodedFor = target;
        return;
    }
    // Scaling starts from the full decoded picture each time, so repeated changes of size do not
    // add up to a loss of quality. The picture fills the label exactly; its proportions were
    // settled when the label's size was computed.
    const QImage shown = target.isEmpty() || target == m_picture.size()
                             ? m_picture
                             : m_picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_centerLabel->setPixmap(QPixmap::fromImage(shown));
    m_decodedFor = target;
}

void SnapImageViewer::refuseTooLarge(const QString &what)
{
    qInfo().noquote() << QStringLiteral("SnapImageViewer::refreshPicture:refused a picture of %1").arg(what);
    m_failed = true;
    m_tooLarge = true;
}

void SnapImageViewer::selectclose(bool)
{
    selectclose();
}

void SnapImageViewer::selectclose()
{
    close();
}

void SnapImageViewer::selectdownload(bool)
{
    selectdownload();
}

void SnapImageViewer::selectdownload()
{
    // Closing first takes the viewer off the screen before a tip appears. This slot runs inside
    // exec()'s event loop, so showImage() returns only after the copy is done.
    close();
    QString fileName;
    const QString target = getDownloadPicPath(fileName);
    if (target.isEmpty()) {
        popTipDialogWithKey(QStringLiteral("snapsavedfailed"), true);
        return;
    }
    if (utility::copyFileTo(m_localPath, target, true)) {
        popTipDialog(UiResourceManager::instance()->getString(QStringLiteral("snapsavedsucess")).arg(target), true);
    } else {
        popTipDialogWithKey(QStringLiteral("snapsavedfailed"), true);
    }
}

void SnapImageViewer::selectshare(bool)
{
    selectshare();
}

void SnapImageViewer::selectshare()
{
    close();
    if (!m_url.isEmpty()) {
        // The class board's whiteboard takes remote pictures from the hub.
        emit NotificationCenter::instance()->signal_scribbleInsertRemoteImage(m_url);
    }
}

void SnapImageViewer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->type() == QEvent::MouseButtonPress) {
        m_dragging = true;
        // The offset within the dialog, which mouseMoveEvent() subtracts from the pointer's global
        // position to get the new top left corner.
        m_pressPoint = event->pos();
    }
}

void SnapImageViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
    }
}

void SnapImageViewer::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        move(event->globalPos() - m_pressPoint);
    }
}

void SnapImageViewer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Black at an alpha of 175 out of 255, about 69 percent, so what lies behind the translucent
    // window still shows through.
    painter.fillRect(rect(), QColor(0, 0, 0, 175));
}

void SnapImageViewer::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    refreshPicture();
}

void SnapImageViewer::closeEvent(QCloseEvent *event)
{
    registerModal(nullptr);
    QDialog::closeEvent(event);
}
