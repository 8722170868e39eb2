# The Debian package (scripts/package): everything `cmake --install` puts under /usr, in one
# package. dpkg-shlibdeps works out the libraries the programs and the library need; the Python
# module is declared by hand, built as it is for the python3 of the build machine.
#
# Lintian's two warnings left, and why: the library is not in a package of its own named after its
# soname (package-name-doesnt-match-sonames), and its libfacefinder.so link, for building against
# it, is not in a -dev package (link-to-shared-library-in-wrong-package). One package holds the
# window, the command, the Python module and the library with its header, installed by one line.
set(FF_PACKAGE_MAINTAINER "Facefinder developers <facefinder@users.noreply.github.com>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME facefinder)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${FF_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find the faces in photographs with a bank of FHOG face detectors")
# CPack puts the summary first and starts each line of this text with a space (two would make apt
# show a line as it is, unwrapped).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A window that shows a photograph with a red box around every face and saves
the boxes as a dlib XML dataset (facefinder), a command for photographs and
folders, detector training and evaluation (facefind), the Python package
facefinder, and the search as a C++ library (libfacefinder, with its header,
CMake package and pkg-config file).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(python_depends "python3, python3-numpy")
if(FF_PYTHON_MAJOR AND FF_PYTHON_MINOR)
  math(EXPR next_minor "${FF_PYTHON_MINOR} + 1")
  set(python_depends "python3 (>= ${FF_PYTHON_MAJOR}.${FF_PYTHON_MINOR}), python3 (<< ${FF_PYTHON_MAJOR}.${next_minor}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${python_depends}")
# The window draws Greek, Cyrillic, CJK, ... with Unifont's glyphs, read at run time; without it
# such characters are drawn as boxes and the window works otherwise.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "unifont")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
set(CPACK_STRIP_FILES ON)
# The Python package byte-compiled on install and its byte-code removed before removal (postinst,
# prerm); the libraries' cache refreshed by dpkg's ldconfig trigger (triggers).
set(_maintainer_files postinst prerm postrm triggers)
list(TRANSFORM _maintainer_files PREPEND "${PROJECT_SOURCE_DIR}/packaging/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_maintainer_files}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

# /usr/share/doc/facefinder: the copyright, the changelog (a native package's, dated by
# SOURCE_DATE_EPOCH when it is set) and the C++ example (examples/cpp), built against the install.
string(TIMESTAMP FF_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/changelog.in "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
  COMMAND gzip -9nkf changelog
  DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/packaging" VERBATIM)
add_custom_target(ff_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
install(FILES packaging/copyright "${CMAKE_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES examples/cpp/CMakeLists.txt examples/cpp/count_faces.cpp DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")
