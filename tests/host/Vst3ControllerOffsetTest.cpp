/*
 * Calls the bundle's audio processor with hand-built VST3 structures and checks at which timeline
 * sample a controller comes out. Small host-side lists carry the input and collect the output:
 * ParameterChanges holds a ValueQueue for the controller's parameter, and EventList serves both
 * directions. playThroughTheInterfaces loads the plug-in through JUCE, edits its state and looks
 * up the mapped parameter, then takes the raw processor from the instance and calls process
 * itself. It turns block offsets into absolute samples, so runs with different block sizes can be
 * held against one expected value.
 */
#include <gtest/gtest.h>

#include "host/HostPresets.h"
#include "support/HostedPlugin.h"
#include "support/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Without this, JUCE's header also pulls in SDK source files, whose definitions the JUCE module
// already compiles; here the interface declarations are enough.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <vector>

// A host controller reaches a VST3 plug-in as a change of the parameter the plug-in maps it to,
// with the sample it belongs to. JUCE's own hosting drops that sample (it sets the parameter
// before the block, so the controller arrives at the block's start); a DAW keeps it. Here the
// bundle is driven through the VST3 interfaces themselves, as a DAW drives it: the controller
// leaves Velto at the sample it arrived at, whatever the block size.

namespace
{
    using namespace Steinberg;

    /** One parameter's changes within a block: the points a host hands over. */
    class ValueQueue final : public Vst::IParamValueQueue
    {
    public:
        explicit ValueQueue (Vst::ParamID idToUse) : id (idToUse) {}

        void add (int32 offset, double value) { points.push_back ({ offset, value }); }

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

        // An index out of range gives kResultFalse and leaves both outputs as they were.
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
        {
            if (index < 0 || index >= getPointCount())
                return kResultFalse;

            offset = points[(size_t) index].first;
            value = points[(size_t) index].second;
            return kResultTrue;
        }

        // The queue is input for the plug-in, which may read points but not add any; the test
        // fills it through add().
        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

        tresult PLUGIN_API queryInterface (const TUID, void** object) override
        {
            *object = nullptr;
            return kNoInterface;
        }

        // The count is a constant because these objects live on the stack of the block loop: a
        // release by the plug-in must never delete them. The plug-in must therefore keep no
        // pointer to them after process returns.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

    private:
        Vst::ParamID id;
        std::vector<std::pair<int32, double>> points;
    };

    // The set of changed parameters for one block. The pointers it gives out refer to elements of
    // `queues`, so the vector must not grow while the plug-in reads it.
    class ParameterChanges final : public Vst::IParameterChanges
    {
    public:
        std::vector<ValueQueue> queues;

        int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < getParameterCount() ? &queues[(size_t) index] : nullptr;
        }

        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

