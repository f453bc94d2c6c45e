#pragma once

class ActorsPreviewFrame;

// The actors frame of a small class (class mode 4) for the current user: the
// multi-page grid in a "super" class and the flexible grid otherwise for a
// teacher or an assistant, the student row for anyone else. Set up (its
// setupLayout has run) and styled; the caller owns it.
ActorsPreviewFrame *createSmallClassActorsFrame();
