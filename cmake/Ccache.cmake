# Rebuilds of the JUCE library are the slow part of every fresh build folder; ccache makes them cheap.
find_program(OBT_CCACHE ccache)
if(OBT_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER   ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros ${OBT_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros ${OBT_CCACHE})
endif()
