#pragma once

// Loads, before the sandbox closes, everything the picture program's work
// needs that is loaded lazily: every image reader and writer it uses (Qt's
// plugins), librsvg's own, and the font databases with a font, by rendering a tiny
// picture of each format once. false: one of them does not render, so a
// reader is missing and the program must not serve.
namespace warmup {

bool renderSamples();

} // namespace warmup
