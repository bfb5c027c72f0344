// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the editor's artwork below one folder: every image of the manifest drawn at its pixel
// size, every drawing, the fonts copied with their licences, the background's shader sources, and
// the assembly and table that compile them into the program. Every run writes the same bytes.
#include "ArtworkManifest.h"
#include "ArtworkPainter.h"
#include "PngEncoder.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
using namespace Velmo::Artwork;

// A path such as "@/a/b.ttf" loses its first two characters and becomes a/b.ttf inside the fetched
// fonts' folder. Other paths go to juce::File as they stand, which expects an absolute path.
juce::File resolve(const char* path, const juce::File& fetchedFonts)
{
    const juce::String text(path);
    return text.startsWith("@/") ? fetchedFonts.getChildFile(text.substring(2)) : juce::File(text);
}

// Compares the bytes on disk with the new ones and leaves an identical file alone, so its
// modification time survives a repeated run. True means the file holds these bytes, whether or not
// anything was written.
bool writeIfChanged(const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (file.existsAsFile())
    {
        juce::MemoryBlock existing;
        if (file.loadFileAsData(existing) && existing == bytes)
            return true;
    }
    // The result is not checked here: if the folder can't be made, the write below fails and
    // reports it.
    file.getParentDirectory().createDirectory();
    return file.replaceWithData(bytes.getData(), bytes.getSize());
}

// Goes through bytes, not JUCE's text writing, so line endings stay as given and no terminating
// zero is stored.
bool writeText(const juce::File& file, const juce::String& text)
{
    const auto utf8 = text.toStdString();
    return writeIfChanged(file, juce::MemoryBlock(utf8.data(), utf8.size()));
}

// One file to compile in. Its position in the vector is its identity: assemblyFor and tableFor
// each number their symbols by it, so both must get the same list in the same order.
struct Embedded
{
    std::string resourceName;
    juce::File file;
};

// Emits a begin and an end label around the bytes of each file. Entry 0 becomes
// velmo_artwork_0_begin and velmo_artwork_0_end, names that tableFor declares again and that must
// match for the program to link.
juce::String assemblyFor(const std::vector<Embedded>& files)
{
    juce::String text("// Written by the artwork tool: the editor's embedded artwork.\n");
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        const auto symbol = "velmo_artwork_" + juce::String(static_cast<int>(i));
        // Each file gets its own read-only section. The path is absolute, so the assembler's
        // working directory doesn't matter. The zero byte comes after the end label: end minus
        // begin is the exact file size, yet a zero still follows the data.
        text << "    .section .rodata." << symbol << ",\"a\",%progbits\n"
             << "    .balign 16\n"
             << "    .globl " << symbol << "_begin\n    .hidden " << symbol << "_begin\n"
             << "    .globl " << symbol << "_end\n    .hidden " << symbol << "_end\n"
             << symbol << "_begin:\n"
             << "    .incbin \"" << files[i].file.getFullPathName() << "\"\n"
             << symbol << "_end:\n"
             << "    .byte 0\n";
    }
    // Tells the linker that this object needs no executable stack; without the note, GNU linkers
    // may assume that it does.
    text << "    .section .note.GNU-stack,\"\",%progbits\n";
    return text;
}

// Builds C++ source that pairs each resource name and bare file name with the two labels from
// assemblyFor. The arrays are declared extern because a const object at namespace scope would
// otherwise be visible only in its own source file.
juce::String tableFor(const std::vector<Embedded>& files)
{
    juce::String declarations;
    juce::String entries;
    for (std::size_t i = 0; i < files.size(); ++i)
    {
        const auto symbol = "velmo_artwork_" + juce::String(static_cast<int>(i));
        declarations << "extern \"C\" const unsigned char " << symbol << "_begin[];\n"
                     << "extern \"C\" const unsigned char " << symbol << "_end[];\n";
        entries << "    {\"" << files[i].resourceName << "\", \"" << files[i].file.getFileName() << "\", " << symbol
                << "_begin, " << symbol << "_end},\n";
    }
    return "// Written by the artwork tool: the table of the editor's embedded artwork.\n"
           "#include \"UI/Style/Artwork.h\"\n\n" +
           declarations +
           "\nnamespace Velmo::UI::Style::Artwork::Detail\n{\nextern const EmbeddedFile k_files[] = {\n" + entries +
           "};\nextern const std::size_t k_numFiles = sizeof(k_files) / sizeof(k_files[0]);\n}\n";
}
} // namespace

