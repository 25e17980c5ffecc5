#pragma once
// A private X server (Xvfb) for the tests that need a real display: window
// placement, window-manager-free screenshots, tooltips. Start() launches
// Xvfb on the first free display number (it reports the number through a
// pipe) and points this process at it, with Qt's xcb platform and the session
// bus switched off (without a bus libdbus keeps memory to the end of the run,
// which the leak checker would report; a run that sets
// TABRINE_TEST_SESSION_BUS keeps its bus). The server stops with the object.

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { Stop(); }

    /// Starts the server with one screen of the given size ("1280x1024x24").
    bool Start(const char* screen = "1280x1024x24")
    {
        int fds[2];
        if (pipe(fds) != 0)
            return Fail("no pipe");
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        const char* args[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen,
                              "-nolisten", "tcp", "-noreset", nullptr};
        // What the server says goes to a file of its own, named in a failure.
        char log[] = "/tmp/tabrine-xvfb-XXXXXX";
        const int logFd = mkstemp(log);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (logFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
        const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(args), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (logFd >= 0)
            close(logFd);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            unlink(log);
            m_pid = 0;
            return Fail(std::string("Xvfb could not be started: ") + std::strerror(spawned));
        }
        // The server writes its display number and a line end once it accepts
        // clients, or ends and closes the pipe. A slow start on a loaded
        // machine is waited for: the test's own time limit bounds a hang.
        std::string number;
        while (number.find('\n') == std::string::npos) {
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            number.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            int status = 0;
            pid_t ended = 0;
            while ((ended = waitpid(m_pid, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            std::string why = "Xvfb reported no display number";
            if (ended == m_pid) {
                m_pid = 0;
                why += WIFEXITED(status) ? "; it ended with status " + std::to_string(WEXITSTATUS(status))
                                         : "; it ended on signal " + std::to_string(WTERMSIG(status));
            }
            Stop();
            const std::string said = Tail(log);
            unlink(log);
            return Fail(said.empty() ? why : why + ", saying:\n" + said);
        }
        unlink(log);
        number.erase(number.find('\n'));
        m_display = ":" + number;
        setenv("DISPLAY", m_display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // A test run on a bus of its own for the screen readers keeps it.
        if (!getenv("TABRINE_TEST_SESSION_BUS"))
            setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        unsetenv("WAYLAND_DISPLAY");
        return true;
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = 0;
    }

    const std::string& Display() const { return m_display; }
    const std::string& Error() const { return m_error; }

private:
    /// The last lines the server wrote to its log.
    static std::string Tail(const char* path)
    {
        std::string text;
        if (FILE* file = std::fopen(path, "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                text.append(buffer, n);
            std::fclose(file);
        }
        if (text.size() > 1500)
            text.erase(0, text.size() - 1500);
        return text;
    }

    bool Fail(std::string text)
    {
        m_error = std::move(text);
        return false;
    }

    pid_t m_pid = 0;
    std::string m_display;
    std::string m_error;
};
