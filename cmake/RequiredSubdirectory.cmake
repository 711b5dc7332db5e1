# kelvane_add_required_subdirectory(<folder> [<binary dir>])
#
# add_subdirectory for a folder of this repository that the build expects.
# When the folder or its CMakeLists.txt is missing (moved or renamed), the
# configure stops and names it, so the folder's targets and tests cannot
# drop out of the build unnoticed.
function(kelvane_add_required_subdirectory folder)
    get_filename_component(source "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${source}/CMakeLists.txt")
        file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${source}")
        message(FATAL_ERROR "The build expects the folder ${shown} (with a CMakeLists.txt), "
            "and it is missing. If it was moved or renamed, change the call in ${CMAKE_CURRENT_LIST_FILE}.")
    endif()
    add_subdirectory(${folder} ${ARGN})
endfunction()
