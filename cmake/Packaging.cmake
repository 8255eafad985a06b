# The Debian package (cpack -G DEB in the build tree): the installed tree
# below /usr. Library dependencies come from dpkg-shlibdeps; the pycairo
# module the plug-in imports and the Python it embeds are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnu-python)
set(CPACK_PACKAGE_VENDOR "varnu project")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Video effect plug-in that runs a Python script on every frame, with a renderer")
set(CPACK_PACKAGE_DESCRIPTION
    "The varnu python effect, its renderer varnu-render, the built-in example scripts
with the typed stub of the script's world for editors,
the stand-in host library with its headers, CMake package and pkg-config file, and
the documentation.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "varnu project maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= 3.11), python3-cairo, libpangocairo-1.0-0, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
include(CPack)
