# Installing and packaging (`make package`):
# - the Debian package: the executable and deep-filter in one program folder under /usr/lib, a
#   launcher link in /usr/bin, velquarion-ffmpeg as a link to Debian's ffmpeg, the desktop entry,
#   the icons, the AppStream metadata, the manual page and the documents Debian expects; its
#   Depends come from dpkg-shlibdeps, plus ffmpeg and the GStreamer plugins that playback needs;
# - the update package of docs/updates.md with its signature and manifest (target update-package).

set(VELQ_APP_ID com.velquarion.audio)
set(VELQ_PROGRAM_DIR lib/velquarion-audio)
# The day this version was released, for the AppStream metadata and the package's changelog.
set(VELQ_RELEASE_DATE 2026-12-17)
set(VELQ_RELEASE_DATE_CHANGELOG "Thu, 17 Dec 2026 00:00:00 +0000")

install(TARGETS velquarion-audio deep-filter RUNTIME DESTINATION ${VELQ_PROGRAM_DIR})

# Links are made in the build folder and installed as links, relative as Debian's policy wants for
# links within one top-level folder. The converter link leads to the machine's ffmpeg, which the
# package depends on; the program looks for its converter beside itself (tools/ffmpeg.cpp).
set(links ${CMAKE_BINARY_DIR}/packaging/links)
file(MAKE_DIRECTORY ${links}/bin ${links}/program)
file(CREATE_LINK ../${VELQ_PROGRAM_DIR}/velquarion-audio ${links}/bin/velquarion-audio SYMBOLIC)
file(CREATE_LINK ../../bin/ffmpeg ${links}/program/velquarion-ffmpeg SYMBOLIC)
install(FILES ${links}/bin/velquarion-audio DESTINATION bin)
install(FILES ${links}/program/velquarion-ffmpeg DESTINATION ${VELQ_PROGRAM_DIR})

install(FILES packaging/${VELQ_APP_ID}.desktop DESTINATION share/applications)
configure_file(packaging/${VELQ_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/packaging/${VELQ_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${VELQ_APP_ID}.metainfo.xml DESTINATION share/metainfo)
# The icon theme's sizes (scripts/make-icons renders them), the drawing itself, and the
# one-colour symbolic form that the desktop tints to its own colours.
foreach(icon_size IN ITEMS "16x16.png;16x16" "24x24.png;24x24" "32x32.png;32x32" "48x48.png;48x48"
                           "64x64.png;64x64" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon_size 0 icon)
  list(GET icon_size 1 size)
  install(FILES icons/${icon} DESTINATION share/icons/hicolor/${size}/apps RENAME ${VELQ_APP_ID}.png)
endforeach()
install(FILES icons/icon.svg DESTINATION share/icons/hicolor/scalable/apps RENAME ${VELQ_APP_ID}.svg)
install(FILES icons/icon-symbolic.svg DESTINATION share/icons/hicolor/symbolic/apps RENAME ${VELQ_APP_ID}-symbolic.svg)

# Compressed with gzip -9n (no name, no time: the same bytes every build), as Debian expects of the
# changelog and the manual page.
function(velq_gzip_configured source out)
  configure_file(${source} ${out} @ONLY)
  execute_process(COMMAND gzip -9nf ${out} RESULT_VARIABLE gzip_failed)
  if(gzip_failed)
    message(FATAL_ERROR "could not compress ${out}")
  endif()
endfunction()
set(doc_dir ${CMAKE_BINARY_DIR}/packaging/doc)
file(MAKE_DIRECTORY ${doc_dir})
velq_gzip_configured(packaging/changelog.in ${doc_dir}/changelog)
velq_gzip_configured(packaging/velquarion-audio.1.in ${CMAKE_BINARY_DIR}/packaging/velquarion-audio.1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/velquarion-audio.1.gz DESTINATION share/man/man1)

# The copyright file names every third-party component compiled into the programs: the packages
# the page's bundle holds (listed by its build) and the header-only C++ libraries, found here by
# the Debian package that installed them.
set(compiled_in_packages)
foreach(config_dir IN ITEMS ${nlohmann_json_DIR})
  execute_process(COMMAND dpkg-query -S ${config_dir} OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT owner MATCHES "^([^:,]+)[:,]")
    message(FATAL_ERROR "no Debian package owns ${config_dir}: the copyright file cannot name it")
  endif()
  list(APPEND compiled_in_packages ${CMAKE_MATCH_1})
endforeach()
set(copyright ${doc_dir}/copyright)
add_custom_command(
  OUTPUT ${copyright}
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/make-copyright ${copyright} ${VELQ_PAGE_COMPONENTS} ${compiled_in_packages}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/make-copyright ${VELQ_PAGE_STAMP}
  COMMENT "Writing the package's copyright file"
  VERBATIM)
add_custom_target(package-copyright ALL DEPENDS ${copyright})
install(FILES ${copyright} ${doc_dir}/changelog.gz DESTINATION share/doc/velquarion-audio)
install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME velquarion-audio)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velquarion-audio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velquarion")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Simple audio toolkit with on device noise reduction")
set(CPACK_PACKAGE_DESCRIPTION
    "Drop audio files on the window and remove noise, enhance, cut, split or\nconvert them; everything runs on your computer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velquarion Audio <packages@velquarion.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELQ_PRODUCT_WEBSITE})
# Library dependencies are computed by dpkg-shlibdeps. Added by hand: the converter, and the
# GStreamer plugins through which the web view plays the formats the page offers: -base and -good
# hold most (WAV, FLAC, MP3, Ogg, Opus, WavPack, the MP4 and Matroska containers), AAC and WMA
# need the libav decoders, WMA's container and AC-3 the -ugly plugins
# (tests/e2e/playback-formats.test.mjs plays each).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ffmpeg, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-ugly, gstreamer1.0-libav")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/installed-size.cmake)
include(CPack)

add_custom_target(update-package
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/make-update-package ${CMAKE_BINARY_DIR}/bin ${CPACK_PACKAGE_DIRECTORY}
          ${PROJECT_VERSION} ${VELQ_UPDATER_ENDPOINT}
  DEPENDS velquarion-audio deep-filter
  COMMENT "Making the signed update package"
  VERBATIM)
