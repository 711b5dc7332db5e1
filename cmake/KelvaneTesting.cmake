# kelvane_add_test(NAME <name> COMMAND <cmd> [args...] [LABELS <l>...] [TIMEOUT <s>])
#
# Adds a test that runs with HOME, the XDG folders and APPDATA inside the
# build tree, so tests never touch the user's files. In the Windows build the
# command runs under wine (CMAKE_CROSSCOMPILING_EMULATOR) with a prefix kept
# in the build tree, created once by the wine_prefix fixture.
# Label "nosan" keeps a test out of the sanitizer run.
set(KELVANE_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
file(MAKE_DIRECTORY "${KELVANE_TEST_HOME}")

if(CMAKE_CROSSCOMPILING AND WIN32)
    set(KELVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
    # The registry reaches the prefix only when the server shuts down, so wait
    # for that once. Then keep a persistent server (one may already run) and
    # start wine's background services here, with no pipe of a test attached:
    # they would otherwise inherit the first test's output and ctest would wait
    # for them.
    add_test(NAME wine_prefix COMMAND sh -c
        "[ -f '${KELVANE_WINEPREFIX}/system.reg' ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }; wineserver -p </dev/null >/dev/null 2>&1; wine cmd /c exit </dev/null >/dev/null 2>&1; test -f '${KELVANE_WINEPREFIX}/system.reg'")
    set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine
        ENVIRONMENT "WINEPREFIX=${KELVANE_WINEPREFIX};WINEDEBUG=-all;HOME=${KELVANE_TEST_HOME};DISPLAY="
        TIMEOUT 300)
endif()

# A locale with a decimal comma, built into the build tree (the machine may
# have none installed), for the tests of numbers read and written under a
# host's locale. Tests that need it require the fixture comma_locale and set
# LOCPATH=${KELVANE_TEST_LOCALES}.
set(KELVANE_TEST_LOCALES "${CMAKE_BINARY_DIR}/test-locales")
if(NOT CMAKE_CROSSCOMPILING)
    add_test(NAME comma_locale COMMAND sh -c
        "[ -d '${KELVANE_TEST_LOCALES}/de_DE.UTF-8' ] || { mkdir -p '${KELVANE_TEST_LOCALES}' && localedef -i de_DE -f UTF-8 '${KELVANE_TEST_LOCALES}/de_DE.UTF-8' >/dev/null 2>&1; } || true; [ -d '${KELVANE_TEST_LOCALES}/de_DE.UTF-8' ]")
    set_tests_properties(comma_locale PROPERTIES FIXTURES_SETUP comma_locale)
endif()

function(kelvane_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT;WORKING_DIRECTORY" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(NOT T_WORKING_DIRECTORY)
        set(T_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_COMMAND} WORKING_DIRECTORY "${T_WORKING_DIRECTORY}")
    set(env "HOME=${KELVANE_TEST_HOME}"
            "XDG_CONFIG_HOME=${KELVANE_TEST_HOME}/.config"
            "XDG_CACHE_HOME=${KELVANE_TEST_HOME}/.cache"
            "XDG_DATA_HOME=${KELVANE_TEST_HOME}/.local/share"
            ${T_ENVIRONMENT})
    if(CMAKE_CROSSCOMPILING AND WIN32)
        list(APPEND env "WINEPREFIX=${KELVANE_WINEPREFIX}" "WINEDEBUG=-all")
        if(NOT "DISPLAY" IN_LIST T_LABELS)
            list(APPEND env "DISPLAY=")
        endif()
        set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
