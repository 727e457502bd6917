#include "awg/privileges.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int lastCapability()
{
    int last = CAP_LAST_CAP;
    if (FILE *file = std::fopen("/proc/sys/kernel/cap_last_cap", "r")) {
        if (std::fscanf(file, "%d", &last) != 1) last = CAP_LAST_CAP;
        std::fclose(file);
    }
    return last;
}

std::string failed(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

std::expected<void, std::string> dropPrivileges(const std::string &user)
{
    errno = 0;
    const passwd *account = getpwnam(user.c_str());
    if (!account) return std::unexpected(std::string("no such account"));
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;

    if (geteuid() == 0) {
        // Emptying the bounding set needs CAP_SETPCAP; without it no_new_privs
        // below still keeps exec from granting anything.
        for (int cap = 0; cap <= lastCapability(); ++cap)
            if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL && errno != EPERM)
                return std::unexpected(failed("bounding set"));
        if (setgroups(0, nullptr) != 0) return std::unexpected(failed("setgroups"));
        if (setresgid(gid, gid, gid) != 0) return std::unexpected(failed("setgid"));
        if (setresuid(uid, uid, uid) != 0) return std::unexpected(failed("setuid"));
    } else if (getuid() != uid || geteuid() != uid) {
        return std::unexpected(std::string("switching accounts needs root"));
    }

    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, data) != 0) return std::unexpected(failed("capset"));
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::unexpected(failed("no_new_privs"));
    if (geteuid() == 0 && uid != 0) return std::unexpected(std::string("still root"));
    return {};
}

bool followParent(pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0) return false;
    return getppid() == parent;
}
