# Assembles the application bundle beside the build: WendraloftMenu.app/Contents/ with Info.plist,
# MacOS/WendraloftMenu and Resources/. The running binary finds its bundle two levels above itself.
#
# A helper payload is carried when all five helper variables are set (cmake/HelperPayload.cmake
# checks them); without any of them the bundle has no payload and setup stays off.

# The release key: the raw Ed25519 public key that releases and the installer script are signed
# with, as 64 hexadecimal digits. Empty means the build has none, and whatever needs it refuses.
# It reaches the code only through src/Support/ReleaseKey.cpp.
set(WENDRALOFT_RELEASE_PUBLIC_KEY "" CACHE STRING "Raw Ed25519 release public key, 64 hexadecimal digits")
if(NOT WENDRALOFT_RELEASE_PUBLIC_KEY STREQUAL "")
  string(LENGTH "${WENDRALOFT_RELEASE_PUBLIC_KEY}" _release_key_length)
  if(NOT _release_key_length EQUAL 64 OR NOT WENDRALOFT_RELEASE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "WENDRALOFT_RELEASE_PUBLIC_KEY must be empty or exactly 64 hexadecimal digits.")
  endif()
endif()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/Support/ReleaseKey.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  WENDRALOFT_RELEASE_PUBLIC_KEY_HEX="${WENDRALOFT_RELEASE_PUBLIC_KEY}")

set(WENDRALOFT_BUNDLE_ID "com.wendraloft.menu" CACHE STRING "Bundle identifier")
set(WENDRALOFT_BUILD_NUMBER "1" CACHE STRING "Build number (a positive integer)")
set(WENDRALOFT_HELPER_RUNNER "" CACHE FILEPATH "The helper's runner script (wendraloft-runner.mjs)")
set(WENDRALOFT_NODE_ARM64 "" CACHE FILEPATH "The Node executable for arm64")
set(WENDRALOFT_NODE_X64 "" CACHE FILEPATH "The Node executable for x64")
set(WENDRALOFT_HELPER_VERSION "" CACHE STRING "Version of the shipped helper, dotted decimal")
set(WENDRALOFT_NODE_VERSION "" CACHE STRING "Version of the shipped Node runtime, with its leading v")

include(${CMAKE_CURRENT_LIST_DIR}/HelperPayload.cmake)
wendraloft_check_payload("${WENDRALOFT_HELPER_RUNNER}" "${WENDRALOFT_NODE_ARM64}" "${WENDRALOFT_NODE_X64}"
                         "${WENDRALOFT_HELPER_VERSION}" "${WENDRALOFT_NODE_VERSION}")

set(WENDRALOFT_BUNDLE_DIR ${CMAKE_BINARY_DIR}/WendraloftMenu.app)
set(WENDRALOFT_BUNDLE_CONTENTS ${WENDRALOFT_BUNDLE_DIR}/Contents)

# The helper keys are left as a placeholder here and filled by the assembly step.
set(WENDRALOFT_PLIST_HELPER_KEYS "@WENDRALOFT_PLIST_HELPER_KEYS@")
set(_plist ${CMAKE_BINARY_DIR}/bundle/Info.plist)
file(WRITE ${_plist}.in [=[<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleDevelopmentRegion</key>
	<string>en</string>
	<key>CFBundleExecutable</key>
	<string>WendraloftMenu</string>
	<key>CFBundleIdentifier</key>
	<string>@WENDRALOFT_BUNDLE_ID@</string>
	<key>CFBundleInfoDictionaryVersion</key>
	<string>6.0</string>
	<key>CFBundleName</key>
	<string>Wendraloft</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
	<key>CFBundleShortVersionString</key>
	<string>@PROJECT_VERSION@</string>
	<key>CFBundleVersion</key>
	<string>@WENDRALOFT_BUILD_NUMBER@</string>
	<key>LSUIElement</key>
	<true/>
@WENDRALOFT_PLIST_HELPER_KEYS@</dict>
</plist>
]=])
configure_file(${_plist}.in ${_plist}.template @ONLY)

set(_payload_args "")
set(_payload_files "")
if(WENDRALOFT_HAS_PAYLOAD)
  set(_payload_args -DRUNNER=${WENDRALOFT_HELPER_RUNNER} -DNODE_ARM64=${WENDRALOFT_NODE_ARM64}
      -DNODE_X64=${WENDRALOFT_NODE_X64} -DHELPER_VERSION=${WENDRALOFT_HELPER_VERSION}
      -DNODE_VERSION=${WENDRALOFT_NODE_VERSION})
  set(_payload_files ${WENDRALOFT_HELPER_RUNNER} ${WENDRALOFT_NODE_ARM64} ${WENDRALOFT_NODE_X64})
endif()
add_custom_command(OUTPUT ${WENDRALOFT_BUNDLE_CONTENTS}/Info.plist
  COMMAND ${CMAKE_COMMAND} -DPLIST_IN=${_plist}.template -DPLIST_OUT=${WENDRALOFT_BUNDLE_CONTENTS}/Info.plist
          -DCONTENTS=${WENDRALOFT_BUNDLE_CONTENTS} ${_payload_args} -P ${CMAKE_CURRENT_LIST_DIR}/HelperPayload.cmake
  DEPENDS ${_plist}.template ${CMAKE_CURRENT_LIST_DIR}/HelperPayload.cmake ${_payload_files}
  COMMENT "Writing Info.plist and the helper payload"
  VERBATIM)
add_custom_target(wendraloft_bundle_info ALL DEPENDS ${WENDRALOFT_BUNDLE_CONTENTS}/Info.plist)
add_dependencies(WendraloftMenu wendraloft_bundle_info)

add_custom_command(TARGET WendraloftMenu POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WENDRALOFT_BUNDLE_CONTENTS}/MacOS ${WENDRALOFT_BUNDLE_CONTENTS}/Resources
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:WendraloftMenu> ${WENDRALOFT_BUNDLE_CONTENTS}/MacOS/WendraloftMenu
  COMMENT "Assembling WendraloftMenu.app"
  VERBATIM)

# The seal: with WENDRALOFT_SEAL_KEY (an Ed25519 private key in PEM form) every assembled bundle is
# sealed and its seal verified, and a failure of either fails the build. With a release public key
# set as well, the seal key must be its private half. Runs after every assembly step above.
set(WENDRALOFT_SEAL_KEY "" CACHE FILEPATH "Ed25519 private key (PEM) that seals the assembled bundle")
if(WENDRALOFT_SEAL_KEY)
  set(_release_key_check "")
  if(WENDRALOFT_RELEASE_PUBLIC_KEY)
    set(_release_key_check --release-key ${WENDRALOFT_RELEASE_PUBLIC_KEY})
  endif()
  add_dependencies(WendraloftMenu wendraloft-seal)
  add_custom_command(TARGET WendraloftMenu POST_BUILD
    COMMAND $<TARGET_FILE:wendraloft-seal> seal ${WENDRALOFT_BUNDLE_DIR} ${WENDRALOFT_SEAL_KEY} ${_release_key_check}
    COMMAND $<TARGET_FILE:wendraloft-seal> verify ${WENDRALOFT_BUNDLE_DIR}
    COMMENT "Sealing WendraloftMenu.app"
    VERBATIM)
endif()
