# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, built by CPack: `cpack -G DEB` in a build directory.
# Configure that build with -DCMAKE_INSTALL_PREFIX=/usr: the program looks for
# its help where the build said it would be installed, so the package keeps
# the build's prefix rather than moving the files somewhere else.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brelvox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Morvale)
set(CPACK_PACKAGE_CONTACT "Morvale <${BRELVOX_AUTHOR_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "empty removable drives with one click")
set(CPACK_PACKAGE_HOMEPAGE_URL ${BRELVOX_PRODUCT_HOME})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_package.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this and indents it for the control file.
set(CPACK_PACKAGE_DESCRIPTION [=[Brelvox lists the removable drives of the machine (USB sticks, card
readers, SD cards, floppy disks) by the names the file manager gives them.
Its one button, Clean, deletes everything on the chosen drive, or on every
listed drive, without asking and without using the trash, and can clear
the volume label too.

A clean never leaves the drive: symbolic links are removed as links, other
filesystems mounted inside it are not entered, and a drive that was
unplugged or replaced is not touched.

brelvox-sandbox runs the same program on folders that stand for drives.]=])

# The Qt libraries come from the binaries' own links. The xcb platform plugin
# ships in libqt6gui6 on Debian, which already recommends the other plugins.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): the package lists its Qt dependencies by hand")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6dbus6 (>= 6.4), libudev1, libc6, libstdc++6")
endif()
# udisks2 is how desktop users may relabel a drive; the label tools are the
# fallback for each filesystem, FAT and exFAT being what removable drives
# mostly carry. Wayland sessions need Qt's Wayland plugin; Qt's translations
# give its standard buttons the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, dosfstools, exfatprogs, qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "e2fsprogs, ntfs-3g")

include(CPack)
