// SPDX-License-Identifier: GPL-3.0-or-later
#include "byte_tree.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <vector>

using platform::UniqueFd;

namespace testing {
namespace {

// With O_NOFOLLOW a link as the last part fails to open instead of leading out of the tree, and
// O_DIRECTORY refuses whatever is not a folder.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser
{
    void operator()(DIR *d) const { ::closedir(d); }
};

QByteArray contentHash(int dirFd, const char *name)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang the listing.
    UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return "unreadable";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        hash.addData(QByteArrayView(buffer, got));
    }
    return hash.result().toHex();
}

// Walks depth first, reaching each name through dirFd, which stays the caller's. prefix is the
// path so far, empty or ending in '/', and goes in front of each name. Two descriptors stay open
// per level while the levels below are listed, so a very deep tree needs a matching descriptor
// limit.
void listInto(int dirFd, const QByteArray &prefix, bool hash, QByteArrayList &out)
{
    // fdopendir takes over the descriptor it is given and reading moves its offset, so the folder
    // is opened a second time rather than handing over dirFd.
    UniqueFd listing(::openat(dirFd, ".", kOpenFolder));
    std::unique_ptr<DIR, DirCloser> dir(listing ? ::fdopendir(listing.get()) : nullptr);
    if (!dir)
        return;
    // From here closedir closes the descriptor; keeping it in listing too would close it twice.
    // When fdopendir fails, listing still owns it.
    listing.release();
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(dir.get())) {
        const std::string_view name(e->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    for (const std::string &name : names) {
        const QByteArray rel = prefix + QByteArray::fromStdString(name);
        struct statx st = {};
        if (::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &st) !=
            0) {
            out << rel + " (unreadable)";
        } else if (S_ISLNK(st.stx_mode)) {
            // readlinkat writes no NUL at the end, so its return value is what sets the length; a
            // failure leaves the target empty.
            std::string target(4096, '\0');
            const ssize_t n = ::readlinkat(dirFd, name.c_str(), target.data(), target.size());
            target.resize(n > 0 ? std::size_t(n) : 0);
            out << rel + " -> " + QByteArray::fromStdString(target);
        } else if (!S_ISDIR(st.stx_mode)) {
            // Only names that are neither links nor folders get here, so hashing never reads
            // through a link seen by statx.
            out << (hash ? rel + " = " + contentHash(dirFd, name.c_str()) : rel);
        } else if (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT) {
            out << rel + "/ (mount)";
        } else if (UniqueFd sub(::openat(dirFd, name.c_str(), kOpenFolder)); !sub) {
            out << rel + "/ (unreadable)";
        } else {
            out << rel + "/";
            listInto(sub.get(), rel + '/', hash, out);
        }
    }
}

// The path an entry of byteListing stands for.
QByteArray entryPath(const QByteArray &entry)
{
    // The order matters: "a/ (unreadable)" also ends with " (unreadable)", and cutting that first
    // would leave "a/" instead of "a".
    for (const char *mark : {"/ (mount)", "/ (unreadable)", " (unreadable)", "/"}) {
        if (entry.endsWith(mark))
            return entry.chopped(qstrlen(mark));
    }
    // The cut is at the first mark, so "a -> b" gives "a".
    for (const char *mark : {" -> ", " = "}) {
        if (const qsizetype at = entry.indexOf(mark); at >= 0)
            return entry.left(at);
    }
    return entry;
}

} // namespace

// A root that cannot be opened, or is itself a link, gives an empty list. The sort is needed
// because readdir promises no order.
QByteArrayList byteListing(const std::string &root, bool hashContents)
{
    QByteArrayList out;
    if (UniqueFd fd(::open(root.c_str(), kOpenFolder)); fd)
        listInto(fd.get(), {}, hashContents, out);
    std::sort(out.begin(), out.end());
    return out;
}

// Repeats do not count: an entry that is twice in part needs to be in whole only once. An empty
// part is a subset of anything.
bool isSubset(const QByteArrayList &part, const QByteArrayList &whole)
{
    const std::set<QByteArray> all(whole.begin(), whole.end());
    return std::all_of(part.begin(), part.end(), [&](const QByteArray &e) { return all.count(e); });
}

