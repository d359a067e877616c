/*
 * Checks the built shared object at three levels: its raw entry points and class factory through
 * dlopen, its dynamic symbols through the ldd and nm tools, and its behaviour as an instance
 * created by JUCE's VST3 hosting. The later tests construct a LoadedPlugin, which scans the bundle
 * and leaves its instance null on failure, so they assert the pointer before using it. processOnce
 * then carries audio and MIDI through such an instance and gathers the peak across calls. No test
 * relies on state left by another.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

// The SDK's own headers are not written for our warnings.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/base/ipluginbase.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <dlfcn.h>

// These tests treat the built bundle as a host would: they know nothing of the
// processor's code and talk to the plug-in only through the VST3 interfaces.

namespace
{
    juce::File bundle() { return juce::File (VELTO_VST3_BUNDLE); }
    // A VST3 bundle is a directory; the loadable library sits in a subfolder named after the
    // architecture and system, so these tests are tied to x86_64 Linux.
    juce::File sharedObject() { return bundle().getChildFile ("Contents/x86_64-linux/Velto.so"); }

    // Scans the bundle and instantiates what it finds. A failed scan or creation shows as a null
    // instance, since a constructor has no result to return.
    struct LoadedPlugin
    {
        LoadedPlugin()
        {
            formatManager.addFormat (new juce::VST3PluginFormat());
            juce::OwnedArray<juce::PluginDescription> found;
            formatManager.getFormat (0)->findAllTypesForFile (found, bundle().getFullPathName());

            // The factory holds two classes, but a scan lists the audio component alone, so
            // anything other than one description leaves the instance null.
            if (found.size() == 1)
            {
                // Copied because `found` owns its descriptions and deletes them when the
                // constructor ends, while the tests read this one later.
                description = *found[0];
                juce::String error;
                instance = formatManager.createPluginInstance (description, 48000.0, 512, error);
            }
        }

        // Declared before the instance and so destroyed after it, as members go in reverse order.
        juce::AudioPluginFormatManager formatManager;
        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    /** Runs one block through the plug-in and returns the MIDI it gives back. */
    juce::MidiBuffer processOnce (juce::AudioPluginInstance& plugin, int numSamples, const juce::MidiBuffer& in, float& peak)
    {
        // processBlock works in place, so the buffer needs a channel for the larger of the input
        // and output counts; two is the floor even for a mono plug-in.
        const auto channels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> audio (channels, numSamples);

        // The buffer starts at a non-zero level: a plug-in that left it untouched would give a
        // peak of 0.25, where a cleared buffer would pass for silence.
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.25f, numSamples);

        // processBlock replaces the events in the buffer it is given, so it gets a copy and the
        // caller's input stays usable.
        juce::MidiBuffer midi (in);
        plugin.processBlock (audio, midi);
        // Keeps the largest level seen so far, so one variable covers a run of blocks; the caller
        // must start it at zero.
        peak = juce::jmax (peak, audio.getMagnitude (0, numSamples));
        return midi;
    }
}