        tresult PLUGIN_API queryInterface (const TUID, void** object) override
        {
            *object = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    // Used both for the notes going in and for what the plug-in sends. Unlike the parameter lists
    // it accepts additions from the plug-in, and it stores copies, so the events outlast the call.
    class EventList final : public Vst::IEventList
    {
    public:
        std::vector<Vst::Event> events;

        int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }

        tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
        {
            if (index < 0 || index >= getEventCount())
                return kResultFalse;

            e = events[(size_t) index];
            return kResultTrue;
        }

        tresult PLUGIN_API addEvent (Vst::Event& e) override
        {
            events.push_back (e);
            return kResultTrue;
        }

        tresult PLUGIN_API queryInterface (const TUID, void** object) override
        {
            *object = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    /** The parameter the bundle maps controller `number` of MIDI channel 1 to, as JUCE's
        hosting lists it (its name and its VST3 id). */
    Vst::ParamID controllerParameter (juce::AudioPluginInstance& plugin, int number)
    {
        // JUCE's name counts channels from zero, so controller 1 on channel 1 is "MIDI CC 0|1".
        // The whole name is compared, which keeps "MIDI CC 0|10" from matching. The id is held as
        // decimal text and read as a 64-bit value, since a VST3 id is unsigned and may exceed a
        // signed int.
        for (auto* parameter : plugin.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (parameter->getName (64) == "MIDI CC 0|" + juce::String (number))
                    return (Vst::ParamID) hosted->getParameterID().getLargeIntValue();

        return Vst::kNoParamId;
    }

    struct Sent
    {
        juce::int64 sample;
        Vst::Event event;
    };

    /** Plays `length` samples in blocks of `blockSize` straight through the bundle's
        IAudioProcessor: a note-on of 60 at `noteAt`, controller 1 at `controllerAt` on
        channel 1, and gives every event the bundle sent with its sample on the timeline. */
    std::vector<Sent> playThroughTheInterfaces (bool offline, int blockSize, juce::int64 noteAt, juce::int64 controllerAt, juce::int64 length)
    {
        velto::test::HostedVelto hosted (48000.0, 4096);
        std::vector<Sent> sent;

        // Failures are recorded with ADD_FAILURE because the fatal assertions return nothing and
        // cannot be used in a function with a result. The empty list then stops the calling test
        // as well.
        if (hosted.plugin == nullptr)
        {
            ADD_FAILURE() << hosted.error;
            return sent;
        }

        // The processing mode is part of the VST3 setup, which is made while the plug-in is
        // inactive, hence the change between release and prepare. The prepared maximum of 4096
        // samples covers each block size the test uses.
        hosted.plugin->releaseResources();
        hosted.plugin->setNonRealtime (offline);
        hosted.plugin->prepareToPlay (48000.0, 4096);

        // The default block as a Void pattern: it passes what it hears on, on channel 3.
        const auto edited = velto::test::editPluginState (*hosted.plugin, [] (juce::ValueTree& state) {
            auto block = velto::test::presets::blockAt (state, 0);
            block.setProperty ("patternType", 1, nullptr);
            velto::test::presets::setBlockOutput (block, 3);
        });

        if (! edited)
        {
            ADD_FAILURE() << "the plug-in did not take the state";
            return sent;
        }

        const auto parameter = controllerParameter (*hosted.plugin, 1);

        if (parameter == Vst::kNoParamId)
        {
            ADD_FAILURE() << "the bundle maps no parameter to controller 1";
            return sent;
        }

        // Receives the component behind JUCE's instance. It takes no reference, so the pointer is
        // good only while `hosted` lives, and it stays null if the visit for a VST3 client does
        // not happen.
        struct ComponentOf final : public juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = static_cast<Vst::IComponent*> (client.getIComponentPtr()); }
            Vst::IComponent* component = nullptr;
        } visitor;

        hosted.plugin->getExtensions (visitor);
        auto* component = visitor.component;
        Vst::IAudioProcessor* processor = nullptr;

        // The query adds a reference to the processor, which is given back once the last block has
        // been played.
        if (component == nullptr || component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor) != kResultOk)
        {
            ADD_FAILURE() << "the bundle offers no IAudioProcessor";
            return sent;
        }

        std::vector<std::vector<float>> channels;
        std::vector<std::vector<float*>> channelPointers;
        std::vector<Vst::AudioBusBuffers> outputs ((size_t) component->getBusCount (Vst::kAudio, Vst::kOutput));

        for (size_t bus = 0; bus < outputs.size(); ++bus)
        {
            Vst::BusInfo info {};
            component->getBusInfo (Vst::kAudio, Vst::kOutput, (int32) bus, info);
            channelPointers.emplace_back();

            for (int32 c = 0; c < info.channelCount; ++c)
            {
                // The sample pointers stay valid as `channels` grows: moving an inner vector does
                // not move its heap storage.
                channels.emplace_back ((size_t) blockSize, 0.0f);
                channelPointers.back().push_back (channels.back().data());
            }

            outputs[bus].numChannels = info.channelCount;
        }

        // Done in a second pass, when the pointer lists are complete; taken earlier, data() could
        // dangle after a list grew.
        for (size_t bus = 0; bus < outputs.size(); ++bus)
            outputs[bus].channelBuffers32 = channelPointers[bus].data();

        Vst::ProcessContext context {};
        context.sampleRate = 48000.0;
        context.tempo = 120.0;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        // The flags tell the plug-in which fields to trust. The playing flag is left out, so the
        // transport counts as stopped although the position moves on.
        context.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid
                        | Vst::ProcessContext::kProjectTimeMusicValid;

        // The last block may run past `length`: 6144 samples in blocks of 1000 take seven blocks
        // and end at 7000.
        for (juce::int64 position = 0; position < length; position += blockSize)
        {
            // Fresh lists for each block, so no event or change is delivered twice and the output
            // holds this block's events alone.
            ParameterChanges changes;
            EventList input, output;

            // The block covers its first sample but not the one after its last, so an event on a
            // boundary falls in exactly one block. Sample 441 in blocks of 64 lands in the block
            // at 384, at offset 57.
            if (noteAt >= position && noteAt < position + blockSize)
            {
                Vst::Event on {};
                on.type = Vst::Event::kNoteOnEvent;
                on.sampleOffset = (int32) (noteAt - position);
                on.noteOn.pitch = 60;
                on.noteOn.velocity = 100.0f / 127.0f;
                on.noteOn.noteId = -1;
                input.addEvent (on);
            }

            if (controllerAt >= position && controllerAt < position + blockSize)
            {
                changes.queues.emplace_back (parameter);
                // Parameters travel as normalised values from 0 to 1, so controller value 82 is
                // sent as 82 / 127.
                changes.queues.back().add ((int32) (controllerAt - position), 82.0 / 127.0);
            }

            context.projectTimeSamples = position;
            // Musical time counts quarter notes: at 120 BPM and 48 kHz one lasts 24000 samples, so
            // position 6000 is 0.25.
            context.projectTimeMusic = (double) position / 24000.0;

            // The constructor clears the fields not set below, so the plug-in sees no audio inputs
            // and no list for outgoing parameter changes.
            Vst::ProcessData data;
            data.processMode = offline ? Vst::kOffline : Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = blockSize;
            data.numOutputs = (int32) outputs.size();
            data.outputs = outputs.data();
            data.inputParameterChanges = &changes;
            data.inputEvents = &input;
            data.outputEvents = &output;
            data.processContext = &context;

            EXPECT_EQ (processor->process (data), kResultOk);

            // Offsets are relative to the block; adding its position gives the sample on the
            // timeline.
            for (const auto& e : output.events)
                sent.push_back ({ position + e.sampleOffset, e });
        }

        processor->release();
        return sent;
    }
}

