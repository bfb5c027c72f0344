// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/SampleBankFileReader.h"

#include "Core/Cipher/KitFile.h"
#include "Core/Constants.h"
#include "Core/Exception.h"
#include "Core/FileSystem.h"
#include "Core/InputLimits.h"
#include "Core/Sampler/BankErrors.h"
#include "Core/Sampler/SampleBankDocument.h"
#include "Core/Sampler/SampleBankSchemas.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <unordered_map>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

namespace Velmo::Core::Sampler
{
namespace
{
using json = nlohmann::json;

// Both names are matched with their case, at the top of the archive; when an archive holds both
// entries, the JSON one is read.
const std::string k_jsonDocumentEntry = "SampleBank.json";
const std::string k_yamlDocumentEntry = "SampleBank.yaml";

// Deflate cannot expand data by more than this; a larger declared size is a damaged archive.
constexpr juce::int64 k_maxDeflateRatio = 1032;
// 65536 bytes, the most the buffer grows ahead of what has really been read.
constexpr int k_readChunk = 1 << 16;

// YAML aliases share nodes, so a small document can stand for a cyclic or an exponentially large
// tree: conversion counts the nodes it makes.
json convertYaml(const YAML::Node& node, int depth, std::size_t& nodesLeft)
{
    // This also ends a cycle of aliases, because each turn round it goes one level deeper.
    if (depth > InputLimits::k_maxDocumentDepth)
        throw YAML::Exception(node.Mark(),
                              "nested more than " + std::to_string(InputLimits::k_maxDocumentDepth) + " levels deep");
    // The budget is one counter shared by the whole recursion, so siblings use it up as well as
    // levels. Testing for zero before the decrement keeps the unsigned count from wrapping round.
    if (nodesLeft == 0)
        throw YAML::Exception(node.Mark(), "more than " + std::to_string(InputLimits::k_maxDocumentValues) +
                                               " values, once its aliases are expanded");
    --nodesLeft;

    switch (node.Type())
    {
        case YAML::NodeType::Map:
        {
            json object = json::object();
            for (const auto& member : node)
            {
                const YAML::Node& key = member.first;
                if (!key.IsNull() && !key.IsScalar())
                    throw YAML::Exception(key.Mark(), "a list or map used as a key");
                // JSON member names are text, so a null key is given the name "null", and a number
                // used as a key keeps its written form.
                const std::string name = key.IsNull() ? std::string("null") : key.as<std::string>();
                // Assignment, so when two keys end up with the same name the later member replaces
                // the earlier one.
                object[name] = convertYaml(member.second, depth + 1, nodesLeft);
            }
            return object;
        }
        case YAML::NodeType::Sequence:
        {
            json array = json::array();
            for (const auto& element : node)
                array.push_back(convertYaml(element, depth + 1, nodesLeft));
            return array;
        }
        case YAML::NodeType::Scalar:
            return yamlScalarToJson(node);
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined:
        default:
            return nullptr;
    }
}
// Measures a JSON text as the parser reads it, building nothing: its nesting, its values and the
// samples its "samples" list holds, each refused at the first one beyond its bound.
class JsonShapeCheck final : public nlohmann::json_sax<json>
{
public:
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override
    {
        // Only a key directly in the top object counts; a "samples" member inside a sample sets
        // this to false. The flag is used by the very next open, before another key can change it.
        m_topKeyIsSamples = m_depth == 1 && name == "samples";
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        // Thrown rather than returned as false, because parse does not look at the result of
        // sax_parse.
        throw Exception() << describeLibraryError(error);
    }

private:
    bool value()
    {
        if (++m_values > InputLimits::k_maxDocumentValues)
            throw Exception() << "JSON is invalid: more than " << std::to_string(InputLimits::k_maxDocumentValues)
                              << " values";
        // Depth 2 inside the list is the level of the samples themselves. What a sample contains
        // is at depth 3 or more and counts as values only.
        if (m_inSamples && m_depth == 2 && ++m_samples > InputLimits::k_maxSamplesPerBank)
            throw Exception() << "Invalid property value `Samples` at samples: lists more than the "
                              << std::to_string(InputLimits::k_maxSamplesPerBank) << " samples a bank may hold";
        return true;
    }
    // A container counts as a value at its parent's depth before the depth goes up. In
    // {"samples":[{"id":1},{"id":2}]} the list opens at depth 1 and becomes depth 2, each sample
    // object is counted there and becomes depth 3: six values and two samples in all.
    bool open(bool isArray)
    {
        value();
        if (++m_depth > InputLimits::k_maxDocumentDepth)
            throw Exception() << "JSON is invalid: nested more than " << std::to_string(InputLimits::k_maxDocumentDepth)
                              << " levels deep";
        // Samples written as an object are not counted in this pass; checkDocumentSize counts them
        // once the document is built.
        if (m_depth == 2 && m_topKeyIsSamples)
            m_inSamples = isArray;
        return true;
    }
    bool close()
    {
        // Closing a sample goes from 3 to 2 and keeps the list open; closing the list goes from 2
        // to 1 and ends the counting.
        if (--m_depth < 2)
            m_inSamples = false;
        return true;
    }

