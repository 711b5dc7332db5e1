# cmake -DOBJDUMP=<objdump> -DMODULES=<a.dll>|<b.dll> -P CheckWindowsImports.cmake
#
# Fails when a Windows module imports a DLL that is not part of Windows
# itself: such a module would not load on a machine without that DLL.
cmake_minimum_required(VERSION 3.16)

set(allowed
    kernel32.dll user32.dll gdi32.dll opengl32.dll comdlg32.dll msvcrt.dll
    shell32.dll advapi32.dll ole32.dll oleaut32.dll comctl32.dll shlwapi.dll
    winmm.dll ws2_32.dll dwmapi.dll imm32.dll version.dll uxtheme.dll
    bcrypt.dll crypt32.dll secur32.dll rpcrt4.dll setupapi.dll dbghelp.dll
    ntdll.dll)

if(NOT OBJDUMP OR NOT MODULES)
    message(FATAL_ERROR "OBJDUMP and MODULES must be given")
endif()
string(REPLACE "|" ";" modules "${MODULES}")

set(failed FALSE)
foreach(module IN LISTS modules)
    if(NOT EXISTS "${module}")
        message(SEND_ERROR "missing module: ${module}")
        set(failed TRUE)
        continue()
    endif()
    execute_process(COMMAND "${OBJDUMP}" -p "${module}"
        OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(SEND_ERROR "objdump failed on ${module}: ${err}")
        set(failed TRUE)
        continue()
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
    if(NOT lines)
        message(SEND_ERROR "no import table found in ${module}")
        set(failed TRUE)
    endif()
    set(names "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" lower)
        list(APPEND names "${name}")
        # Windows' API set DLLs (api-ms-win-*) are part of the system too.
        if(NOT lower IN_LIST allowed AND NOT lower MATCHES "^api-ms-win-")
            message(SEND_ERROR "${module} imports ${name}, which is not a Windows system DLL")
            set(failed TRUE)
        endif()
    endforeach()
    list(JOIN names ", " joined)
    message(STATUS "${module}: ${joined}")
endforeach()

if(failed)
    message(FATAL_ERROR "Windows module import check failed")
endif()