TEST (Vst3ControllerOffset, AControllerTheHostPutsWithinABlockLeavesAtItsOwnSampleForEveryBlockSize)
{
    // A Void block passes what it hears on, on its output channel; the controller arrives at
    // sample 2822, inside a block for every size below.
    constexpr juce::int64 controllerAt = 2822;

    for (const auto offline : { true, false })
    {
        // Sample 2822 falls at offsets 6, 262, 822 and 774 in these sizes, so a controller moved
        // to the block's start would show in each of them.
        for (const auto blockSize : { 64, 512, 1000, 2048 })
        {
            const auto where = juce::String (offline ? "offline" : "real time") + ", blocks of " + juce::String (blockSize);
            const auto sent = playThroughTheInterfaces (offline, blockSize, 441, controllerAt, 6144);
            std::vector<juce::int64> controllerSamples;

            // The type is checked first because the event's payload is a union, and midiCCOut has
            // meaning for this type alone.
            for (const auto& s : sent)
                if (s.event.type == Vst::Event::kLegacyMIDICCOutEvent && s.event.midiCCOut.controlNumber == 1)
                    controllerSamples.push_back (s.sample);

            // Without this, a controller that never came out would pass, as the loop below would
            // have nothing to compare.
            ASSERT_FALSE (controllerSamples.empty()) << where;

            for (const auto sample : controllerSamples)
                EXPECT_EQ (sample, controllerAt) << where;
        }
    }
}
