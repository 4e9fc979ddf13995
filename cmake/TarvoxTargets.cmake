# The two shapes every target of Tarvox takes: a static library of the program's own code, and
# a GoogleTest executable whose tests CTest lists without needing a display.

# JUCE's recommended warnings for GCC, on the program's own code; the JUCE library gets none.
function(tarvox_set_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wstrict-aliasing -Wuninitialized -Wunused-parameter
        -Wsign-compare -Wsign-conversion -Wunreachable-code -Wcast-align -Wswitch-enum
        -Wredundant-decls -Wshadow
        -Wno-implicit-fallthrough -Wno-missing-field-initializers -Wno-ignored-qualifiers
        $<$<C_COMPILER_ID:GNU>:-Wno-maybe-uninitialized -Wno-strict-overflow>
        $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant>)
endfunction()

#   tarvox_add_library(name SOURCES file... [LINKS target...] [PRIVATE_LINKS target...]
#                      [PUBLIC_INCLUDE dir] [PRIVATE_INCLUDE dir])
# Without PUBLIC_INCLUDE the library's own folder is the one its users include from: each user's
# include path holds the folders of the libraries it links, never the whole checkout.
function(tarvox_add_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PUBLIC_INCLUDE;PRIVATE_INCLUDE" "SOURCES;LINKS;PRIVATE_LINKS")
    if(NOT arg_PUBLIC_INCLUDE)
        set(arg_PUBLIC_INCLUDE "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC "${arg_PUBLIC_INCLUDE}")
    if(arg_PRIVATE_INCLUDE)
        target_include_directories(${name} PRIVATE "${arg_PRIVATE_INCLUDE}")
    endif()
    target_link_libraries(${name} PUBLIC ${arg_LINKS} PRIVATE ${arg_PRIVATE_LINKS})
    tarvox_set_warnings(${name})
endfunction()

#   tarvox_add_test(name SOURCES file... LINKS target... [DEFINITIONS def...] [DEPENDS target...]
#                   [PROCESSORS n])
function(tarvox_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROCESSORS" "SOURCES;LINKS;DEFINITIONS;DEPENDS")
    if(NOT arg_PROCESSORS)
        set(arg_PROCESSORS 1)
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${name} PRIVATE ${arg_LINKS})
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
    if(arg_DEPENDS)
        add_dependencies(${name} ${arg_DEPENDS})
    endif()
    tarvox_set_warnings(${name})
    # Whatever the programs and their libraries cache stays in the build folder under test.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "XDG_CACHE_HOME=${PROJECT_BINARY_DIR}/test-cache" PROCESSORS ${arg_PROCESSORS})
endfunction()
