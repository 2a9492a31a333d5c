# Installation and the Debian package. The version comes from project() alone:
# the manual page and the package take it from there.
include(GNUInstallDirs)

# The release's date, from one place: NEWS's first line,
# "dumpcheck VERSION (YYYY-MM-DD)".
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS news_head LIMIT_COUNT 1)
if(NOT news_head MATCHES "^dumpcheck ${PROJECT_VERSION} \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
  message(FATAL_ERROR "NEWS does not begin with dumpcheck ${PROJECT_VERSION} (YYYY-MM-DD): ${news_head}")
endif()
set(release_date "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3}")
# The changelog's form of it, "Thu, 24 Dec 2026", its weekday by Zeller's rule.
math(EXPR year "${CMAKE_MATCH_1}")
math(EXPR month "1${CMAKE_MATCH_2} - 100")
math(EXPR day "1${CMAKE_MATCH_3} - 100")
set(zeller_month ${month})
set(zeller_year ${year})
if(month LESS 3)
  math(EXPR zeller_month "${month} + 12")
  math(EXPR zeller_year "${year} - 1")
endif()
math(EXPR weekday "(${day} + (13 * (${zeller_month} + 1)) / 5 + ${zeller_year} + ${zeller_year} / 4 - ${zeller_year} / 100 + ${zeller_year} / 400) % 7")
set(weekday_names Sat Sun Mon Tue Wed Thu Fri)
list(GET weekday_names ${weekday} weekday_name)
math(EXPR month_index "${month} - 1")
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET month_names ${month_index} month_name)
set(CHANGELOG_DATE "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000")

# The manual pages with this version and that date in their title lines.
set(manual_pages dumpcheck dumpcheck-explain)
foreach(page ${manual_pages})
  file(READ ${PROJECT_SOURCE_DIR}/doc/${page}.1 manual)
  string(REGEX REPLACE "(\n\\.TH [A-Z-]+ 1) [0-9-]+ dumpcheck " "\\1 ${release_date} \"dumpcheck ${PROJECT_VERSION}\" "
         manual "\n${manual}")
  string(SUBSTRING "${manual}" 1 -1 manual)
  file(WRITE ${PROJECT_BINARY_DIR}/doc/${page}.1 "${manual}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)

# The page, built apart (sh scripts/build-web: it needs Emscripten), shipped
# with the programs when given.
set(DUMPCHECK_PAGE "" CACHE FILEPATH "The page's built index.html, to ship in the package or the zip")
if(DUMPCHECK_PAGE AND NOT EXISTS ${DUMPCHECK_PAGE})
  message(FATAL_ERROR "DUMPCHECK_PAGE names no file: ${DUMPCHECK_PAGE}")
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-zip.cmake)
  return()
endif()

# The package's copyright file: this project's, and with the page a stanza
# for each part bundled into it, which the page's build writes beside it.
file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright copyright)
if(DUMPCHECK_PAGE)
  install(FILES ${DUMPCHECK_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/dumpcheck RENAME dumpcheck.html
          COMPONENT program)
  get_filename_component(page_dir ${DUMPCHECK_PAGE} DIRECTORY)
  if(NOT EXISTS ${page_dir}/copyright-stanzas)
    message(FATAL_ERROR "no copyright-stanzas beside ${DUMPCHECK_PAGE}: the page's build writes them")
  endif()
  file(READ ${page_dir}/copyright-stanzas stanzas)
  # Before the stand-alone license paragraph, after this project's stanza.
  string(FIND "${copyright}" "\nLicense: MIT\n Permission" at)
  string(SUBSTRING "${copyright}" 0 ${at} head)
  string(SUBSTRING "${copyright}" ${at} -1 tail)
  set(copyright "${head}\n${stanzas}${tail}")
  string(REPLACE "\n\n\n" "\n\n" copyright "${copyright}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page_dir}/copyright-stanzas)
endif()
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright "${copyright}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/copyright)

install(TARGETS dumpcheck dumpcheck-explain RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_BINARY_DIR}/doc/dumpcheck.1 ${PROJECT_BINARY_DIR}/doc/dumpcheck-explain.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)

# Debian wants the manual page and the changelog compressed, reproducibly.
find_program(GZIP gzip)
if(GZIP)
  set(deb_files ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  set(deb_commands COMMAND ${GZIP} -9nc ${PROJECT_BINARY_DIR}/packaging/changelog >
                   ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  set(deb_sources ${PROJECT_BINARY_DIR}/packaging/changelog)
  set(deb_pages)
  foreach(page ${manual_pages})
    list(APPEND deb_pages ${PROJECT_BINARY_DIR}/packaging/${page}.1.gz)
    list(APPEND deb_commands COMMAND ${GZIP} -9nc ${PROJECT_BINARY_DIR}/doc/${page}.1 >
         ${PROJECT_BINARY_DIR}/packaging/${page}.1.gz)
    list(APPEND deb_sources ${PROJECT_BINARY_DIR}/doc/${page}.1)
  endforeach()
  add_custom_command(OUTPUT ${deb_files} ${deb_pages} ${deb_commands} DEPENDS ${deb_sources} VERBATIM)
  add_custom_target(debian_files ALL DEPENDS ${deb_files} ${deb_pages})
  install(FILES ${deb_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz ${PROJECT_BINARY_DIR}/packaging/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
  # The examples that the manual pages use.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/example.dump ${PROJECT_SOURCE_DIR}/examples/example-faulty.dump
          ${PROJECT_SOURCE_DIR}/examples/listing.dump ${PROJECT_SOURCE_DIR}/examples/out-of-step.dump
          ${PROJECT_SOURCE_DIR}/examples/typing-slip.dump DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME dumpcheck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "dumpcheck developers <dumpcheck@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check a hexadecimal text dump for typing and transmission errors")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
     "dumpcheck reads a hexadecimal text dump of records (an address, eight data"
     "bytes and a check byte) and block sums, recomputes every check byte and"
     "block sum, and prints one line for each mismatch, so that a person who"
     "typed a dump in from a printed listing learns exactly where a slip"
     "happened. A clean dump prints nothing; the exit status tells scripts"
     "whether the dump was read to its end. dumpcheck-explain names the"
     "likeliest typing slips behind a report, with every fix the sums allow,"
     "as compiler-style lines or a SARIF log. The page,"
     "/usr/share/dumpcheck/dumpcheck.html, does the same in a web browser"
     "while the dump is typed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL program debian)
# One package of the program and the Debian files, without the plain page.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "dumpcheck developers <dumpcheck@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_GENERATE_MD5SUMS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
