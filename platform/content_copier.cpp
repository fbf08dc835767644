#include "platform/content_copier.h"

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

// Attributes that belong to the file rather than to the system it is on.
bool copiedAttribute(std::string_view name, bool ownerKept)
{
    if (name == "security.capability")
        return ownerKept;
    if (name == "security.selinux")
        return false; // the target's policy labels its files
    return name.starts_with("user.") || name.starts_with("trusted.") ||
           name.starts_with("security.") || name == "system.posix_acl_access" ||
           name == "system.posix_acl_default";
}

// The list of names, or the value of one: filled by `get` into a buffer it sizes.
template<typename Get> bool readSized(std::string &into, Get get)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return false;
        into.resize(static_cast<std::size_t>(size));
        const ssize_t got = get(into.data(), into.size());
        if (got >= 0) {
            into.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

} // namespace

int ContentCopier::copyData(int in, int out)
{
    std::uint64_t at = 0;
    for (;;) {
        const off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            // No data past `at`: what is left is a hole, unless the file grew meanwhile.
            struct stat st = {};
            if (::fstat(in, &st) != 0)
                return errno;
            if (static_cast<std::uint64_t>(st.st_size) > at &&
                ::lseek(in, static_cast<off_t>(at), SEEK_DATA) >= 0)
                continue;
            at = std::max<std::uint64_t>(at, static_cast<std::uint64_t>(st.st_size));
            break;
        }
        // A filesystem that cannot tell holes has data everywhere.
        const std::uint64_t from = data < 0 ? at : static_cast<std::uint64_t>(data);
        const off_t hole = data < 0 ? -1 : ::lseek(in, data, SEEK_HOLE);
        const std::uint64_t to = hole < 0 ? UINT64_MAX : static_cast<std::uint64_t>(hole);
        std::uint64_t reached = from;
        if (const int error = copyRange(in, out, from, to, reached))
            return error;
        at = reached;
        if (reached < to && to != UINT64_MAX)
            break; // the file got shorter while it was copied: what there is, is copied
        if (to == UINT64_MAX)
            break;
    }
    return extendTo(out, at);
}

// A hole at the end is made by the length alone; a target that cannot set a
// length (FAT through FUSE) gets its last byte written instead.
int ContentCopier::extendTo(int out, std::uint64_t size)
{
    struct stat st = {};
    if (::fstat(out, &st) != 0)
        return errno;
    if (static_cast<std::uint64_t>(st.st_size) == size)
        return 0;
    if (::ftruncate(out, static_cast<off_t>(size)) == 0)
        return 0;
    const int error = errno;
    if (static_cast<std::uint64_t>(st.st_size) > size)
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
