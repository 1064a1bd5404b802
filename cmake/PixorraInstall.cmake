# Everything `cmake --install` lays out and `cpack` packs, in one place.
set(res ${PROJECT_SOURCE_DIR}/resources)

# ------------------------------------------------------------ installing ----
# The program finds its files relative to itself (<bin>/../share/pixorra), so
# the tree below works under any prefix and can be moved as a whole.

install(TARGETS pixorra RUNTIME DESTINATION bin)
install(TARGETS pixorra-clipboard pixorra-clipboard-wayland RUNTIME DESTINATION libexec/pixorra)
install(TARGETS pixorra_windowed LIBRARY DESTINATION lib/pixorra)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/ DESTINATION share/pixorra/help)
# KWin admits a program to its screenshot interface by the path it runs from,
# matched against the first word of the launcher's Exec: the launcher names
# the binary by its full path under the prefix of this install.
install(CODE "
  set(PIXORRA_EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/pixorra\")
  set(launcher \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/pixorra.desktop\")
  message(STATUS \"Installing: \${launcher}\")
  configure_file(\"${res}/pixorra.desktop.in\" \"\${launcher}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${launcher}\")
")
install(FILES ${res}/io.pixorra.Pixorra.metainfo.xml DESTINATION share/metainfo)
install(FILES ${res}/pixorra.1 DESTINATION share/man/man1)
install(FILES ${res}/icons/pixorra.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${res}/icons/hicolor/${size}x${size}/apps/pixorra.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# ------------------------------------------------------------- packaging ----
# cpack -G DEB: a Debian package whose dependencies come from the shared
# libraries the program links (dpkg-shlibdeps).

set(CPACK_PACKAGE_NAME pixorra)
set(CPACK_PACKAGE_VENDOR "Tessavine Software")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tessavine Software <support@tessavine.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen capture for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Pixorra captures the whole screen or a rectangle dragged out on a frozen\n\
image of it, shows the result at full size, crops it, and saves it as JPEG,\n\
PNG or Windows bitmap, copies it to the clipboard or prints it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PIXORRA_SITE_URL})
include(CPack)
