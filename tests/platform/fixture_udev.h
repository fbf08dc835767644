// SPDX-License-Identifier: GPL-3.0-or-later
// Where bench/ still looks for it; the helper is in tests/support/.
#pragma once

#include "tests/support/fixture_udev.h"
