#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "host/HostPresets.h"
#include "support/HostedPlugin.h"
#include "support/MessageLoop.h"

// The SDK's own headers are not written for our warnings.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

// What the plug-in's audio thread allocates and frees in a host's process call, counting the
// whole call through the VST3 client around the processor. The host's own hosting code stays
// out: the test calls the plug-in's IAudioProcessor::process itself, on a thread of its own, with
// buffers and event lists it made beforehand, and counts only on that thread and only inside the
// call. The count sees every allocation of the process, the loaded bundle's included: this
// executable defines the C allocation functions, which the dynamic linker binds the bundle's
// calls (and its C++ runtime's operator new) to, and hands each on to the C library's own.

#if ! (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
 #define VELTO_COUNTS_PROCESS_ALLOCATIONS 1

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
    // Per thread, so that the message thread's work meanwhile never counts.
    thread_local bool countingHere = false;
    thread_local std::size_t allocationsHere = 0;
    thread_local std::size_t freesHere = 0;

    void countAllocation() noexcept
    {
        if (countingHere)
            ++allocationsHere;
    }
}

extern "C"
{
    void* malloc (std::size_t size)
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        countAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        countAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        if (p != nullptr && countingHere)
            ++freesHere;

        __libc_free (p);
    }
}
#endif

namespace
{
    namespace Vst = Steinberg::Vst;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;
    constexpr double bpm = 200.0;

    /** A host's event list of fixed room: adding never allocates; what does not fit is refused. */
    class FixedEventList final : public Vst::IEventList
    {
    public:
        explicit FixedEventList (size_t room) { events.resize (room); }

        void clear() noexcept { used = 0; }
        int count() const noexcept { return used; }

        Steinberg::int32 PLUGIN_API getEventCount() override { return used; }

        Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Vst::Event& e) override
        {
            if (index < 0 || index >= used)
                return Steinberg::kInvalidArgument;

            e = events[(size_t) index];
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API addEvent (Vst::Event& e) override
        {
            if ((size_t) used == events.size())
                return Steinberg::kResultFalse;

            events[(size_t) used++] = e;
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override
        {
            if (Steinberg::FUnknownPrivate::iidEqual (wanted, Vst::IEventList::iid)
                || Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::FUnknown::iid))
            {
                *obj = this;
                return Steinberg::kResultOk;
            }

            *obj = nullptr;
            return Steinberg::kNoInterface;
        }

        // Lives on the test's stack: the plug-in never owns it.
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

    private:
        std::vector<Vst::Event> events;
        int used = 0;
    };

    /** Audio buffers for every audio bus of one direction, as the component declares them. */
    struct BusBuffers
    {
        BusBuffers (Vst::IComponent& component, Vst::BusDirection direction)
        {
            const auto numBuses = component.getBusCount (Vst::kAudio, direction);

            for (Steinberg::int32 b = 0; b < numBuses; ++b)
            {
                Vst::BusInfo info {};
                component.getBusInfo (Vst::kAudio, direction, b, info);
                channels.emplace_back ((int) info.channelCount, blockSize);
            }

            for (auto& c : channels)
            {
                pointers.emplace_back();

                for (int ch = 0; ch < c.getNumChannels(); ++ch)
                    pointers.back().push_back (c.getWritePointer (ch));
            }

            for (size_t b = 0; b < channels.size(); ++b)
            {
                Vst::AudioBusBuffers bus {};
                bus.numChannels = channels[b].getNumChannels();
                bus.channelBuffers32 = pointers[b].data();
                buses.push_back (bus);
            }
        }

        std::vector<juce::AudioBuffer<float>> channels;
        std::vector<std::vector<float*>> pointers;
        std::vector<Vst::AudioBusBuffers> buses;
    };

    /** Calls `use` with the hosted instance's VST3 component. */
    template <typename Use>
    void withComponent (juce::AudioPluginInstance& plugin, Use&& use)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            explicit Visitor (Use& u) : useComponent (u) {}
            void visitVST3Client (const VST3Client& client) override { useComponent (client.getIComponentPtr()); }
            Use& useComponent;
        };

        Visitor visitor { use };
        plugin.getExtensions (visitor);
    }

    /** The heavy preset's first block copied to 64, all on key 36, each answering on a channel of
        its own (1 to 16 in turn), so that the host gets every note unmerged. */
    juce::ValueTree sixtyFourBlocksOverSixteenChannels()
    {
        auto state = velto::test::presets::heavy();

        for (int k = 7; k >= 1; --k)
            state.removeChild (velto::test::presets::blockAt (state, k), nullptr);

        velto::test::copyFirstBlock (state, 64);

        for (int k = 0; k < 64; ++k)
            velto::test::presets::setBlockOutput (velto::test::presets::blockAt (state, k), 1 + k % 16);

        return state;
    }
}

