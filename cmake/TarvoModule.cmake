# tarvo_module(<Name> [LIBRARY <target>] [PUBLIC deps...] [PRIVATE deps...])
#
# One static library per module: every .cpp under src/<Name> (recursively) belongs to it, so
# adding a file needs no edit here. Headers are included as "<Name>/File.hpp" from src/.
function(tarvo_module name)
    cmake_parse_arguments(ARG "" "LIBRARY" "PUBLIC;PRIVATE" ${ARGN})
    # A program's folder keeps its entry point in main.cpp, outside the library, so that
    # tests can link everything else.
    set(target ${name})
    if(ARG_LIBRARY)
        set(target ${ARG_LIBRARY})
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(NOT sources)
        # A module whose code has not been written yet still exists as a library, so that
        # the ones above it can already name it.
        set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
        file(WRITE ${empty} "// No code in this module yet.\n")
        set(sources ${empty})
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()
