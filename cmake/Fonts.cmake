# The editor's typefaces: Hanken Grotesk (display, regular and bold) and Inter (body), both under
# the SIL Open Font License, fetched from the npm registry at pinned versions by
# scripts/fetch-fonts.sh into build-deps/npm. The configure step copies them into the build under
# the names the resource table uses, and stops when they cannot be had: a build without them would
# silently draw the editor in a system face.
set(VELT_FONT_PACKAGES "${PROJECT_SOURCE_DIR}/build-deps/npm/node_modules/@expo-google-fonts"
    CACHE PATH "Folder that holds the installed @expo-google-fonts packages")

set(velt_font_files
  "hanken-grotesk/400Regular/HankenGrotesk_400Regular.ttf|HankenGrotesk.ttf"
  "hanken-grotesk/700Bold/HankenGrotesk_700Bold.ttf|HankenGrotesk-Bold.ttf"
  "inter/400Regular/Inter_400Regular.ttf|Inter.ttf"
  "hanken-grotesk/LICENSE_FONT|licences/HankenGrotesk-OFL.txt"
  "inter/LICENSE_FONT|licences/Inter-OFL.txt")

function(velt_fonts_missing out)
  set(missing "")
  foreach(entry IN LISTS velt_font_files)
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 source)
    if(NOT EXISTS "${VELT_FONT_PACKAGES}/${source}")
      list(APPEND missing "${source}")
    endif()
  endforeach()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

velt_fonts_missing(velt_missing_fonts)
if(velt_missing_fonts)
  message(STATUS "Fonts missing, running scripts/fetch-fonts.sh")
  execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-fonts.sh" RESULT_VARIABLE velt_fetch_result)
  velt_fonts_missing(velt_missing_fonts)
endif()
if(velt_missing_fonts)
  string(REPLACE ";" "\n  " velt_missing_fonts "${velt_missing_fonts}")
  message(FATAL_ERROR
    "The editor's fonts are missing from ${VELT_FONT_PACKAGES}:\n  ${velt_missing_fonts}\n"
    "Run scripts/install-deps.sh (it installs npm and runs scripts/fetch-fonts.sh, which needs the "
    "npm registry). The build does not fall back to a system font.")
endif()

set(VELT_FONT_DIR "${CMAKE_BINARY_DIR}/fonts")
foreach(entry IN LISTS velt_font_files)
  string(REPLACE "|" ";" pair "${entry}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  configure_file("${VELT_FONT_PACKAGES}/${source}" "${VELT_FONT_DIR}/${target}" COPYONLY)
endforeach()

set(VELT_FONT_LICENCES "${VELT_FONT_DIR}/licences/HankenGrotesk-OFL.txt" "${VELT_FONT_DIR}/licences/Inter-OFL.txt")

# Copies the fonts' licence texts into a folder of a plug-in bundle (relative to the bundle) after
# the bundle is built.
function(velt_ship_font_licences target folder_in_bundle)
  set(bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},JUCE_PLUGIN_ARTEFACT_FILE>>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${bundle}/${folder_in_bundle}"
    COMMAND "${CMAKE_COMMAND}" -E copy ${VELT_FONT_LICENCES} "${bundle}/${folder_in_bundle}"
    VERBATIM)
endfunction()
