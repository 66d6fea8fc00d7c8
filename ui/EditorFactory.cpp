// The processor's window is the plug-in's own editor.

#include "Editor.h"

juce::AudioProcessorEditor* obt::Processor::createEditor()
{
    return new Editor (*this);
}
