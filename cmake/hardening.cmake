# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening flags (fortified functions, stack protector, read-only
# relocations bound at start-up), as dpkg-buildflags gives them with every
# hardening feature on. The package build turns this on.
option(BRELVOX_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" OFF)
if(BRELVOX_HARDENING)
    find_program(DPKG_BUILDFLAGS_EXECUTABLE dpkg-buildflags REQUIRED)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS_EXECUTABLE} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        if(kind STREQUAL LDFLAGS)
            add_link_options(${flags})
        else()
            add_compile_options(${flags})
        endif()
    endforeach()
endif()
