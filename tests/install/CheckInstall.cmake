# Installs the build into a fresh prefix, moves the install elsewhere, and checks what a user
# gets there: the executables with their version, the documents with working links, the manual
# pages, the examples, a driver that answers a ping and finds the installed bundles beside
# itself (not in the source or build tree), an MCP server that answers initialize with the
# project's version, and a scenario tool that finds the installed examples clean.
# Run as: cmake -DBUILD_DIR=<build> -DPREFIX=<empty directory> -DDOCDIR=<rel> -DDATADIR=<rel>
#   -DMANDIR=<rel> -DVERSION=<x.y.z> -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX} ${PREFIX}-moved)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
# Anywhere else: nothing may depend on where the install was made.
set(INSTALL_PREFIX ${PREFIX})
set(PREFIX ${PREFIX}-moved)
file(RENAME ${INSTALL_PREFIX} ${PREFIX})

set(expected
  bin/dorvex bin/dorvex-mcp bin/dorvex-scenario
  ${DOCDIR}/README.md ${DOCDIR}/docs/architecture.md ${DOCDIR}/docs/mcp.md
  ${DOCDIR}/docs/protocol.md ${DOCDIR}/docs/openrpc.json ${DOCDIR}/docs/simulated-desktop.md
  ${MANDIR}/man1/dorvex.1 ${MANDIR}/man1/dorvex-mcp.1 ${MANDIR}/man1/dorvex-scenario.1
  ${DATADIR}/dorvex/examples/session.jsonl
  ${DATADIR}/dorvex/examples/scenarios/default.json
  ${DATADIR}/dorvex/examples/scenarios/pictures.json
  ${DATADIR}/dorvex/examples/scenarios/pictures/wallpaper.png
  ${DATADIR}/dorvex/examples/bundles/TextEdit.app/Contents/Info.plist)
foreach(file ${expected})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Every relative link of the installed README and documents leads to an installed file.
file(GLOB documents ${PREFIX}/${DOCDIR}/README.md ${PREFIX}/${DOCDIR}/docs/*.md)
foreach(document ${documents})
  file(READ ${document} text)
  get_filename_component(folder ${document} DIRECTORY)
  # A list item must not hold a bracket, so the links' "](" is renamed first.
  string(REPLACE "](" "<link>" text "${text}")
  string(REGEX MATCHALL "<link>[^)# ]+" links "${text}")
  foreach(link ${links})
    string(REPLACE "<link>" "" target "${link}")
    if(target MATCHES "^[a-z]+:")
      continue()
    endif()
    if(NOT EXISTS ${folder}/${target})
      message(FATAL_ERROR "${document} links to ${target}, which is not installed")
    endif()
  endforeach()
endforeach()

function(run_with_input name input)
  file(WRITE ${PREFIX}/${name}.in "${input}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DORVEX_PLATFORM=sim TMPDIR=${PREFIX} ${ARGN}
    INPUT_FILE ${PREFIX}/${name}.in OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
    WORKING_DIRECTORY ${PREFIX})
  set(${name}_out "${out}" PARENT_SCOPE)
  set(${name}_status "${status}" PARENT_SCOPE)
endfunction()

foreach(program dorvex dorvex-mcp dorvex-scenario)
  run_with_input(version "" ${PREFIX}/bin/${program} --version)
  if(NOT version_status EQUAL 0 OR NOT version_out STREQUAL "${program} ${VERSION}\n")
    message(FATAL_ERROR "${program} --version answered ${version_status}: ${version_out}")
  endif()
endforeach()

run_with_input(ping "{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"method\":\"system.ping\"}\n{\"jsonrpc\":\"2.0\",\"id\":\"2\",\"method\":\"system.automationTargetInfo\",\"params\":{\"bundleId\":\"com.apple.TextEdit\"}}\n"
  ${PREFIX}/bin/dorvex)
if(NOT ping_status EQUAL 0 OR NOT ping_out MATCHES "\"id\":\"1\",\"result\":")
  message(FATAL_ERROR "the installed driver did not answer the ping: ${ping_out}")
endif()
# The default desktop's bundles are the install's own, read there (the Info.plist says the
# app is scriptable).
if(NOT ping_out MATCHES "\"bundleURL\":\"${PREFIX}/${DATADIR}/dorvex/examples/bundles/TextEdit.app\"")
  message(FATAL_ERROR "the installed driver does not take its bundles from its own install: ${ping_out}")
endif()
if(NOT ping_out MATCHES "\"scriptability\":\"scriptable\"")
  message(FATAL_ERROR "the installed driver did not read the installed bundle: ${ping_out}")
endif()
run_with_input(mcp "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\"}}\n"
  ${PREFIX}/bin/dorvex-mcp)
if(NOT mcp_status EQUAL 0 OR NOT mcp_out MATCHES "\"protocolVersion\":\"2025-06-18\"")
  message(FATAL_ERROR "the installed MCP server did not answer initialize: ${mcp_out}")
endif()
if(NOT mcp_out MATCHES "\"serverInfo\":{[^}]*\"version\":\"${VERSION}\"")
  message(FATAL_ERROR "the installed MCP server does not report version ${VERSION}: ${mcp_out}")
endif()
run_with_input(check "" ${PREFIX}/bin/dorvex-scenario check
  ${PREFIX}/${DATADIR}/dorvex/examples/scenarios/pictures.json)
if(NOT check_status EQUAL 0)
  message(FATAL_ERROR "the installed pictures example does not check clean: ${check_out}")
endif()

# The manual pages show with man -l, naming the version, and format without a warning.
find_program(MAN man)
find_program(GROFF groff)
foreach(page dorvex dorvex-mcp dorvex-scenario)
  set(path ${PREFIX}/${MANDIR}/man1/${page}.1)
  if(MAN)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 MANPAGER=cat PAGER=cat
      ${MAN} -l ${path} OUTPUT_VARIABLE shown ERROR_VARIABLE problems RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT shown MATCHES "NAME" OR NOT shown MATCHES "Dorvex ${VERSION}")
      message(FATAL_ERROR "man -l ${page}.1 answered ${status}: ${problems}${shown}")
    endif()
  endif()
  if(GROFF)
    execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${path}
      ERROR_VARIABLE problems RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT problems STREQUAL "")
      message(FATAL_ERROR "groff warns about ${page}.1: ${problems}")
    endif()
  endif()
  if(NOT MAN AND NOT GROFF)
    message(WARNING "neither man nor groff is installed: the manual pages are not checked")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
