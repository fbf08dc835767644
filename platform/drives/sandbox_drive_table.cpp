// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/sandbox_drive_table.h"

#include "platform/base/logging.h"
#include "platform/drives/sandbox_folder_watch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A side file is a line of text: no more than this is ever read of one.
constexpr std::size_t SideFileLimit = 4096;

// The first line of a side file, without its line end. Only a regular file is
// read: a FIFO there would block the start-up, a link to a device could feed
// it without end. Opened without blocking, so a FIFO cannot hold up the open.
std::optional<std::string> sideFileLine(const std::string &file)
{
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    struct stat st = {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        qCWarning(lcDrives, "%s is not a regular file; it is ignored.", file.c_str());
        return std::nullopt;
    }
    std::string text(SideFileLimit, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    text.resize(got);
    text.resize(std::min(text.find('\n'), text.size()));
    if (!text.empty() && text.back() == '\r') // written on Windows
        text.pop_back();
    return text;
}

// A change of a folder's names is on the disk once the folder is synced.
bool syncFolder(const std::string &dir)
{
    const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

DriveKind kindFromName(const std::string &name)
{
    for (const SandboxKindWord &k : SandboxKindWords)
        if (name == k.word)
            return k.kind;
    return DriveKind::Unknown;
}

struct TypeFile
{
    DriveKind kind = DriveKind::Unknown;
    std::string unknownWord; // what it says when that names no kind
};

// The kind a .type file names, in any case and with blanks around it.
TypeFile readTypeFile(const std::string &file)
{
    const auto line = sideFileLine(file);
    if (!line)
        return {};
    const char *blanks = " \t\r\v\f";
    const std::size_t first = line->find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    std::string word = line->substr(first, line->find_last_not_of(blanks) - first + 1);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const DriveKind kind = kindFromName(word);
    return {kind, kind == DriveKind::Unknown ? word : std::string()};
}

} // namespace

std::string sandboxKindList()
{
    std::string list;
    for (const SandboxKindWord &k : SandboxKindWords)
        list += (list.empty() ? "" : ", ") + std::string(k.word);
    return list;
}

SandboxDriveTable::SandboxDriveTable(std::string dir) : m_dir(std::move(dir))
{
    for (int i = 0; i < 26; ++i)
        claim(i);
}

void SandboxDriveTable::claim(int i) const
{
    // Each letter stays with the folder it found first.
    const char letter = static_cast<char>('A' + i);
    const UniqueFd fd(
        ::open(path(letter, "").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st = {};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return;
    const TypeFile type = readTypeFile(path(letter, ".type"));
    const Letter found{
        true, type.kind, st.st_dev, st.st_ino, birthTime(fd.get()).value_or(0), type.unknownWord};
    // A folder made before its .type file takes its kind once it is told.
    Letter &l = m_letters[i];
    if (!l.present ||
        (l.device == found.device && l.inode == found.inode && l.born == found.born)) {
        // Every look at an unknown letter reads its .type again: say so once.
        if (!found.unknownWord.empty() && found.unknownWord != l.unknownWord)
            qCWarning(lcDrives,
                      "%s says \"%s\", which is no kind of drive (%s); that drive is not listed.",
                      path(letter, ".type").c_str(), found.unknownWord.c_str(),
                      sandboxKindList().c_str());
        l = found;
    }
    qCDebug(lcDrives, "sandbox drive %c: is %s, kind %d", letter, path(letter, "").c_str(),
            int(l.kind));
}

std::string SandboxDriveTable::path(char letter, const char *suffix) const
{
    return m_dir + '/' + letter + suffix;
}

std::optional<Drive> SandboxDriveTable::drive(char letter) const
{
    const auto i = driveIndex(letter);
    if (!i)
        return std::nullopt;
    const char upper = static_cast<char>('A' + *i);
    Letter l;
    {
        // A file operation's worker and the window may both ask at once.
        const std::lock_guard guard(m_lock);
        if (!m_letters[*i].present || m_letters[*i].kind == DriveKind::Unknown)
            claim(*i);
        l = m_letters[*i];
    }
    if (!l.present)
        return std::nullopt;
    Drive d =
        describeDrive(l.kind, sideFileLine(path(upper, ".label")).value_or(std::string()), upper);
    d.root = path(upper, "");
    d.rootDevice = l.device;
    d.rootInode = l.inode;
    d.rootBorn = l.born;
    // A folder that is gone is no drive. One put in its place, moved there or
    // made anew, is not its drive either, as openRoot judges it: the letter
    // stays with the folder it was given to.
    struct statx st = {};
    if (::statx(AT_FDCWD, d.root.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kRootIdentityMask,
                &st) != 0 ||
        !isGivenRoot(d, st))
        return std::nullopt;
    return d;
}

bool SandboxDriveTable::setLabel(char letter, const std::string &label)
{
    const auto i = driveIndex(letter);
    if (!i || !openRoot(letter))
        return false;
    const std::string file = path(static_cast<char>('A' + *i), ".label");
    if (label.empty())
        return (::unlink(file.c_str()) == 0 || errno == ENOENT) && syncFolder(m_dir);
    const std::string temp = file + ".new";
    // Made afresh, never opened through whatever sits at that name: a link
    // planted there would have the label written wherever it points.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT)
        return false;
    const std::string text = label + '\n';
    {
        const UniqueFd out(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out)
            return false;
        // On the disk before its name takes the old one's place, so that a
        // crash leaves the old label or the new one, never an empty file.
        if (::write(out.get(), text.data(), text.size()) != ssize_t(text.size()) ||
            ::fsync(out.get()) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    return std::rename(temp.c_str(), file.c_str()) == 0 && syncFolder(m_dir);
}

std::unique_ptr<DriveWatch> SandboxDriveTable::watch(std::function<void()> changed)
{
    return std::make_unique<SandboxFolderWatch>(m_dir, std::move(changed));
}

} // namespace platform
