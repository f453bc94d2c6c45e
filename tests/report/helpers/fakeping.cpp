// Stands for the system's ping: prints its arguments and a Linux-like report
// with an empty line in it, then ends. Each run adds a line with its host (the
// last argument) to the file named by FAKE_PING_RUNS, when set.
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (const char *runs = std::getenv("FAKE_PING_RUNS")) {
        if (FILE *file = std::fopen(runs, "a")) {
            std::fprintf(file, "%s\n", argc > 1 ? argv[argc - 1] : "");
            std::fclose(file);
        }
    }
    std::printf("PING");
    for (int i = 1; i < argc; ++i) {
        std::printf(" %s", argv[i]);
    }
    std::printf("\n28 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=0.1 ms\n\n");
    std::printf("--- ping statistics ---\n");
    std::printf("4 packets transmitted, 4 received, 0%% packet loss\n");
    std::printf("rtt min/avg/max/mdev = 0.1/0.2/0.3/0.0 ms\n");
    return 0;
}
