# Corrects the Turtle files that JUCE 7.0.5's LV2 generator (juce_lv2_helper) writes into the
# bundle. Runs after it as a POST_BUILD step:
#   cmake -DBUNDLE=<folder of the .lv2 bundle> -DHIDDEN=<id>[,<id>...] -P FixTurtle.cmake
#
# dsp.ttl
# - Parameters listed in HIDDEN are not offered to the host: their description and their entries in
#   patch:writable and patch:readable go. (The plug-in's bypass is the host's own lv2:enabled port.)
# - Switches are declared as LV2 declares a switch property, rdfs:range atom:Bool. The generator
#   marks them with lv2:portProperty lv2:toggled, lv2:enumeration and scale points, which apply to
#   ports only, so hosts showed them as sliders from 0 to 1.
# - An empty foaf:mbox <> (no company e-mail) is dropped: hosts showed the bundle's path as e-mail.
# - The plug-in is also declared a doap:Project, the class its doap:maintainer and doap:release
#   describe.
# manifest.ttl
# - The presets made from host programs go: the plug-in has one program, which does nothing.
# ui.ttl
# - ui:noUserResize is a feature, not extension data, and opts:interface is extension data, not a
#   feature; each stays only in the list where it belongs.
#
# The generator ends every statement with a blank line; the files are edited a statement at a time.

if(NOT IS_DIRECTORY "${BUNDLE}")
  message(FATAL_ERROR "FixTurtle: no bundle folder ${BUNDLE}")
endif()

string(REPLACE "," ";" hidden_ids "${HIDDEN}")

function(fix_dsp_statement statement out)
  foreach(id IN LISTS hidden_ids)
    string(FIND "${statement}" "plug:${id}\n\ta lv2:Parameter ;" at)
    if(at EQUAL 0)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    string(REPLACE " ,\n\t\tplug:${id} ;" " ;" statement "${statement}")
    string(REPLACE "\n\t\tplug:${id} ," "" statement "${statement}")
  endforeach()

  string(FIND "${statement}" "\ta lv2:Parameter ;" is_parameter)
  string(FIND "${statement}" "lv2:toggled" is_switch)
  if(NOT is_parameter EQUAL -1 AND NOT is_switch EQUAL -1)
    string(REPLACE "rdfs:range atom:Float ;" "rdfs:range atom:Bool ;" statement "${statement}")
    string(FIND "${statement}" "\t ;\n\tlv2:portProperty" marks)
    if(NOT marks EQUAL -1)
      string(SUBSTRING "${statement}" 0 ${marks} statement)
      string(APPEND statement " .\n\n")
    endif()
  endif()

  string(REPLACE "\t\tfoaf:mbox <> ;\n" "" statement "${statement}")
  string(REPLACE "\ta lv2:Plugin ;\n\tdoap:name" "\ta lv2:Plugin , doap:Project ;\n\tdoap:name" statement "${statement}")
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
