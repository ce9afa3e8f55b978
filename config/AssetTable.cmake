# corvane_asset_table(<target> DIST <folder> NAMESPACE <ns> FUNCTION <name>)
#
# Embeds every file of a front-end build output folder into a generated C++
# table and defines <target>, an interface library to link against. The
# function `const corvane::config::AssetTable& <ns>::<name>()` returns the
# table. After the table is compiled a check program verifies it (lookups,
# decompression, and that the embedded script hash matches the bundle the page
# loads); a failed check fails the build. The folder is globbed at every build,
# so a new front-end build regenerates the table.


function(corvane_asset_table target)
  cmake_parse_arguments(ARG "" "DIST;NAMESPACE;FUNCTION" "" ${ARGN})
  set(exclude "")
  if(NOT IS_DIRECTORY "${ARG_DIST}")
    message(WARNING "Front-end build output ${ARG_DIST} does not exist yet: ${target} cannot be built until the front end is built.")
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${ARG_DIST}/*")

  # The list of files as a file of its own, rewritten only when it changes:
  # a file that disappears from the folder must regenerate the table too.
  set(listing "${CMAKE_CURRENT_BINARY_DIR}/${target}.files")
  list(JOIN inputs "\n" listing_text)
  file(CONFIGURE OUTPUT "${listing}" CONTENT "${listing_text}\n" @ONLY)

  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND corvane-assetgen "${ARG_DIST}" "${generated}" "${ARG_NAMESPACE}::${ARG_FUNCTION}"
    DEPENDS corvane-assetgen ${inputs} "${listing}"
    COMMENT "Embedding ${ARG_DIST}"
    VERBATIM)
  add_library(${target}_table STATIC ${exclude} "${generated}")
  target_link_libraries(${target}_table PUBLIC corvane_config)

  add_executable(${target}_check ${exclude} "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/asset_check.cpp")
  target_compile_definitions(${target}_check PRIVATE
    CORVANE_ASSET_TABLE_NS=${ARG_NAMESPACE} CORVANE_ASSET_TABLE_FN=${ARG_FUNCTION})
  target_link_libraries(${target}_check PRIVATE ${target}_table)

  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.checked")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${target}_check
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${target}_check
    COMMENT "Checking the asset table ${target}"
    VERBATIM)
  if(exclude)
    add_custom_target(${target}_verified DEPENDS "${stamp}")
  else()
    add_custom_target(${target}_verified ALL DEPENDS "${stamp}")
  endif()

  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${target}_table)
  # Interface-library dependencies pass on to every target that links it, so
  # nothing links an unchecked table.
  add_dependencies(${target} ${target}_verified)
endfunction()
