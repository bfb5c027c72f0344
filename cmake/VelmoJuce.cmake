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
        juce::juce_recommended_config_flags
        PkgConfig::VELMO_CODECS)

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

set_target_properties(velmo_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# A sanitizer build may leave framework modules uninstrumented: AddressSanitizer and
# UndefinedBehaviorSanitizer find faults in our code without the framework's own code being
# instrumented, and instrumenting it is a fifth of such a build's time. ThreadSanitizer must see
# the modules whose locks and atomics our threads meet, so that stage leaves out only the others.
set(VELMO_UNINSTRUMENTED_MODULES "" CACHE STRING "Framework modules compiled without the sanitizers, e.g. juce_gui_basics;juce_opengl")
if(VELMO_SANITIZERS)
    foreach(module IN LISTS VELMO_UNINSTRUMENTED_MODULES)
        get_target_property(module_sources juce::${module} INTERFACE_SOURCES)
        list(FILTER module_sources INCLUDE REGEX "\\.(cpp|c)$")
        set_source_files_properties(${module_sources} PROPERTIES COMPILE_OPTIONS -fno-sanitize=all)
    endforeach()
endif()
