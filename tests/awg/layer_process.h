#pragma once

// The real pelno-awg (PELNO_AWG_PATH) run as the tunnel service runs it:
// settings on standard input, the ready line and stats on standard output.

#include <optional>
#include <string>
#include <sys/types.h>

class LayerProcess {
public:
    ~LayerProcess();
    // Starts the program and writes `settings` (without the closing "end").
    // With `orphan`, a shell starts it and exits a moment later, as a service
    // that dies would.
    bool start(const std::string &settings, bool orphan = false);
    // Starts it inside the network namespace `ns` (ip netns exec, which execs it in place).
    bool startIn(const std::string &ns, const std::string &settings);
    // True when standard output closes (the program and its parent ended) within `ms`.
    bool outputEnds(int ms);
    // The next line of standard output within `ms` milliseconds.
    std::optional<std::string> line(int ms = 5000);
    std::optional<std::string> stats();
    // Closes standard input and waits for the exit code (-1 for a signal or a hang).
    int finish(int ms = 5000);
    std::string errorOutput();
    pid_t pid() const { return pid_; }

private:
    bool launch(const std::string &settings, const char *const *argv);
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    std::string buffered_;
};
