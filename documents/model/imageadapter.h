#pragma once

#include "documents/model/slideadapter.h"

#include <QImage>
#include <QPointer>

class QLabel;

// Shows a local picture in a label, scaled to the label with its aspect
// ratio kept. The full-size picture is kept so that every fit scales from it,
// never from an earlier scaled copy.
class ImageAdapter : public SlideAdapter
{
    Q_OBJECT

public:
    ImageAdapter(const QString &docId, QWidget *container);
    // The label belongs to the layout that holds it; one that never got a
    // parent is deleted here.
    ~ImageAdapter() override;

    // False with signal_exception(5, "initialize", ...) for a file that does
    // not decode as a picture.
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
};
