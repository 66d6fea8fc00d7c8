# A build folder under a sanitizer: OBT_SANITIZE=address (AddressSanitizer with UndefinedBehaviorSanitizer,
# which also finds leaks) or thread (ThreadSanitizer). Everything is instrumented, JUCE too, so a fault is
# seen wherever it lands and every lock and atomic in JUCE is known to ThreadSanitizer. Run by hand through
# scripts/sanitize.sh, which configures a folder of its own; the normal build leaves it empty.
set(OBT_SANITIZE "" CACHE STRING "Instrument the build: address (with undefined) or thread; empty for none")
set_property(CACHE OBT_SANITIZE PROPERTY STRINGS "" address thread)

if(OBT_SANITIZE STREQUAL "address")
    set(OBT_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined)
elseif(OBT_SANITIZE STREQUAL "thread")
    set(OBT_SANITIZER_FLAGS -fsanitize=thread)
elseif(NOT OBT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "OBT_SANITIZE is \"address\", \"thread\" or empty, not \"${OBT_SANITIZE}\"")
endif()

if(OBT_SANITIZER_FLAGS)
    # Line tables are enough for the reports' stacks and keep the instrumented JUCE library small.
    add_compile_options(${OBT_SANITIZER_FLAGS} -fno-omit-frame-pointer -g1)
    add_link_options(${OBT_SANITIZER_FLAGS})
endif()