    std::size_t m_values = 0;
    // Not reset between lists, so a repeated "samples" member adds to the same count.
    std::size_t m_samples = 0;
    int m_depth = 0;
    bool m_topKeyIsSamples = false;
    bool m_inSamples = false;
};

// Counts the values YAML::Load would build from a text, aliases expanded, building nothing: a
// few bytes of aliases can stand for an exponentially large tree, or for one that contains itself.
class YamlShapeCount final : public YAML::EventHandler
{
public:
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { leaf(mark, anchor); }
    void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, const std::string&) override
    {
        leaf(mark, anchor);
    }
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override
    {
        // An anchor gets its size only when its node closes, so one without a size belongs to a
        // node that is still open around this alias.
        const auto found = m_sizes.find(anchor);
        if (found == m_sizes.end())
            throw YAML::Exception(mark, "an alias inside the node it names, which would contain itself");
        // The alias counts as everything its node stands for. With a as [x, x], worth 3, the list
        // [*a, *a] is worth 1 + 3 + 3 = 7, and a list of two aliases to that one is worth 15.
        count(mark, found->second);
    }
    void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override
    {
        open(mark, anchor);
    }
    void OnSequenceEnd() override { close(); }
    void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override
    {
        // Keys arrive as scalar events of their own and count too: {a: 1} is three values, the
        // map, the key and the 1.
        open(mark, anchor);
    }
    void OnMapEnd() override { close(); }

private:
    struct Open
    {
        YAML::anchor_t Anchor;
        // The total before the node itself was counted, so that the difference taken in close
        // includes the node.
        std::size_t ValuesBefore;
    };

    void count(const YAML::Mark& mark, std::size_t values)
    {
        // A recorded size and the total so far are each within the limit, so the sum is at most
        // twice the limit when it is tested, however steeply the aliases multiply.
        m_values += values;
        if (m_values > InputLimits::k_maxDocumentValues)
            throw YAML::Exception(mark, "more than " + std::to_string(InputLimits::k_maxDocumentValues) +
                                            " values, once its aliases are expanded");
    }
    void leaf(const YAML::Mark& mark, YAML::anchor_t anchor)
    {
        count(mark, 1);
        if (anchor != YAML::NullAnchor)
            m_sizes[anchor] = 1;
    }
    void open(const YAML::Mark& mark, YAML::anchor_t anchor)
    {
        if (m_open.size() >= static_cast<std::size_t>(InputLimits::k_maxDocumentDepth))
            throw YAML::Exception(mark, "nested more than " + std::to_string(InputLimits::k_maxDocumentDepth) +
                                            " levels deep");
        // Pushed before count, since ValuesBefore must not yet include this node.
        m_open.push_back({anchor, m_values});
        count(mark, 1);
    }
    void close()
    {
        // The parser pairs each end with a start, so the innermost open node is the one that ends
        // here.
        const Open node = m_open.back();
        m_open.pop_back();
        if (node.Anchor != YAML::NullAnchor)
            m_sizes[node.Anchor] = m_values - node.ValuesBefore;
    }

