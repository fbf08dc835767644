// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"

#include <QByteArray>
#include <QByteArrayList>

#include <string>
#include <string_view>

namespace testing {

// Fixtures and listings made through directory descriptors only, so that a
// name may hold any byte but '/' and a path may be longer than PATH_MAX.
// Paths are relative, their parts separated by '/'.

// Every entry below root, sorted bytewise: "path/" for a folder, "path/ (mount)"
// for another mount (not entered), "path/ (unreadable)" for a folder that could
// not be read, "path -> target" for a link (never followed), "path = sha256"
// for anything else ("path" alone without hashContents, for trees too big to
// read). Two hashed listings are equal only when nothing below changed.
QByteArrayList byteListing(const std::string &root, bool hashContents = true);

// True when every entry of `part` is one of `whole`.
bool isSubset(const QByteArrayList &part, const QByteArrayList &whole);

// What of a listing a run that has to leave the paths `kept` behind leaves:
// the folders on the way to each, each itself, and with `inside` what lies below.
QByteArrayList leftFor(const QByteArrayList &listing, const QByteArrayList &kept, bool inside);

class TreeBuilder
{
public:
    explicit TreeBuilder(const std::string &root);

    // Whether every step so far worked.
    bool ok() const { return m_ok; }

    TreeBuilder &dir(std::string_view path);
    TreeBuilder &file(std::string_view path, const QByteArray &content = "data");
    TreeBuilder &link(std::string_view path, const std::string &target);
    TreeBuilder &chmod(std::string_view path, unsigned mode);
    // `depth` folders named `name` nested below path, each holding a file.
    TreeBuilder &chain(std::string_view path, int depth, const std::string &name);

private:
    // The folder that holds the last part of path, made on the way; leaf is that part.
    platform::UniqueFd parentOf(std::string_view path, std::string &leaf);

    platform::UniqueFd m_root;
    bool m_ok;
};

} // namespace testing
