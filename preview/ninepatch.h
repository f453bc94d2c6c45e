#pragma once

#include <QImage>
#include <QVector>

#include <exception>
#include <string>

class QPainter;

// Errors of the nine-patch renderer. They are allocated on the heap and thrown
// by pointer; the catcher logs what() and deletes the object.
class NinePatchException : public std::exception
{
public:
    explicit NinePatchException(std::string message)
        : m_message(std::move(message))
    {}
    const char *what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// The image carries no stretch marker in either direction.
class ExceptionNot9Patch : public NinePatchException
{
public:
    ExceptionNot9Patch()
        : NinePatchException("image is not a nine-patch image")
    {}
};

// The asked size is smaller than the image's fixed parts.
class ExceptionIncorrectWidthAndHeight : public NinePatchException
{
public:
    ExceptionIncorrectWidthAndHeight()
        : NinePatchException("width and height are smaller than the fixed parts")
    {}
};

class ExceptionIncorrectWidth : public NinePatchException
{
public:
    ExceptionIncorrectWidth()
        : NinePatchException("width is smaller than the fixed parts")
    {}
};

class ExceptionIncorrectHeight : public NinePatchException
{
public:
    ExceptionIncorrectHeight()
        : NinePatchException("height is smaller than the fixed parts")
    {}
};

// Renders a nine-patch image at any size that is not smaller than its fixed
// parts. The image's one-pixel border carries the markers: opaque pixels on
// the top row and left column mark the ranges that stretch (several ranges
// share the extra space in proportion to their lengths). The content-area
// markers of the bottom row and right column play no part in painting. A
// direction without a stretch marker stretches as a whole.
//
// Keeps a pointer to the image: the caller owns it and keeps it alive as long
// as the renderer. Throws (by pointer) ExceptionNot9Patch from the constructor.
class NinePatch
{
public:
    explicit NinePatch(QImage *image);

    // Renders the image at width x height; the same size as last time does
    // nothing. Throws (by pointer) ExceptionIncorrectWidthAndHeight,
    // ExceptionIncorrectWidth or ExceptionIncorrectHeight for a size below
    // the fixed parts.
    void setImageSize(int width, int height);
    // Draws the last rendered image with its top-left corner at (x, y).
    void draw(QPainter &painter, int x, int y) const;
    QImage renderedImage() const { return m_rendered; }

private:
    struct Range
    {
        int start; // first pixel, in image coordinates without the border
        int length;
    };
    struct Segment
    {
        int source;
        int sourceLength;
        int target;
        int targetLength;
    };

    // Marked ranges on one border line; pixel i of the line is marker(i).
    template<typename Marker> static QVector<Range> markedRanges(int length, Marker marker);
    static int totalLength(const QVector<Range> &ranges);
    static QVector<Segment> layOut(int sourceLength, const QVector<Range> &stretches, int targetLength);

    QImage *m_image;
    QVector<Range> m_stretchX;
    QVector<Range> m_stretchY;
    int m_width = -1;
    int m_height = -1;
    QImage m_rendered;
};
