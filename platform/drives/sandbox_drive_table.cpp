#include "platform/drives/sandbox_drive_table.h"

#include "platform/drives/sandbox_folder_watch.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::optional<int> indexOf(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        return letter - 'a';
    if (letter >= 'A' && letter <= 'Z')
        return letter - 'A';
    return std::nullopt;
}

std::string firstLine(const std::string &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

DriveKind kindFromName(const std::string &name)
{
    if (name == "floppy")
        return DriveKind::Floppy;
    if (name == "removable")
        return DriveKind::Removable;
    if (name == "fixed")
        return DriveKind::Fixed;
    if (name == "cdrom")
        return DriveKind::CdRom;
    if (name == "remote")
        return DriveKind::Remote;
    if (name == "ramdisk")
        return DriveKind::RamDisk;
    return DriveKind::Unknown;
}

} // namespace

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
    const Letter found{true, kindFromName(firstLine(path(letter, ".type"))), st.st_dev, st.st_ino,
                       birthTime(fd.get()).value_or(0)};
    // A folder made before its .type file takes its kind once it is told.
    Letter &l = m_letters[i];
    if (!l.present || (l.device == found.device && l.inode == found.inode && l.born == found.born))
        l = found;
}

std::string SandboxDriveTable::path(char letter, const char *suffix) const
{
    return m_dir + '/' + letter + suffix;
}

std::optional<Drive> SandboxDriveTable::drive(char letter) const
{
    const auto i = indexOf(letter);
    if (!i)
        return std::nullopt;
    const char upper = static_cast<char>('A' + *i);
    struct stat st = {};
    if (!m_letters[*i].present || m_letters[*i].kind == DriveKind::Unknown)
        claim(*i);
    // A folder that is gone is no drive; one put in its place is not its drive either.
    if (!m_letters[*i].present || ::lstat(path(upper, "").c_str(), &st) != 0)
        return std::nullopt;
    const Letter &l = m_letters[*i];
    Drive d = describeDrive(l.kind, firstLine(path(upper, ".label")), upper);
    d.root = path(upper, "");
    d.rootDevice = l.device;
    d.rootInode = l.inode;
    d.rootBorn = l.born;
    return d;
}

std::unique_ptr<DriveWatch> SandboxDriveTable::watch(std::function<void()> changed)
{
    return std::make_unique<SandboxFolderWatch>(m_dir, std::move(changed));
}

bool SandboxDriveTable::setLabel(char letter, const std::string &label)
{
    const auto i = indexOf(letter);
    if (!i || !openRoot(letter))
        return false;
    const std::string file = path(static_cast<char>('A' + *i), ".label");
    if (label.empty())
        return ::unlink(file.c_str()) == 0 || errno == ENOENT;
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
        if (::write(out.get(), text.data(), text.size()) != ssize_t(text.size())) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    return std::rename(temp.c_str(), file.c_str()) == 0;
}

} // namespace platform
