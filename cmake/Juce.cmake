# Compiles the JUCE modules Tarvox uses into one static library, juce_modules.
# Every JUCE configuration flag lives in JuceConfig.h.in; nothing else sets one.

set(TARVOX_JUCE_MODULES_DIR "${PROJECT_SOURCE_DIR}/.deps/juce/modules"
    CACHE PATH "Folder holding the JUCE 8 modules (juce_core, juce_gui_basics, ...)")
option(TARVOX_USE_FFTW "Convolve through FFTW (and make it the FFT engine of juce::dsp::FFT)" ON)

if(NOT EXISTS "${TARVOX_JUCE_MODULES_DIR}/juce_core/juce_core.h")
    message(FATAL_ERROR "No JUCE modules in ${TARVOX_JUCE_MODULES_DIR}: run scripts/install-deps.sh "
                        "or set TARVOX_JUCE_MODULES_DIR to a JUCE 8 modules folder.")
endif()

# The one list of modules Tarvox compiles; the fuzzers need the audio modules alone.
set(TARVOX_JUCE_MODULES juce_core juce_audio_basics juce_audio_formats juce_dsp)
set(juce_sources "${TARVOX_JUCE_MODULES_DIR}/juce_core/juce_core_CompilationTime.cpp")
if(NOT TARVOX_FUZZ)
    list(APPEND TARVOX_JUCE_MODULES juce_events juce_data_structures juce_graphics juce_gui_basics)
    list(APPEND juce_sources
        "${TARVOX_JUCE_MODULES_DIR}/juce_graphics/juce_graphics_Harfbuzz.cpp"
        "${TARVOX_JUCE_MODULES_DIR}/juce_graphics/juce_graphics_Sheenbidi.c")
endif()
set(TARVOX_JUCE_MODULE_FLAGS "")
foreach(module IN LISTS TARVOX_JUCE_MODULES)
    list(APPEND juce_sources "${TARVOX_JUCE_MODULES_DIR}/${module}/${module}.cpp")
    string(APPEND TARVOX_JUCE_MODULE_FLAGS "#define JUCE_MODULE_AVAILABLE_${module} 1\n")
endforeach()

set(TARVOX_JUCE_USE_FFTW ${TARVOX_USE_FFTW})
# In a folder of its own: every user of the library needs it, and nothing else generated.
configure_file("${CMAKE_CURRENT_LIST_DIR}/JuceConfig.h.in" "${PROJECT_BINARY_DIR}/juce-config/TarvoxJuceConfig.h")

add_library(juce_modules STATIC ${juce_sources})
target_include_directories(juce_modules SYSTEM PUBLIC "${TARVOX_JUCE_MODULES_DIR}" "${PROJECT_BINARY_DIR}/juce-config")
target_compile_definitions(juce_modules PUBLIC
    JUCE_APP_CONFIG_HEADER="TarvoxJuceConfig.h"
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
target_compile_options(juce_modules PRIVATE -w)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
set(juce_system_libraries)
if(NOT TARVOX_FUZZ)
    list(APPEND juce_system_libraries freetype2 fontconfig)
endif()

# Debian's module sources leave out the bundled codecs and image libraries and use the
# system's; an upstream checkout compiles its bundled copies.
if(NOT EXISTS "${TARVOX_JUCE_MODULES_DIR}/juce_audio_formats/codecs/flac")
    list(APPEND juce_system_libraries zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
endif()
if(TARVOX_USE_FFTW)
    list(APPEND juce_system_libraries fftw3f)
endif()
pkg_check_modules(JUCE_DEPS REQUIRED IMPORTED_TARGET ${juce_system_libraries})

target_link_libraries(juce_modules PUBLIC PkgConfig::JUCE_DEPS Threads::Threads ${CMAKE_DL_LIBS} rt)

# The engine calls FFTW's own interface as well.
if(TARVOX_USE_FFTW)
    pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
endif()
