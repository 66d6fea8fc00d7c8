# The VST3 bundle "FRW Orbitone.vst3". Its shared-code target holds no sources of its own: the processor
# lives in obt_engine and the window in obt_ui, which the tests link as well. The window's objects go
# straight into the module, not through the shared-code archive: an archive is scanned before the engine
# asks for createEditor, so its objects would be left out.
juce_add_plugin(Orbitone
    PRODUCT_NAME "FRW Orbitone"
    PLUGIN_NAME "FRW Orbitone"
    DESCRIPTION "FRW Orbitone"
    COMPANY_NAME "Ferrowind"
    COMPANY_WEBSITE "https://www.ferrowind.example"
    BUNDLE_ID "com.ferrowind.orbitone"
    PLUGIN_MANUFACTURER_CODE Frwn
    PLUGIN_CODE FrOb
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Instrument Sampler
    FORMATS VST3
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_link_libraries(Orbitone PRIVATE obt_engine obt_juce juce::juce_recommended_warning_flags)
target_link_libraries(Orbitone_VST3 PRIVATE obt_ui)

# JUCE's VST3 client, compiled from Debian's with our mend: one window closing no longer stops the others.
include(JuceVst3Mend)
obt_mend_juce_vst3_client(Orbitone_VST3)
obt_ship_font_licences(Orbitone_VST3)

# Where the bundle lands, for the host test and the demo script.
set(OBT_VST3_BUNDLE "$<TARGET_GENEX_EVAL:Orbitone_VST3,$<TARGET_PROPERTY:Orbitone_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/vst3-bundle-path.txt CONTENT "${OBT_VST3_BUNDLE}")
