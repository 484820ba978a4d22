# Runs at install time: writes the systemd user unit and the XDG autostart entry of kelvaro-idle
# with the program's absolute path. Expects KELVARO_IDLE_UNIT_TEMPLATE and
# KELVARO_IDLE_AUTOSTART_TEMPLATE.

# A relative prefix counts from the directory the install runs in, as for the other files.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(stage "$ENV{DESTDIR}${prefix}")
set(program "${prefix}/lib/kelvaro/kelvaro-idle")

# systemd splits ExecStart at blanks and expands "%" specifiers and "$" variables: a path
# holding any of them, or a quote or backslash, is quoted and escaped so that it stays one
# word naming the program.
set(unitExec "${program}")
if(unitExec MATCHES "[ \t\"'\\\\%$;]")
    string(REPLACE "\\" "\\\\" unitExec "${unitExec}")
    string(REPLACE "\"" "\\\"" unitExec "${unitExec}")
    string(REPLACE "%" "%%" unitExec "${unitExec}")
    string(REPLACE "$" "$$" unitExec "${unitExec}")
    set(unitExec "\"${unitExec}\"")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/../desktop_exec.cmake")
kelvaro_desktop_exec("${program}" desktopExec desktopTryExec)

# Debian's user units live under the prefix's lib; system-wide autostart entries in the
# configuration directory, which is /etc for the prefix /usr.
if(prefix STREQUAL "/usr")
    set(configDir "/etc")
else()
    set(configDir "${prefix}/etc")
endif()
set(unit "${stage}/lib/systemd/user/kelvaro-idle.service")
set(autostart "$ENV{DESTDIR}${configDir}/xdg/autostart/kelvaro-idle.desktop")

set(KELVARO_IDLE_EXEC "${unitExec}")
message(STATUS "Installing: ${unit}")
configure_file("${KELVARO_IDLE_UNIT_TEMPLATE}" "${unit}" @ONLY)
set(KELVARO_IDLE_EXEC "${desktopExec}")
set(KELVARO_IDLE_TRY_EXEC "${desktopTryExec}")
message(STATUS "Installing: ${autostart}")
configure_file("${KELVARO_IDLE_AUTOSTART_TEMPLATE}" "${autostart}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}" "${autostart}")
