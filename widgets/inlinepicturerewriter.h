#pragma once

#include <QByteArray>

// Rewrites, in the text of a page, a style sheet or a script as it streams
// to the web engine, every "data:image/" address into the same address under
// the scheme of inline pictures (see PictureBoundNetworkManager), which the
// engine asks the page's network manager for, so that a picture written in
// the page reaches the picture bound like any other. For a page that no
// HTTP header can give a policy to (a file's or a resource's), it also puts
// the views' content security policy first in the document, after its
// doctype.
class InlinePictureRewriter
{
public:
    // policyMeta: the <meta> element to put first in an HTML document, or
    // empty.
    explicit InlinePictureRewriter(const QByteArray &policyMeta = QByteArray());

    // What of the text so far may go to the engine; a few bytes that may
    // start an address (or the document's start, until its doctype ended)
    // wait for the next call.
    QByteArray feed(const QByteArray &text);
    // The rest, at the end of the text.
    QByteArray finish();

    static const QByteArray &inlineScheme();

private:
    // Takes count bytes of what waits, rewritten.
    QByteArray release(int count);
    // Where the policy goes: after a byte-order mark, white space, comments
    // and the doctype; -1 while the held start does not tell yet.
    int policyPlace(bool whole) const;

    QByteArray m_policyMeta;
    QByteArray m_pending;
    bool m_policyPlaced;
    // The last byte released: what comes before an address in the next part.
    char m_previous = '\0';
};
