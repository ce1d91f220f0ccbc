# Corrects the Turtle files that JUCE 7.0.5's LV2 generator (juce_lv2_helper) writes into the
# bundle. Runs after it as a POST_BUILD step:
#   cmake -DBUNDLE=<folder of the .lv2 bundle> -DCLASS=<LV2 plug-in class> -P FixTurtle.cmake
#
# dsp.ttl
# - The parameters are the plug-in's input control ports, which its entry point adds to the file;
#   the generator's patch properties for them (lv2:Parameter descriptions, patch:writable and
#   patch:readable) go, so that hosts offer each parameter once.
# - The plug-in's class is lv2:<CLASS>; hosts file it under that class in their browsers. Its
#   maintainer and release describe a doap:Project, the plug-in's lv2:project, as their domain asks.
# - The message ports are optional to connect (lv2:connectionOptional), and the URID map, the
#   options and the bounded block length optional features: the entry point stands in for what a
#   simple host does not give.
# - An empty foaf:mbox <> (no company e-mail) is dropped: hosts showed the bundle's path as e-mail.
# manifest.ttl
# - The presets made from host programs go: the plug-in has one program, which does nothing. The
#   factory presets are the entry point's, in presets.ttl.
# ui.ttl
# - ui:noUserResize is a feature, not extension data, and opts:interface is extension data, not a
#   feature; each stays only in the list where it belongs.
#
# The generator ends every statement with a blank line; the files are edited a statement at a time.

if(NOT IS_DIRECTORY "${BUNDLE}")
  message(FATAL_ERROR "FixTurtle: no bundle folder ${BUNDLE}")
endif()
if(NOT CLASS MATCHES "^[A-Za-z]+$")
  message(FATAL_ERROR "FixTurtle: no plug-in class given")
endif()

# Cuts a predicate with its objects out of a statement: from "\t<name>" through the first <until>
# after it (" ;\n" for a list of objects, "\n\t] ;\n" for a blank node). Returns the statement
# without it and the cut text.
function(cut_predicate statement name until out cut)
  set(taken "")
  string(FIND "${statement}" "\t${name}" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${statement}" ${at} -1 rest)
    string(FIND "${rest}" "${until}" end)
    string(LENGTH "${until}" until_length)
    math(EXPR length "${end} + ${until_length}")
    string(SUBSTRING "${rest}" 0 ${length} taken)
    string(SUBSTRING "${statement}" 0 ${at} before)
    string(SUBSTRING "${rest}" ${length} -1 after)
    set(statement "${before}${after}")
  endif()
  set(${out} "${statement}" PARENT_SCOPE)
  set(${cut} "${taken}" PARENT_SCOPE)
endfunction()

function(fix_dsp_statement statement out)
  string(FIND "${statement}" "\ta lv2:Parameter ;" is_parameter)
  if(NOT is_parameter EQUAL -1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()

  string(FIND "${statement}" "\ta lv2:Plugin ;\n\tdoap:name" is_plugin)
  if(NOT is_plugin EQUAL -1)
    cut_predicate("${statement}" "patch:writable\n" " ;\n" statement unused)
    cut_predicate("${statement}" "patch:readable\n" " ;\n" statement unused)
    string(REGEX MATCH "^\n*<[^>]+>" subject "${statement}")
    string(STRIP "${subject}" subject)
    string(REGEX REPLACE ">$" "#project>" project "${subject}")
    string(REGEX MATCH "\tdoap:name \"[^\"]*\" ;\n" name "${statement}")
    cut_predicate("${statement}" "doap:maintainer [\n" "\n\t] ;\n" statement maintainer)
    cut_predicate("${statement}" "doap:release [\n" "\n\t] ;\n" statement release)
    string(REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:${CLASS} ;\n\tlv2:project ${project} ;\n" statement "${statement}")
    string(REGEX REPLACE " ;\n$" " .\n" release "${release}")
    string(APPEND statement "${project}\n\ta doap:Project ;\n${name}${maintainer}${release}\n")
    string(REPLACE "\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ;\n"
                   "\tlv2:optionalFeature\n\t\tlv2:hardRTCapable ,\n\t\turid:map ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n"
                   statement "${statement}")
    string(REPLACE "\tlv2:requiredFeature\n\t\turid:map ,\n\t\topts:options ,\n\t\tbufs:boundedBlockLength ;\n" ""
                   statement "${statement}")
    foreach(symbol in out)
      string(REPLACE "\t\tlv2:symbol \"${symbol}\" ;\n"
                     "\t\tlv2:symbol \"${symbol}\" ;\n\t\tlv2:portProperty lv2:connectionOptional ;\n"
                     statement "${statement}")
    endforeach()
  endif()

  string(REPLACE "\t\tfoaf:mbox <> ;\n" "" statement "${statement}")
  set(${out} "${statement}" PARENT_SCOPE)
endfunction()

function(fix_manifest_statement statement out)
  string(FIND "${statement}" "\ta pset:Preset ;" is_preset)
  string(FIND "${statement}" ":Program>" is_program)
  if(NOT is_preset EQUAL -1 AND NOT is_program EQUAL -1)
    set(statement "")
  endif()
  set(${out} "${statement}" PARENT_SCOPE)
endfunction()

function(fix_ui_statement statement out)
  string(REPLACE "\t\topts:interface ,\n\t\tui:noUserResize ,\n" "\t\topts:interface ,\n" statement "${statement}")
  string(REPLACE "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;" statement "${statement}")
  set(${out} "${statement}" PARENT_SCOPE)
endfunction()

# Runs fix_<kind>_statement over every statement of <name>.ttl and writes the file if it changed.
function(fix_file name kind)
  set(path "${BUNDLE}/${name}.ttl")
  if(NOT EXISTS "${path}")
    return()
  endif()

  file(READ "${path}" turtle)
  set(fixed "")
  set(rest "${turtle}")

  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n\n" end)
    if(end EQUAL -1)
      set(statement "${rest}")
      set(rest "")
    else()
      math(EXPR length "${end} + 2")
      string(SUBSTRING "${rest}" 0 ${length} statement)
      string(SUBSTRING "${rest}" ${length} -1 rest)
    endif()
    cmake_language(CALL fix_${kind}_statement "${statement}" statement)
    string(APPEND fixed "${statement}")
  endwhile()

  if(NOT fixed STREQUAL turtle)
    file(WRITE "${path}" "${fixed}")
  endif()
endfunction()

fix_file(dsp dsp)
fix_file(manifest manifest)
fix_file(ui ui)
