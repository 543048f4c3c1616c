# Assembles the application bundle beside the build: WendraloftMenu.app/Contents/ with Info.plist,
# MacOS/WendraloftMenu and Resources/. The running binary finds its bundle two levels above itself.
#
# A helper payload is only carried when WENDRALOFT_HELPER_PAYLOAD names a folder laid out like
# Contents/ (Resources/helper/wendraloft-runner.mjs and Helpers/...) and WENDRALOFT_HELPER_VERSION and
# WENDRALOFT_NODE_VERSION are set; without it the bundle has no payload and setup stays off.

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
set(WENDRALOFT_HELPER_PAYLOAD "" CACHE PATH "Folder with the helper payload, laid out like Contents/")
set(WENDRALOFT_HELPER_VERSION "" CACHE STRING "Version of the shipped helper")
set(WENDRALOFT_NODE_VERSION "" CACHE STRING "Version of the shipped Node runtime")

set(WENDRALOFT_BUNDLE_DIR ${CMAKE_BINARY_DIR}/WendraloftMenu.app)
set(WENDRALOFT_BUNDLE_CONTENTS ${WENDRALOFT_BUNDLE_DIR}/Contents)

set(WENDRALOFT_PLIST_HELPER_KEYS "")
set(_runner ${WENDRALOFT_HELPER_PAYLOAD}/Resources/helper/wendraloft-runner.mjs)
if(WENDRALOFT_HELPER_PAYLOAD AND EXISTS ${_runner} AND WENDRALOFT_HELPER_VERSION AND WENDRALOFT_NODE_VERSION)
  file(SHA256 ${_runner} _runner_sha)
  string(CONCAT WENDRALOFT_PLIST_HELPER_KEYS
    "\t<key>WendraloftHelperVersion</key>\n\t<string>${WENDRALOFT_HELPER_VERSION}</string>\n"
    "\t<key>WendraloftHelperSHA256</key>\n\t<string>${_runner_sha}</string>\n"
    "\t<key>WendraloftNodeVersion</key>\n\t<string>${WENDRALOFT_NODE_VERSION}</string>\n")
endif()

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
configure_file(${_plist}.in ${_plist} @ONLY)

set(_copy_payload "")
if(WENDRALOFT_PLIST_HELPER_KEYS)
  set(_copy_payload COMMAND ${CMAKE_COMMAND} -E copy_directory ${WENDRALOFT_HELPER_PAYLOAD} ${WENDRALOFT_BUNDLE_CONTENTS})
endif()

add_custom_command(TARGET WendraloftMenu POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WENDRALOFT_BUNDLE_CONTENTS}/MacOS ${WENDRALOFT_BUNDLE_CONTENTS}/Resources
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_plist} ${WENDRALOFT_BUNDLE_CONTENTS}/Info.plist
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:WendraloftMenu> ${WENDRALOFT_BUNDLE_CONTENTS}/MacOS/WendraloftMenu
  ${_copy_payload}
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
