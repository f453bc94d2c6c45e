#pragma once

#include <QByteArray>

// Rewrites, in the text of a page, a style sheet or a script as it streams
// to the web engine, every "data:image/" address into the same address under
// the scheme of inline pictures (see PictureBoundNetworkManager), which the
// engine asks the page's network manager for, so that a picture written in
// the page reaches the picture bound like any other. Nothing else of the
// text changes.
class InlinePictureRewriter
{
public:
    // What of the text so far may go to the engine; a few bytes that may
    // start an address wait for the next call.
    QByteArray feed(const QByteArray &text);
    // The rest, at the end of the text.
    QByteArray finish();

    static const QByteArray &inlineScheme();

private:
    // Takes count bytes of what waits, rewritten.
    QByteArray release(int count);

    QByteArray m_pending;
    // The last byte released: what comes before an address in the next part.
    char m_previous = '\0';
};
