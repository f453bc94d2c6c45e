#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>

// Why a picture a page asked for was refused, decided where the refusal is
// made (the bounded reply, the network manager, the picture queue and
// program) and carried to the page's view on the reply itself, so that what
// the reader is told never rests on a log text read back.
enum class PictureRefusal {
    None,        // not refused by the picture path (a network error is its own)
    NotAPicture, // no picture the program can make anything of
    TooLarge,    // beyond the bounds of bytes or pixels
    NotFetched,  // its transfer could not be completed as asked (a redirection elsewhere)
    TooSlow,     // its sender brought it below the speed floor
    TooMany,     // its member or source had too many on their way or waiting
    TooCostly,   // drawing it went past the program's time or memory
    NoProgram    // the picture program could not start, whatever the picture
};

namespace picturerefusal {

// The reply attribute that holds a refused picture's PictureRefusal (as an
// int); absent on every reply the picture path did not refuse.
constexpr QNetworkRequest::Attribute Attribute = QNetworkRequest::Attribute(QNetworkRequest::User + 117);

// The refusal a reply carries; None where it carries none.
inline PictureRefusal of(const QNetworkReply &reply)
{
    const QVariant code = reply.attribute(Attribute);
    if (!code.isValid()) {
        return PictureRefusal::None;
    }
    const int value = code.toInt();
    return value > int(PictureRefusal::None) && value <= int(PictureRefusal::NoProgram) ? PictureRefusal(value)
                                                                                        : PictureRefusal::None;
}

} // namespace picturerefusal
