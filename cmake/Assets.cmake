# OBAssets: the logo and the five fonts, compiled into the plug-in by JUCE's binary-data step. The fonts are
# not kept in the repository: scripts/fetch-fonts.sh (run by scripts/setup.sh) fetches the pinned files
# listed in resources/fonts.txt. When they are missing, configuring fetches them itself where npm is at
# hand, and stops with a clear message where it is not.

set(OBT_FONTS_DIR "${PROJECT_SOURCE_DIR}/build-fonts" CACHE PATH "Folder of the fetched fonts (scripts/fetch-fonts.sh)")
set(OBT_FONT_MANIFEST "${PROJECT_SOURCE_DIR}/resources/fonts.txt")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${OBT_FONT_MANIFEST}")

# Reads the manifest into OBT_FONT_FILES (in order), OBT_FONT_BYTES_<file> and OBT_FONT_SHA_<file>.
function(_obt_read_font_manifest)
    file(STRINGS "${OBT_FONT_MANIFEST}" lines REGEX "^[^#]")
    set(files)
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
        list(GET fields 0 name)
        list(GET fields 3 bytes)
        list(GET fields 4 sha)
        list(APPEND files "${name}")
        set(OBT_FONT_BYTES_${name} "${bytes}" PARENT_SCOPE)
        set(OBT_FONT_SHA_${name} "${sha}" PARENT_SCOPE)
    endforeach()
    set(OBT_FONT_FILES "${files}" PARENT_SCOPE)
endfunction()

# Sets `out` to the files of the manifest that are missing or not the pinned ones.
function(_obt_bad_fonts out)
    set(bad)
    foreach(name IN LISTS OBT_FONT_FILES)
        set(path "${OBT_FONTS_DIR}/${name}")
        if(NOT EXISTS "${path}")
            list(APPEND bad "${name}")
            continue()
        endif()
        file(SIZE "${path}" bytes)
        file(SHA256 "${path}" sha)
        if(NOT bytes EQUAL OBT_FONT_BYTES_${name} OR NOT sha STREQUAL OBT_FONT_SHA_${name})
            list(APPEND bad "${name}")
        endif()
    endforeach()
    set(${out} "${bad}" PARENT_SCOPE)
endfunction()

_obt_read_font_manifest()
_obt_bad_fonts(obt_bad_fonts)
if(obt_bad_fonts)
    find_program(OBT_NPM npm)
    if(OBT_NPM)
        message(STATUS "Fetching the fonts into ${OBT_FONTS_DIR}")
        execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-fonts.sh" "${OBT_FONTS_DIR}"
                        RESULT_VARIABLE fetch_result)
        _obt_bad_fonts(obt_bad_fonts)
    endif()
    if(obt_bad_fonts)
        list(JOIN obt_bad_fonts ", " obt_bad_fonts)
        message(FATAL_ERROR "The embedded fonts are missing or not the pinned files in ${OBT_FONTS_DIR}: "
                            "${obt_bad_fonts}. Run scripts/setup.sh (it installs npm and fetches them), "
                            "or scripts/fetch-fonts.sh where npm is already installed.")
    endif()
endif()

# The Part's order: the logo, then the fonts as the manifest lists them (the licences are not embedded).
set(OBT_ASSET_FILES "${PROJECT_SOURCE_DIR}/resources/frw-logo.svg")
set(OBT_FONT_LICENCES)
foreach(name IN LISTS OBT_FONT_FILES)
    if(name MATCHES "\\.ttf$")
        list(APPEND OBT_ASSET_FILES "${OBT_FONTS_DIR}/${name}")
    else()
        list(APPEND OBT_FONT_LICENCES "${OBT_FONTS_DIR}/${name}")
    endif()
endforeach()

set_property(GLOBAL PROPERTY OBT_FONT_LICENCES "${OBT_FONT_LICENCES}")

juce_add_binary_data(OBAssets NAMESPACE OBAssets HEADER_NAME BinaryData.h SOURCES ${OBT_ASSET_FILES})
set_target_properties(OBAssets PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Puts the fonts' licences into the Resources folder of a bundle target's package.
function(obt_ship_font_licences target)
    get_property(licences GLOBAL PROPERTY OBT_FONT_LICENCES)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/../Resources"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${licences} "$<TARGET_FILE_DIR:${target}>/../Resources/"
        VERBATIM)
endfunction()
