// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vcl/streaming/form_description.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vcl {

// Builds a component from its description, after its constructor has run:
// the stored values are applied in the stored order, nested components are
// created with root as owner and stored in root's field of their name, events
// bind to root's methods of the stored name, and references are resolved
// once everything exists.
std::optional<DfmError> readComponent(QObject *root, const DfmObject &description);

// The same for a description compiled in as a resource (":/forms/TMAINFORM").
std::optional<DfmError> readComponentResource(QObject *root, const QString &resource);

// The stored properties of a component, as a description holds them.
DfmObject writeComponent(const QObject *component);

} // namespace vcl
