# Runs at install time, after the programs are in place: makes the links bin/PROGRAM to the
# real programs and the screen lockers' links to the saver, and writes the desktop entries with
# the links' absolute paths. Expects KELVARO_VERSION, KELVARO_DESKTOP_TEMPLATE,
# KELVARO_SAVER_LIST_TEMPLATE, KELVARO_PROGRAMS and KELVARO_LOCKER_LINKS (each "PATH=TARGET",
# both relative to the prefix's top).

# A relative prefix counts from the directory the install runs in, as for the other files.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(stage "$ENV{DESTDIR}${prefix}")
set(links "${KELVARO_LOCKER_LINKS}")
foreach(name IN LISTS KELVARO_PROGRAMS)
    list(APPEND links "bin/${name}=../lib/kelvaro/${name}")
endforeach()
foreach(entry IN LISTS links)
    string(REPLACE "=" ";" fields "${entry}")
    list(GET fields 0 path)
    list(GET fields 1 target)
    set(link "${stage}/${path}")
    message(STATUS "Installing: ${link} -> ${target}")
    get_filename_component(dir "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(REMOVE "${link}")
    file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
endforeach()

# The path as the desktop will see it, without a staging directory.
include("${CMAKE_CURRENT_LIST_DIR}/desktop_exec.cmake")
kelvaro_desktop_exec("${prefix}/bin/kelvaro" KELVARO_EXEC KELVARO_TRY_EXEC)

set(entry "${stage}/share/applications/kelvaro.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${KELVARO_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

# MATE's and XFCE's screen savers list the entries of applications/screensavers and run only
# programs in the directories of xscreensaver's savers, so this one names the saver's link there.
kelvaro_desktop_exec("${prefix}/libexec/xscreensaver/kelvaro" KELVARO_HOOK_EXEC
    KELVARO_HOOK_TRY_EXEC)
set(entry "${stage}/share/applications/screensavers/kelvaro.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${KELVARO_SAVER_LIST_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
