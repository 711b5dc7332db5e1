# kelvane_patched_dpf(<source dir> <patch dir> <out var>)
#
# Copies DPF from <source dir> (Debian's files, never written) into the build
# tree and applies every <patch dir>/*.patch to the copy, in name order. The
# copy is made again whenever DPF's files or the patches change. A patch that
# no longer applies stops the configure. <out var> is set to the copy.
function(kelvane_patched_dpf source patch_dir out_var)
    find_program(KELVANE_PATCH_PROGRAM patch)
    if(NOT KELVANE_PATCH_PROGRAM)
        message(FATAL_ERROR "The 'patch' program is needed to apply the DPF patches in ${patch_dir} (scripts/deps.sh build installs it).")
    endif()
    if(NOT EXISTS "${source}/distrho/DistrhoPlugin.hpp")
        message(FATAL_ERROR "No DPF sources at ${source} (Debian package dpf-source).")
    endif()

    file(GLOB patches CONFIGURE_DEPENDS "${patch_dir}/*.patch")
    list(SORT patches)
    file(GLOB_RECURSE dpf_files LIST_DIRECTORIES false RELATIVE "${source}" "${source}/*")
    list(SORT dpf_files)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

    # What the copy is made from: every DPF file with its time, and the patches.
    set(inputs "${source}\n")
    foreach(f IN LISTS dpf_files)
        file(TIMESTAMP "${source}/${f}" t "%s" UTC)
        string(APPEND inputs "${f} ${t}\n")
    endforeach()
    foreach(p IN LISTS patches)
        file(SHA256 "${p}" h)
        string(APPEND inputs "${p} ${h}\n")
    endforeach()
    string(SHA256 stamp "${inputs}")

    set(copy "${CMAKE_BINARY_DIR}/dpf-patched")
    set(stamp_file "${copy}/.kelvane-patches-stamp")
    set(${out_var} "${copy}" PARENT_SCOPE)
    if(EXISTS "${stamp_file}")
        file(READ "${stamp_file}" old_stamp)
        if(old_stamp STREQUAL stamp)
            return()
        endif()
    endif()

    message(STATUS "Copying DPF from ${source} and applying ${patch_dir}")
    file(REMOVE_RECURSE "${copy}")
    file(MAKE_DIRECTORY "${copy}")
    file(COPY "${source}/" DESTINATION "${copy}")
    foreach(p IN LISTS patches)
        get_filename_component(name "${p}" NAME)
        # Try first, so that a patch that does not apply leaves nothing half done.
        foreach(mode IN ITEMS --dry-run "")
            execute_process(
                COMMAND "${KELVANE_PATCH_PROGRAM}" -p1 --forward --batch --fuzz=0 ${mode} -d "${copy}" -i "${p}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
            if(NOT rc EQUAL 0)
                file(REMOVE_RECURSE "${copy}")
                message(FATAL_ERROR
                    "DPF patch ${name} no longer applies to the DPF in ${source}.\n"
                    "${out}${err}"
                    "Update or drop the patch in ${patch_dir} to match this DPF.")
            endif()
        endforeach()
        message(STATUS "  applied ${name}")
    endforeach()
    # The copy keeps DPF's file times; give every file a new one so that
    # objects built from an earlier copy are rebuilt.
    foreach(f IN LISTS dpf_files)
        if(EXISTS "${copy}/${f}")
            file(TOUCH_NOCREATE "${copy}/${f}")
        endif()
    endforeach()
    file(WRITE "${stamp_file}" "${stamp}")
endfunction()
