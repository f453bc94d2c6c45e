#pragma once

#include <QFrame>

#include <memory>

class NinePatch;
class QImage;

// A frame whose background is one nine-patch image drawn at the frame's size.
class NinePatchFrame : public QFrame
{
    Q_OBJECT

public:
    explicit NinePatchFrame(QWidget *parent = nullptr);
    ~NinePatchFrame() override;

    // Loads the image at `path` and makes its renderer; an empty path removes
    // the background. Throws (by pointer) ExceptionNot9Patch when the image is
    // no nine-patch: the caller must catch and delete it, and the frame is
    // then left without a background.
    void setImage(const QString &path);
    bool hasBackground() const { return m_ninePatch != nullptr; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Declared before the renderer, which points into it, so that it is
    // destroyed after it.
    std::unique_ptr<QImage> m_image;
    std::unique_ptr<NinePatch> m_ninePatch;
};
