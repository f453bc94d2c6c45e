// Linked into every program and library of a GCC AddressSanitizer build
// (cmake/LumoraTargets.cmake), compiled without a sanitizer: sends
// UndefinedBehaviorSanitizer's reports to the log_path its options name.
//
// GCC's UndefinedBehaviorSanitizer is a runtime of its own beside
// AddressSanitizer's, each with its own copy of the code that writes reports.
// Both export __sanitizer_set_report_path, and the call with which
// UndefinedBehaviorSanitizer's start applies its log_path binds to the copy
// loaded first, AddressSanitizer's: its own reports stay on standard error,
// where a test that discards a child program's output never sees them. Its
// own copy, looked up in its own library, takes the path. Linking it
// statically instead turns the same binding round, and AddressSanitizer's
// reports go to standard error. Clang's combined runtime has no separate
// library, and this does nothing there.
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

// The value of the last log_path in UBSAN_OPTIONS (the last one wins, as in
// the runtime's own parsing), or false. Paths hold no ':' or quotes here.
bool reportPath(char *path, std::size_t size)
{
    const char *options = std::getenv("UBSAN_OPTIONS");
    if (!options) {
        return false;
    }
    const char *found = nullptr;
    for (const char *at = options; (at = std::strstr(at, "log_path=")); ++at) {
        if (at == options || at[-1] == ':' || at[-1] == ' ') {
            found = at + std::strlen("log_path=");
        }
    }
    if (!found) {
        return false;
    }
    const std::size_t length = std::strcspn(found, ": ");
    if (length == 0 || length >= size) {
        return false;
    }
    std::memcpy(path, found, length);
    path[length] = '\0';
    return true;
}

// Before the program's own constructors, which may already hold undefined
// behaviour; a library of ours runs it again at its own start, earlier.
__attribute__((constructor(101))) void routeUndefinedBehaviorReports()
{
    void *runtime = ::dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!runtime) {
        return;
    }
    using SetReportPath = void (*)(const char *);
    const auto setReportPath = reinterpret_cast<SetReportPath>(::dlsym(runtime, "__sanitizer_set_report_path"));
    char path[4096];
    if (setReportPath && reportPath(path, sizeof path)) {
        setReportPath(path);
    }
    ::dlclose(runtime);
}

} // namespace
