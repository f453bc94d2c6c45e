#pragma once

#include "documents/model/slideadapter.h"

#include <QImage>
#include <QPointer>

class QLabel;

class ProgramPicture;

// Shows a local picture in a label, scaled to the label with its aspect
// ratio kept. The file holds what a teacher or the document service sent:
// it is decoded only by the picture program (ProgramPicture), at most
// PicturePixels, read and decoded off the GUI thread; the adapter keeps the
// program's answer, so that every fit scales from it, never from an earlier
// scaled copy.
class ImageAdapter : public SlideAdapter
{
    Q_OBJECT

public:
    ImageAdapter(const QString &docId, QWidget *container);
    // The label belongs to the layout that holds it; one that never got a
    // parent is deleted here.
    ~ImageAdapter() override;

    // The most of a picture the adapter shows: a 4K screen's pixels.
    static constexpr qint64 PicturePixels = 3840 * 2160;

    // False, with signal_exception(5, "initialize", <why>, ...) before it
    // returns, where the file's header already tells that nothing can be
    // shown: no regular file, no picture by its first bytes, or more bytes
    // or pixels than picturebounds allows. Else hands the file to the
    // picture program and returns true; the picture shows once it comes, and
    // one the program refuses is reported from the event loop as
    // signal_exception(5, "initialize", <why>, ...) followed by
    // signal_slideOpenFailed(), upon which the owner closes the document.
    // Reads at most the header (PictureMeasure::PrefixBytes) on the calling
    // thread, never the pixels.
    bool openPresentation(const QString &path) override;
    using SlideAdapter::openPresentation;
    QWidget *view() override;
    void fitToContainer(int) override;
    void activate() override;
    void deactivate() override;
    int docType() override;

private:
    void showScaled();

    QPointer<QLabel> m_label;
    QImage m_image;
    ProgramPicture *m_program = nullptr;
};
