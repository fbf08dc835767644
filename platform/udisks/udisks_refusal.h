// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/udisks/udisks_client.h"

#include <QString>

namespace platform {

// What stood in the way of a udisks2 call, as far as a person can act on it.
enum class UdisksRefusal {
    None,       // no refusal: done, or done meanwhile by someone else
    Gone,       // the device or its object went while the call was on its way
    NotRunning, // no udisks2 on the bus
    Late,       // no answer in time
    Dismissed,  // the password prompt was closed
    NotAllowed, // polkit or the bus said no
    NotOffered, // udisks2 has nothing there to act on
    Busy,       // in use
    Failed,     // anything else; the reason, where there is one, says more
};

// present: the device node still is its device after the answer.
UdisksRefusal udisksRefusal(const UdisksClient::Answer &answer, bool present);

// The reason in udisks2's message without what it wraps around it ("Error
// mounting DEVICE at POINT: ", "Error unmounting DEVICE: "...); empty when
// what is left still speaks of D-Bus objects.
QString plainReason(QString message);

} // namespace platform
