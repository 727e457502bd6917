#include "layer_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

LayerProcess::~LayerProcess()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : { input_, output_, error_ })
        if (fd >= 0) close(fd);
}

bool LayerProcess::start(const std::string &settings, bool orphan)
{
    // A shell gives a background job /dev/null for input; fd 3 keeps the pipe.
    const char *const shell[]
        = { "/bin/sh", "-c", "exec 3<&0; \"$0\" <&3 3<&- & sleep 0.5", PELNO_AWG_PATH, nullptr };
    const char *const direct[] = { PELNO_AWG_PATH, nullptr };
    return launch(settings, orphan ? shell : direct);
}

bool LayerProcess::startIn(const std::string &ns, const std::string &settings)
{
    const char *const argv[] = { "/usr/bin/env", "ip", "netns", "exec", ns.c_str(), PELNO_AWG_PATH, nullptr };
    return launch(settings, argv);
}

bool LayerProcess::launch(const std::string &settings, const char *const *argv)
{
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
    const std::string text = settings + "end\n";
    return write(input_, text.data(), text.size()) == ssize_t(text.size());
}

std::optional<std::string> LayerProcess::line(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd wait { output_, POLLIN, 0 };
        if (poll(&wait, 1, int(left.count())) <= 0) return std::nullopt;
        char chunk[256];
        const ssize_t got = read(output_, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        buffered_.append(chunk, size_t(got));
    }
}

bool LayerProcess::outputEnds(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char chunk[256];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait { output_, POLLIN, 0 };
        if (poll(&wait, 1, int(left.count())) <= 0) return false;
        if (read(output_, chunk, sizeof chunk) <= 0) return true;
    }
}

std::optional<std::string> LayerProcess::stats()
{
    if (write(input_, "stats\n", 6) != 6) return std::nullopt;
    return line();
}

int LayerProcess::finish(int ms)
{
    if (input_ >= 0) close(input_);
    input_ = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string LayerProcess::errorOutput()
{
    std::string text;
    char chunk[512];
    pollfd wait { error_, POLLIN, 0 };
    while (poll(&wait, 1, 1000) > 0) {
        const ssize_t got = read(error_, chunk, sizeof chunk);
        if (got <= 0) break;
        text.append(chunk, size_t(got));
    }
    return text;
}