// Returns 0 on success, 1 if a step failed and 2 for a wrong argument count. A failed step clears
// ok but doesn't stop the run, so one run reports every missing font and shader.
int main(int argc, char* argv[])
{
    if (argc != 4)
    {
        std::cerr
            << "usage: velmo-artwork-tool <output folder> <folder of the fetched fonts> <folder of the shaders>\n";
        return 2;
    }
    // getChildFile accepts an absolute argument unchanged and resolves a relative one against the
    // working directory.
    const juce::File output(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    const juce::File fetchedFonts(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    const juce::File shaderSources(juce::File::getCurrentWorkingDirectory().getChildFile(argv[3]));
    std::vector<Embedded> embedded;
    bool ok = true;

    juce::Typeface::Ptr lettering;
    for (const auto& font : fonts())
    {
        const auto source = resolve(font.path, fetchedFonts);
        const auto licence = resolve(font.licencePath, fetchedFonts);
        juce::MemoryBlock bytes;
        juce::MemoryBlock licenceBytes;
        if (!source.loadFileAsData(bytes) || !licence.loadFileAsData(licenceBytes))
        {
            std::cerr << "missing font or licence for " << font.resourceName << ": " << source.getFullPathName()
                      << " (scripts/setup.sh installs it)\n";
            ok = false;
            continue;
        }
        const auto copy = output.getChildFile("fonts").getChildFile(fileNameOf(font.resourceName));
        // The call stands left of ok on purpose: with the operands swapped, an earlier failure
        // would skip the write.
        ok = writeIfChanged(copy, bytes) && ok;
        // The licence lies beside the font under the same base name, but isn't added to the
        // embedded list.
        ok = writeIfChanged(copy.withFileExtension(".LICENSE"), licenceBytes) && ok;
        embedded.push_back({font.resourceName, copy});
        // string_view compares the characters. The painter needs this face, so the fonts are
        // handled before any drawing.
        if (std::string_view(font.resourceName) == "NexaRegular_ttf")
            lettering = juce::Typeface::createSystemTypefaceFor(bytes.getData(), bytes.getSize());
    }

    const ArtworkPainter painter(lettering);
    for (const auto& image : images())
    {
        const auto png = encodePng(painter.paint(image));
        const auto file = output.getChildFile("images").getChildFile(fileNameOf(image.resourceName));
        // An empty encoding counts as a failure and is not written.
        ok = !png.isEmpty() && writeIfChanged(file, png) && ok;
        embedded.push_back({image.resourceName, file});
    }
    for (const auto& drawing : drawings())
    {
        const auto file = output.getChildFile("drawings").getChildFile(fileNameOf(drawing.resourceName));
        ok = writeText(file, painter.drawingDocument(drawing)) && ok;
        embedded.push_back({drawing.resourceName, file});
    }

    for (const auto& shader : shaders())
    {
        const auto source = shaderSources.getChildFile(fileNameOf(shader.resourceName));
        juce::MemoryBlock bytes;
        if (!source.loadFileAsData(bytes))
        {
            std::cerr << "missing shader source " << source.getFullPathName() << "\n";
            ok = false;
            continue;
        }
        const auto copy = output.getChildFile("shaders").getChildFile(source.getFileName());
        ok = writeIfChanged(copy, bytes) && ok;
        embedded.push_back({shader.resourceName, copy});
    }

    // Always rewritten: the build knows the artwork by these two, and the assembler must include
    // the files again whenever the tool has run.
    ok = output.getChildFile("ArtworkData.S").replaceWithText(assemblyFor(embedded)) && ok;
    // Both lists are written even after a failure; the exit code is what tells the build.
    ok = output.getChildFile("ArtworkTable.cpp").replaceWithText(tableFor(embedded)) && ok;
    if (!ok)
        return 1;
    std::cout << "artwork: " << embedded.size() << " files in " << output.getFullPathName() << "\n";
    return 0;
}
