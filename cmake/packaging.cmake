# One Debian package with the five programs, their manual pages, the README and the sample
# data: cpack -G DEB in the build tree, or the package workflow preset.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "zh2005 maintainers <maintainers@users.noreply.c-seed-ceaf0fbb.example>")
# The version has no Debian revision, so the package is a native one: its changelog is
# changelog.gz, whose newest entry must name this version.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION}")
endif()
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
class_tally and town_tally count the runs of equal lines in a file of line
pairs; power_product computes a power and a product by halving loops;
compositions and weak_compositions list every composition of a number, on
the screen and into a file. They run in a terminal that behaves like a PC
text console in code page 852.")
# The dependencies on the C and C++ libraries, from what the programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
