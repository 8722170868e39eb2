# The Debian package (scripts/package): everything `cmake --install` puts under /usr, in one
# package. dpkg-shlibdeps works out the libraries the programs and the library need; the Python
# module is declared by hand, built as it is for the python3 of the build machine.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME facefinder)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "facefinder developers <facefinder@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find the faces in photographs with a bank of FHOG face detectors")
# CPack puts the summary first; this is the text under it.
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
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
set(CPACK_STRIP_FILES ON)
include(CPack)
