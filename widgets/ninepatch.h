#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QVector>

#include <exception>
#include <string>

class QPainter;

// Errors of the nine-patch renderer, the only exceptions the program throws.
// They are allocated on the heap and thrown by pointer; the catcher logs
// what() and deletes the object. what() stays valid as long as the object.
class NinePatchException : public std::exception
{
public:
    NinePatchException()
        : m_message("Nine patch error")
    {}
    const char *what() const noexcept override { return m_message.c_str(); }

protected:
    explicit NinePatchException(std::string message)
        : m_message(std::move(message))
    {}

private:
    std::string m_message;
};

// The image lacks a stretch marker in at least one direction.
class ExceptionNot9Patch : public NinePatchException
{
public:
    ExceptionNot9Patch()
        : NinePatchException("It is not nine patch image")
    {}
};

// The asked size is below the fixed parts. The texts name the source's inner
// size (the image without its border), not the real minimum: callers only log
// them.
class ExceptionIncorrectWidth : public NinePatchException
{
public:
    ExceptionIncorrectWidth(int innerWidth, int innerHeight);
};

class ExceptionIncorrectHeight : public NinePatchException
{
public:
    ExceptionIncorrectHeight(int innerWidth, int innerHeight);
};

class ExceptionIncorrectWidthAndHeight : public NinePatchException
{
public:
    ExceptionIncorrectWidthAndHeight(int innerWidth, int innerHeight);
};

// Renders a nine-patch image at any size that is not smaller than its fixed
// parts. The image's one-pixel border carries the markers (pixels with alpha
// of at least 128 and red, green and blue below 128): the top row and left
// column mark the ranges that stretch, the bottom row and right column the
// content area. Coordinates are those of the inner image, without the border.
//
// Keeps a pointer to the image: the caller owns it and keeps it alive as long
// as the renderer. Throws (by pointer) ExceptionNot9Patch from the constructor
// when either direction has no stretch range.
class NinePatch
{
public:
    struct Range
    {
        int start;
        int length;
        bool operator==(const Range &other) const { return start == other.start && length == other.length; }
    };

    explicit NinePatch(QImage *image);

    // Sets the size the image is drawn at; the same size as last time keeps
    // the kept rendering. Throws (by pointer) ExceptionIncorrectWidthAndHeight,
    // ExceptionIncorrectWidth or ExceptionIncorrectHeight for a size below
    // the fixed parts, leaving the last size as it was.
    void setImageSize(int width, int height);
    // Draws the image at the last size set with its top-left corner at (x, y).
    // The first draw at a size lays the pieces straight onto the painter: a
    // size that a drag passes through is drawn once, and rendering it into an
    // image first would double the work. A further draw at the same size
    // renders the pieces once into a kept image and draws that.
    void draw(QPainter &painter, int x, int y);
    // Renders at width x height and draws at (0, 0): a widget's background.
    // A size the image cannot take draws nothing and is logged as the log
    // prefix (such as "Class::paintEvent:") and the exception's text; false then.
    bool paintBackground(QPainter &painter, int width, int height, const char *logPrefix);
    // The same for an image read at each paint: one that is no nine-patch
    // image is logged the same way.
    static bool paintBackground(QPainter &painter, QImage *image, int width, int height, const char *logPrefix);

    // The image rendered at the last size set (rendered now if it is not yet).
    const QImage &renderedImage();
    // The pixels of that rendering that its threshold alpha mask
    // (createAlphaMask with Qt::ThresholdAlphaDither) keeps, found without
    // rendering it whole: a window's shape. Empty before a size is set.
    QRegion opaqueRegion() const;
    const QVector<Range> &horizontalRanges() const { return m_horizontalRanges; }
    const QVector<Range> &verticalRanges() const { return m_verticalRanges; }
    QRect contentRect() const { return m_contentRect; }
    // The content rectangle grown with the image rendered at width x height.
    QRect contentRect(int width, int height) const;
    // The smallest size the image renders at.
    int fixedWidth() const;
    int fixedHeight() const;

private:
    int innerWidth() const { return m_image->width() - 2; }
    int innerHeight() const { return m_image->height() - 2; }
    void render();
    // Lays the pieces at the last size set with their top-left corner at origin.
    void paintPieces(QPainter &painter, QPoint origin) const;
    // Calls visit(source, target) for each piece at the last size set: the
    // source in inner coordinates, the target in the rendering's.
    template<typename Visit> void forEachPiece(Visit visit) const;

    QImage *m_image;
    QVector<Range> m_horizontalRanges;
    QVector<Range> m_verticalRanges;
    QRect m_contentRect;
    int m_lastWidth = -1;
    int m_lastHeight = -1;
    // Draws since the size last changed; the kept rendering is made at the second.
    int m_drawsAtSize = 0;
    // Null until rendered at the last size set.
    QImage m_rendered;
};
