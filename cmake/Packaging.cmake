# Where an installed Tagora puts its files, and the Debian package CPack makes
# of them (`cpack -G DEB` in the build folder). The package declares what the
# programs need when they run: the libraries dpkg-shlibdeps finds, and the
# programs and data they start or read (Chromium and Poppler for direct labels,
# gLabels for its bridge, the ODBC drivers of the demo, Qt's window plugins and
# its Hebrew translations). Nothing that only the tests need is declared.
include(GNUInstallDirs)

install(TARGETS tagora tagora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES share/labels/demo-item.glabels share/labels/demo-item.zpl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tagora/labels)
install(FILES share/applications/tagora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES share/icons/tagora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# A user unit: each user's own settings and ERP data source, enabled with
# `systemctl --user enable --now tagora-watch`. The path is systemd's, not
# the prefix's.
install(FILES share/systemd/tagora-watch.service DESTINATION lib/systemd/user)

# Debian wants manual pages and the changelog compressed, without a time stamp
# in the gzip header, so that two builds give the same package.
set(TAGORA_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${TAGORA_PACKAGE_FILES})
find_program(GZIP_PROGRAM gzip REQUIRED)
set(TAGORA_GZIPPED)
foreach(source IN ITEMS share/man/tagora.1 share/man/tagora-cli.1 share/doc/changelog)
  get_filename_component(name ${source} NAME)
  if(name STREQUAL "changelog")
    set(name changelog.Debian)
  endif()
  set(target ${TAGORA_PACKAGE_FILES}/${name}.gz)
  add_custom_command(OUTPUT ${target}
    COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${target}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
  list(APPEND TAGORA_GZIPPED ${target})
endforeach()
add_custom_target(tagora_package_files ALL DEPENDS ${TAGORA_GZIPPED})
install(FILES ${TAGORA_PACKAGE_FILES}/tagora.1.gz ${TAGORA_PACKAGE_FILES}/tagora-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES share/doc/copyright ${TAGORA_PACKAGE_FILES}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tagora)

set(CPACK_PACKAGE_NAME tagora)
set(CPACK_PACKAGE_VENDOR "Tagora")
set(CPACK_PACKAGE_CONTACT "Tagora developers <dev@tagora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print item labels from an ERP's items and documents")
# The summary is the synopsis; these lines are the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tagora reads items and documents from the Priority ERP over ODBC, never
writing to it, keeps them in local database files, and prints their labels
through gLabels, raw ZPL to thermal printers, or direct labels: a page of
labels with barcode pictures, printed as PDF to a CUPS queue.
.
The screen is Hebrew and right to left. The package holds the window
(tagora), the headless host (tagora-cli) and the sample labels.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A Debian revision: the package is not native, so its changelog is changelog.Debian.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tagora.example")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "chromium, poppler-utils, glabels, fonts-dejavu-core, qt6-qpa-plugins, qt6-translations-l10n, unixodbc, libsqliteodbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups, odbc-postgresql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
