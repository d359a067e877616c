#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Points HOME at a fresh temporary folder for the life of the object, so that
    the user's Documents and application-data folders are never touched. */
class TemporaryHome
{
public:
    TemporaryHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("VeltoHome-" + juce::Uuid().toString()))
    {
        folder.createDirectory();

        if (const char* previous = std::getenv ("HOME"))
            previousHome = previous;

        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (previousHome.isNotEmpty())
            setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            unsetenv ("HOME");

        folder.deleteRecursively();
    }

    juce::File documents() const { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }
    juce::File appData() const { return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory); }
    juce::File dataFolder() const { return documents().getChildFile ("Marobellundi").getChildFile ("Velto"); }

    const juce::File folder;

private:
    juce::String previousHome;
};
