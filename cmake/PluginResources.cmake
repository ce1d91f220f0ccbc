# The files embedded into each plug-in of the family, reachable through the generated BinaryData
# table in this order: the design tokens, the display and body typefaces, the two images (the mark
# and the logo the editor shell draws), then the bold display cut that the header's title uses.
# The artwork and tokens are the family's (resources/), the typefaces come from Fonts.cmake.
function(velt_add_plugin_resources target)
  set(artwork "${PROJECT_SOURCE_DIR}/resources")
  juce_add_binary_data(${target}
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
      "${artwork}/design-tokens.json"
      "${VELT_FONT_DIR}/HankenGrotesk.ttf"
      "${VELT_FONT_DIR}/Inter.ttf"
      "${artwork}/veltlogo.png"
      "${artwork}/velt-moon-1024.png"
      "${VELT_FONT_DIR}/HankenGrotesk-Bold.ttf")
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
