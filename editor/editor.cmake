# Editor sources, included by the top-level CMakeLists.
set(KELVANE_EDITOR_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KELVANE_UI_SOURCES
    ${KELVANE_EDITOR_DIR}/KelvaneUI.cpp
    ${KELVANE_EDITOR_DIR}/EditorInput.cpp
    ${KELVANE_EDITOR_DIR}/Knobs.cpp
    ${KELVANE_EDITOR_DIR}/HeaderBar.cpp
    ${KELVANE_EDITOR_DIR}/PresetList.cpp
    ${KELVANE_EDITOR_DIR}/PresetMenu.cpp
    ${KELVANE_EDITOR_DIR}/SaveDialog.cpp
    ${KELVANE_EDITOR_DIR}/Palette.cpp
    ${KELVANE_EDITOR_DIR}/Meters.cpp
    ${KELVANE_EDITOR_DIR}/AnalyzerView.cpp
    ${KELVANE_EDITOR_DIR}/BandPanel.cpp
    ${KELVANE_EDITOR_DIR}/ShapePreview.cpp
)

# The editor's window-free views: the spectrum analysis and the shape
# preview's simulation. The editor links them, and so do the tests and the
# benchmark, without a window.
add_library(kelvane_editor_views STATIC
    ${KELVANE_EDITOR_DIR}/Analyzer.cpp
    ${KELVANE_EDITOR_DIR}/ShapePreviewCurve.cpp
)
target_include_directories(kelvane_editor_views PUBLIC ${KELVANE_EDITOR_DIR})
target_compile_options(kelvane_editor_views PRIVATE ${KELVANE_WARNINGS})
target_link_libraries(kelvane_editor_views PUBLIC kelvane_engine)

# The typefaces come from the pinned npm packages of package.json
# (scripts/fonts.sh fetches them) and are compiled into the modules.
set(KELVANE_FONT_PACKAGES ${PROJECT_SOURCE_DIR}/node_modules/@expo-google-fonts)
set(KELVANE_FONT_BCSB ${KELVANE_FONT_PACKAGES}/barlow-condensed/600SemiBold/BarlowCondensed_600SemiBold.ttf)
set(KELVANE_FONT_BCM ${KELVANE_FONT_PACKAGES}/barlow-condensed/500Medium/BarlowCondensed_500Medium.ttf)
set(KELVANE_FONT_BM ${KELVANE_FONT_PACKAGES}/barlow/500Medium/Barlow_500Medium.ttf)

function(kelvane_editor_setup target)
    target_link_libraries(${target} PUBLIC kelvane_editor_views)
    foreach(font ${KELVANE_FONT_BCSB} ${KELVANE_FONT_BCM} ${KELVANE_FONT_BM})
        if(NOT EXISTS ${font})
            message(FATAL_ERROR "Editor font missing: ${font}\n"
                                "Run scripts/fonts.sh (npm ci) in ${PROJECT_SOURCE_DIR} to fetch the font packages.")
        endif()
    endforeach()
    set(out ${CMAKE_BINARY_DIR}/generated/KelvaneFontData.cpp)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out}
                -DBCSB=${KELVANE_FONT_BCSB} -DBCM=${KELVANE_FONT_BCM} -DBM=${KELVANE_FONT_BM}
                -P ${KELVANE_EDITOR_DIR}/EmbedFonts.cmake
        DEPENDS ${KELVANE_FONT_BCSB} ${KELVANE_FONT_BCM} ${KELVANE_FONT_BM} ${KELVANE_EDITOR_DIR}/EmbedFonts.cmake
        COMMENT "Embedding the editor fonts"
        VERBATIM)
    target_sources(${target} PRIVATE ${out})
endfunction()
