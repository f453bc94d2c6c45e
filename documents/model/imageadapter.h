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

    // Hands the file to the picture program and returns true; the picture
    // shows once it comes, and a file that does not decode as a picture (or
    // one too large) is reported from the event loop as
    // signal_exception(5, "initialize", <why>, ...).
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
