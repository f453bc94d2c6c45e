#pragma once

// A source of 32-bit video frames (blue, green, red, alpha in memory, rows
// packed). Callable from any thread.
class ICapureImage
{
public:
    virtual ~ICapureImage() = default;

    // With *data null on entry, *data receives the source's own pixels (valid
    // until the next call); otherwise *data is a caller buffer of *width ×
    // *height pixels to copy into. False while no frame is available.
    virtual bool image(void **data, int *width, int *height) = 0;
};
