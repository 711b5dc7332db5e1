# The project's own CLAP host, a library the test areas and the benchmarks
# build on (included from here and, in a tree without tests, from bench/).
add_library(kelvane_clap_host STATIC ${CMAKE_CURRENT_LIST_DIR}/ClapHost.cpp)
target_include_directories(kelvane_clap_host PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# DPF's copy of the CLAP headers, used in place and as system headers.
target_include_directories(kelvane_clap_host SYSTEM PUBLIC ${DPF_DIR}/distrho/src)
target_compile_options(kelvane_clap_host PRIVATE ${KELVANE_WARNINGS})
target_compile_definitions(kelvane_clap_host PRIVATE "KELVANE_TEST_CLAP_MODULE=\"${KELVANE_CLAP_MODULE}\"")
if(NOT WIN32)
    target_link_libraries(kelvane_clap_host PUBLIC ${CMAKE_DL_LIBS})
endif()
# What loads the module needs it built first.
add_dependencies(kelvane_clap_host KelvaneVZ-clap)
