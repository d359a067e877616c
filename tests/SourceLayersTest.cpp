#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The source tree is built in layers that only look downwards:
//
//   Standalone  the standalone program's shell around the editor
//   Editor      the plug-in's window: it creates the panels and binds them to the processor
//   Panels      one folder per panel: Panels/<panel>/...
//   Widgets     the components and looks the panels share
//   Processor   the audio processor, the note router, the blocks
//   State       the saved trees, streams and files
//   Engine      the pattern compiler, the playback engines, the preview sound
//   Model       the records every layer shares
//
// A file may include its own layer and the layers below it, and only the JUCE
// modules its layer needs; a panel includes no other panel. Every include of our
// own files is spelled from Source/. The processor's createEditor is the one
// place below the window that names the editor.

namespace
{
    namespace fs = std::filesystem;

    enum class Layer
    {
        model,
        engine,
        state,
        processor,
        widgets,
        panels,
        editor,
        standalone,
        unknown
    };

    const char* layerName (Layer layer)
    {
        switch (layer)
        {
            case Layer::model: return "Model";
            case Layer::engine: return "Engine";
            case Layer::state: return "State";
            case Layer::processor: return "Processor";
            case Layer::widgets: return "Widgets";
            case Layer::panels: return "Panels";
            case Layer::editor: return "Editor";
            case Layer::standalone: return "Standalone";
            case Layer::unknown: break;
        }

        return "an unknown folder";
    }

    /** The layer of a path relative to Source/. */
    Layer layerOf (const fs::path& relative)
    {
        std::vector<std::string> parts;

        for (const auto& part : relative)
            parts.push_back (part.string());

        if (parts.size() < 2)
            return Layer::unknown;

        static const std::pair<const char*, Layer> folders[] = {
            { "Model", Layer::model },
            { "Engine", Layer::engine },
            { "State", Layer::state },
            { "Processor", Layer::processor },
            { "Widgets", Layer::widgets },
            { "Panels", Layer::panels },
            { "Editor", Layer::editor },
            { "Standalone", Layer::standalone },
        };

        for (const auto& [folder, layer] : folders)
            if (parts[0] == folder)
                return layer == Layer::panels && parts.size() < 3 ? Layer::unknown : layer;

        return Layer::unknown;
    }

    /** The panel a path below Panels/ belongs to, or empty. */
    std::string panelOf (const fs::path& relative)
    {
        auto part = relative.begin();

        if (part == relative.end() || *part != "Panels" || ++part == relative.end())
            return {};

        return part->string();
    }

    /** The JUCE modules a layer may include; the window may include any. */
    bool mayUseJuceModule (Layer layer, const std::string& module)
    {
        static const std::set<std::string> model { "juce_core" };
        static const std::set<std::string> engine { "juce_core", "juce_events", "juce_audio_basics", "juce_audio_formats" };
        static const std::set<std::string> state { "juce_core", "juce_events", "juce_audio_basics", "juce_audio_formats",
                                                   "juce_data_structures" };

        switch (layer)
        {
            case Layer::model: return model.count (module) > 0;
            case Layer::engine: return engine.count (module) > 0;
            case Layer::state: return state.count (module) > 0;
            case Layer::processor: return state.count (module) > 0 || module == "juce_audio_processors";
            case Layer::widgets:
            case Layer::panels:
            case Layer::editor:
            case Layer::standalone: return true;
            case Layer::unknown: break;
        }

        return false;
    }

    struct Violation
    {
        std::string where;
        std::string what;
    };

    const fs::path sourceRoot { fs::path (VELTO_SOURCE_DIR) / "Source" };

    bool isAllowedUpwardInclude (const fs::path& includer, const fs::path& included)
    {
        return includer.lexically_relative (sourceRoot) == fs::path ("Processor/VeltoAudioProcessor.cpp")
            && included.lexically_relative (sourceRoot) == fs::path ("Editor/VeltoAudioProcessorEditor.h");
    }

    /** The layer violations among the lines of `file` (a path below Source/). */
    std::vector<Violation> checkLines (const fs::path& file, std::istream& in)
    {
        static const std::regex includeLine { R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])" };

        std::vector<Violation> found;
        const auto relative = file.lexically_relative (sourceRoot);
        const auto layer = layerOf (relative);
        std::string line;
        int lineNumber = 0;

        auto report = [&] (const std::string& what) {
            found.push_back ({ relative.string() + ":" + std::to_string (lineNumber), what });
        };

        if (layer == Layer::unknown)
            report ("lies in no known layer");

        while (std::getline (in, line))
        {
            ++lineNumber;
            std::smatch match;

            if (! std::regex_search (line, match, includeLine))
                continue;

            const auto name = match[2].str();

            if (match[1] == "<")
            {
                const auto module = name.substr (0, name.find ('/'));

                if (module.rfind ("juce_", 0) == 0 && ! mayUseJuceModule (layer, module))
                    report (std::string ("includes ") + name + ", which " + layerName (layer) + " does not need");

                continue;
            }

            const auto included = (sourceRoot / name).lexically_normal();
            const auto target = layerOf (included.lexically_relative (sourceRoot));

            if (name.find ("..") != std::string::npos || (! fs::exists (included) && fs::exists (file.parent_path() / name)))
                report ("includes " + name + ", which is not spelled from Source/");
            else if (target == Layer::unknown)
                report ("includes " + name + ", which lies outside Source/ or in no known layer");
            else if (target > layer && ! isAllowedUpwardInclude (file, included))
                report (std::string ("includes ") + name + " of " + layerName (target) + " from " + layerName (layer));
            else if (layer == Layer::panels && target == Layer::panels
                     && panelOf (included.lexically_relative (sourceRoot)) != panelOf (relative))
                report ("includes " + name + ", the folder of another panel");
        }