TEST (Vst3Bundle, ExportsAFactoryWithTheInstrumentsTwoClasses)
{
    ASSERT_TRUE (sharedObject().existsAsFile()) << sharedObject().getFullPathName();

    // RTLD_NOW resolves the symbols at load, so a missing function fails here and not at its first
    // call. RTLD_LOCAL keeps the library's names out of later lookups by other libraries.
    auto* handle = dlopen (sharedObject().getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (*) ();

    auto entry = reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry"));
    // This local hides the C library's exit within the test, so the call near the end leaves the
    // module and not the process.
    auto exit = reinterpret_cast<ModuleExit> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (exit, nullptr);
    ASSERT_NE (getFactory, nullptr);
    // The module must be entered before its factory is asked for, and it takes the library handle
    // as its argument.
    ASSERT_TRUE (entry (handle));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ (factory->getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Marobellundi");

    ASSERT_EQ (factory->countClasses(), 2);

    struct Expected
    {
        const char* category;
        juce::uint32 secondWord;
    };
    // In factory order: the processor class comes first, then its edit controller. Their ids
    // differ in the second word alone.
    const Expected expected[] = { { "Audio Module Class", 0x9182FAEB }, { "Component Controller Class", 0x1234ABCD } };

    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo info;
        ASSERT_EQ (factory->getClassInfo (i, &info), Steinberg::kResultOk);
        EXPECT_STREQ (info.name, "Velto");
        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);

        // Four 32-bit words: 0xABCDEF01, the class word, "Mbld", "Vlto".
        Steinberg::FUID fuid = Steinberg::FUID::fromTUID (info.cid);
        Steinberg::uint32 l1, l2, l3, l4;
        fuid.to4Int (l1, l2, l3, l4);
        EXPECT_EQ (l1, 0xABCDEF01u);
        EXPECT_EQ (l2, expected[i].secondWord);
        // Packs four letters into a word, the first in the highest byte: "Mbld" gives 0x4D626C64.
        // The parameter is an array of five, four letters and the terminator, so a literal of
        // another length does not compile.
        const auto word = [] (const char (&text)[5]) {
            return (juce::uint32) text[0] << 24 | (juce::uint32) text[1] << 16 | (juce::uint32) text[2] << 8 | (juce::uint32) text[3];
        };
        EXPECT_EQ (l3, word ("Mbld"));
        EXPECT_EQ (l4, word ("Vlto"));
    }

    // The newer interface adds the subcategories, vendor and version for each class. A successful
    // query hands out a reference of its own, released apart from the factory's.
    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, (void**) &factory2), Steinberg::kResultOk);

    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), Steinberg::kResultOk);
        EXPECT_STREQ (info.subCategories, "Instrument|Synth");
        EXPECT_STREQ (info.vendor, "Marobellundi");
        EXPECT_STREQ (info.version, "1.0.1");
        EXPECT_STREQ (info.sdkVersion, "VST 3.8.0");
    }

    // The order matters: both references go while the module is still entered, the module is left
    // next, and the library is unmapped last because all these calls run code inside it.
    factory2->release();
    factory->release();
    exit();
    dlclose (handle);
}

TEST (Vst3Bundle, SharedObjectHasNoUndefinedSymbols)
{
    juce::ChildProcess ldd;
    // With -r, ldd also carries out the relocations for data and functions, so it reports
    // unresolved symbols as well as missing libraries.
    ASSERT_TRUE (ldd.start (juce::StringArray { "ldd", "-r", sharedObject().getFullPathName() }));
    const auto output = ldd.readAllProcessOutput();
    EXPECT_FALSE (output.containsIgnoreCase ("undefined symbol")) << output;
    EXPECT_FALSE (output.containsIgnoreCase ("not found")) << output;
    // Proves that ldd really listed the dependencies; empty output would satisfy the two checks
    // above.
    EXPECT_TRUE (output.contains ("libc.so")) << output;
}

TEST (Vst3Bundle, SharedObjectExportsOnlyItsEntryPoints)
{
    // A host loads many plug-ins into one process, where a name the bundle exports can meet
    // another plug-in's. It exports its entry points and the standard library's template code,
    // which any library may share, and nothing of its own classes.
    const juce::StringArray entryPoints { "GetPluginFactory", "ModuleEntry", "ModuleExit",
                                          "veltoHostNoteStarts", "veltoTakeAudioLockWaits", "veltoTakeAudioLockHolds" };

    juce::ChildProcess nm;
    // Lists the dynamic table alone, with C++ names demangled, and leaves out the symbols the
    // library merely imports.
    ASSERT_TRUE (nm.start (juce::StringArray { "nm", "-D", "-C", "--defined-only", sharedObject().getFullPathName() }));
    juce::StringArray names, ownNames;

    for (const auto& line : juce::StringArray::fromLines (nm.readAllProcessOutput().trim()))
    {
        // "address type name"
        const auto typeAndName = line.fromFirstOccurrenceOf (" ", false, false);
        // Skips the type letter and the space after it: "T ModuleEntry" gives "ModuleEntry".
        const auto name = typeAndName.substring (2);
        // nm marks weak symbols with W or V and unique global ones with u. A strong symbol is
        // counted as the bundle's own even when its name mentions std::.
        const auto weak = juce::String ("WVu").containsChar (typeAndName[0]);
        const auto sharedTemplateCode = weak && (name.contains ("std::") || name.contains ("__gnu_cxx::"));
        names.add (name);

        if (! entryPoints.contains (name) && ! sharedTemplateCode)
            ownNames.add (name);
    }

    // Also guards the check below: if nm gave nothing, the entry points would be missing here.
    for (const auto& entry : entryPoints)
        EXPECT_TRUE (names.contains (entry)) << entry;

    EXPECT_TRUE (ownNames.isEmpty()) << ownNames.size() << " names of its own exported, among them:\n"
                                     << ownNames.joinIntoString ("\n", 0, 10);
}

