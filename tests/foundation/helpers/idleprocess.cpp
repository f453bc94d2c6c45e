// Stays alive, doing nothing, until its standard input is closed.
#include <unistd.h>

int main()
{
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
}
