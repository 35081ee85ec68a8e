/*
** terminal_prompt.cpp: a password question on /dev/tty with echo turned off.
*/
#include "terminal_prompt.h"

#include "store_crypto.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kcstore {
namespace {

PasswordAsker &Asker() {
    static auto *asker = new PasswordAsker();
    return *asker;
}

bool PromptsDisabled() {
    const char *setting = std::getenv("KC_SECURITY_PROMPT");
    return setting != nullptr && std::strcmp(setting, "off") == 0;
}

/* The longest password kept from one answer; the rest of a longer line is read and dropped. */
constexpr std::size_t kMaxPasswordBytes = 1024;

/*
** Reads up to a line break into line, whose room is reserved once so that no reallocation
** leaves a copy of the password behind in freed memory. False at end of input before any
** line break.
*/
bool ReadLine(int fd, std::string &line) {
    line.reserve(kMaxPasswordBytes);
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return true;
        if (line.size() < kMaxPasswordBytes) line.push_back(c);
    }
    return false;
}

/* The terminal's echo is off while reading and restored afterwards, whatever happens. */
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0) return;
        struct termios quiet = saved_;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() { if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_); }

private:
    int fd_;
    struct termios saved_ {};
    bool active_ = false;
};

}  // namespace

void SetPasswordAsker(PasswordAsker asker) { Asker() = std::move(asker); }

OSStatus AskOnTerminal(const std::string &question, std::string &answer) {
    if (Asker()) return Asker()(question, answer);
    if (PromptsDisabled() || !isatty(STDIN_FILENO)) return errSecInteractionNotAllowed;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errSecInteractionNotAllowed;
    OSStatus status = errSecSuccess;
    {
        EchoOff quiet(fd);
        ssize_t shown = write(fd, question.data(), question.size());
        (void)shown;
        answer.clear();
        if (!ReadLine(fd, answer)) {
            Wipe(answer);
            answer.clear();
            status = errSecUserCanceled;
        }
        ssize_t newline = write(fd, "\n", 1);
        (void)newline;
    }
    close(fd);
    return status;
}

}  // namespace kcstore
