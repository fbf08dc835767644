/*
 * Remembers entries by inode number and tells whether a later statx result still describes one of
 * them, judging by device, file type and change time.
 */
#include "platform/copied_set.h"

namespace platform {

void CopiedSet::add(const struct statx &st)
{
    m_entries[st.stx_ino] = {st.stx_dev_major, st.stx_dev_minor,
                             static_cast<std::uint16_t>(st.stx_mode & S_IFMT), st.stx_ctime.tv_sec,
                             st.stx_ctime.tv_nsec};
}

bool CopiedSet::holds(const struct statx &st) const
{
    const auto it = m_entries.find(st.stx_ino);
    if (it == m_entries.end())
        return false;
    const Stamp &s = it->second;
    if (s.devMajor != st.stx_dev_major || s.devMinor != st.stx_dev_minor ||
        s.type != (st.stx_mode & S_IFMT))
        return false;
    // A folder's change time moves whenever something is created or removed in it, so only other
    // types must still match theirs.
    return S_ISDIR(st.stx_mode) ||
           (s.changedSec == st.stx_ctime.tv_sec && s.changedNsec == st.stx_ctime.tv_nsec);
}

} // namespace platform
