# Run by cmake --install (and by cpack): writes the systemd user unit with
# the program's installed path. VARN_UNIT_TEMPLATE and VARN_UNIT_BINDIR are
# set by the install code before it.
set(VARN_IRC_BIN "${CMAKE_INSTALL_PREFIX}/${VARN_UNIT_BINDIR}/varn-irc")
set(unit_file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/user/varn-irc.service")
message(STATUS "Installing: ${unit_file}")
configure_file("${VARN_UNIT_TEMPLATE}" "${unit_file}" @ONLY)
