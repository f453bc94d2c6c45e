#pragma once

#include <QString>

// Process-wide values that the program entry sets once at start-up and every
// part of both programs may read afterwards.

// The executable's file name without ".exe" (utility::appName), set first thing
// at start. Names the settings of the debugger copy and the temporary folder.
QString globalAppName();
void setGlobalAppName(const QString &name);

// True in develop and test environments; decides whether INFO lines and the
// debugger copy are written.
bool globalDebugFlag();
void setGlobalDebugFlag(bool on);
