// picture_program_selfreport: stands in for the picture program where only
// its start matters. It appends to programs.txt beside itself (its
// environment is the program's, not the test's) one line of what it was
// started with: "<pid> <1 where it leads a session of its own> <its open
// descriptors> <ignored signals> <blocked signals> <the names of its
// environment's variables>". Then it reads a byte of its input (the picture
// it was handed: it began on it, as a program that started does) and ends;
// where a file "ends-at-start" lies beside it, it ends at once instead, as a
// program whose start fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string statusField(const char *name)
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return "?";
    }
    char line[256];
    std::string value = "?";
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            value = std::string(line + length + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t\n") + 1);
        }
    }
    std::fclose(status);
    return value;
}

} // namespace

int main()
{
    char self[4096];
    const ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLength <= 0) {
        return 2;
    }
    const std::string path(self, size_t(selfLength));
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const std::string report = folder + "programs.txt";
    std::string variables;
    for (char **variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        variables += (variables.empty() ? "" : ",") + entry.substr(0, entry.find('='));
    }
    // Read before anything of this program's own is open.
    std::string descriptors;
    if (DIR *folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent *entry = readdir(folder)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) {
                descriptors += (descriptors.empty() ? "" : ",") + std::string(entry->d_name);
            }
        }
        closedir(folder);
    }
    const std::string line = std::to_string(getpid()) + " " + (getsid(0) == getpid() ? "1" : "0") + " " + descriptors +
                             " " + statusField("SigIgn") + " " + statusField("SigBlk") + " " + variables + "\n";
    const int fd = open(report.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, line.data(), line.size()) != ssize_t(line.size())) {
        return 2;
    }
    close(fd);
    if (access((folder + "ends-at-start").c_str(), F_OK) == 0) {
        return 1;
    }
    char byte = 0;
    return read(STDIN_FILENO, &byte, 1) >= 0 ? 0 : 2;
}
