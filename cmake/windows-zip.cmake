# The download for Windows: dumpcheck-VERSION-win32.zip (cpack -G ZIP), with
# both programs, the README and the license as CR LF text, the manual pages in
# HTML, the page (when DUMPCHECK_PAGE names it) as dumpcheck-page.html, the
# example listing, and the two example dumps with their expected output as the
# program writes it there (CR LF).
set(zip_files ${PROJECT_BINARY_DIR}/zip)
set(crlf_sources README.md:README.txt LICENSE:LICENSE.txt examples/example.expected:example.expected
    examples/example-faulty.expected:example-faulty.expected)
set(zip_text)
foreach(pair ${crlf_sources})
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 target)
  file(READ ${PROJECT_SOURCE_DIR}/${source} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${zip_files}/${target} "${text}")
  list(APPEND zip_text ${zip_files}/${target})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/examples/example.expected ${PROJECT_SOURCE_DIR}/examples/example-faulty.expected)

find_program(MANDOC mandoc)
if(MANDOC)
  set(manual_html)
  foreach(page ${manual_pages})
    add_custom_command(OUTPUT ${zip_files}/${page}.html
      COMMAND ${MANDOC} -T html ${PROJECT_BINARY_DIR}/doc/${page}.1 > ${zip_files}/${page}.html
      DEPENDS ${PROJECT_BINARY_DIR}/doc/${page}.1 VERBATIM)
    list(APPEND manual_html ${zip_files}/${page}.html)
  endforeach()
  add_custom_target(manual_html ALL DEPENDS ${manual_html})
  install(FILES ${manual_html} DESTINATION . COMPONENT program)
else()
  message(WARNING "mandoc not found (Debian: mandoc): the zip is made without the HTML manual pages")
endif()

install(TARGETS dumpcheck dumpcheck-explain RUNTIME DESTINATION . COMPONENT program)
if(DUMPCHECK_PAGE)
  install(FILES ${DUMPCHECK_PAGE} DESTINATION . RENAME dumpcheck-page.html COMPONENT program)
endif()
install(FILES ${zip_text} ${PROJECT_SOURCE_DIR}/examples/example.dump ${PROJECT_SOURCE_DIR}/examples/example-faulty.dump
  ${PROJECT_SOURCE_DIR}/examples/listing.dump DESTINATION . COMPONENT program)

set(CPACK_PACKAGE_NAME dumpcheck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME dumpcheck-${PROJECT_VERSION}-win32)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP)
include(CPack)
