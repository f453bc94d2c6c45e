#pragma once

#include <QByteArray>

// Rewrites, in the text of a page, a style sheet or a script as it streams
// to the web engine, every "data:image/" address (in any case, as the engine
// reads it) into the same address under the scheme of inline pictures (see
// PictureBoundNetworkManager), which the engine asks the page's network
// manager for, so that a picture written in the page reaches the picture
// bound like any other. Nothing else of the text changes.
//
// The engine reads text in 8-bit encodings, UTF-16 and UTF-32, of either
// byte order. A byte-order mark at the start decides the encoding whatever
// the text's type names, and then only addresses in that encoding (on its
// code units) are rewritten. Without a mark the engine may still read the
// text as UTF-16 or UTF-32: by the charset its type names (through ICU's many
// names, some of which choose a byte order of their own), by an XML
// declaration, or, for a script, a style sheet or a frame, by its element's
// charset attribute or its parent page's encoding, none of which a reply
// sees. Such text is searched in all five forms, wherever they stand; what
// one of them finds in text of another encoding is no text a reader would
// write (ASCII letters between NULs, or a run of unrelated CJK characters)
// and stays valid in its own encoding when rewritten.
class InlinePictureRewriter
{
public:
    // What of the text so far may go to the engine; a few bytes that may
    // start an address (and, at the start, the bytes that may be a
    // byte-order mark) wait for the next call.
    QByteArray feed(const QByteArray &text);
    // The rest, at the end of the text.
    QByteArray finish();

    static const QByteArray &inlineScheme();

private:
    // Reads the byte-order mark, once the first bytes are there.
    void chooseForms();
    // Takes count bytes of what waits, rewritten.
    QByteArray release(int count);

    // What waits, after the last few bytes released (what comes before an
    // address at the start of the next part).
    QByteArray m_pending;
    int m_kept = 0;
    // How many bytes were released: where a code unit starts.
    qint64 m_released = 0;
    // The forms searched, one bit each; none until the mark was read.
    unsigned m_forms = 0;
    // The encoding is known: an address stands on its code units.
    bool m_aligned = false;
};
