#include "platform/os/fileversionnote.h"

// The version record of a program file. The client's code lives in shared
// libraries, so each program carries its own record (lumora_add_program_version).
LUMORA_FILE_VERSION_NOTE(LUMORA_VERSION_MAJOR, LUMORA_VERSION_MINOR, LUMORA_VERSION_PATCH, LUMORA_VERSION_TWEAK);
