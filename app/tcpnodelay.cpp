// Every TCP connection of the client sends what it is given at once, as
// browsers' connections do (TCP_NODELAY). Qt 5's HTTP client writes a
// request's header and its body apart and leaves Nagle's algorithm on, so on a
// kept-alive connection the body waits for the server's delayed acknowledgement
// of the header: about 40 ms for every POST, and the start-up's and the class
// entry's blocking business calls are POSTs. Qt offers no hook to the sockets
// of its HTTP client, so the program's own connect() sets the option and then
// hands over to the C library's. It is defined in the program, not in a
// library: only the client's own process is concerned.
#include <cerrno>

#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

extern "C" int connect(int fd, const struct sockaddr *address, socklen_t length)
{
    using Connect = int (*)(int, const struct sockaddr *, socklen_t);
    static const Connect next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    if (address && (address->sa_family == AF_INET || address->sa_family == AF_INET6)) {
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM) {
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
    }
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd, address, length);
}
