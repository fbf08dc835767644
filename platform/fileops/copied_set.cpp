#include "platform/fileops/copied_set.h"

namespace platform {

void CopiedSet::stamp(Stamps &into, const struct statx &st)
{
    into[st.stx_ino] = {st.stx_dev_major, st.stx_dev_minor,
                        static_cast<std::uint16_t>(st.stx_mode & S_IFMT), st.stx_ctime.tv_sec,
                        st.stx_ctime.tv_nsec};
}

bool CopiedSet::matches(const Stamps &in, const struct statx &st)
{
    const auto it = in.find(st.stx_ino);
    if (it == in.end())
        return false;
    const Stamp &s = it->second;
    if (s.devMajor != st.stx_dev_major || s.devMinor != st.stx_dev_minor ||
        s.type != (st.stx_mode & S_IFMT))
        return false;
    return S_ISDIR(st.stx_mode) ||
           (s.changedSec == st.stx_ctime.tv_sec && s.changedNsec == st.stx_ctime.tv_nsec);
}

void CopiedSet::add(const struct statx &st)
{
    stamp(m_entries, st);
}

void CopiedSet::addSkipped(const struct statx &st)
{
    stamp(m_skipped, st);
}

bool CopiedSet::holds(const struct statx &st) const
{
    return matches(m_entries, st);
}

bool CopiedSet::skipped(const struct statx &st) const
{
    return matches(m_skipped, st);
}

} // namespace platform
