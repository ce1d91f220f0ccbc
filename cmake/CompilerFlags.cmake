# Warning flags for the project's own sources. JUCE's module sources are compiled inside the
# same targets but keep JUCE's own flags.
add_library(velt_warnings INTERFACE)
target_compile_options(velt_warnings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                               -Woverloaded-virtual -Wreorder -Wsign-compare)

# Settings every target that compiles JUCE modules shares.
add_library(velt_juce_settings INTERFACE)
target_compile_definitions(velt_juce_settings INTERFACE
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_MODAL_LOOPS_PERMITTED=0)
