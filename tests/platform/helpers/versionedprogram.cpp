// A program that carries the version record 1.2.3.4 and does nothing else.
#include "platform/os/fileversionnote.h"

LUMORA_FILE_VERSION_NOTE(1, 2, 3, 4);

int main()
{
    return 0;
}
