# The LV2 build of a plug-in of the family: its entry points are the family's own
# (core/lv2/Lv2Entry.cpp), which stand in front of JUCE's wrapper, renamed here, and offer the
# parameters as control ports and the factory presets as LV2 presets.
#   velt_add_lv2_entry(<plug-in target> CLASS <LV2 plug-in class, such as LimiterPlugin>)
function(velt_add_lv2_entry plugin)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CLASS" "")
  set(lv2_target ${plugin}_LV2)
  set(entry_dir "${PROJECT_SOURCE_DIR}/core/lv2")

  # JUCE 7.0.5 checks its settings before it reads the generated LV2 URI header and falls back to
  # the plug-in name, which is no URI; hand the LV2 wrapper the URI directly.
  get_target_property(uri ${plugin} JUCE_LV2URI)
  target_compile_definitions(${lv2_target} PRIVATE JucePlugin_LV2URI="${uri}")

  set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
    PROPERTIES COMPILE_DEFINITIONS "lv2_descriptor=juce_lv2_descriptor;lv2ui_descriptor=juce_lv2ui_descriptor")
  target_sources(${lv2_target} PRIVATE "${entry_dir}/Lv2Entry.cpp" "${entry_dir}/Lv2Turtle.cpp")
  target_include_directories(${lv2_target} PRIVATE "${PROJECT_SOURCE_DIR}")

  # JUCE's Turtle generator runs as the target's first step after linking, with the entry point's
  # additions (control ports, factory presets); this one follows it and corrects what JUCE writes
  # (see core/lv2/FixTurtle.cmake).
  add_custom_command(TARGET ${lv2_target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<TARGET_FILE_DIR:${lv2_target}>" -DCLASS=${arg_CLASS}
            -P "${entry_dir}/FixTurtle.cmake"
    VERBATIM)
endfunction()
