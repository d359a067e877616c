#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace velto::test
{
    /** Writes a mono 16-bit WAV of a soft sine tone at 44.1 kHz, for tests that load a
        sample; returns the file. */
    inline juce::File writeToneWav (const juce::File& file, int numSamples)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 1, 16, {}, 0));

        if (writer != nullptr)
        {
            stream.release();   // the writer owns the stream now
            juce::AudioBuffer<float> buffer (1, numSamples);

            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.0627f));

            writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
        }

        return file;
    }
}
