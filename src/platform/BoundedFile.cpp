// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace tavik {

// Opening nonblocking makes a FIFO with no writer return at once instead of waiting. The type is
// then checked with fstat on the descriptor, so the file checked is the one that was opened.
FileDescriptor BoundedFile::open(const std::filesystem::path& path, Failure& failure) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        // Only ENOENT counts as missing. Every other open error, such as a permission error, is
        // reported as unreadable.
        failure = {errno == ENOENT ? Problem::missing : Problem::unreadable,
                   std::generic_category().message(errno)};
        return fd;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        failure = {Problem::unreadable, std::generic_category().message(errno)};
        return FileDescriptor();
    }
    // A directory is a mistake to report, not a stranger to move out of the way.
    if (S_ISDIR(status.st_mode)) {
        // A directory is reported as unreadable rather than notRegular, so callers treat it like a
        // permission error.
        failure = {Problem::unreadable, std::generic_category().message(EISDIR)};
        return FileDescriptor();
    }
    if (!S_ISREG(status.st_mode)) {
        failure = {Problem::notRegular, "not a regular file"};
        return FileDescriptor();
    }
    // Regular files never block; later readers expect ordinary semantics.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The size bound is checked twice: once against the stat size, and again while reading, in case
// the file grows.
std::optional<std::string> BoundedFile::read(const std::filesystem::path& path,
                                             std::uint64_t maxBytes, Failure& failure) {
    const FileDescriptor fd = open(path, failure);
    if (!fd)
        return std::nullopt;
    const auto tooLarge = [&] {
        failure = {Problem::tooLarge, "larger than " + std::to_string(maxBytes) + " bytes"};
        return std::nullopt;
    };
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        failure = {Problem::unreadable, std::generic_category().message(errno)};
        return std::nullopt;
    }
    // For example, with maxBytes 1000 a file whose stat size is 1200 fails here before any read.
    if (static_cast<std::uint64_t>(status.st_size) > maxBytes)
        return tooLarge();
    // The file may grow while it is read: reading one byte past the bound shows it.
    std::string contents(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t done = 0;
    while (true) {
        // A full buffer means the file reached its expected size. If more than maxBytes have been
        // read, it is too large. Otherwise the buffer doubles, capped at maxBytes + 1. For
        // example, with stat size 10 and maxBytes 100 the buffer grows 11, 22, 44, 88, 101;
        // reaching 101 bytes fails.
        if (done == contents.size()) {
            if (done > maxBytes)
                return tooLarge();
            contents.resize(std::min<std::uint64_t>(maxBytes + 1, contents.size() * 2));
        }
        const auto count = ::read(fd.get(), contents.data() + done, contents.size() - done);
        // A read interrupted by a signal is simply retried.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            failure = {Problem::unreadable, std::generic_category().message(errno)};
            return std::nullopt;
        }
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    // Drops the spare byte and any unused room.
    contents.resize(done);
    return contents;
}

} // namespace tavik
