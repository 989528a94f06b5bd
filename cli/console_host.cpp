#include "cli/console_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brelk {

void ConsoleHost::write(std::string_view text) {
    if (write_error_) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout)) {
        // Output that cannot be written (a full disk, a closed pipe) would
        // otherwise be lost silently, and a printing loop would never end.
        write_error_ = errno ? errno : EIO;
        request_stop();
    }
}

bool ConsoleHost::flush() {
    errno = 0;
    if (!write_error_ && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        write_error_ = errno ? errno : EIO;
    return write_error_ == 0;
}

std::optional<std::string> ConsoleHost::read_line() {
    // Whatever was printed so far is the prompt the user answers.
    std::fflush(stdout);
    if (stop_requested()) return std::nullopt;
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

bool read_whole_file(const std::string& path, std::string& bytes, std::string& error,
                     bool files_only) {
    // Opening a FIFO waits for a writer unless it does not block.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (files_only ? O_NONBLOCK : 0));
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
    if (files_only) {
        if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            ::close(fd);
            error = "Not a regular file";
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    bytes.clear();
    char buf[1 << 16];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR && !stop_requested()) continue;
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
    return read_whole_file(path, bytes, error, /*files_only=*/true);
}

void ConsoleHost::clear_console() {
    if (isatty(STDOUT_FILENO)) write(kClearSequence);
    flush();
}

}  // namespace brelk
