# Runs at install time, after the program is in place: makes the link bin/kelvaro to the real
# program and writes the desktop entry with the link's absolute path. Expects KELVARO_VERSION
# and KELVARO_DESKTOP_TEMPLATE.

# A relative prefix counts from the directory the install runs in, as for the other files.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(stage "$ENV{DESTDIR}${prefix}")
set(link "${stage}/bin/kelvaro")
message(STATUS "Installing: ${link} -> ../lib/kelvaro/kelvaro")
file(MAKE_DIRECTORY "${stage}/bin")
file(REMOVE "${link}")
file(CREATE_LINK ../lib/kelvaro/kelvaro "${link}" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")

# The path as the desktop will see it, without a staging directory. In Exec it is one argument,
# quoted when it holds a character the format reserves; both keys then escape backslashes once
# more, as every string value does.
set(program "${prefix}/bin/kelvaro")
set(exec "${program}")
if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\"" "\\\"" exec "${exec}")
    string(REPLACE "`" "\\`" exec "${exec}")
    string(REPLACE "$" "\\$" exec "${exec}")
    set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" KELVARO_EXEC "${exec}")
string(REPLACE "\\" "\\\\" KELVARO_TRY_EXEC "${program}")

set(entry "${stage}/share/applications/kelvaro.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${KELVARO_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
