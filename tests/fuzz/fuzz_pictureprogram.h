#pragma once

#include "widgets/pictures/program/picturerenderer.h"

#include <QByteArray>

#include <optional>

// The fuzz harness's one request: input read as the picture program reads a
// request (header, the fragment a fragment request carries, the picture),
// the picture rendered as the program renders it, and its answer checked
// as the client checks one (a fault traps). No rendering where the input is
// no whole request.
namespace fuzzpictureprogram {

std::optional<PictureRenderer::Rendering> replay(const QByteArray &input);

} // namespace fuzzpictureprogram
