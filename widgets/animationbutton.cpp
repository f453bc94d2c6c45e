#include "animationbutton.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QTimerEvent>
#include <QVBoxLayout>

AnimationButton::AnimationButton(QWidget *parent)
    : QPushButton(parent)
    , m_label(new QLabel(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_label->setStyleSheet(QStringLiteral("background: transparent;"));
    layout->addWidget(m_label);
}

bool AnimationButton::readPngaFrames(QIODevice *device, int *intervalMs, QList<QByteArray> *pngs)
{
    QDataStream stream(device);
    stream.setByteOrder(QDataStream::BigEndian);
    qint32 mark = 0;
    qint32 interval = 0;
    qint32 count = 0;
    stream >> mark >> interval >> count;
    if (stream.status() != QDataStream::Ok) {
        return false;
    }
    *intervalMs = interval;
    pngs->clear();
    // The count is only a claim: a file that ends early (or claims 2^31 frames)
    // yields the frames it holds, and nothing is reserved up front.
    for (qint32 i = 0; i < count; ++i) {
        QByteArray png;
        stream >> png;
        if (stream.status() != QDataStream::Ok) {
            break;
        }
        pngs->append(png);
    }
    return true;
}

QPixmap AnimationButton::decodePngaFrame(const QByteArray &png)
{
    // Kept in the decoder's format: converting a large frame on this thread
    // hands the work to Qt's global thread pool and waits on a semaphore in
    // this stack frame, which Qt 5.15's release still writes to after the
    // wait has returned (a loaded machine aborted with "stack smashing
    // detected" while the reward frames loaded). Painting blends the frame as
    // it is.
    QPixmap frame;
    frame.loadFromData(png, "PNG", Qt::NoFormatConversion);
    return frame;
}

bool AnimationButton::decodePngaFrame(const QByteArray &png, QImage *frame)
{
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    reader.setAutoTransform(false);
    if (!reader.read(frame)) {
        *frame = QImage();
        return false;
    }
    return true;
}

bool AnimationButton::readPnga(QIODevice *device, int *intervalMs, QList<QPixmap> *frames)
{
    QList<QByteArray> pngs;
    if (!readPngaFrames(device, intervalMs, &pngs)) {
        return false;
    }
    frames->clear();
    for (const QByteArray &png : qAsConst(pngs)) {
        frames->append(decodePngaFrame(png));
    }
    return true;
}

bool AnimationButton::readPnga(const QString &path, int *intervalMs, QList<QPixmap> *frames)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "[ERROR]: PNGA file open failed";
        return false;
    }
    if (!readPnga(&file, intervalMs, frames)) {
        qDebug().noquote() << "[ERROR]: PNGA file header incomplete:" << path;
        return false;
    }
    return true;
}

void AnimationButton::playPngaFile(const QString &path)
{
    m_label->show();
    m_filePath = path;
    if (!readPnga(path, &m_frameInterval, &m_frames)) {
        return;
    }
    m_currentIndex = 0;
    showNextFrame();
    if (m_frameTimerId != 0) {
        killTimer(m_frameTimerId);
    }
    // A zero or negative interval from a damaged file must not spin the loop.
    m_frameTimerId = startTimer(qMax(1, m_frameInterval));
    show();
}

void AnimationButton::stop()
{
    m_label->hide();
    if (m_frameTimerId != 0) {
        killTimer(m_frameTimerId);
        m_frameTimerId = 0;
    }
}

void AnimationButton::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_frameTimerId) {
        showNextFrame();
        return;
    }
    QPushButton::timerEvent(event);
}

void AnimationButton::showNextFrame()
{
    if (m_frames.isEmpty()) {
        return;
    }
    if (m_currentIndex >= m_frames.size()) {
        m_currentIndex = 0;
    }
    m_label->setPixmap(m_frames.at(m_currentIndex));
    ++m_currentIndex;
}
