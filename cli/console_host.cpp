#include "cli/console_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brelk {

void ConsoleHost::write(std::string_view text) {
    // In pieces, so that a stop (Ctrl+C) also ends a long text part way.
    constexpr size_t kPiece = size_t{16} << 10;
    for (size_t at = 0; at < text.size() || at == 0; at += kPiece) {
        if (write_error_ || (at > 0 && stop_requested())) return;
        const std::string_view piece = text.substr(at, kPiece);
        errno = 0;
        if (std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size() &&
            !std::ferror(stdout))
            continue;
        if (errno == EINTR && stop_requested()) {
            // The signal that stops the run broke off the write: the
            // output is not at fault.
            std::clearerr(stdout);
            return;
        }
        // Output that cannot be written (a full disk, a closed pipe) would
        // otherwise be lost silently, and a printing loop would never end.
        write_error_ = errno ? errno : EIO;
        request_stop();
        return;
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
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    if (stated && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = std::strerror(EISDIR);
        return false;
    }
    // A file whose size is known is refused before any of it is read; a
    // device has none, and its read stops at the bound below.
    const bool sized = stated && S_ISREG(st.st_mode);
    if (sized && static_cast<uint64_t>(st.st_size) > kMaxReadBytes) {
        ::close(fd);
        error = std::strerror(EFBIG);
        return false;
    }
    if (files_only) {
        if (!stated || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
            ::close(fd);
            error = "Not a regular file";
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    bytes.clear();
    if (sized) bytes.reserve(static_cast<size_t>(st.st_size));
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