// With "a/b" in kept, "a/" stays as a folder on the way, "a/b = ..." as the path itself, and
// "a/b/c = ..." only with inside. "a/bc" does not match, because the '/' is added before prefixes
// are compared. Order is that of listing, and the break keeps an entry that fits several paths
// from being added twice.
QByteArrayList leftFor(const QByteArrayList &listing, const QByteArrayList &kept, bool inside)
{
    QByteArrayList out;
    for (const QByteArray &entry : listing) {
        const QByteArray path = entryPath(entry);
        for (const QByteArray &k : kept) {
            if (path == k || k.startsWith(path + '/') || (inside && path.startsWith(k + '/'))) {
                out << entry;
                break;
            }
        }
    }
    return out;
}

// The folder must already exist. m_ok reads m_root, so m_root has to stay declared before it in
// the class.
TreeBuilder::TreeBuilder(const std::string &root)
    : m_root(::open(root.c_str(), kOpenFolder)), m_ok(m_root.valid())
{
}

// "a/b/c" makes "a" and "a/b", returns "a/b" and sets leaf to "c"; one slash at the end is
// dropped, so "a/b/" gives leaf "b". An empty path returns the root with an empty leaf. The result
// is invalid when a folder on the way could not be made or opened.
UniqueFd TreeBuilder::parentOf(std::string_view path, std::string &leaf)
{
    // A duplicate, so that the caller can close what it gets while m_root stays open for the next
    // step.
    UniqueFd at(m_root ? ::fcntl(m_root.get(), F_DUPFD_CLOEXEC, 0) : -1);
    for (;;) {
        const std::size_t slash = path.find('/');
        if (slash == path.npos || slash + 1 == path.size()) {
            leaf = std::string(path.substr(0, slash));
            break;
        }
        const std::string part(path.substr(0, slash));
        path.remove_prefix(slash + 1);
        if (part.empty())
            continue;
        // EEXIST is fine, since steps share folders; if the name is no folder, the openat below
        // fails instead.
        if (!at || (::mkdirat(at.get(), part.c_str(), 0755) != 0 && errno != EEXIST))
            return {};
        at = UniqueFd(::openat(at.get(), part.c_str(), kOpenFolder));
    }
    return at;
}

TreeBuilder &TreeBuilder::dir(std::string_view path)
{
    std::string leaf;
    const UniqueFd at = parentOf(path, leaf);
    // m_ok comes first, so one failed step keeps it false and later ones skip their mkdirat,
    // though parentOf has already run.
    m_ok = m_ok && at && (::mkdirat(at.get(), leaf.c_str(), 0755) == 0 || errno == EEXIST);
    return *this;
}

TreeBuilder &TreeBuilder::file(std::string_view path, const QByteArray &content)
{
    std::string leaf;
    const UniqueFd at = parentOf(path, leaf);
    const UniqueFd fd(
        at ? ::openat(at.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1);
    // A write that takes fewer bytes than asked counts as a failure; it is not continued.
    m_ok = m_ok && fd && ::write(fd.get(), content.constData(), content.size()) == content.size();
    return *this;
}

TreeBuilder &TreeBuilder::link(std::string_view path, const std::string &target)
{
    std::string leaf;
    const UniqueFd at = parentOf(path, leaf);
    // Unlike dir, a name that already exists is a failure here.
    m_ok = m_ok && at && ::symlinkat(target.c_str(), at.get(), leaf.c_str()) == 0;
    return *this;
}

TreeBuilder &TreeBuilder::chmod(std::string_view path, unsigned mode)
{
    std::string leaf;
    const UniqueFd at = parentOf(path, leaf);
    // An empty leaf means the root itself, which has no name to pass to fchmodat, so its
    // descriptor is used.
    m_ok = m_ok && at &&
           (leaf.empty() ? ::fchmod(at.get(), mode)
                         : ::fchmodat(at.get(), leaf.c_str(), mode, 0)) == 0;
    return *this;
}

// Depth 2 with name "n" below "p" makes p/f, p/n, p/n/f and p/n/n. Going down one descriptor at a
// time keeps each name short, however long the whole path gets.
TreeBuilder &TreeBuilder::chain(std::string_view path, int depth, const std::string &name)
{
    std::string leaf;
    // The "x" is never made: it only stands as the last part, so that parentOf makes and returns
    // path itself.
    UniqueFd at = parentOf(std::string(path) + "/x", leaf);
    for (int i = 0; at && i < depth; ++i) {
        const UniqueFd f(::openat(at.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        // A folder that already exists is a failure here. The reset ends the loop and turns m_ok
        // false below.
        if (!f || ::mkdirat(at.get(), name.c_str(), 0755) != 0)
            at.reset();
        else
            at = UniqueFd(::openat(at.get(), name.c_str(), kOpenFolder));
    }
    m_ok = m_ok && at;
    return *this;
}

} // namespace testing