        return found;
    }

    std::vector<Violation> checkText (const char* relativePath, const std::string& text)
    {
        std::istringstream in (text);
        return checkLines (sourceRoot / relativePath, in);
    }
}

TEST (SourceLayers, EveryIncludeLooksDownwards)
{
    ASSERT_TRUE (fs::is_directory (sourceRoot));
    std::vector<Violation> violations;

    for (const auto& entry : fs::recursive_directory_iterator (sourceRoot))
    {
        const auto extension = entry.path().extension();

        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp"))
        {
            std::ifstream in (entry.path());

            for (auto& violation : checkLines (entry.path(), in))
                violations.push_back (std::move (violation));
        }
    }

    for (const auto& violation : violations)
        ADD_FAILURE() << violation.where << ": " << violation.what;
}

TEST (SourceLayers, TheCheckNamesWrongIncludesByFileAndLine)
{
    const struct
    {
        const char* file;
        const char* text;
        const char* expected;
    } cases[] = {
        // An engine reaching up into the saved state, and a record into the engine.
        { "Engine/PatternBuild.cpp", "#include \"Engine/PatternBuild.h\"\n#include \"State/StepFxTree.h\"\n",
          "Engine/PatternBuild.cpp:2" },
        { "Model/MatrixRow.h", "#include \"Engine/PlaybackEngine.h\"\n", "Model/MatrixRow.h:1" },
        // Headless code including window or plug-in modules it does not need.
        { "Engine/PlaybackEngine.h", "#include <juce_audio_processors/juce_audio_processors.h>\n",
          "Engine/PlaybackEngine.h:1" },
        { "Processor/BlockRouter.h", "#include <juce_gui_basics/juce_gui_basics.h>\n", "Processor/BlockRouter.h:1" },
        { "State/PresetTree.h", "#include \"Editor/VeltoAudioProcessorEditor.h\"\n", "State/PresetTree.h:1" },
        // Only createEditor's file may name the editor.
        { "Processor/BlockRouter.cpp", "#include \"Editor/VeltoAudioProcessorEditor.h\"\n",
          "Processor/BlockRouter.cpp:1" },
        { "Processor/VeltoAudioProcessor.cpp", "#include \"Editor/VeltoAudioProcessorEditor.h\"\n", nullptr },
        // The window's own order: widgets below panels below the editor below the shell.
        { "Widgets/CircleKnob.cpp", "#include \"Panels/Sequence/SequenceControls.h\"\n", "Widgets/CircleKnob.cpp:1" },
        { "Panels/Header/PresetHeader.cpp", "#include \"Editor/VeltoAudioProcessorEditor.h\"\n",
          "Panels/Header/PresetHeader.cpp:1" },
        { "Editor/EditorPanels.cpp", "#include \"Standalone/VeltoStandaloneWindow.h\"\n", "Editor/EditorPanels.cpp:1" },
        // A panel keeps to its own folder, and lives in one.
        { "Panels/StepEffects/StepEffects.cpp", "#include \"Panels/Sequence/SequenceControls.h\"\n",
          "Panels/StepEffects/StepEffects.cpp:1" },
        { "Panels/Loose.cpp", "#include \"Widgets/CircleKnob.h\"\n", "Panels/Loose.cpp:0" },
        // One spelling: from Source/.
        { "State/PresetTree.cpp", "#include \"../Engine/IntervalSequence.h\"\n", "State/PresetTree.cpp:1" },
        { "State/PresetTree.cpp", "#include \"PresetTree.h\"\n", "State/PresetTree.cpp:1" },
        // Looking down or sideways within a layer is fine.
        { "State/PresetTree.cpp", "#include \"Engine/IntervalSequence.h\"\n#include \"State/PresetTree.h\"\n", nullptr },
        { "Panels/Header/PresetHeader.cpp", "#include <juce_gui_basics/juce_gui_basics.h>\n"
                                            "#include \"Processor/VeltoAudioProcessor.h\"\n"
                                            "#include \"Panels/Header/HeaderWidgets.h\"\n"
                                            "#include \"Widgets/IconActionButton.h\"\n",
          nullptr },
    };

    for (const auto& c : cases)
    {
        const auto violations = checkText (c.file, c.text);

        if (c.expected == nullptr)
        {
            EXPECT_TRUE (violations.empty()) << c.file << ": " << (violations.empty() ? "" : violations[0].what);
        }
        else
        {
            ASSERT_EQ (violations.size(), 1u) << c.file;
            EXPECT_EQ (violations[0].where, c.expected);
        }
    }
}
