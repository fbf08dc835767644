# SPDX-License-Identifier: GPL-3.0-or-later
# What the program fixes when it is built: link targets, credits and texts.
# They live here, in one place, and reach the code through build_settings.h.
set(BRELVOX_AUTHOR_MAIL "author@brelvox.example" CACHE STRING "The author's mail address")
set(BRELVOX_MAKER_HOME "https://www.morvale.example/" CACHE STRING "The maker's home page")
set(BRELVOX_PRODUCT_HOME "https://www.morvale.example/software/brelvox/" CACHE STRING "The product's home page")
set(BRELVOX_STATUS_CREDIT "(c) Morvale, ${BRELVOX_AUTHOR_MAIL}" CACHE STRING "The status bar's credit panel")
set(BRELVOX_ABOUT_CREDIT "Written by the Morvale developers" CACHE STRING "The About dialog's credit line")
set(BRELVOX_FILEOP_CREDIT "TKVSHFileOperation by the Morvale developers, Morvale, 2026" CACHE STRING "Credit text of the file-operation component")
set(BRELVOX_URLLABEL_CREDIT "TKVURLLabel by the Morvale developers, Morvale, 2026" CACHE STRING "Credit text of the hyperlink label")
set(BRELVOX_URLLABEL_TARGET "https://www.morvale.example/components/" CACHE STRING "Default target of a new hyperlink label")
set(BRELVOX_APP_ID "example.morvale.Brelvox" CACHE STRING "Reverse-DNS id of the desktop entry, icon and metainfo")
set(BRELVOX_HELP_DIR "${CMAKE_INSTALL_FULL_DATADIR}/brelvox/help" CACHE PATH "Where the installed help files live")

# A build that is installed or packaged must not look into the tree it was built from.
option(BRELVOX_HELP_FROM_SOURCE "Let the program find its help in the source tree" ON)
if(BRELVOX_HELP_FROM_SOURCE)
    set(BRELVOX_SOURCE_HELP_DIR "${PROJECT_SOURCE_DIR}/help")
else()
    set(BRELVOX_SOURCE_HELP_DIR "")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
