# The resources embedded in the program (target VeltoResources, header
# VeltoBinaryData.h, namespace VeltoBinaryData):
#
# - the text files of Resources/ (the notices of the components the program
#   contains, and the manual when it is there), as they are;
# - the icons, drawn as SVG in Resources/icons and rendered to PNG here;
# - the two music fonts, fetched from the npm registry into the build tree,
#   turned into TrueType and renamed to our own family names. When the registry
#   cannot be reached the program is built without them and asks the system
#   for the family by name instead.

set(VELTO_RESOURCES_DIR "${CMAKE_CURRENT_SOURCE_DIR}/Resources")
set(VELTO_GENERATED_RESOURCES_DIR "${CMAKE_CURRENT_BINARY_DIR}/resources")
file(MAKE_DIRECTORY "${VELTO_GENERATED_RESOURCES_DIR}")

option(VELTO_FETCH_FONTS "Fetch the music fonts from the npm registry when they are not in the build tree yet" ON)

find_program(VELTO_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VELTO_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VELTO_NPM npm)

# Text resources: every .txt file of Resources/.
file(GLOB VELTO_TEXT_RESOURCES CONFIGURE_DEPENDS "${VELTO_RESOURCES_DIR}/*.txt")
# JUCE makes its binary data again only when its list of files is written anew, which
# configuring does: an edited text file configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELTO_TEXT_RESOURCES})

# Icons: name, width and height in pixels. The images are drawn at most at half
# these sizes on a normal screen, never enlarged.
set(VELTO_ICONS
    comments_icon 48 48
    displays_icon 48 48
    draw_icon 48 48
    global_icon 48 48
    keyboard_icon 48 48
    load_icon 48 48
    panic_icon 48 48
    save_icon 48 48
    select_icon 48 48
    settings_icon 48 48
    text_icon 48 48
    velto_header_app_icon 160 160
    velto_header_signature 288 192)

set(VELTO_ICON_RESOURCES "")
list(LENGTH VELTO_ICONS velto_icon_fields)
math(EXPR velto_icon_last "${velto_icon_fields} - 1")
foreach(index RANGE 0 ${velto_icon_last} 3)
    math(EXPR width_index "${index} + 1")
    math(EXPR height_index "${index} + 2")
    list(GET VELTO_ICONS ${index} name)
    list(GET VELTO_ICONS ${width_index} width)
    list(GET VELTO_ICONS ${height_index} height)
    set(source "${VELTO_RESOURCES_DIR}/icons/${name}.svg")
    set(target "${VELTO_GENERATED_RESOURCES_DIR}/${name}.png")
    set(render "${VELTO_RSVG_CONVERT}" --width ${width} --height ${height} --keep-aspect-ratio
               --format png --output "${target}" "${source}")

    # The binary data target wants its files when it is configured; later
    # changes of the drawing render again at build time.
    if(NOT EXISTS "${target}")
        execute_process(COMMAND ${render} RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Could not render ${source}")
        endif()
    endif()

    # JUCE's binary data is made again only when its list of files is newer: a drawing
    # rendered anew touches that list.
    add_custom_command(OUTPUT "${target}"
        COMMAND ${render}
        COMMAND "${CMAKE_COMMAND}" -E touch "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_VeltoResources/JuceLibraryCode/input_file_list"
        DEPENDS "${source}"
        COMMENT "Rendering ${name}.png"
        VERBATIM)
    list(APPEND VELTO_ICON_RESOURCES "${target}")
endforeach()

# Fonts: npm package, file in the package, family name, embedded file name.
function(velto_prepare_font package file family output)
    set(font "${VELTO_GENERATED_RESOURCES_DIR}/${output}")

    if(EXISTS "${font}")
        set_property(GLOBAL APPEND PROPERTY VELTO_FONT_RESOURCES "${font}")
        return()
    endif()

    if(NOT VELTO_FETCH_FONTS OR NOT VELTO_NPM OR NOT VELTO_PYTHON3)
        message(WARNING "Building without ${output}: the music font is not fetched")
        return()
    endif()

    set(cache "${VELTO_GENERATED_RESOURCES_DIR}/npm")
    file(MAKE_DIRECTORY "${cache}")
    execute_process(
        COMMAND "${VELTO_NPM}" pack --silent --cache "${cache}/cache" "${package}"
        WORKING_DIRECTORY "${cache}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE archive
        ERROR_VARIABLE errors
        TIMEOUT 180
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE ".*\n" "" archive "${archive}")

    if(NOT result EQUAL 0 OR NOT EXISTS "${cache}/${archive}")
        message(WARNING "Building without ${output}: ${package} could not be fetched (${errors})")
        return()
    endif()

    set(unpacked "${cache}/${output}.unpacked")
    file(REMOVE_RECURSE "${unpacked}")
    file(ARCHIVE_EXTRACT INPUT "${cache}/${archive}" DESTINATION "${unpacked}")
    execute_process(
        COMMAND "${VELTO_PYTHON3}" "${CMAKE_CURRENT_SOURCE_DIR}/tools/rename_font.py"
                "${unpacked}/package/${file}" "${font}.part" "${family}"
        RESULT_VARIABLE result
        ERROR_VARIABLE errors)

    if(NOT result EQUAL 0)
        file(REMOVE "${font}.part")
        message(WARNING "Building without ${output}: the font could not be converted (${errors})")
        return()
    endif()

    file(RENAME "${font}.part" "${font}")
    set_property(GLOBAL APPEND PROPERTY VELTO_FONT_RESOURCES "${font}")
endfunction()

set_property(GLOBAL PROPERTY VELTO_FONT_RESOURCES "")
velto_prepare_font("@vexflow-fonts/bravuratext@1.0.0" bravuratext.otf "VeltoFM Text" BravuraText.ttf)
velto_prepare_font("@vexflow-fonts/bravura@1.0.2" bravura.otf "VeltoFM" Bravura.ttf)
get_property(VELTO_FONT_RESOURCES GLOBAL PROPERTY VELTO_FONT_RESOURCES)

juce_add_binary_data(VeltoResources
    HEADER_NAME VeltoBinaryData.h
    NAMESPACE VeltoBinaryData
    SOURCES ${VELTO_TEXT_RESOURCES} ${VELTO_ICON_RESOURCES} ${VELTO_FONT_RESOURCES})

# The drawings render before the binary data is made from them.
add_custom_target(VeltoIconImages DEPENDS ${VELTO_ICON_RESOURCES})
add_dependencies(VeltoResources VeltoIconImages)
set_target_properties(VeltoResources PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
