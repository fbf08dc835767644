// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/made_defaults.h"

namespace platform {

std::optional<EntryOwnership> MadeDefaults::made(mode_t asked) const
{
    asked &= 0777;
    const std::lock_guard lock(m_mutex);
    if (!m_seen || m_unsure || (asked & ~m_asked) != 0)
        return std::nullopt;
    return EntryOwnership{m_uid, m_gid, static_cast<mode_t>(asked & m_kept)};
}

std::optional<EntryOwnership> MadeDefaults::owner() const
{
    const std::lock_guard lock(m_mutex);
    if (!m_seen || m_unsure)
        return std::nullopt;
    return EntryOwnership{m_uid, m_gid, 0};
}

bool MadeDefaults::learning() const
{
    const std::lock_guard lock(m_mutex);
    return !m_unsure;
}

void MadeDefaults::learn(mode_t asked, const struct statx &st)
{
    asked &= 0777;
    const mode_t got = st.stx_mode & 07777;
    const std::lock_guard lock(m_mutex);
    if (m_unsure)
        return;
    // A bit that was not asked for (a filesystem with modes of its own), or
    // a bit kept once and dropped once: no filter of the bits asked for.
    const mode_t both = asked & m_asked;
    const bool fits = (got & ~asked) == 0 && (!m_seen || ((got ^ m_kept) & both) == 0);
    if (!fits || (m_seen && (st.stx_uid != m_uid || st.stx_gid != m_gid))) {
        m_unsure = true;
        return;
    }
    m_seen = true;
    m_uid = st.stx_uid;
    m_gid = st.stx_gid;
    m_asked |= asked;
    m_kept |= got;
}

} // namespace platform
