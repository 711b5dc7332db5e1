# Editor sources, included by the top-level CMakeLists.
set(KELVANE_UI_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/KelvaneUI.cpp
)
