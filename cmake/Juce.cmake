# The JUCE modules are compiled exactly once, into obt_juce, which the core, the plug-in, the tests, the
# benchmarks and the tools all link. Linking JUCE's module targets into each of those instead would compile
# every module once per target.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

set(OBT_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0          # otherwise the VST3 class IDs are derived from a VST2 ID
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_FLAC=0                       # users' files decode through libsndfile and libFLAC (cmake/Sndfile.cmake);
    JUCE_USE_OGGVORBIS=0                  # JUCE's audio formats serve only the exports' WAV writer
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_MODAL_LOOPS_PERMITTED=1          # tests pump the message loop
    JUCE_PLUGINHOST_VST3=1                # the host tool and the host tests load the built bundle
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

add_library(obt_juce STATIC)
target_link_libraries(obt_juce
    PRIVATE juce::juce_audio_processors juce::juce_audio_formats juce::juce_gui_extra
    PUBLIC  juce::juce_recommended_config_flags
            juce::pkgconfig_JUCE_IMG_LINUX_DEPS)   # Debian: libpng/libjpeg must follow the archive when linking
target_compile_definitions(obt_juce
    PUBLIC ${OBT_JUCE_DEFINITIONS}
    INTERFACE $<TARGET_PROPERTY:obt_juce,COMPILE_DEFINITIONS>)
target_include_directories(obt_juce INTERFACE $<TARGET_PROPERTY:obt_juce,INCLUDE_DIRECTORIES>)
set_target_properties(obt_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
