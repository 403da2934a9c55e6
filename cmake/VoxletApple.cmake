# The macOS side of the build: Objective-C++ for the *_mac.mm files, Homebrew's keg-only
# packages, the system frameworks (each named once, in one target), and the application bundle
# Voxlet.app with its Info.plist, the shipped defaults in Contents/Resources and voxlet-cli
# beside the executable.

enable_language(OBJCXX)
# ARC for every Objective-C++ file; the C++ standard follows CXX_STANDARD.
string(APPEND CMAKE_OBJCXX_FLAGS " -fobjc-arc")

# Homebrew keeps ICU keg-only and Qt outside the default search path: find them without flags.
find_program(VOXLET_BREW brew)
if(VOXLET_BREW)
  foreach(formula icu4c qt)
    execute_process(COMMAND "${VOXLET_BREW}" --prefix ${formula}
      OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0 AND IS_DIRECTORY "${prefix}")
      if(formula STREQUAL "icu4c" AND NOT ICU_ROOT)
        set(ICU_ROOT "${prefix}" CACHE PATH "ICU installation (Homebrew's icu4c)")
      elseif(formula STREQUAL "qt")
        list(APPEND CMAKE_PREFIX_PATH "${prefix}")
      endif()
    endif()
  endforeach()
endif()

# Every system framework the macOS backend calls, linked once through this target.
add_library(voxlet_mac_frameworks INTERFACE)
target_link_libraries(voxlet_mac_frameworks INTERFACE
  "-framework CoreFoundation" "-framework ApplicationServices" "-framework Carbon"
  "-framework AppKit" "-framework QuartzCore" "-framework UserNotifications"
  "-framework ServiceManagement")

set(VOXLET_BUNDLE_ID "org.voxlet.Voxlet" CACHE STRING "CFBundleIdentifier of Voxlet.app")
set(VOXLET_CODESIGN_IDENTITY "-" CACHE STRING
  "codesign identity for Voxlet.app: '-' signs ad hoc; a stable certificate keeps the privacy grants across rebuilds")

# Called after the subsystems exist: links the frameworks and turns `voxlet` into Voxlet.app.
function(voxlet_apple_bundle)
  foreach(lib murmel_hotkey murmel_paster murmel_app)
    target_link_libraries(${lib} PUBLIC voxlet_mac_frameworks)
  endforeach()

  set(resources "${VOXLET_SOURCE_DIR}/config.yaml" "${VOXLET_SOURCE_DIR}/dictionary.yaml")
  target_sources(voxlet PRIVATE ${resources})
  set_source_files_properties(${resources} TARGET_DIRECTORY voxlet
    PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  set_target_properties(voxlet PROPERTIES
    OUTPUT_NAME Voxlet
    MACOSX_BUNDLE TRUE
    MACOSX_BUNDLE_INFO_PLIST "${VOXLET_SOURCE_DIR}/app/Info.plist.in"
    MACOSX_BUNDLE_BUNDLE_NAME Voxlet
    MACOSX_BUNDLE_EXECUTABLE_NAME Voxlet
    MACOSX_BUNDLE_GUI_IDENTIFIER "${VOXLET_BUNDLE_ID}"
    MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}"
    MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}")

  # voxlet-cli lives beside the executable, so that it finds the same resources and data folder.
  set(bundle_tools "")
  if(TARGET voxlet-cli)
    set_target_properties(voxlet-cli PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:voxlet>")
    add_dependencies(voxlet-cli voxlet)
    list(APPEND bundle_tools voxlet-cli)
  endif()

  # Sign the finished bundle (the linker's ad-hoc signature covers the bare executable only);
  # voxlet-cli first, since a nested binary must be signed before the bundle that holds it.
  set(sign_commands "")
  foreach(tool ${bundle_tools})
    list(APPEND sign_commands COMMAND codesign --force --sign "${VOXLET_CODESIGN_IDENTITY}" "$<TARGET_FILE:${tool}>")
  endforeach()
  add_custom_target(voxlet_bundle_sign ALL
    ${sign_commands}
    COMMAND codesign --force --sign "${VOXLET_CODESIGN_IDENTITY}" "$<TARGET_BUNDLE_DIR:voxlet>"
    DEPENDS voxlet ${bundle_tools}
    COMMENT "Signing Voxlet.app (${VOXLET_CODESIGN_IDENTITY})"
    VERBATIM)

  install(TARGETS voxlet BUNDLE DESTINATION .)
  foreach(tool ${bundle_tools})
    install(TARGETS ${tool} RUNTIME DESTINATION "Voxlet.app/Contents/MacOS")
  endforeach()
  # The installed copy is signed again: install rewrites the binaries' load paths.
  install(CODE "execute_process(COMMAND codesign --force --sign \"${VOXLET_CODESIGN_IDENTITY}\" \"\${CMAKE_INSTALL_PREFIX}/Voxlet.app\")")
endfunction()