TEST (Vst3AudioThread, DeclaresAnInstrumentWithMidiInAndOutAndOneAudioOutput)
{
    velto::test::HostedVelto hosted (rate, blockSize);
    ASSERT_NE (hosted.plugin, nullptr) << hosted.error;

    bool visited = false;
    withComponent (*hosted.plugin, [&] (Vst::IComponent* component) {
        ASSERT_NE (component, nullptr);
        visited = true;

        struct Bus
        {
            Vst::MediaType type;
            Vst::BusDirection direction;
            int count, channels;
        };
        const Bus expected[] = {
            { Vst::kEvent, Vst::kInput, 1, 16 },
            { Vst::kEvent, Vst::kOutput, 1, 16 },
            { Vst::kAudio, Vst::kInput, 0, 0 },
            { Vst::kAudio, Vst::kOutput, 1, 2 },
        };

        for (const auto& bus : expected)
        {
            ASSERT_EQ (component->getBusCount (bus.type, bus.direction), bus.count) << bus.type << " " << bus.direction;

            if (bus.count == 0)
                continue;

            Vst::BusInfo info {};
            ASSERT_EQ (component->getBusInfo (bus.type, bus.direction, 0, info), Steinberg::kResultOk);
            EXPECT_EQ (info.channelCount, bus.channels) << bus.type << " " << bus.direction;
        }
    });
    EXPECT_TRUE (visited);
}

#if VELTO_COUNTS_PROCESS_ALLOCATIONS
TEST (Vst3AudioThread, ProcessCallsAllocateAndFreeNothingWhileSixtyFourBlocksPlayOverSixteenChannels)
{
    // The host prepares the plug-in (set-up, activation, processing on) and loads the state;
    // from here on the test is the host's audio thread.
    velto::test::HostedVelto hosted (rate, blockSize);
    ASSERT_NE (hosted.plugin, nullptr) << hosted.error;
    auto& plugin = hosted.plugin;

    const auto xml = velto::test::presets::toXml (sixtyFourBlocksOverSixteenChannels());
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (velto::test::loadPluginStateXml (*plugin, *xml));
    velto::test::runMessageLoopFor (200);

    Vst::IAudioProcessor* processor = nullptr;
    std::unique_ptr<BusBuffers> inputs, outputs;
    withComponent (*plugin, [&] (Vst::IComponent* component) {
        if (component == nullptr || component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor) != Steinberg::kResultOk)
            return;

        inputs = std::make_unique<BusBuffers> (*component, Vst::kInput);
        outputs = std::make_unique<BusBuffers> (*component, Vst::kOutput);
    });
    ASSERT_NE (processor, nullptr);

    FixedEventList in (64), out (1 << 16);
    Vst::ProcessContext context {};
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kProjectTimeMusicValid
                  | Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kContTimeValid;
    context.sampleRate = rate;
    context.tempo = bpm;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = (Steinberg::int32) inputs->buses.size();
    data.inputs = inputs->buses.data();
    data.numOutputs = (Steinberg::int32) outputs->buses.size();
    data.outputs = outputs->buses.data();
    data.inputEvents = &in;
    data.outputEvents = &out;
    data.processContext = &context;

    // Two seconds of blocks, the key held from the tenth on; the first blocks are counted too.
    constexpr int numAudioBlocks = (int) (2.0 * rate / blockSize);
    std::vector<std::pair<std::size_t, std::size_t>> counts ((size_t) numAudioBlocks);
    std::atomic<bool> done { false };
    int notesOut = 0;

    std::thread audioThread ([&] {
        // At the pace of real time, so that what the plug-in leaves to its message thread (a
        // pattern's start among it) is served between the blocks as in a host.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (blockSize / rate));
        auto next = std::chrono::steady_clock::now();

        for (int b = 0; b < numAudioBlocks; ++b)
        {
            next += period;
            std::this_thread::sleep_until (next);

            in.clear();
            out.clear();

            if (b == 10)
            {
                Vst::Event e {};
                e.type = Vst::Event::kNoteOnEvent;
                e.sampleOffset = 5;
                e.noteOn.channel = 0;
                e.noteOn.pitch = 36;
                e.noteOn.velocity = 100.0f / 127.0f;
                e.noteOn.noteId = -1;
                in.addEvent (e);
            }

            context.projectTimeSamples = (Steinberg::int64) b * blockSize;
            context.continousTimeSamples = context.projectTimeSamples;
            context.projectTimeMusic = (double) context.projectTimeSamples / rate * bpm / 60.0;

            allocationsHere = freesHere = 0;
            countingHere = true;
            processor->process (data);
            countingHere = false;
            counts[(size_t) b] = { allocationsHere, freesHere };

            for (int i = 0; i < out.count(); ++i)
            {
                Vst::Event e {};
                out.getEvent (i, e);
                notesOut += e.type == Vst::Event::kNoteOnEvent ? 1 : 0;
            }
        }

        done = true;
        juce::MessageManager::callAsync ([] {});
    });

    // The main thread serves the plug-in's message thread meanwhile, as a host's event loop does.
    while (! done.load())
        juce::dispatchNextMessageOnSystemQueue (false);

    audioThread.join();
    processor->release();
    plugin->releaseResources();

    EXPECT_GT (notesOut, 1000) << notesOut;

    int blocksThatAllocated = 0;

    for (size_t b = 0; b < counts.size(); ++b)
    {
        if (counts[b].first + counts[b].second == 0)
            continue;

        if (++blocksThatAllocated <= 5)
            ADD_FAILURE() << "block " << b << ": " << counts[b].first << " allocations, " << counts[b].second << " frees";
    }

    EXPECT_EQ (blocksThatAllocated, 0);
}
#endif
