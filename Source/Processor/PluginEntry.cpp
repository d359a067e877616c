#include "Processor/VeltoAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VeltoAudioProcessor();
}
