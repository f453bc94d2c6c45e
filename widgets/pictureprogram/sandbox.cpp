/*
 * Builds a seccomp filter that lets system calls through by default and makes chosen ones fail
 * with EPERM, then loads it into the kernel for the whole process. forbidOutsideAccess() fills one
 * Filter with rules: calls refused outright, signals refused unless aimed at this process, and
 * opens refused when their flags ask for writing. Rules only gather in the libseccomp context
 * until install() loads them, so each must be added before that. The first failure stops the chain
 * and is logged to stderr.
 */
#include "widgets/pictureprogram/sandbox.h"

#include <seccomp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#ifndef __has_feature
// Compilers without __has_feature would fail to parse the #if below, so there it counts as 0.
#define __has_feature(feature) 0
#endif

namespace sandbox {

namespace {

#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr bool SanitizerWritesReports = true;
#else
constexpr bool SanitizerWritesReports = false;
#endif

// Owns the libseccomp context.
class Filter final
{
public:
    Filter()
        : m_context(seccomp_init(SCMP_ACT_ALLOW))
    {}
    ~Filter()
    {
        if (m_context) {
            seccomp_release(m_context);
        }
    }
    // A copy would release the same context a second time.
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    bool valid() const { return m_context != nullptr; }

    // A call that always fails with EPERM. A call this machine's kernel or
    // libseccomp does not know is passed over.
    bool deny(const char *name)
    {
        const int number = seccomp_syscall_resolve_name(name);
        if (number == __NR_SCMP_ERROR) {
            return true;
        }
        return check(seccomp_rule_add(m_context, SCMP_ACT_ERRNO(EPERM), number, 0), name);
    }

    // A call that fails with EPERM where its argument at index has a bit of
    // mask set.
    bool denyWithBits(const char *name, unsigned index, unsigned long mask)
    {
        const int number = seccomp_syscall_resolve_name(name);
        if (number == __NR_SCMP_ERROR) {
            return true;
        }
        // One rule per bit, since a masked comparison holds only when the masked bits equal the
        // given value: a single rule for the mask 3 would miss an argument of 1. Rules for the
        // same call add up, so any one bit is enough to refuse it. The test for 0 ends the loop
        // once the top bit has been shifted out.
        for (unsigned long bit = 1; bit != 0 && bit <= mask; bit <<= 1) {
            if ((mask & bit) == 0) {
                continue;
            }
            const scmp_arg_cmp comparison{index, SCMP_CMP_MASKED_EQ, bit, bit};
            if (!check(seccomp_rule_add_array(m_context, SCMP_ACT_ERRNO(EPERM), number, 1, &comparison), name)) {
                return false;
            }
        }
        return true;
    }

    // A call that fails with EPERM where its argument at index is not value.
    bool denyUnless(const char *name, unsigned index, scmp_datum_t value)
    {
        const int number = seccomp_syscall_resolve_name(name);
        if (number == __NR_SCMP_ERROR) {
            return true;
        }
        // SCMP_CMP_NE takes one operand; the last 0 is unused.
        const scmp_arg_cmp comparison{index, SCMP_CMP_NE, value, 0};
        return check(seccomp_rule_add_array(m_context, SCMP_ACT_ERRNO(EPERM), number, 1, &comparison), name);
    }

    bool install()
    {
        // Every thread the process has, not only the caller's.
        if (!check(seccomp_attr_set(m_context, SCMP_FLTATR_CTL_TSYNC, 1), "TSYNC")) {
            return false;
        }
        // The kernel keeps its own copy of the filter, so releasing the context afterwards lifts
        // nothing.
        return check(seccomp_load(m_context), "load");
    }

private:
    static bool check(int result, const char *what)
    {
        // libseccomp returns 0 or a negative errno, hence the sign change for strerror.
        if (result == 0) {
            return true;
        }
        std::fprintf(stderr, "LumoraPictures::sandbox: %s: %s\n", what, std::strerror(-result));
        return false;
    }

    // Null when seccomp_init failed; valid() is to be asked before any rule is added.
    scmp_filter_ctx m_context;
};

} // namespace

bool forbidOutsideAccess()
{
    Filter filter;
    if (!filter.valid()) {
        std::fprintf(stderr, "LumoraPictures::sandbox: seccomp_init failed\n");
        return false;
    }
    bool ok = true;
    // The filter matches call numbers, so each variant of a call needs its own entry. openat2 is
    // refused whole because its flags lie in a struct behind a pointer, which seccomp cannot read.
    for (const char *name : {"socket",
                             "socketpair",
                             "connect",
                             "bind",
                             "listen",
                             "accept",
                             "accept4",
                             "execve",
                             "execveat",
                             "process_vm_readv",
                             "process_vm_writev",
                             "openat2",
                             "open_by_handle_at",
                             "name_to_handle_at",
                             "io_uring_setup",
                             "unlink",
                             "unlinkat",
                             "rename",
                             "renameat",
                             "renameat2",
                             "mkdir",
                             "mkdirat",
                             "rmdir",
                             "link",
                             "linkat",
                             "symlink",
                             "symlinkat",
                             "mknod",
                             "mknodat",
                             "chmod",
                             "fchmod",
                             "fchmodat",
                             "chown",
                             "fchown",
                             "lchown",
                             "fchownat",
                             "truncate",
                             "ftruncate"}) {
        ok = ok && filter.deny(name);
    }
    // Stored in the rules as a number, so kill with 0 or -1, which address groups of processes, is
    // refused too.
    const pid_t self = getpid();
    ok = ok && filter.denyUnless("kill", 0, scmp_datum_t(self)) && filter.denyUnless("tgkill", 0, scmp_datum_t(self));
    if (!SanitizerWritesReports) {
        // O_RDONLY is 0, so a plain read-only open carries none of these bits and passes.
        const unsigned long writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;
        // The flags are argument 1 of open but 2 of openat, which takes a directory descriptor
        // first.
        ok = ok && filter.deny("ptrace") && filter.deny("creat") && filter.denyWithBits("open", 1, writing) &&
             filter.denyWithBits("openat", 2, writing);
    }
    return ok && filter.install();
}

} // namespace sandbox
