# Debian's JUCE 7.0.5 VST3 client, mended where one closing plug-in window stops the others drawing.
#
# On Linux every view of every instance in the process shares one event handler, which hooks the plug-in's
# X connection and message queue into the host's run loop; it counts the views registered with each run
# loop in a multiset. Two faults of that client:
#   - removing a view erases the run loop from the multiset outright, taking every view's registration
#     with it: when the host gives all plug-in windows one run loop (Ardour does), closing one window
#     leaves the others unserved, frozen and blank;
#   - removed() asks the frame for the run loop again, so a host that sets the frame to null first
#     (Steinberg's editor host does) never unregisters, and its run loop keeps calling into the plug-in.
# The mend erases one registration (found with find) and has each view remember the run loop it registered
# with and unregister exactly that one in removed(), whether the frame is still there or not.
#
# Debian's JUCE stays the dependency: at configure time this step reads Debian's juce_VST3_Wrapper.cpp,
# applies the replacements below and writes the result into the build folder, and the VST3 target compiles
# that copy in place of Debian's translation unit. Should Debian's file change shape, the build stops and
# says so rather than compiling an unmended client.

# Replaces the one occurrence of `old` in the variable named `text_var`; stops the build when `old` is not
# there exactly once.
function(_obt_mend_replace text_var file what old new)
    string(FIND "${${text_var}}" "${old}" first)
    string(FIND "${${text_var}}" "${old}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        message(FATAL_ERROR
            "${file} no longer has the shape that the mend of its run-loop registration expects: ${what} "
            "is not there exactly once. Check whether this JUCE still needs the mend (it does while removing "
            "one view erases every registration of its run loop, or removed() asks the frame for the run loop "
            "again), then update or drop it in ${CMAKE_CURRENT_FUNCTION_LIST_FILE}.")
    endif()
    string(REPLACE "${old}" "${new}" mended "${${text_var}}")
    set(${text_var} "${mended}" PARENT_SCOPE)
endfunction()

# Makes `target` (a juce_add_plugin VST3 target) compile the mended copy of Debian's VST3 client.
function(obt_mend_juce_vst3_client target)
    # The client's translation unit, as JUCE's CMake gives it to every VST3 target; it only includes
    # VST3/juce_VST3_Wrapper.cpp, the file that is mended.
    get_target_property(client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    set(unit ${client_sources})
    list(FILTER unit INCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
    list(LENGTH unit units)
    if(NOT units EQUAL 1)
        message(FATAL_ERROR "JUCE's VST3 client target does not name exactly one juce_audio_plugin_client_VST3.cpp "
                            "(it names: ${client_sources}); the mend in ${CMAKE_CURRENT_FUNCTION_LIST_FILE} needs updating.")
    endif()
    get_filename_component(client_dir "${unit}" DIRECTORY)
    set(wrapper "${client_dir}/VST3/juce_VST3_Wrapper.cpp")
    if(NOT EXISTS "${wrapper}")
        message(FATAL_ERROR "${wrapper} is missing; the mend in ${CMAKE_CURRENT_FUNCTION_LIST_FILE} needs updating.")
    endif()
    file(READ "${wrapper}" text)
    string(REPLACE "\r\n" "\n" text "${text}")   # Debian ships it with CRLF line ends; the mend is written with LF

    _obt_mend_replace(text "${wrapper}" "EventHandler's registerHandlerForFrame and unregisterHandlerForFrame" [=[
    void registerHandlerForFrame (IPlugFrame* plugFrame)
    {
        if (auto* runLoop = getRunLoopFromFrame (plugFrame))
        {
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.insert (runLoop); });
            updateCurrentMessageThread();
        }
    }

    void unregisterHandlerForFrame (IPlugFrame* plugFrame)
    {
        if (auto* runLoop = getRunLoopFromFrame (plugFrame))
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });
    }
]=] [=[
    // Returns the run loop registered with, for the view to hand back to unregisterHandlerForRunLoop:
    // by the time the view is removed the host may have taken its frame away.
    Steinberg::Linux::IRunLoop* registerHandlerForFrame (IPlugFrame* plugFrame)
    {
        auto* runLoop = getRunLoopFromFrame (plugFrame);

        if (runLoop != nullptr)
        {
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.insert (runLoop); });
            updateCurrentMessageThread();
        }

        return runLoop;
    }

    // Takes back one registration: other views may still be registered with the same run loop.
    void unregisterHandlerForRunLoop (Steinberg::Linux::IRunLoop* runLoop)
    {
        refreshAttachedEventLoop ([this, runLoop]
        {
            const auto registration = hostRunLoops.find (runLoop);

            if (registration != hostRunLoops.end())
                hostRunLoops.erase (registration);
        });
    }
]=])

    _obt_mend_replace(text "${wrapper}" "the editor view's registration in attached()" [=[
            eventHandler->registerHandlerForFrame (plugFrame);
]=] [=[
            registeredRunLoop = eventHandler->registerHandlerForFrame (plugFrame);
]=])

    _obt_mend_replace(text "${wrapper}" "the editor view's unregistration in removed()" [=[
            eventHandler->unregisterHandlerForFrame (plugFrame);
]=] [=[
            if (registeredRunLoop != nullptr)
                eventHandler->unregisterHandlerForRunLoop (std::exchange (registeredRunLoop, nullptr));
]=])

    _obt_mend_replace(text "${wrapper}" "the editor view's event handler member" [=[
        SharedResourcePointer<EventHandler> eventHandler;
]=] [=[
        SharedResourcePointer<EventHandler> eventHandler;
        Steinberg::Linux::IRunLoop* registeredRunLoop = nullptr;   // what attached() registered with
]=])

    set(mended "${CMAKE_BINARY_DIR}/juce-mended/juce_VST3_Wrapper.cpp")
    string(PREPEND text
        "// Generated by the build from ${wrapper},\n"
        "// with the mend of ${CMAKE_CURRENT_FUNCTION_LIST_FILE} applied. Change the mend, not this file.\n")
    set(previous "")
    if(EXISTS "${mended}")
        file(READ "${mended}" previous)
    endif()
    if(NOT previous STREQUAL text)   # rewritten only when it changes, so that it is not recompiled for nothing
        file(WRITE "${mended}" "${text}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${wrapper}")

    # Debian's unit is left out of the target's directory (only the plug-in's VST3 target compiles it) and the
    # mended copy goes in; the copy finds the wrapper's "../utility/..." includes beside Debian's file.
    set_source_files_properties("${unit}" TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY TRUE)
    target_sources(${target} PRIVATE "${mended}")
    set_source_files_properties("${mended}" TARGET_DIRECTORY ${target} PROPERTIES
        INCLUDE_DIRECTORIES "${client_dir}/VST3")
endfunction()
