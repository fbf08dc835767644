// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/content_copier.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kChunk = 1 << 30;
constexpr std::size_t kBufferSize = 128 * 1024;

// Errors after which another way of moving the bytes may still work.
bool tryAnotherWay(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF;
}

// Attributes that belong to the file rather than to the system it is on:
// the user's own and the access lists. Security labels and integrity records
// are the target system's to give; trusted ones serve the filesystem itself.
bool copiedAttribute(std::string_view name, bool ownerKept)
{
    if (name == "security.capability")
        return ownerKept;
    return name.starts_with("user.") || name == "system.posix_acl_access" ||
           name == "system.posix_acl_default";
}

// The list of names, or the value of one: filled by `get`, tried first in
// the room `into` has, which most lists and values fit.
template<typename Get> bool readSized(std::string &into, Get get)
{
    into.resize(std::max<std::size_t>(into.capacity(), 1024));
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t got = get(into.data(), into.size());
        if (got >= 0) {
            into.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return false;
        into.resize(static_cast<std::size_t>(size) + 1);
    }
    return false;
}

} // namespace

int ContentCopier::copyData(int in, int out, const struct statx &seen)
{
    // A file with blocks for all its length has no holes to look for: it is
    // read to its end, wherever that is by then.
    if (seen.stx_blocks * 512 >= seen.stx_size) {
        std::uint64_t reached = 0;
        return copyRange(in, out, 0, UINT64_MAX, reached);
    }
    std::uint64_t at = 0;      // how far the copy has come
    std::uint64_t written = 0; // where the data in `out` ends
    for (;;) {
        const off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
        const bool noMoreData = data < 0 && errno == ENXIO;
        if (!noMoreData) {
            // A filesystem that cannot tell holes has data everywhere.
            const std::uint64_t from = data < 0 ? at : static_cast<std::uint64_t>(data);
            const off_t hole = data < 0 ? -1 : ::lseek(in, data, SEEK_HOLE);
            const std::uint64_t to = hole < 0 ? UINT64_MAX : static_cast<std::uint64_t>(hole);
            std::uint64_t reached = from;
            if (const int error = copyRange(in, out, from, to, reached))
                return error;
            if (reached > from)
                written = reached;
            at = std::max(at, reached);
            if (reached < to)
                break; // the end of the file, which may have come sooner than seen
        }
        // The length tells whether a hole or more data follows, the file
        // having grown while it was read.
        struct stat st = {};
        if (::fstat(in, &st) != 0)
            return errno;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size <= at)
            break;
        if (noMoreData) {
            at = size; // a hole to the end
            break;
        }
    }
    return at > written ? extendTo(out, written, at) : 0;
}

// A hole at the end is made by the length alone; a target that cannot set a
// length (FAT through FUSE) gets its last byte written instead.
int ContentCopier::extendTo(int out, std::uint64_t from, std::uint64_t size)
{
    if (::ftruncate(out, static_cast<off_t>(size)) == 0)
        return 0;
    const int error = errno;
    if (from >= size)
        return error;
    return ::pwrite(out, "", 1, static_cast<off_t>(size - 1)) == 1 ? 0 : errno;
}

// Bytes [from, to) of in to the same place in out, until to or the end of
// the file; reached tells how far it came.
int ContentCopier::copyRange(int in, int out, std::uint64_t from, std::uint64_t to,
                             std::uint64_t &reached)
{
    reached = from;
    while (reached < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - reached, kChunk));
        loff_t inAt = static_cast<loff_t>(reached);
        loff_t outAt = static_cast<loff_t>(reached);
        ssize_t n = 0;
        if (m_copyRange) {
            n = ::copy_file_range(in, &inAt, out, &outAt, want, 0);
            if (n < 0 && tryAnotherWay(errno)) {
                m_copyRange = false;
                continue;
            }
        } else if (m_sendfile) {
            if (::lseek(out, outAt, SEEK_SET) < 0)
                return errno;
            n = ::sendfile(out, in, &inAt, want);
            if (n < 0 && tryAnotherWay(errno)) {
                m_sendfile = false;
                continue;
            }
        } else {
            if (m_buffer.empty())
                m_buffer.resize(kBufferSize);
            n = ::pread(in, m_buffer.data(), std::min(want, m_buffer.size()), inAt);
            for (ssize_t written = 0; n > 0 && written < n;) {
                const ssize_t w = ::pwrite(out, m_buffer.data() + written,
                                           static_cast<std::size_t>(n - written), outAt + written);
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return errno;
                }
                written += w;
            }
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break; // the end of the file
        reached += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int ContentCopier::copyPiece(int in, int out, std::uint64_t from, std::uint64_t to,
                             std::uint64_t &written)
{
    written = 0;
    for (std::uint64_t at = from; at < to;) {
        const off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            return 0; // a hole to the end of the file
        // A filesystem that cannot tell holes has data everywhere.
        const std::uint64_t start = data < 0 ? at : static_cast<std::uint64_t>(data);
        if (start >= to)
            return 0;
        const off_t hole = data < 0 ? -1 : ::lseek(in, data, SEEK_HOLE);
        const std::uint64_t end = hole < 0 ? to : std::min(to, static_cast<std::uint64_t>(hole));
        std::uint64_t reached = start;
        if (const int error = copyRange(in, out, start, end, reached))
            return error;
        if (reached > start)
            written = reached;
        if (reached < end)
            return 0; // the end of the file, which may have come sooner than seen
        at = end;
    }
    return 0;
}

int ContentCopier::endAt(int in, int out, std::uint64_t written)
{
    struct stat st = {};
    if (::fstat(in, &st) != 0)
        return errno;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    return size > written ? extendTo(out, written, size) : 0;
}

void ContentCopier::copyAttributes(int in, int out, bool ownerKept)
{
    std::string names;
    if (!readSized(names,
                   [in](char *buf, std::size_t size) { return ::flistxattr(in, buf, size); }))
        return;
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const char *name = names.c_str() + at;
        at += std::strlen(name) + 1;
        if (!copiedAttribute(name, ownerKept))
            continue;
        if (!readSized(value, [in, name](char *buf, std::size_t size) {
                return ::fgetxattr(in, name, buf, size);
            }))
            continue;
        // A target without attributes, or without room or right for this one, keeps none.
        ::fsetxattr(out, name, value.data(), value.size(), 0);
    }
}

} // namespace platform
