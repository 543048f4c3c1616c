# The helper payload of the bundle: the runner script and one Node build per architecture, named by
# cache variables, copied into Contents/ with the three helper keys written into Info.plist.
#
# Included at configure time it checks the variables (all five or none; versions as the app accepts
# them). Run as a script (cmake -P) it assembles: -DPLIST_IN= -DPLIST_OUT= -DCONTENTS= and, for a
# payload, -DRUNNER= -DNODE_ARM64= -DNODE_X64= -DHELPER_VERSION= -DNODE_VERSION=.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

set(WENDRALOFT_NODE_OS "linux")

# Dotted decimal pieces, each fitting a signed 64-bit integer.
function(wendraloft_check_version name value)
  if(NOT value MATCHES "^[0-9]+(\\.[0-9]+)*$")
    message(FATAL_ERROR "${name} is not a dotted decimal version: \"${value}\"")
  endif()
  string(REPLACE "." ";" pieces "${value}")
  foreach(piece IN LISTS pieces)
    string(REGEX REPLACE "^0+([0-9])" "\\1" piece "${piece}")
    string(LENGTH "${piece}" length)
    if(length GREATER 19 OR (length EQUAL 19 AND piece STRGREATER "9223372036854775807"))
      message(FATAL_ERROR "${name} has a piece too large for the app: \"${value}\"")
    endif()
  endforeach()
endfunction()

# Sets WENDRALOFT_HAS_PAYLOAD in the caller; a partial or malformed set is an error naming the fault.
function(wendraloft_check_payload runner arm64 x64 helper_version node_version)
  set(given "")
  set(missing "")
  foreach(pair "WENDRALOFT_HELPER_RUNNER=${runner}" "WENDRALOFT_NODE_ARM64=${arm64}" "WENDRALOFT_NODE_X64=${x64}"
               "WENDRALOFT_HELPER_VERSION=${helper_version}" "WENDRALOFT_NODE_VERSION=${node_version}")
    string(REGEX REPLACE "=.*" "" name "${pair}")
    if(pair MATCHES "=$")
      list(APPEND missing ${name})
    else()
      list(APPEND given ${name})
    endif()
  endforeach()
  if(NOT given)
    set(WENDRALOFT_HAS_PAYLOAD FALSE PARENT_SCOPE)
    return()
  endif()
  if(missing)
    string(REPLACE ";" ", " missing "${missing}")
    message(FATAL_ERROR "A helper payload needs all five variables; not set: ${missing}")
  endif()
  foreach(pair "WENDRALOFT_HELPER_RUNNER=${runner}" "WENDRALOFT_NODE_ARM64=${arm64}" "WENDRALOFT_NODE_X64=${x64}")
    string(REGEX REPLACE "=.*" "" name "${pair}")
    string(REGEX REPLACE "^[^=]*=" "" file "${pair}")
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
      message(FATAL_ERROR "${name} names no file: ${file}")
    endif()
  endforeach()
  wendraloft_check_version(WENDRALOFT_HELPER_VERSION "${helper_version}")
  if(NOT node_version MATCHES "^v")
    message(FATAL_ERROR "WENDRALOFT_NODE_VERSION must begin with \"v\": \"${node_version}\"")
  endif()
  string(SUBSTRING "${node_version}" 1 -1 node_number)
  wendraloft_check_version(WENDRALOFT_NODE_VERSION "${node_number}")
  set(WENDRALOFT_HAS_PAYLOAD TRUE PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  wendraloft_check_payload("${RUNNER}" "${NODE_ARM64}" "${NODE_X64}" "${HELPER_VERSION}" "${NODE_VERSION}")
  set(helper_dir "${CONTENTS}/Resources/helper")
  set(nodes_dir "${CONTENTS}/Helpers")
  set(WENDRALOFT_PLIST_HELPER_KEYS "")
  if(WENDRALOFT_HAS_PAYLOAD)
    file(SHA256 "${RUNNER}" digest)
    string(TOLOWER "${digest}" digest)
    string(CONCAT WENDRALOFT_PLIST_HELPER_KEYS
      "\t<key>WendraloftHelperVersion</key>\n\t<string>${HELPER_VERSION}</string>\n"
      "\t<key>WendraloftHelperSHA256</key>\n\t<string>${digest}</string>\n"
      "\t<key>WendraloftNodeVersion</key>\n\t<string>${NODE_VERSION}</string>\n")
    file(MAKE_DIRECTORY "${helper_dir}" "${nodes_dir}/node-${WENDRALOFT_NODE_OS}-arm64" "${nodes_dir}/node-${WENDRALOFT_NODE_OS}-x64")
    file(COPY_FILE "${RUNNER}" "${helper_dir}/wendraloft-runner.mjs")
    file(CHMOD "${helper_dir}/wendraloft-runner.mjs" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    foreach(arch arm64 x64)
      string(TOUPPER "${arch}" upper)
      set(target "${nodes_dir}/node-${WENDRALOFT_NODE_OS}-${arch}/node")
      file(COPY_FILE "${NODE_${upper}}" "${target}")
      file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
           WORLD_READ WORLD_EXECUTE)
    endforeach()
  else()
    # A build without a payload carries none, also after one that had it.
    file(REMOVE_RECURSE "${helper_dir}" "${nodes_dir}")
  endif()
  configure_file("${PLIST_IN}" "${PLIST_OUT}" @ONLY)
endif()
