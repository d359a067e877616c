#include "Standalone/VeltoStandaloneApplication.h"

// JUCE's standalone client runs the application that this factory makes; having
// a factory is also what tells the shared code that it runs in the standalone
// program.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return createVeltoStandaloneApplication();
}
