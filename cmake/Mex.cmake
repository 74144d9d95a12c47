# MEX modules for Octave (through mkoctfile's flags) and, where it is installed, MATLAB.

set(QUORV_MEX_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/mex.map)

# quorv_add_octave_module(name output_dir sources...): an Octave MEX module ${name}.mex in
# output_dir, built against Octave's headers (from mkoctfile).
function(quorv_add_octave_module name output_dir)
  find_program(MKOCTFILE mkoctfile REQUIRED)
  execute_process(COMMAND ${MKOCTFILE} -p OCTINCLUDEDIR
                  OUTPUT_VARIABLE octave_include OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE quorv_result)
  if(quorv_result)
    message(FATAL_ERROR "failed (${quorv_result}): ${MKOCTFILE} -p OCTINCLUDEDIR")
  endif()
  add_library(${name} MODULE ${ARGN})
  target_include_directories(${name} PRIVATE ${octave_include})
  # Host symbols (mx*, mex*) are resolved by Octave when it loads the module; only
  # mexFunction is exported.
  target_link_options(${name} PRIVATE -Wl,--version-script=${QUORV_MEX_EXPORTS})
  # clang links its sanitizer runtime statically into programs only; a module to be loaded
  # into a host that preloads the runtime is linked against the shared one.
  if(QUORV_SANITIZE MATCHES "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_link_options(${name} PRIVATE -shared-libasan)
  endif()
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${output_dir}
    LINK_DEPENDS ${QUORV_MEX_EXPORTS})
endfunction()

# quorv_add_octave_mex(name source help_file): builds ${name}.mex in the build directory and
# puts the help file beside it, so that `help name` prints the calling syntax.
function(quorv_add_octave_mex name source help_file)
  quorv_add_octave_module(${name} ${PROJECT_BINARY_DIR} ${source})
  target_link_libraries(${name} PRIVATE quorv)
  configure_file(${PROJECT_SOURCE_DIR}/${help_file} ${PROJECT_BINARY_DIR}/${name}.m COPYONLY)
endfunction()

# quorv_add_matlab_mex(name source): the same module for MATLAB, in ${PROJECT_BINARY_DIR}/matlab.
function(quorv_add_matlab_mex name source)
  find_package(Matlab QUIET COMPONENTS MX_LIBRARY)
  if(NOT Matlab_FOUND)
    return()
  endif()
  matlab_add_mex(NAME ${name}_matlab SRC ${source} LINK_TO quorv OUTPUT_NAME ${name})
  set_target_properties(${name}_matlab PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/matlab)
  message(STATUS "MATLAB found: building ${name} for MATLAB in ${PROJECT_BINARY_DIR}/matlab")
endfunction()