    // The lists and maps not yet closed, innermost last; its length is the nesting depth.
    std::vector<Open> m_open;
    std::unordered_map<YAML::anchor_t, std::size_t> m_sizes; // the values an anchored node stands for
    std::size_t m_values = 0;
};

// Line and column (from 1) of a byte of the text.
std::string placeInText(const std::string& text, std::size_t offset)
{
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    {
        if (text[i] == '\n')
            ++line, column = 1;
        else
            ++column;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// yaml-cpp's reasons for its commonest refusals, in words that say what to mend.
std::string yamlErrorInWords(const std::string& message)
{
    static const std::pair<const char*, const char*> words[] = {
        {YAML::ErrorMsg::END_OF_SEQ_FLOW, "a '[' without its ']'"},
        {YAML::ErrorMsg::END_OF_MAP_FLOW, "a '{' without its '}'"},
        {YAML::ErrorMsg::END_OF_SEQ, "a list whose entries are not indented alike"},
        {YAML::ErrorMsg::END_OF_MAP, "a map whose members are not indented alike"},
        {YAML::ErrorMsg::MAP_VALUE, "a ':' where no value may start"},
        {YAML::ErrorMsg::TAB_IN_INDENTATION, "a tab in the indentation, which YAML does not allow"},
        {YAML::ErrorMsg::EOF_IN_SCALAR, "text in quotes without its closing quote"},
        {YAML::ErrorMsg::UNKNOWN_ANCHOR, "an alias (*name) of an anchor (&name) that is not defined"},
        {YAML::ErrorMsg::UNKNOWN_TOKEN, "a character that begins nothing YAML knows"},
    };
    // Only a message equal to a table entry is replaced. Others, among them those thrown by
    // YamlShapeCount and convertYaml, come back unchanged.
    for (const auto& [library, ours] : words)
        if (message == library)
            return ours;
    return message;
}

// Our own writers end a document with one zero byte, which ends the text. When a document cut
// there fails, the refusal says where the cut was: a zero byte inside a document is damage.
struct DocumentText
{
    std::string Text;
    std::string CutAt; // "" when nothing but zero bytes followed the text
};

DocumentText documentText(const std::vector<std::uint8_t>& bytes)
{
    DocumentText document{textUpToTerminator(bytes), {}};
    // The smaller of the two lengths keeps the iterator within the bytes.
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(document.Text.size(), bytes.size()));
    // Zero bytes after the text are padding and raise no remark; one other byte among them means
    // that the text was cut short.
    if (std::any_of(end, bytes.end(), [](std::uint8_t byte) { return byte != 0; }))
        document.CutAt = placeInText(document.Text, document.Text.size());
    return document;
}

template <typename Parse>
void parseCutText(const DocumentText& document, Parse&& parse)
{
    // Only this program's own exception is caught, so the parse passed in has to turn library
    // errors into it first, as parse and parseYaml do.
    try
    {
        parse(document.Text);
    }
    catch (const Exception& error)
    {
        if (document.CutAt.empty())
            throw;
        throw Exception() << error.getMessage() << " (the text ends at a zero byte at " << document.CutAt << ")";
    }
}

// Offset of the first byte that does not belong to well-formed UTF-8, or npos.
std::size_t firstNonUtf8Byte(const std::string& text)
{
    // Read as unsigned, since char may be signed and bytes from 0x80 up would then compare as
    // negative.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;)
    {
        const unsigned char lead = bytes[i];
        std::size_t length = 0;
        // The smallest code that needs a sequence of this length; a smaller one was encoded with
        // more bytes than necessary.
        unsigned int lowest = 0;
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, lowest = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, lowest = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, lowest = 0x10000;
        else
            return i;
        // A sequence cut off by the end of the text; the offset is that of its lead byte.
        if (i + length > size)
            return i;
        // The mask keeps the payload bits of the lead byte: five for length 2, four for 3, three
        // for 4. E2 82 AC starts as 0x2, becomes 0x82 and then 0x20AC, six bits from each
        // following byte.
        unsigned int code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
        {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return i;
            code = (code << 6) | (bytes[i + k] & 0x3Fu);
        }
        // Refuses overlong forms (E0 80 80 gives 0, below 0x800), codes beyond Unicode's last one,
        // and the surrogates, which UTF-8 does not allow.
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return i;
        i += length;
    }
    return std::string::npos;
}

[[noreturn]] void refuseDocumentSize(std::uint64_t size)
{
    throw Exception() << "The bank document is " << std::to_string(size) << " bytes long, more than the "
                      << std::to_string(InputLimits::k_maxDocumentBytes) << " a bank document may hold";
}
} // namespace

SampleBankFileReader::SampleBankFileReader(std::filesystem::path path, const Cipher::KitFileSettings& kitSettings)
    : m_path(std::move(path))
{
    refusingLibraryErrors(
        [&]
        {
            const auto extension = m_path.extension();
            // Path comparison is exact, so the same extension in another case ends in the refusal
            // below.
            if (extension == Constants::KIT_FILE_EXTENSION)
                openKitFile(kitSettings);
            else if (extension == Constants::BANK_DOCUMENT_EXTENSION)
                openDocumentFile();
            else
                throw Exception() << "Unsupported file " << m_path << ": a bank is a \""
                                  << Constants::KIT_FILE_EXTENSION << "\" kit file or a \""
                                  << Constants::BANK_DOCUMENT_EXTENSION
                                  << "\" bank document, the extension in lower case";
        });
}

// For JSON text that is already in memory. The path is not read here: it names the bank in
// describeBank and gives the folder its audio is looked for in, and with an empty path openEntry
// cannot deliver any.
SampleBankFileReader::SampleBankFileReader(const std::string& documentText, std::filesystem::path path)
    : m_path(std::move(path))
{
    refusingLibraryErrors([&] { parse(documentText); });
}

SampleBankFileReader::~SampleBankFileReader() = default;

void SampleBankFileReader::openKitFile(const Cipher::KitFileSettings& kitSettings)
{
    // readArchiveEntry, called further down, relies on its caller holding this mutex.
    const std::lock_guard lock(m_mutex);

    const auto absolutePath = std::filesystem::absolute(m_path);
    std::error_code error;
    // The overload with an error code does not throw, so a path that cannot be examined gets the
    // same refusal as a folder.
    if (!std::filesystem::is_regular_file(absolutePath, error))
        throw Exception() << "Failed to load " << m_path << ": not a file";

    auto source = Cipher::openKitArchiveSource(toJuceFile(absolutePath), kitSettings);
    if (source.Stream == nullptr)
        throw Exception() << "Failed to load " << m_path << ": the file cannot be opened";
    // Kept as a member, since the archive is opened on it and readArchiveEntry asks it for its
    // length later.
    m_source = std::move(source.Stream);
    m_archive = Cipher::openKitArchive(*m_source, m_path);

    const int jsonIndex = m_archive->getIndexOfFileName(k_jsonDocumentEntry, false);
    const int yamlIndex = m_archive->getIndexOfFileName(k_yamlDocumentEntry, false);

    const auto maxDocument = static_cast<std::int64_t>(InputLimits::k_maxDocumentBytes);
    if (jsonIndex >= 0)
    {
        parseCutText(documentText(readArchiveEntry(jsonIndex, k_jsonDocumentEntry, maxDocument)),
                     [this](const std::string& text) { parse(text); });
    }
    else if (yamlIndex >= 0)
    {
        // Unlike parse, this checks against no schema: wrong or missing members of a YAML document
        // come to light in read.
        parseCutText(documentText(readArchiveEntry(yamlIndex, k_yamlDocumentEntry, maxDocument)),
                     [this](const std::string& text) { m_document = parseYaml(text, m_path); });
    }
    else
    {
        throw Exception() << "Invalid " << m_path << " file: the archive holds no " << k_jsonDocumentEntry << " or "
                          << k_yamlDocumentEntry << " at its top";
    }
}

void SampleBankFileReader::openDocumentFile()
{
    std::error_code error;
    if (!std::filesystem::exists(m_path, error))
        throw Exception() << "Invalid " << m_path << " file: there is no such file";
    if (!std::filesystem::is_regular_file(m_path, error))
        throw Exception() << "Invalid " << m_path << " file: not a regular file";

    // Measured before reading: a document of any size would otherwise be read whole.
    const auto size = std::filesystem::file_size(m_path, error);
    // When the size cannot be told, the bytes are read and the test after reading applies.
    if (!error && size > InputLimits::k_maxDocumentBytes)
        refuseDocumentSize(size);

    const auto bytes = readWholeFile(m_path);
    if (!bytes)
        throw Exception() << "Invalid " << m_path << " file: it cannot be read";
    // Tested again on what was really read, because the file may have grown since it was measured.
    if (bytes->size() > InputLimits::k_maxDocumentBytes)
        refuseDocumentSize(bytes->size());

    parseCutText(documentText(*bytes), [this](const std::string& text) { parse(text); });
}

BankInfo SampleBankFileReader::read() const
{
    // Builds the result anew from m_document on each call. A JSON document has passed a schema by
    // now; for a YAML one this is the first check of its members.
    return refusingLibraryErrors([this] { return readBankInfo(m_document); });
}

std::vector<std::uint8_t> SampleBankFileReader::openEntry(const std::string& entryName)
{
    // Entries are all read through the one archive and its source, so calls from several threads
    // take turns.
    const std::lock_guard lock(m_mutex);

    if (!m_document.is_object())
        throw Exception() << "No bank loaded";

    // No archive means that the bank came from a document file or from text, and its audio lies in
    // files beside the document.
    if (m_archive != nullptr)
    {
        const int index = m_archive->getIndexOfFileName(juce::String::fromUTF8(entryName.c_str()), false);
        if (index < 0)
            throw Exception() << "Entry " << entryName << " not found";
        return readArchiveEntry(index, entryName, InputLimits::k_maxAudioFileBytes);
    }

    return readFileBesideDocument(entryName);
}

std::string SampleBankFileReader::describeBank() const
{
    return m_path.empty() ? std::string() : quotedPath(m_path);
}

// Needs m_mutex held by the caller and an index found in m_archive. Returns exactly the declared
// number of bytes or throws.
std::vector<std::uint8_t> SampleBankFileReader::readArchiveEntry(int index, const std::string& entryName,
                                                                 std::int64_t maxBytes)
{
    std::unique_ptr<juce::InputStream> stream(m_archive->createStreamForEntry(index));
    if (stream == nullptr)
        throw Exception() << "Entry " << entryName << " is damaged: it cannot be opened";

    // The size is the archive's claim: refused before anything is inflated when it is beyond the
    // limit or beyond what deflate can make of the archive, and then only what actually arrives
    // is allocated, and inflating stops at the declared size.
    const juce::int64 declared = stream->getTotalLength();
    const juce::int64 archiveLength = m_source->getTotalLength();
    if (declared > maxBytes)
        throw Exception() << "Entry " << entryName << " declares " << std::to_string(declared)
                          << " bytes, more than the " << std::to_string(maxBytes) << " such an entry may hold";
    // A negative length is one the stream cannot tell. For the rest, an archive of 1000 bytes can
    // yield at most 1032000.
    if (declared < 0 || declared > archiveLength * k_maxDeflateRatio)
        throw Exception() << "Entry " << entryName << " is damaged: it declares " << std::to_string(declared)
                          << " bytes, more than the archive can hold";

    std::vector<std::uint8_t> bytes;
    // Reserves no more than the archive's own length, so a false claim cannot cause a large
    // allocation; the vector grows from there as data arrives.
    bytes.reserve(static_cast<std::size_t>(std::min(declared, archiveLength)));

    juce::int64 received = 0;
    while (received < declared)
    {
        // A declared 100000 bytes are asked for as 65536 and then 34464; a short read only leads
        // to another turn.
        const int wanted = static_cast<int>(std::min<juce::int64>(k_readChunk, declared - received));
        bytes.resize(static_cast<std::size_t>(received + wanted));
        const int got = stream->read(bytes.data() + received, wanted);
        // The end of the data or a read error; either leaves received below declared, which is
        // refused after the loop.
        if (got <= 0)
            break;
        received += got;
    }

    if (received != declared)
        throw Exception() << "Entry " << entryName << " is damaged: it holds " << std::to_string(received) << " of the "
                          << std::to_string(declared) << " bytes it declares";
    // Asks for one byte past the declared end, because the loop stops there and would not notice
    // an entry that goes on.
    std::uint8_t beyond = 0;
    if (stream->read(&beyond, 1) > 0)
        throw Exception() << "Entry " << entryName << " is damaged: it holds more than the " << std::to_string(declared)
                          << " bytes it declares";

    bytes.resize(static_cast<std::size_t>(received));
    return bytes;
}

std::vector<std::uint8_t> SampleBankFileReader::readFileBesideDocument(const std::string& name) const
{
    if (m_path.empty())
        throw Exception() << "No bank loaded";

    std::error_code error;
    if (!std::filesystem::is_regular_file(m_path, error))
        throw Exception() << "File " << name << " not found";

    // A document must not point the program at files outside its own folder: neither by its name
    // nor through a symbolic link, so the resolved path must lie in the resolved folder.
    const auto relativeName = pathFromUtf8(name);
    // The name alone is judged first, before the file system is asked about anything it points to.
    if (!name.empty() && !staysInsideFolder(relativeName))
        throw Exception() << "Audio file " << name << " lies outside the bank folder";

    const auto folder = std::filesystem::absolute(m_path).parent_path();
    // Normalizing resolves the dots in the name: "a/../kick.wav" becomes "kick.wav".
    const auto audioPath = folder / relativeName.lexically_normal();
    // An empty name would give the folder itself, so it is refused in the same words as a missing
    // file.
    if (name.empty() || !std::filesystem::is_regular_file(audioPath, error))
        throw Exception() << "File " << name << " not found";

    const auto resolvedFolder = std::filesystem::canonical(folder, error);
    const auto resolvedAudio = std::filesystem::canonical(audioPath, error);
    // With the folder /banks/a, a link that leads to /banks/b/kick.wav has the relative path
    // ../b/kick.wav and is refused.
    if (error || !staysInsideFolder(resolvedAudio.lexically_relative(resolvedFolder)))
        throw Exception() << "Audio file " << name << " lies outside the bank folder (a link to "
                          << pathToUtf8(resolvedAudio) << ")";

    const auto size = std::filesystem::file_size(resolvedAudio, error);
    if (!error && size > static_cast<std::uintmax_t>(InputLimits::k_maxAudioFileBytes))
        throw Exception() << "File " << name << " is " << std::to_string(size) << " bytes long, more than the "
                          << std::to_string(InputLimits::k_maxAudioFileBytes) << " an audio file may hold";

    // Reads the resolved path that was just checked, not the name, which would be followed through
    // its links again.
    auto bytes = readWholeFile(resolvedAudio);
    if (!bytes)
        throw Exception() << "File " << name << " could not be read";
    return std::move(*bytes);
}

void SampleBankFileReader::parse(const std::string& text)
{
    if (text.empty())
        throw Exception() << "JSON is empty";
    // The constructor that takes text comes here without any earlier test of its size.
    if (text.size() > InputLimits::k_maxDocumentBytes)
        refuseDocumentSize(text.size());

    // The shape is measured first, by a pass that builds nothing and stops at the first bound
    // passed, so that a hostile document costs no more than the limits allow; the document is
    // built only once it fits them.
    json document;
    try
    {
        JsonShapeCheck shape;
        json::sax_parse(text, &shape);
        document = json::parse(text);
    }
    catch (const json::exception& error)
    {
        throw Exception() << describeLibraryError(error);
    }
    // Catches samples given as an object, which the shape pass does not count.
    checkDocumentSize(document);
    m_document = std::move(document);

    // Of the schemas' reasons the one deepest into the document names what to mend.
    std::optional<ValidationFailure> best;
    for (int i = 0; i < SampleBankSchemas::k_numVersions; ++i)
    {
        // An empty result means that the document fits; the first schema that accepts it ends the
        // search.
        const auto failure = checkAgainst(m_document, SampleBankSchemas::getSchema(i));
        if (!failure)
            return;
        // Strictly deeper, so among equally deep failures the one from the lowest schema index
        // stays.
        if (!best || failure->Depth > best->Depth)
            best = failure;
    }

    // Back to null, which openEntry takes to mean that no bank is loaded.
    m_document = nullptr;
    // Getting here means that each schema failed, so best is set as long as k_numVersions is at
    // least one.
    throw Exception() << "JSON is invalid: " << best->Text;
}

// Turns a refusal into false. Exceptions of other types still reach the caller.
bool SampleBankFileReader::tryValidate(const json& document, int schemaIndex)
{
    try
    {
        validate(document, SampleBankSchemas::getSchema(schemaIndex));
        return true;
    }
    catch (const Exception&)
    {
        return false;
    }
}

json SampleBankFileReader::yamlToJson(const YAML::Node& node)
{
    // A fresh budget for each call, passed on by reference through the whole conversion.
    std::size_t nodesLeft = InputLimits::k_maxDocumentValues;
    return convertYaml(node, 0, nodesLeft);
}

json SampleBankFileReader::parseYaml(const std::string& text, const std::filesystem::path& path)
{
    if (text.size() > InputLimits::k_maxDocumentBytes)
        refuseDocumentSize(text.size());
    // The JSON library refuses strings that are not UTF-8 when it writes them out again.
    if (const auto bad = firstNonUtf8Byte(text); bad != std::string::npos)
        throw Exception() << "Failed to parse " << path << " YAML file: a byte that is not UTF-8 text at "
                          << placeInText(text, bad);
    try
    {
        {
            // The counting pass has to finish before YAML::Load builds the tree. It handles the
            // first document of the text, which is also the one that YAML::Load returns.
            std::istringstream stream(text);
            YAML::Parser parser(stream);
            YamlShapeCount shape;
            parser.HandleNextDocument(shape);
        }
        json document = yamlToJson(YAML::Load(text));
        checkDocumentSize(document);
        return document;
    }
    catch (const YAML::Exception& error)
    {
        // The library's words, in ours where they name a common mistake; never its "yaml-cpp:
        // error at" prefix.
        std::string where;
        // yaml-cpp counts lines and columns from 0, people from 1. Errors without a position are
        // reported without one.
        if (!error.mark.is_null())
            where = "line " + std::to_string(error.mark.line + 1) + ", column " +
                    std::to_string(error.mark.column + 1) + ": ";
        throw Exception() << "Failed to parse " << path << " YAML file: " << where << yamlErrorInWords(error.msg);
    }
}
} // namespace Velmo::Core::Sampler
