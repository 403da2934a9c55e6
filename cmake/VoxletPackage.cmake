# The Linux desktop integration and the Debian package. Installs the menu entry, the icon, the
# AppStream metadata, the manual pages and the package documents beside the programs (so
# `cmake --install` gives a complete tree too), and configures CPack to build
# voxlet_<version>_<arch>.deb from that tree with the dependencies dpkg-shlibdeps finds plus the
# pieces that are loaded at run time. The version is the project's, set in the top-level
# project() only.

set(VOXLET_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")
set(VOXLET_PACKAGE_MAINTAINER "Voxlet developers <dev@voxlet.org>" CACHE STRING
  "Maintainer of the Debian package, \"Name <address>\"")

# Dates for the release entries: SOURCE_DATE_EPOCH when set (reproducible builds), else today.
string(TIMESTAMP VOXLET_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP VOXLET_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(generated "${CMAKE_BINARY_DIR}/packaging")
configure_file("${VOXLET_PACKAGING_DIR}/org.voxlet.Voxlet.metainfo.xml.in"
  "${generated}/org.voxlet.Voxlet.metainfo.xml" @ONLY)

# Manual pages and the changelog are installed compressed (gzip -n: no name or time inside).
foreach(page voxlet.1 voxlet-cli.1 changelog.Debian)
  configure_file("${VOXLET_PACKAGING_DIR}/${page}.in" "${generated}/${page}" @ONLY)
  execute_process(COMMAND gzip -9nc "${generated}/${page}" OUTPUT_FILE "${generated}/${page}.gz"
    RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip ${page}: ${gzip_result}")
  endif()
endforeach()

set(docdir "${CMAKE_INSTALL_DATADIR}/doc/voxlet")
# The menu entry names the installed executable by its full path: KWin grants its fake-input
# keyboard to the program whose entry does.
configure_file("${VOXLET_PACKAGING_DIR}/org.voxlet.Voxlet.desktop.in" "${generated}/org.voxlet.Voxlet.desktop" @ONLY)
install(FILES "${generated}/org.voxlet.Voxlet.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${VOXLET_PACKAGING_DIR}/org.voxlet.Voxlet.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${generated}/org.voxlet.Voxlet.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${generated}/voxlet.1.gz" "${generated}/voxlet-cli.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# A native package (its version has no Debian revision): the changelog is changelog.gz.
install(FILES "${VOXLET_PACKAGING_DIR}/copyright" DESTINATION "${docdir}")
install(FILES "${generated}/changelog.Debian.gz" DESTINATION "${docdir}" RENAME changelog.gz)

# CPack: one Debian package from the whole install tree under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME voxlet)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dictation into any window from the system tray")
# The extended description: CPack indents each line and turns the empty one into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A global key combination starts and stops a microphone recording; the speech
is recognised by an OpenAI-compatible speech-to-text service, cleaned,
optionally corrected by a chat model, and pasted into the focused window.

voxlet-cli recognises recordings with the same settings from a terminal.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOXLET_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Libraries the programs link: found by dpkg-shlibdeps. Loaded at run time, so listed here: the
# audio libraries (loaded while recording), the HTTP library (while sending), the sound library
# and Qt's X11 platform plugin (nothing shows without it); its Wayland one for Wayland sessions
# (X11 through XWayland without it); the sound theme and its PulseAudio backend,
# the ALSA plugin that takes recordings to the sound server, the colour emoji of the tray icon,
# the URL opener and the session bus that carries notifications (quieter without them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libportaudio2 (>= 19.6), libasound2, libcurl4 (>= 7.85.0), libcanberra0, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, libcanberra-pulse, sound-theme-freedesktop, libasound2-plugins | pipewire-alsa, fonts-noto-color-emoji, xdg-utils, default-dbus-session-bus | dbus-session-bus")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "notification-daemon")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
