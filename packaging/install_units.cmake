# SPDX-License-Identifier: GPL-3.0-or-later
# Install-time part of packaging/CMakeLists.txt: writes the systemd units with the binary's and the
# options file's paths under the prefix being installed to, and installs them with that file.
# The options file follows GNUInstallDirs: /etc for the prefix /usr, PREFIX/etc otherwise.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(sysconfdir /etc)
else()
  set(sysconfdir "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(DROVIK2_BINARY "${CMAKE_INSTALL_PREFIX}/${DROVIK2_BINDIR}/drovik2")
set(DROVIK2_DEFAULTS "${sysconfdir}/default/drovik2")
set(units "")
foreach(unit drovik2.service drovik2.path drovik2.timer)
  configure_file("${DROVIK2_UNITS_SOURCE}/systemd/${unit}" "${DROVIK2_UNITS_WORK}/${unit}" @ONLY)
  list(APPEND units "${DROVIK2_UNITS_WORK}/${unit}")
endforeach()
file(INSTALL ${units} DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(INSTALL "${DROVIK2_UNITS_SOURCE}/default/drovik2" DESTINATION "${sysconfdir}/default")
