# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on the staged files before they are packed: stripping leaves
# the compiler's .comment and .note sections, which Debian's strip removes.
file(GLOB binaries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
if(NOT binaries)
    message(FATAL_ERROR "no programs staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(binary IN LISTS binaries)
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${binary}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
