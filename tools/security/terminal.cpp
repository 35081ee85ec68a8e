/*
** terminal.cpp: reading a password at the controlling terminal without showing it.
*/
#include "tool.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace sectool {

/* Closes the terminal and puts its echo back as it was, on every path. */
class TerminalSession {
public:
    // Opening the terminal by name leaves standard input alone, so a password can be asked for
    // while commands come from a pipe.
    TerminalSession() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY)) {
        if (fd_ >= 0 && tcgetattr(fd_, &saved_) == 0) {
            struct termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
            // TCSAFLUSH drops input typed before the echo went off. restore_ is set only on
            // success, so the destructor never writes back settings that were not read.
            restore_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~TerminalSession() {
        if (restore_) tcsetattr(fd_, TCSAFLUSH, &saved_);
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the descriptor twice.
    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    bool ready() const { return restore_; }
    int fd() const { return fd_; }

private:
    int fd_;
    struct termios saved_ {};
    bool restore_ = false;
};

bool ReadSecretFromTerminal(const char *prompt, std::string &secret) {
    secret.clear();
    TerminalSession terminal;
    if (!terminal.ready()) return false;
    if (write(terminal.fd(), prompt, std::strlen(prompt)) < 0) return false;
    bool ended = false;
    for (char c; ;) {
        ssize_t n = read(terminal.fd(), &c, 1);
        // End of input and a read error end the loop alike.
        if (n <= 0) { ended = true; break; }
        if (c == '\n' || c == '\r') break;
        secret.push_back(c);
    }
    // The user's own newline was not echoed, so one is written here.
    if (write(terminal.fd(), "\n", 1) < 0) return false;
    // An empty line is a valid empty secret; end of input counts only if something was typed.
    return !ended || !secret.empty();
}

}  // namespace sectool
