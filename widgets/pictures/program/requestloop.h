#pragma once

#include "widgets/pictures/program/picturerenderer.h"

// The picture program's work: reads one request at a time from a file
// descriptor (the program's standard input), renders its picture within the
// processor bound set for it, and writes the answer to another (the standard
// output) before it reads the next. Blocking reads and writes: the program
// has nothing else to do while it waits.
class RequestLoop final
{
public:
    RequestLoop(int input, int output);

    // Serves requests until the input ends; returns the program's exit
    // status (pictureprotocol::ExitCode).
    int run();

private:
    // false: the input ended or failed before count bytes; *read tells how
    // many came.
    bool readExactly(char *into, qint64 count, qint64 *read);
    // A request's fragment: its length and its bytes; false where the input
    // ended or it is not one (pictureprotocol::isFragment).
    bool readFragment(QByteArray *fragment);
    bool writeAll(const QByteArray &bytes);

    int m_input;
    int m_output;
    PictureRenderer m_renderer;
};
