# Included by the install scripts: the Exec and TryExec values of a desktop entry that starts
# one program by its absolute path. In Exec the path is one argument, quoted when it holds a
# character the format reserves; both keys then escape backslashes once more, as every string
# value does.
function(kelvaro_desktop_exec program execVar tryExecVar)
    set(exec "${program}")
    if(exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
        string(REPLACE "\\" "\\\\" exec "${exec}")
        string(REPLACE "\"" "\\\"" exec "${exec}")
        string(REPLACE "`" "\\`" exec "${exec}")
        string(REPLACE "$" "\\$" exec "${exec}")
        set(exec "\"${exec}\"")
    endif()
    string(REPLACE "%" "%%" exec "${exec}")
    string(REPLACE "\\" "\\\\" exec "${exec}")
    string(REPLACE "\\" "\\\\" tryExec "${program}")
    set(${execVar} "${exec}" PARENT_SCOPE)
    set(${tryExecVar} "${tryExec}" PARENT_SCOPE)
endfunction()
