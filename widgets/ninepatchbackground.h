#pragma once

#include <QImage>
#include <QString>

#include <memory>

class NinePatch;
class QWidget;

// The nine-patch background of a floating widget: the image and its renderer,
// kept together so that the renderer's pointer to the image stays valid, and
// painting with the renderer's errors caught, logged and deleted.
class NinePatchBackground
{
public:
    NinePatchBackground();
    ~NinePatchBackground();
    NinePatchBackground(const NinePatchBackground &) = delete;
    NinePatchBackground &operator=(const NinePatchBackground &) = delete;

    // Replaces image and renderer; an image that is no nine-patch is logged
    // under the owner's name and leaves nothing to paint.
    void load(const QString &path, const char *owner);
    bool isLoaded() const { return m_ninePatch != nullptr; }
    QString path() const { return m_path; }

    // Sizes the nine-patch to the widget and draws it at (0, 0).
    void paint(QWidget *widget, const char *owner);

private:
    QString m_path;
    std::unique_ptr<QImage> m_image;
    std::unique_ptr<NinePatch> m_ninePatch;
};
