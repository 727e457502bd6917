#pragma once

// Leaving root once the sockets are made: the account, every capability, and
// no way back through exec.

#include <expected>
#include <string>

// Switches to `user` (its group, no supplementary groups) when running as root,
// empties every capability set and the bounding set, and sets no_new_privs.
// Without root, `user` must be the account already running. The error says
// what failed, without values.
std::expected<void, std::string> dropPrivileges(const std::string &user);

// SIGTERM when the parent goes; false when it is already gone. Credentials
// changes clear this request, so it comes after dropPrivileges.
bool followParent(pid_t parent);
