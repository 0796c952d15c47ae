# The Debian package (scripts/package): the installed layout of the
# install rules below /usr/lib/lumeno, and what a desktop and the package
# tools look for in /usr. Those extras are a component of their own left
# out of a plain "cmake --install", which must not write to /usr.
set(LV_PACKAGE_PREFIX /usr/lib/lumeno)
set(LV_DOC /usr/share/doc/lumenovid)
set(LV_EXTRA COMPONENT package EXCLUDE_FROM_ALL)

install(FILES share/desktop/lumenovid.desktop share/desktop/lumeno.desktop
  DESTINATION /usr/share/applications ${LV_EXTRA})
install(FILES share/desktop/lumenovid.svg DESTINATION /usr/share/icons/hicolor/scalable/apps
  ${LV_EXTRA})
install(FILES share/desktop/lumenovid.metainfo.xml DESTINATION /usr/share/metainfo ${LV_EXTRA})
install(FILES share/desktop/copyright DESTINATION ${LV_DOC} ${LV_EXTRA})

# Debian keeps manual pages and the changelog compressed, without a time
# stamp so that two builds of one tree are the same.
string(TIMESTAMP LV_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(share/desktop/changelog.in ${CMAKE_BINARY_DIR}/share/changelog @ONLY)
foreach(pair "${CMAKE_SOURCE_DIR}/man/lumenovid.1:/usr/share/man/man1/lumenovid.1.gz"
             "${CMAKE_BINARY_DIR}/share/changelog:${LV_DOC}/changelog.gz")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  get_filename_component(dir ${to} DIRECTORY)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${dir}\")
    execute_process(COMMAND gzip -9nc ${from} OUTPUT_FILE \"\$ENV{DESTDIR}${to}\")"
    ${LV_EXTRA})
endforeach()

# The commands on everyone's PATH.
foreach(p lumenovid lumeno lumenoaud Zuvazove_voz hyperhelp cellb)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
    file(CREATE_LINK ../lib/lumeno/bin/${p} \"\$ENV{DESTDIR}/usr/bin/${p}\" SYMBOLIC)"
    ${LV_EXTRA})
endforeach()

# What the programs need at run time is the project's own list, and
# rpcbind is on it; Debian has a package recommend its fonts (the windows
# fall back to the toolkit's default font without them), not depend on them.
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/packages.d/run lv_run REGEX "^[a-z0-9]")
set(lv_fonts ${lv_run})
list(FILTER lv_run EXCLUDE REGEX "^xfonts-")
list(FILTER lv_fonts INCLUDE REGEX "^xfonts-")
list(JOIN lv_run ", " lv_run)
list(JOIN lv_fonts ", " lv_fonts)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumenovid)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${LV_PACKAGE_PREFIX})
set(CPACK_INSTALL_PREFIX ${LV_PACKAGE_PREFIX})
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "lumenovid developers <lumenovid@example.org>")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, ${lv_run}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${lv_fonts}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video conferencing for X11")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The video program of the Lumeno conferencing family: it captures the
local camera, compresses every frame, sends it to every other
participant by UDP or IP multicast and shows each of them in a window
of their own. With it come the conference manager lumeno, the host's
registry service Zuvazove_voz, the help viewer hyperhelp and the codec
tool cellb.")
include(CPack)
