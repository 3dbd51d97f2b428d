# SPDX-License-Identifier: GPL-3.0-or-later
# Read by cpack for each generator: a Debian package must be built from a tree configured
# with the /usr prefix, whose paths its files name.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "The Debian package needs a build configured with "
                        "-DCMAKE_INSTALL_PREFIX=/usr, not ${CPACK_INSTALL_PREFIX} "
                        "(scripts/package does that)")
endif()
