# The framework, compiled once into one static library that the plug-in, the tools and every
# test binary link, instead of each of them compiling the modules again.
add_library(velmo_juce STATIC)

target_link_libraries(velmo_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_dsp
        juce::juce_opengl
        juce::juce_gui_extra
    PUBLIC
        PkgConfig::VELMO_CODECS)
# The framework's recommended configuration flags are left out: in a release build they only
# repeat CMake's own -O3, after each target's options, where a target could no longer choose less.

target_compile_definitions(velmo_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_JACK=1
        JUCE_JACK_CLIENT_NAME="Velmo Drum Ruvavirore"
        # The host tests load the built VST3 through the framework's own hosting.
        JUCE_PLUGINHOST_VST3=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    INTERFACE
        $<TARGET_PROPERTY:velmo_juce,COMPILE_DEFINITIONS>)

# The module headers are seen by whoever links; the framework's own warnings are not ours.
target_include_directories(velmo_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:velmo_juce,INCLUDE_DIRECTORIES>)

# Each module is already one translation unit of its own.
set_target_properties(velmo_juce PROPERTIES
    UNITY_BUILD OFF
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# A sanitizer build may leave framework modules uninstrumented: AddressSanitizer and
# UndefinedBehaviorSanitizer find faults in our code without the framework's own code being
# instrumented, and instrumenting it is a fifth of such a build's time. ThreadSanitizer must see
# the modules whose locks and atomics our threads meet, so that stage leaves out only the others.
set(VELMO_UNINSTRUMENTED_MODULES "" CACHE STRING "Framework modules compiled without the sanitizers, e.g. juce_gui_basics;juce_opengl")
# An uninstrumented module is the same code as in the plain build, so a sanitizer build can link
# that build's objects of it instead of compiling the module again; the build tools that only
# write files (artwork, content) are taken from there too. The plain build must be built first.
set(VELMO_PLAIN_BUILD_DIR "" CACHE PATH "A built plain build of this tree whose uninstrumented framework objects and tools a sanitizer build reuses")
if(VELMO_SANITIZERS AND VELMO_PLAIN_BUILD_DIR)
    load_cache("${VELMO_PLAIN_BUILD_DIR}" READ_WITH_PREFIX plain_ CMAKE_BUILD_TYPE VELMO_SANITIZERS)
    if(NOT plain_CMAKE_BUILD_TYPE STREQUAL "Release" OR plain_VELMO_SANITIZERS)
        message(FATAL_ERROR "VELMO_PLAIN_BUILD_DIR ${VELMO_PLAIN_BUILD_DIR} is no plain Release build")
    endif()
endif()
if(VELMO_SANITIZERS)
    foreach(module IN LISTS VELMO_UNINSTRUMENTED_MODULES)
        get_target_property(module_sources juce::${module} INTERFACE_SOURCES)
        list(FILTER module_sources INCLUDE REGEX "\\.(cpp|c)$")
        if(VELMO_PLAIN_BUILD_DIR)
            set_source_files_properties(${module_sources} PROPERTIES HEADER_FILE_ONLY TRUE)
            foreach(source IN LISTS module_sources)
                target_sources(velmo_juce PRIVATE "${VELMO_PLAIN_BUILD_DIR}/CMakeFiles/velmo_juce.dir${source}.o")
            endforeach()
        else()
            set_source_files_properties(${module_sources} PROPERTIES COMPILE_OPTIONS -fno-sanitize=all)
        endif()
    endforeach()
endif()

# velmo_add_tool(<name> <folder below the build tree> SOURCES ... LIBRARIES ...): an executable the
# build runs to write files; a sanitizer build with VELMO_PLAIN_BUILD_DIR runs the plain build's.
function(velmo_add_tool name folder)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    if(VELMO_SANITIZERS AND VELMO_PLAIN_BUILD_DIR)
        add_executable(${name} IMPORTED GLOBAL)
        set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${VELMO_PLAIN_BUILD_DIR}/${folder}/${name}")
    else()
        add_executable(${name} ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} velmo_warnings)
    endif()
endfunction()
