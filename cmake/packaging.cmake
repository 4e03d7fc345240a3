# Installing and packaging (`make package`):
# - the Debian package: the executable and deep-filter in one program folder under /usr/lib, a
#   launcher link in /usr/bin, velquarion-ffmpeg as a link to Debian's ffmpeg, the desktop entry,
#   the icons and the AppStream metadata; its Depends come from dpkg-shlibdeps, plus ffmpeg;
# - the update package of docs/updates.md with its signature and manifest (target update-package).

set(VELQ_APP_ID com.velquarion.audio)
set(VELQ_PROGRAM_DIR lib/velquarion-audio)
# The day this version was released, for the AppStream metadata and the package's changelog.
set(VELQ_RELEASE_DATE 2026-12-17)
set(VELQ_RELEASE_DATE_CHANGELOG "Thu, 17 Dec 2026 00:00:00 +0000")

install(TARGETS velquarion-audio deep-filter RUNTIME DESTINATION ${VELQ_PROGRAM_DIR})

# Links are made in the build folder and installed as links.
set(links ${CMAKE_BINARY_DIR}/packaging/links)
file(MAKE_DIRECTORY ${links}/bin ${links}/program)
file(CREATE_LINK ../${VELQ_PROGRAM_DIR}/velquarion-audio ${links}/bin/velquarion-audio SYMBOLIC)
# Absolute on purpose: the program looks for its converter beside itself (tools/ffmpeg.cpp), and
# this is the machine's ffmpeg that the package depends on, wherever the package is unpacked.
file(CREATE_LINK /usr/bin/ffmpeg ${links}/program/velquarion-ffmpeg SYMBOLIC)
install(FILES ${links}/bin/velquarion-audio DESTINATION bin)
install(FILES ${links}/program/velquarion-ffmpeg DESTINATION ${VELQ_PROGRAM_DIR})

install(FILES packaging/${VELQ_APP_ID}.desktop DESTINATION share/applications)
configure_file(packaging/${VELQ_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/packaging/${VELQ_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${VELQ_APP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(icon_size IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon_size 0 icon)
  list(GET icon_size 1 size)
  install(FILES icons/${icon} DESTINATION share/icons/hicolor/${size}/apps RENAME ${VELQ_APP_ID}.png)
endforeach()

# What Debian expects of every package under /usr/share/doc: the copyright, and the changelog
# compressed with gzip -9n (no name, no time: the same bytes every build).
set(doc_dir ${CMAKE_BINARY_DIR}/packaging/doc)
file(MAKE_DIRECTORY ${doc_dir})
configure_file(packaging/changelog.in ${doc_dir}/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${doc_dir}/changelog RESULT_VARIABLE gzip_failed)
if(gzip_failed)
  message(FATAL_ERROR "could not compress the package's changelog")
endif()
install(FILES packaging/copyright ${doc_dir}/changelog.gz DESTINATION share/doc/velquarion-audio)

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
# Library dependencies are computed by dpkg-shlibdeps; the converter is the one added by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS ffmpeg)
include(CPack)

add_custom_target(update-package
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/make-update-package ${CMAKE_BINARY_DIR}/bin ${CPACK_PACKAGE_DIRECTORY}
          ${PROJECT_VERSION} ${VELQ_UPDATER_ENDPOINT}
  DEPENDS velquarion-audio deep-filter
  COMMENT "Making the signed update package"
  VERBATIM)
