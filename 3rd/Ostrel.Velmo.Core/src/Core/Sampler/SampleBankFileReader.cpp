// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/SampleBankFileReader.h"

#include "Core/Cipher/KitFile.h"
#include "Core/Constants.h"
#include "Core/Exception.h"
#include "Core/FileSystem.h"
#include "Core/Sampler/SampleBankDocument.h"
#include "Core/Sampler/SampleBankSchemas.h"

#include <algorithm>
#include <limits>

namespace Velmo::Core::Sampler
{
namespace
{
using json = nlohmann::json;

const std::string k_jsonDocumentEntry = "SampleBank.json";
const std::string k_yamlDocumentEntry = "SampleBank.yaml";

// Deflate cannot expand data by more than this; a larger declared size is a damaged archive.
constexpr juce::int64 k_maxDeflateRatio = 1032;
constexpr int k_readChunk = 1 << 16;

// Documents are four levels deep; unknown sample members may nest, but not without bound, since
// copying and validating a value recurse through it.
constexpr int k_maxDocumentDepth = 64;

// YAML aliases share nodes, so a small document can stand for a cyclic or an exponentially large
// tree; conversion stops well beyond any real bank.
constexpr std::size_t k_maxYamlNodes = 1 << 20;

json convertYaml(const YAML::Node& node, int depth, std::size_t& nodesLeft)
{
    if (depth > k_maxDocumentDepth || nodesLeft == 0)
        throw YAML::Exception(node.Mark(), "document too deeply nested or too large");
    --nodesLeft;

    switch (node.Type())
    {
        case YAML::NodeType::Map:
        {
            json object = json::object();
            for (const auto& member : node)
            {
                const YAML::Node& key = member.first;
                const std::string name = key.IsNull() ? std::string("null") : key.as<std::string>();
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
} // namespace

SampleBankFileReader::SampleBankFileReader(std::filesystem::path path, const Cipher::KitFileSettings& kitSettings)
    : m_path(std::move(path))
{
    const auto extension = m_path.extension();
    if (extension == Constants::KIT_FILE_EXTENSION)
        openKitFile(kitSettings);
    else if (extension == Constants::BANK_DOCUMENT_EXTENSION)
        openDocumentFile();
    else
        throw Exception() << "Unsupported file";
}

SampleBankFileReader::SampleBankFileReader(const std::string& documentText, std::filesystem::path path)
    : m_path(std::move(path))
{
    parse(documentText);
}

SampleBankFileReader::~SampleBankFileReader() = default;

void SampleBankFileReader::openKitFile(const Cipher::KitFileSettings& kitSettings)
{
    const std::lock_guard lock(m_mutex);

    const auto absolutePath = std::filesystem::absolute(m_path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(absolutePath, error))
        throw Exception() << "Failed to load " << m_path << ": not a file";

    auto source = Cipher::openKitArchiveSource(toJuceFile(absolutePath), kitSettings);
    m_source = std::move(source.Stream);
    m_archive = std::make_unique<juce::ZipFile>(m_source.get(), false);

    const int jsonIndex = m_archive->getIndexOfFileName(k_jsonDocumentEntry, false);
    const int yamlIndex = m_archive->getIndexOfFileName(k_yamlDocumentEntry, false);

    if (jsonIndex >= 0)
    {
        parse(textUpToTerminator(readArchiveEntry(jsonIndex, k_jsonDocumentEntry)));
    }
    else if (yamlIndex >= 0)
    {
        m_document = parseYaml(textUpToTerminator(readArchiveEntry(yamlIndex, k_yamlDocumentEntry)), m_path);
    }
    else
    {
        throw Exception() << "Invalid " << m_path << " file";
    }
}

void SampleBankFileReader::openDocumentFile()
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(m_path, error))
        throw Exception() << "Invalid " << m_path << " file";

    const auto bytes = readWholeFile(m_path);
    if (!bytes)
        throw Exception() << "Invalid " << m_path << " file";

    parse(textUpToTerminator(*bytes));
}

BankInfo SampleBankFileReader::read() const
{
    return readBankInfo(m_document);
}

std::vector<std::uint8_t> SampleBankFileReader::openEntry(const std::string& entryName)
{
    const std::lock_guard lock(m_mutex);

    if (!m_document.is_object())
        throw Exception() << "No bank loaded";

    if (m_archive != nullptr)
    {
        const int index = m_archive->getIndexOfFileName(juce::String::fromUTF8(entryName.c_str()), false);
        if (index < 0)
            throw Exception() << "Entry " << entryName << " not found";
        return readArchiveEntry(index, entryName);
    }

    return readFileBesideDocument(entryName);
}

std::vector<std::uint8_t> SampleBankFileReader::readArchiveEntry(int index, const std::string& entryName)
{
    std::unique_ptr<juce::InputStream> stream(m_archive->createStreamForEntry(index));
    if (stream == nullptr)
        throw Exception() << "Entry " << entryName << " is damaged";

    // The size is the archive's claim; allocate only for what actually arrives.
    const juce::int64 declared = stream->getTotalLength();
    const juce::int64 archiveLength = m_source->getTotalLength();
    if (declared < 0 || declared > archiveLength * k_maxDeflateRatio ||
        static_cast<std::uint64_t>(declared) > std::numeric_limits<std::size_t>::max() / 2)
        throw Exception() << "Entry " << entryName << " is damaged";

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(declared, archiveLength)));

    juce::int64 received = 0;
    while (received < declared)
    {
        const int wanted = static_cast<int>(std::min<juce::int64>(k_readChunk, declared - received));
        bytes.resize(static_cast<std::size_t>(received + wanted));
        const int got = stream->read(bytes.data() + received, wanted);
        if (got <= 0)
            break;
        received += got;
    }

    if (received != declared)
        throw Exception() << "Entry " << entryName << " is damaged";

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

    // A document must not point the program at files outside its own folder.
    const auto relativeName = pathFromUtf8(name);
    if (!name.empty() && !staysInsideFolder(relativeName))
        throw Exception() << "Audio file " << name << " lies outside the bank folder";

    const auto audioPath = std::filesystem::absolute(m_path).parent_path() / relativeName.lexically_normal();
    if (name.empty() || !std::filesystem::is_regular_file(audioPath, error))
        throw Exception() << "File " << name << " not found";

    auto bytes = readWholeFile(audioPath);
    if (!bytes)
        throw Exception() << "File " << name << " could not be read";
    return std::move(*bytes);
}

void SampleBankFileReader::parse(const std::string& text)
{
    if (text.empty())
        throw Exception() << "JSON is empty";

    const json::parser_callback_t limitDepth = [](int depth, json::parse_event_t, json&)
    {
        if (depth > k_maxDocumentDepth)
            throw Exception() << "JSON is invalid";
        return true;
    };
    m_document = json::parse(text, limitDepth, true, false);

    for (int i = 0; i < SampleBankSchemas::k_numVersions; ++i)
        if (tryValidate(m_document, i))
            return;

    m_document = nullptr;
    throw Exception() << "JSON is invalid";
}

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
    std::size_t nodesLeft = k_maxYamlNodes;
    return convertYaml(node, 0, nodesLeft);
}

json SampleBankFileReader::parseYaml(const std::string& text, const std::filesystem::path& path)
{
    try
    {
        return yamlToJson(YAML::Load(text));
    }
    catch (const YAML::Exception& error)
    {
        throw Exception() << "Failed to parse " << path << " YAML file: " << error.what();
    }
}
} // namespace Velmo::Core::Sampler
