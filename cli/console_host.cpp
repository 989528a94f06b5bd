#include "cli/console_host.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace brelk {

void ConsoleHost::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

std::optional<std::string> ConsoleHost::read_line() {
    // Whatever was printed so far is the prompt the user answers.
    std::fflush(stdout);
    std::string line;
    int c;
    bool any = false;
    while ((c = std::getc(stdin)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
        if (line.size() == kMaxReadBytes) break;  // the rest comes as the next line
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

bool read_whole_file(const std::string& path, std::string& bytes, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = std::strerror(EISDIR);
        return false;
    }
    bytes.clear();
    char buf[1 << 16];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > kMaxReadBytes) {
            error = std::strerror(EFBIG);
            ::close(fd);
            return false;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool ConsoleHost::read_file(const std::string& path, std::string& bytes, std::string& error) {
    return read_whole_file(path, bytes, error);
}

// Runs `clear` directly, without a shell; its outcome does not matter.
void ConsoleHost::clear_console() {
    std::fflush(stdout);
    char arg0[] = "clear";
    char* argv[] = {arg0, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "clear", nullptr, nullptr, argv, environ) == 0) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace brelk
