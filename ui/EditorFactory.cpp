// Until the plug-in has a window of its own, the host shows JUCE's generic editor of the parameters.

#include "Processor.h"

juce::AudioProcessorEditor* obt::Processor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
