#pragma once

#include "platform/keychain.h"

// Keychain::Lock as flock on a file: every program that opens the same path
// shares it, and the system lets go of it when a program ends, however it ends.
class FileLock final : public Keychain::Lock {
public:
    // Waits for the lock on the file, creating the file (0600) and its folder
    // (0700) when they are missing.
    static std::expected<std::unique_ptr<Keychain::Lock>, Keychain::Status> take(const QString &path);
    ~FileLock() override;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    explicit FileLock(int fd)
        : fd_(fd)
    {
    }
    int fd_;
};
