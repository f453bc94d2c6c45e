/*
 * Takes a picture, from bytes or a file, through a header check, a claim on room, the queue to the
 * picture program and a decoding of the answer off the GUI thread, and ends in ready or failed.
 * Each decode or decodeFile raises m_generation, and the callbacks compare the number they
 * captured with it, so what an earlier request still delivers is dropped silently. The pool's work
 * gets copies of its input and never touches the object's members.
 */
#include "widgets/pictures/programpicture.h"

#include "widgets/pictures/picturebounds.h"
#include "widgets/pictures/pictureheadercheck.h"
#include "widgets/pictures/picturequeue.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent>

namespace {

// An empty why with empty bytes means the file was read and held nothing. tooLarge tells a file
// beyond the bounds from one that could not be read.
struct FileRead
{
    QByteArray bytes;
    QString why;
    bool tooLarge = false;
};

// Off the GUI thread: a file of a member's, a share's or a slow disk's.
FileRead readFile(const QString &path)
{
    FileRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.why = QStringLiteral("the file cannot be read (%1)").arg(file.errorString());
        return read;
    }
    if (file.size() > picturebounds::MaximumBytes) {
        read.why = picturebounds::excess(file.size(), QSize());
        read.tooLarge = true;
        return read;
    }
    // The size reported above can be wrong, as for a pipe or a file still growing. Asking for one
    // byte more than the maximum tells a file exactly at the bound from one beyond it, without
    // reading the rest.
    read.bytes = file.read(picturebounds::MaximumBytes + 1);
    if (read.bytes.size() > picturebounds::MaximumBytes) {
        read.why = picturebounds::excess(read.bytes.size(), QSize());
        read.tooLarge = true;
        read.bytes.clear();
    }
    return read;
}

// The reader's format of an answer of the program's type.
QByteArray answerFormat(const QByteArray &type)
{
    if (type == "image/jpeg") {
        return QByteArrayLiteral("jpeg");
    }
    return type == "image/gif" ? QByteArrayLiteral("gif") : QByteArrayLiteral("png");
}

// Off the GUI thread: the program's checked answer, of its own format; an
// animation's first frame.
QImage decodedAnswer(const QByteArray &answer, const QByteArray &type)
{
    QByteArray bytes(answer);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, answerFormat(type));
    reader.setDecideFormatFromContent(false);
    return reader.read();
}

// Runs work on the pool and then done on the GUI thread, unless context
// went first.
template<typename Result, typename Work, typename Done> void offThread(QObject *context, Work work, Done done)
{
    // The watcher is the context's child and the context receives the signal, so destroying the
    // context drops done. The work itself still runs to its end, so it must capture values and not
    // the context.
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context, [watcher, done] {
        done(watcher->result());
        watcher->deleteLater();
    });
    // Set only after the connection is made, so that work that finishes quickly is not missed.
    watcher->setFuture(QtConcurrent::run(work));
}

} // namespace

ProgramPicture::ProgramPicture(QObject *parent)
    : QObject(parent)
{}

ProgramPicture::~ProgramPicture()
{
    if (m_ticket != 0) {
        PictureQueue::instance().cancel(m_ticket);
    }
}

void ProgramPicture::decode(const QByteArray &bytes, qint64 maximumPixels)
{
    const quint64 generation = ++m_generation;
    m_busy = true;
    submit(generation, bytes, maximumPixels);
}

void ProgramPicture::decodeFile(const QString &path, qint64 maximumPixels)
{
    // A ticket of an earlier request stays in the queue while the file is read. Its answer is
    // ignored by its generation, and submit cancels it.
    const quint64 generation = ++m_generation;
    m_busy = true;
    offThread<FileRead>(
        this, [path] { return readFile(path); },
        [this, generation, maximumPixels](const FileRead &read) {
            if (generation != m_generation) {
                return;
            }
            if (read.bytes.isEmpty()) {
                fail(generation, read.why.isEmpty() ? QStringLiteral("an empty file") : read.why, read.tooLarge);
                return;
            }
            submit(generation, read.bytes, maximumPixels);
        });
}

void ProgramPicture::submit(quint64 generation, const QByteArray &bytes, qint64 maximumPixels)
{
    // A ticket of 0 means nothing is queued. The earlier request is withdrawn here, before its
    // number is overwritten by the new one.
    if (m_ticket != 0) {
        PictureQueue::instance().cancel(m_ticket);
        m_ticket = 0;
    }
    // What its header alone announces beyond the bounds never goes to the
    // program.
    const QString excess = PictureHeaderCheck::of(bytes, bytes.size(), PictureHeaderCheck::Wanted::AnyBytes).refusal;
    if (!excess.isEmpty()) {
        // Queued, so that failed is not emitted while the caller is still inside decode. A newer
        // request started before it runs makes fail ignore it.
        QMetaObject::invokeMethod(
            this, [this, generation, excess] { fail(generation, excess, true); }, Qt::QueuedConnection);
        return;
    }
    // The claim must be in m_claim before hand runs, as hand passes it on to the queue. Where hold
    // does not grant the room at once, the request goes on through one of the two callbacks.
    m_claim = PictureRoom::instance().claim(
        PictureSource::ofWindow(this),
        [this, generation, bytes, maximumPixels] { hand(generation, bytes, maximumPixels); },
        [this, generation](const QString &reason) { fail(generation, reason, false); });
    if (m_claim->hold(bytes.size())) {
        hand(generation, bytes, maximumPixels);
    }
}

void ProgramPicture::hand(quint64 generation, const QByteArray &bytes, qint64 maximumPixels)
{
    // The claim may have been replaced or passed on by the time its callback runs; without one
    // nothing is submitted.
    if (generation != m_generation || !m_claim) {
        return;
    }
    m_ticket = PictureQueue::instance().submit(
        bytes, maximumPixels, std::move(m_claim), this, [this, generation](const PictureOutcome &outcome) {
            // Checked before m_ticket is cleared, since by now the ticket may be a newer
            // request's, which would then no longer be cancelled.
            if (generation != m_generation) {
                return;
            }
            m_ticket = 0;
            if (outcome.kind != PictureOutcome::Kind::Answered) {
                fail(generation, outcome.reason, false);
                return;
            }
            const QByteArray answer = outcome.bytes;
            const QByteArray type = outcome.type;
            const QSize source = outcome.sourceSize;
            offThread<QImage>(
                this, [answer, type] { return decodedAnswer(answer, type); },
                [this, generation, source, answer, type](const QImage &image) {
                    // Checked again, as a new request can start while the answer is being decoded.
                    if (generation != m_generation) {
                        return;
                    }
                    if (image.isNull()) {
                        fail(generation, QStringLiteral("the picture program's answer does not decode"), false);
                        return;
                    }
                    // The state is settled before the signal, so a slot that starts another decode
                    // from ready does not have its busy flag cleared afterwards.
                    m_busy = false;
                    m_animation = type == "image/gif" ? answer : QByteArray();
                    emit ready(image, source);
                });
        });
}

void ProgramPicture::fail(quint64 generation, const QString &why, bool tooLarge)
{
    // A stale failure must leave m_busy alone, because it then speaks for the newer request.
    if (generation != m_generation) {
        return;
    }
    m_busy = false;
    emit failed(why, tooLarge);
}
