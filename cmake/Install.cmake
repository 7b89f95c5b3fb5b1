# The install layout (cmake --install) and the Debian package made from it
# (cpack -G DEB; scripts/package runs the whole build). The identity and the
# addresses come from src/buildsettings/build_settings.h, the one file a
# release build replaces.

set(tessaly_build_settings "${PROJECT_SOURCE_DIR}/src/buildsettings/build_settings.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tessaly_build_settings}")
file(READ "${tessaly_build_settings}" tessaly_build_settings_text)

# tessaly_build_setting(<variable> <constant>): the string literal that
# build_settings.h gives the constant k<constant>.
function(tessaly_build_setting variable constant)
  if(NOT tessaly_build_settings_text MATCHES "k${constant} =[ \t\r\n]*\"([^\"]*)\"")
    message(FATAL_ERROR "build_settings.h has no string literal for k${constant}")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

tessaly_build_setting(TESSALY_PRODUCT_NAME ProductName)
tessaly_build_setting(TESSALY_VERSION Version)
tessaly_build_setting(TESSALY_IDENTIFIER Identifier)
tessaly_build_setting(TESSALY_PUBLISHER Publisher)
tessaly_build_setting(TESSALY_DESCRIPTION Description)
tessaly_build_setting(TESSALY_SUMMARY Summary)
tessaly_build_setting(TESSALY_HOMEPAGE_URL HomepageUrl)
tessaly_build_setting(TESSALY_BUGTRACKER_URL BugTrackerUrl)
tessaly_build_setting(TESSALY_MAINTAINER Maintainer)
tessaly_build_setting(TESSALY_LICENSE License)
tessaly_build_setting(TESSALY_RELEASE_DATE ReleaseDate)
if(NOT TESSALY_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "build_settings.h says version ${TESSALY_VERSION}, the project ${PROJECT_VERSION}")
endif()

set(tessaly_data "${PROJECT_SOURCE_DIR}/data")
set(tessaly_data_out "${PROJECT_BINARY_DIR}/data")
configure_file("${tessaly_data}/tessaly.desktop.in" "${tessaly_data_out}/${TESSALY_IDENTIFIER}.desktop" @ONLY)
configure_file("${tessaly_data}/tessaly.metainfo.xml.in"
               "${tessaly_data_out}/${TESSALY_IDENTIFIER}.metainfo.xml" @ONLY)
configure_file("${tessaly_data}/tessaly.1.in" "${tessaly_data_out}/tessaly.1" @ONLY)

# Manual pages are installed compressed, without a time stamp in the header
# so that two builds give the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(
  OUTPUT "${tessaly_data_out}/tessaly.1.gz"
  COMMAND "${GZIP_EXECUTABLE}" -9 -n -f -k "${tessaly_data_out}/tessaly.1"
  DEPENDS "${tessaly_data_out}/tessaly.1"
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(tessaly_manual ALL DEPENDS "${tessaly_data_out}/tessaly.1.gz")

install(TARGETS tessaly RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The updater's request process, private to the program (not on PATH).
install(TARGETS tessaly-fetch RUNTIME DESTINATION "${TESSALY_FETCH_INSTALL_DIR}")
# The web engine module, private to the program, which opens it by its
# path from the program's own folder (shell/gtk/web_engine.h).
install(TARGETS tessaly_engine LIBRARY DESTINATION "${TESSALY_ENGINE_INSTALL_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The extension of the engine's web processes, in the folder the engine
# module hands to the engine (shell/gtk/font_aliases.cpp).
install(TARGETS tessaly_web_process LIBRARY DESTINATION "${TESSALY_ENGINE_INSTALL_DIR}/${TESSALY_WEB_PROCESS_FOLDER}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES "${tessaly_data_out}/${TESSALY_IDENTIFIER}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${tessaly_data_out}/${TESSALY_IDENTIFIER}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${tessaly_data_out}/tessaly.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
foreach(size IN ITEMS 16 22 24 32 48 64 128 256 512)
  install(FILES "${tessaly_data}/icons/${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME "${TESSALY_IDENTIFIER}.png")
endforeach()
install(FILES "${tessaly_data}/icons/tessaly.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
        RENAME "${TESSALY_IDENTIFIER}.svg")

# Debian's documentation files: the copyright notice, and the changelog a
# native package carries.
execute_process(
  COMMAND env LC_ALL=C date -u -R -d "${TESSALY_RELEASE_DATE} 00:00 UTC"
  OUTPUT_VARIABLE TESSALY_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
string(SUBSTRING "${TESSALY_RELEASE_DATE}" 0 4 TESSALY_RELEASE_YEAR)
configure_file("${tessaly_data}/debian/copyright.in" "${tessaly_data_out}/copyright" @ONLY)
configure_file("${tessaly_data}/debian/changelog.in" "${tessaly_data_out}/changelog" @ONLY)
add_custom_command(
  OUTPUT "${tessaly_data_out}/changelog.gz"
  COMMAND "${GZIP_EXECUTABLE}" -9 -n -f -k "${tessaly_data_out}/changelog"
  DEPENDS "${tessaly_data_out}/changelog"
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(tessaly_changelog ALL DEPENDS "${tessaly_data_out}/changelog.gz")
install(FILES "${tessaly_data_out}/copyright" "${tessaly_data_out}/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT package EXCLUDE_FROM_ALL)
install(FILES "${tessaly_data}/debian/lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME tessaly
        COMPONENT package EXCLUDE_FROM_ALL)

# The package. The file name follows Debian's convention
# (tessaly_2.0.6_amd64.deb); the dependencies come from the shared libraries
# the program and its engine module link (dpkg-shlibdeps). The icon cache and the desktop database
# are refreshed by the triggers that gtk-update-icon-cache and
# desktop-file-utils install, so the package needs no maintainer scripts.
# The package is made from what has been built (scripts/package builds
# first); packaging builds nothing itself, so that the package test can
# package the tree it tests without building the rest of it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION "${TESSALY_VERSION}")
set(CPACK_PACKAGE_VENDOR "${TESSALY_PUBLISHER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TESSALY_SUMMARY}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TESSALY_HOMEPAGE_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
                                 "${PROJECT_BINARY_DIR};${PROJECT_NAME};package;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSALY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found by no library lookup: the colour-emoji font the pages' emoji alias
# resolves to, and a dictionary so that spell checking has a language.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-en-us | hunspell-dictionary")
# The summary is the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${TESSALY_DESCRIPTION}.\n\nIt adds a borderless window with its own title bar, a tray icon and menu,\na sign-in and settings that survive restarts, downloads announced by\nnotifications and signed updates.")
include(CPack)