TEST (Vst3Bundle, LoadsAsAnInstrumentThatTakesAndGivesMidi)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.instance, nullptr);

    const auto& d = plugin.description;
    EXPECT_EQ (d.name, "Velto");
    EXPECT_EQ (d.manufacturerName, "Marobellundi");
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_EQ (d.version, "1.0.1");
    EXPECT_TRUE (d.isInstrument);

    auto& p = *plugin.instance;
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    // JUCE's VST3 client publishes a program list only for two or more
    // programs, so the single "Default" program shows as none.
    EXPECT_EQ (p.getNumPrograms(), 0);

    // The processor has no parameters of its own: the host sees only the
    // client's bypass switch and its controller-to-parameter mapping, which
    // carries MIDI controllers, aftertouch and pitch wheel into the plug-in.
    for (auto* parameter : p.getParameters())
    {
        const auto name = parameter->getName (100);
        EXPECT_TRUE (name == "Bypass" || name.startsWith ("MIDI CC ")) << name;
    }
    EXPECT_TRUE (p.hasEditor());
}

TEST (Vst3Bundle, AcceptsSilentMonoAndStereoOutputsOnly)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.instance, nullptr);
    auto& p = *plugin.instance;

    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBusCount (true), 0);

    struct Case
    {
        juce::AudioChannelSet output;
        bool accepted;
    };
    const Case cases[] = {
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::disabled(), true },
        { juce::AudioChannelSet::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        // The plug-in has no input bus, so the layout lists an output alone. The call just asks
        // whether the layout is supported and does not apply it.
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.output);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.output.getDescription();
    }
}

TEST (Vst3Bundle, ProcessesSilentAudioAtEveryRateAndBlockSize)
{
    LoadedPlugin plugin;
    ASSERT_NE (plugin.instance, nullptr);
    auto& p = *plugin.instance;

    p.enableAllBuses();

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto size : { 32, 64, 128, 256, 512, 1024, 2048 })
        {
            // Rate and block size may change only while the plug-in is released, so each pair goes
            // through a full release and prepare.
            p.releaseResources();
            p.setRateAndBufferSizeDetails (rate, size);
            p.prepareToPlay (rate, size);

            juce::MidiBuffer in;
            // The events sit on the first, middle and last samples of the block, at 0, 16 and 31
            // for 32 samples, to reach both edges of the valid range.
            in.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            in.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), size / 2);
            in.addEvent (juce::MidiMessage::noteOff (1, 60), size - 1);

            float peak = 0.0f;

            for (int block = 0; block < 4; ++block)
            {
                // The first block alone carries input; the three empty ones after it give late
                // output a chance to appear, and their audio counts towards the same peak.
                const auto out = processOnce (p, size, block == 0 ? in : juce::MidiBuffer(), peak);

                for (const auto m : out)
                {
                    EXPECT_GE (m.samplePosition, 0);
                    EXPECT_LT (m.samplePosition, size);
                }
            }

            // An exact comparison is right here, as silence means samples of exactly zero and not
            // merely quiet ones.
            EXPECT_EQ (peak, 0.0f) << rate << " Hz, " << size << " samples";
        }
    }
}
