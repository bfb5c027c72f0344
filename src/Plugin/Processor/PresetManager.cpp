// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/PresetManager.h"

#include "Plugin/Processor/PluginProcessor.h"

#include "Core/Exception.h"
#include "Core/FileSystem.h"
#include "Core/InputLimits.h"
#include "Core/Log.h"
#include "Core/RegularFile.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <vector>

namespace Velmo::Plugin
{
// Keeps an index of preset files by category and name, loads and saves those files, and tracks
// which preset the state tree names as current. A load or save writes file and category into the
// Curr_Preset child. The property messages from that write come back to this class, which then
// updates m_current and tells its listeners. The watcher thread and each change of current preset
// rescan the disk, and changes to the lists are announced later on the message thread. m_listsLock
// guards the lists, m_currentMutex guards m_current, and m_rescanMutex lets one rescan run at a
// time.
const juce::Identifier PresetManager::k_all{"All"};
const juce::Identifier PresetManager::k_space{"Space"};
const juce::Identifier PresetManager::k_savedPresets{"Saved Presets"};
// Serves as both name and category when no preset is current, and stands in wherever a text read
// from outside is empty.
const juce::Identifier PresetManager::k_noPreset{"No Preset"};
// The child of the state tree that names the current preset. It holds the path and the category
// only; the preset's name is derived from the path by makePreset.
const juce::Identifier PresetManager::k_currentPresetType{"Curr_Preset"};
const juce::Identifier PresetManager::k_currentFile{"Curr_File"};
const juce::Identifier PresetManager::k_currentCategory{"Curr_Cat"};
const juce::String PresetManager::k_fallbackName{"Preset"};

namespace
{
// Size in bytes of the stream buffer savePreset writes through.
constexpr int k_saveBufferBytes = 16384;

// A name or category read from a file name or a saved state may be empty; an identifier may not.
juce::Identifier identifierOr(const juce::String& text, const juce::Identifier& fallback)
{
    return text.isEmpty() ? fallback : juce::Identifier(text);
}
} // namespace

// The first scan runs before the thread gets this client, so the lists are filled by the time the
// constructor returns. It calls scanForNewPresets directly, because no listener can be registered
// yet and there is nothing to announce.
PresetManager::PresetManager(PluginAudioProcessor& processor, juce::ValueTree& state, juce::File presetsFolder,
                             juce::String extensions, juce::TimeSliceThread* thread)
    : m_processor(processor),
      m_state(state),
      m_presetsFolder(std::move(presetsFolder)),
      m_extensions(std::move(extensions)),
      m_thread(thread),
      m_current(emptyPreset())
{
    m_state.addListener(this);
    const auto saved = getSavedPresetsFolder();
    if (!saved.isDirectory())
        saved.createDirectory();
    scanForNewPresets();
    if (m_thread != nullptr)
        m_thread->addTimeSliceClient(this, k_rescanIntervalMs);
}

PresetManager::~PresetManager()
{
    // Cleared first: a callback queued by rescanAndUpdate may run after this object is gone, and
    // it checks this flag before touching any member.
    m_alive->store(false);
    m_state.removeListener(this);
    if (m_thread != nullptr)
        m_thread->removeTimeSliceClient(this);
    // A rescan still running on the watcher thread finishes before the lists go.
    const std::lock_guard<std::mutex> rescan(m_rescanMutex);
}

PresetManager::Preset PresetManager::emptyPreset()
{
    return Preset{juce::File(), k_noPreset, k_noPreset};
}

void PresetManager::addListener(PresetManagerListener* listener)
{
    if (listener == nullptr)
        return;
    m_listeners.add(listener);
    // A new listener learns the current preset at once and need not wait for the next change. The
    // call happens inside addListener, so the listener must be ready for it beforehand.
    listener->currentPresetChanged(getCurrentPreset());
}

void PresetManager::removeListener(PresetManagerListener* listener)
{
    m_listeners.remove(listener);
}

juce::StringArray PresetManager::getCategories() const
{
    // The two fixed entries come first and are not keys of m_lists; the real categories follow in
    // map order. "Saved Presets" is among them even with no files, since scanForNewPresets creates
    // it.
    juce::StringArray categories{k_all.toString(), k_space.toString()};
    const juce::ScopedReadLock lock(m_listsLock);
    for (const auto& [category, presets] : m_lists)
        categories.add(category);
    return categories;
}

int PresetManager::getNumCategories() const
{
    const juce::ScopedReadLock lock(m_listsLock);
    // The extra one is k_all. k_space is not counted, so with 3 lists this gives 4 while
    // getCategories returns 5 entries.
    return static_cast<int>(m_lists.size()) + 1;
}

// Brings the string comparison, whose result may be any positive or negative number, down to -1, 0
// or 1.
int PresetManager::comparePresetNames(const Preset& a, const Preset& b)
{
    const int order = a.name.toString().compare(b.name.toString());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

juce::Array<PresetManager::Preset> PresetManager::getPresetsForCategory(const juce::Identifier& category) const
{
    juce::Array<Preset> result;
    const juce::ScopedReadLock lock(m_listsLock);
    // k_all is no key in the map, so its list is built on each call by sorted insertion from every
    // category. Presets of the same name in different categories all appear.
    if (category == k_all)
    {
        struct ByName
        {
            static int compareElements(const Preset& a, const Preset& b) { return comparePresetNames(a, b); }
        } byName;
        for (const auto& [name, presets] : m_lists)
            for (const auto& [presetName, preset] : presets)
                result.addSorted(byName, preset);
        return result;
    }
    const auto found = m_lists.find(category.toString());
    if (found != m_lists.end())
        for (const auto& [presetName, preset] : found->second)
            result.add(preset);
    return result;
}

PresetManager::Preset PresetManager::getCurrentPreset() const
{
    const std::lock_guard<std::mutex> lock(m_currentMutex);
    return m_current;
}

// Matches by name, not by file: first within the preset's own category, then in the others, where
// the first hit in map order wins. A preset that moved to another category is found again this
// way. If no list has the name, the result is emptyPreset, so callers get "No Preset" and not an
// error.
PresetManager::Preset PresetManager::findPreset(const Preset& preset) const
{
    const juce::ScopedReadLock lock(m_listsLock);
    const auto name = preset.name.toString();
    if (const auto category = m_lists.find(preset.category.toString()); category != m_lists.end())
        if (const auto found = category->second.find(name); found != category->second.end())
            return found->second;
    for (const auto& [category, presets] : m_lists)
        if (const auto found = presets.find(name); found != presets.end())
            return found->second;
    return emptyPreset();
}

// Files lying directly in the presets folder are the user's own, as are files outside it.
juce::Identifier PresetManager::getCategoryForFile(const juce::File& file) const
{
    if (!file.isAChildOf(m_presetsFolder))
        return k_savedPresets;
    // Only the first folder below the presets folder counts. "Bass/Deep/Sub" has its first
    // separator at 4 and gives "Bass"; a file directly inside has none, giving -1 and so "Saved
    // Presets". The test for 0 also keeps an empty text from becoming an identifier.
    const auto relative = file.getRelativePathFrom(m_presetsFolder);
    const int separator = relative.indexOfChar(juce::File::getSeparatorChar());
    if (separator <= 0)
        return k_savedPresets;
    return juce::Identifier(relative.substring(0, separator));
}

PresetManager::Preset PresetManager::makePreset(const juce::File& file, const juce::Identifier& category) const
{
    // Without a file there is no name to derive, so the name is k_noPreset even when a valid
    // category is given.
    if (file == juce::File())
        return Preset{file, k_noPreset, category.isValid() ? category : k_noPreset};
    return Preset{file, identifierOr(file.getFileNameWithoutExtension(), k_noPreset),
                  category.isValid() ? category : k_noPreset};
}

PresetManager::Preset PresetManager::makePresetForFile(const juce::File& file) const
{
    return makePreset(file, getCategoryForFile(file));
}

// A preset is outside input like any file: only a regular file of a state's size is read, and a
// refusal says why in one line.
bool PresetManager::loadPreset(const Preset& preset)
{
    if (preset.file == juce::File())
        return false;
    // Returns false so that each failing check can log and leave in a single statement.
    const auto refuse = [&preset](const std::string& why)
    {
        Core::LogLine() << "Preset " << Core::quotedPath(Core::fromJuceFile(preset.file)).c_str() << " refused: it "
                        << why.c_str() << "; the current state stays";
        return false;
    };
    auto read = Core::readRegularFile(Core::fromJuceFile(preset.file), Core::InputLimits::k_maxStateFileBytes);
    if (!read.Bytes)
        return refuse(read.Refusal);
    const auto& data = *read.Bytes;
    if (data.empty())
        return refuse("is empty");

    // While m_loading is set, valueTreeRedirected ignores a redirect of the state, since the
    // preset is written below once the load has succeeded. The previous values of this flag and
    // the processor's are kept and put back, so a load started inside another does not clear them
    // too early.
    const bool wasLoading = m_loading.exchange(true);
    const bool processorWasLoading = m_processor.isLoadingPreset();
    m_processor.setLoadingPreset(true);
    std::string why;
    const bool taken = m_processor.restoreState(data.data(), static_cast<int>(data.size()), &why);
    m_processor.setLoadingPreset(processorWasLoading);
    m_loading.store(wasLoading);
    // Checked after both flags are back, so a refused preset leaves them as they were found.
    if (!taken)
        return refuse("is no saved state of this instrument: the data " + why);
    if (const auto missing = m_processor.describeSamplesNotHeld(); !missing.empty())
        Core::LogLine() << "Preset " << Core::quotedPath(Core::fromJuceFile(preset.file)).c_str()
                        << " names samples no loaded bank holds: " << missing.c_str() << "; those keys stay empty";
    // Overrides whatever current preset the restored state names: a file that was copied or
    // renamed after saving still shows as the one actually loaded.
    writeCurrentPreset(preset.file, preset.category);
    return true;
}

// Steps through a category in map order and passes into the neighbouring non-empty category at
// either end, wrapping round the whole map. With A (a1, a2), B empty and C (c1), next from a2
// skips B and gives c1, next from c1 gives a1, and previous from a1 gives c1.
void PresetManager::loadAdjacentPreset(bool next)
{
    Preset target;
    bool found = false;
    {
        const auto current = getCurrentPreset();
        const juce::ScopedReadLock lock(m_listsLock);
        if (m_lists.empty())
            return;
        const auto firstOf = [&](CategoryMap::const_iterator from, bool forwards) -> bool
        {
            // From 'from' on (itself included), the first or last preset of a non-empty category.
            auto it = from;
            // Bounded by the number of categories, so the walk ends even when all are empty.
            // Started at a neighbour, its last step is the category it came from, so a lone
            // non-empty category wraps onto itself.
            for (std::size_t step = 0; step < m_lists.size(); ++step)
            {
                if (!it->second.empty())
                {
                    // Going backwards enters a category at its last preset, so that previous
                    // undoes next across a category border.
                    target = forwards ? it->second.begin()->second : std::prev(it->second.end())->second;
                    return true;
                }
                if (forwards)
                    it = std::next(it) == m_lists.end() ? m_lists.begin() : std::next(it);
                else
                    it = it == m_lists.begin() ? std::prev(m_lists.end()) : std::prev(it);
            }
            return false;
        };
        const auto category = m_lists.find(current.category.toString());
        // The current preset belongs to no usable category, for example "No Preset": both
        // directions start with the first preset of the first non-empty one.
        if (category == m_lists.end() || category->second.empty())
        {
            found = firstOf(m_lists.begin(), true);
        }
        else
        {
            const auto& presets = category->second;
            const auto at = presets.find(current.name.toString());
            // The category is known but the name is not listed in it; both directions then take
            // its first preset.
            if (at == presets.end())
            {
                target = presets.begin()->second;
                found = true;
            }
            else if (next && std::next(at) != presets.end())
            {
                target = std::next(at)->second;
                found = true;
            }
            else if (!next && at != presets.begin())
            {
                target = std::prev(at)->second;
                found = true;
            }
            else if (next)
            {
                found = firstOf(std::next(category) == m_lists.end() ? m_lists.begin() : std::next(category), true);
            }
            else
            {
                found = firstOf(category == m_lists.begin() ? std::prev(m_lists.end()) : std::prev(category), false);
            }
        }
    }
    // Runs after the lists lock is released, with target as a copy: loading changes the current
    // preset, which starts a rescan that may take the same lock for writing.
    if (found)
        loadPreset(target);
}

// Turns an extension list such as ".a;.b" into "*.a;*.b". Empty entries are dropped, because one
// would become "*" and match every file.
juce::String PresetManager::wildcards() const
{
    juce::StringArray entries;
    entries.addTokens(m_extensions, ";", "");
    entries.removeEmptyStrings();
    juce::StringArray patterns;
    for (const auto& entry : entries)
        patterns.add("*" + entry);
    return patterns.joinIntoString(";");
}

// The extension given to newly saved files. A list without a semicolon is returned whole.
juce::String PresetManager::firstExtension() const
{
    return m_extensions.upToFirstOccurrenceOf(";", false, false);
}

// Names the file as current before the state is captured, writes the bytes to a temporary file and
// renames that over the target. On failure the former current preset is put back, so the state
// does not go on naming a file that was never written.
bool PresetManager::savePreset(const juce::File& file)
{
    const auto category = getCategoryForFile(file);
    juce::ValueTree previous;
    {
        const auto child = m_state.getChildWithName(k_currentPresetType);
        // A ValueTree is a handle to shared data: without the deep copy, previous would change
        // along with the child in writeCurrentPreset.
        if (child.isValid())
            previous = child.createCopy();
    }
    // The file is not listed yet, so findPreset would turn it into "No Preset" or into another
    // preset of the same name. The property messages arrive within the call, so the flag is needed
    // only around it.
    m_takeAsGiven.store(true);
    writeCurrentPreset(file, category);
    m_takeAsGiven.store(false);

    juce::MemoryBlock bytes;
    m_processor.getStateInformation(bytes);

    // The new content goes to a file of its own beside the target and then replaces it in one
    // rename: a full disk or a cut-off write leaves the old preset as it was.
    const std::filesystem::path target(file.getFullPathName().toStdString());
    // The random part keeps two saves of one preset from sharing a temporary file, and the sibling
    // location keeps the rename within one folder.
    const auto temporaryName = "." + file.getFileName() + "." + juce::Uuid().toString() + ".tmp";
    const auto temporary = target.parent_path() / temporaryName.toStdString();
    bool written = false;
    {
        std::ofstream out;
        std::vector<char> buffer(k_saveBufferBytes);
        // Set before open, because some standard libraries ignore a buffer given to a stream that
        // is already open.
        out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        out.open(temporary, std::ios::binary | std::ios::trunc);
        if (out)
        {
            out.write(static_cast<const char*>(bytes.getData()), static_cast<std::streamsize>(bytes.getSize()));
            // Closing writes out what is still buffered, so a full disk may show only here; that
            // is why fail() is read afterwards. It must also happen inside this block's lifetime
            // of buffer, which is destroyed before out.
            out.close();
            written = !out.fail();
        }
    }
    std::error_code error;
    if (written)
    {
        std::filesystem::rename(temporary, target, error);
        written = !error;
    }
    if (!written)
    {
        std::filesystem::remove(temporary, error);
        // The state names the preset it came from again.
        if (previous.isValid())
            writeCurrentPreset(juce::File::isAbsolutePath(previous[k_currentFile].toString())
                                   ? juce::File(previous[k_currentFile].toString())
                                   : juce::File(),
                               identifierOr(previous[k_currentCategory].toString(), k_noPreset));
        else
            writeCurrentPreset(juce::File(), k_noPreset);
        return false;
    }
    // Lists the new file right away instead of at the next poll.
    rescanAndUpdate();
    return true;
}

// Turns typed text into a usable file name without extension: " ..Loop " becomes "Loop", and "..."
// leaves nothing and becomes "Preset". The result is not empty, which freeSavedPresetFile relies
// on when it looks at the last character.
juce::String PresetManager::legalPresetName(const juce::String& typedName)
{
    // Leading dots would hide the file and "." or ".." name no file at all.
    auto name = juce::File::createLegalFileName(typedName.trim()).trim();
    // Spaces are trimmed after each dot so that a dot behind a space, as in ". .Loop", is caught
    // too.
    while (name.startsWithChar('.'))
        name = name.substring(1).trimStart();
    name = name.trimEnd();
    return name.isEmpty() ? k_fallbackName : name;
}

juce::File PresetManager::freeSavedPresetFile(const juce::String& typedName) const
{
    const auto folder = getSavedPresetsFolder();
    const auto name = legalPresetName(typedName);
    const auto extension = firstExtension();
    // A number straight after a final digit would read as another number: Loop1, then Loop1_2.
    const auto stem = juce::CharacterFunctions::isDigit(name.getLastCharacter()) ? name + "_" : name;
    // Tries the plain name first, then numbers from 2: "Pad", "Pad2", "Pad3", but "Loop1",
    // "Loop1_2", "Loop1_3".
    for (int number = 1;; ++number)
    {
        const auto candidate = number == 1 ? name : stem + juce::String(number);
        // A file or folder with the bare name also counts as taken, not just one with the
        // extension.
        if (!folder.getChildFile(candidate + extension).exists() && !folder.getChildFile(candidate).exists())
            return folder.getChildFile(candidate + extension);
    }
}

bool PresetManager::savePresetAs(const juce::String& typedName)
{
    const auto folder = getSavedPresetsFolder();
    // The folder may have been deleted since the constructor made it.
    if (!folder.isDirectory() && !folder.createDirectory())
        return false;
    return savePreset(freeSavedPresetFile(typedName));
}

void PresetManager::writeCurrentPreset(const juce::File& file, const juce::Identifier& category)
{
    auto child = m_state.getOrCreateChildWithName(k_currentPresetType, nullptr);
    // This manager is left out while the two properties are set one by one; otherwise it would
    // read the new file together with the old category. The messages below reach it once both are
    // in place.
    child.setPropertyExcludingListener(this, k_currentFile, file.getFullPathName(), nullptr);
    child.setPropertyExcludingListener(this, k_currentCategory, category.toString(), nullptr);
    // Every listener re-reads the current preset, this manager included, even when nothing changed.
    child.sendPropertyChangeMessage(k_currentFile);
    child.sendPropertyChangeMessage(k_currentCategory);
}

// Brings the lists in line with the disk and, if they changed, tells the listeners later on the
// message thread. It is called from the watcher thread as well as after saves and changes of the
// current preset.
void PresetManager::rescanAndUpdate()
{
    bool added = false;
    bool removed = false;
    {
        // Held across both steps so that two threads do not interleave their removals and
        // insertions; released before the callback is queued.
        const std::lock_guard<std::mutex> rescan(m_rescanMutex);
        // Removals first: a file hidden behind a vanished one of its name is listed at once.
        removed = removeMissingPresets();
        added = scanForNewPresets();
    }
    if (!added && !removed)
        return;
    // The callback holds its own copy of the pointer, so the flag can still be read when the
    // manager no longer exists.
    auto alive = m_alive;
    juce::MessageManager::callAsync(
        [this, alive, removed]
        {
            if (!alive->load())
                return;
            m_listeners.call([](PresetManagerListener& listener) { listener.presetListChanged(); });
            // Only a removal can take the current preset away. If its name is still listed
            // elsewhere the state moves to that file, otherwise to "No Preset"; when nothing
            // differs, no write is made.
            if (!removed)
                return;
            const auto current = getCurrentPreset();
            const auto found = findPreset(current);
            if (found.category != current.category || found.file != current.file)
                writeCurrentPreset(found.file, found.category);
        });
}

int PresetManager::useTimeSlice()
{
    rescanAndUpdate();
    // The number of milliseconds until the thread calls again.
    return k_rescanIntervalMs;
}

// Depth first, as the platform's recursive walk goes, but into each folder once: a link to a
// folder above would take the platform's walk round until the path grows too long.
bool PresetManager::scanForNewPresets()
{
    // The walk touches only the disk; the lists are locked for the insertions alone.
    std::vector<Preset> found;
    const auto patterns = juce::StringArray::fromTokens(wildcards(), ";", "");
    const bool ignoreCase = !juce::File::areFileNamesCaseSensitive();
    const auto matches = [&patterns, ignoreCase](const juce::String& name)
    {
        for (const auto& pattern : patterns)
            if (name.matchesWildcard(pattern, ignoreCase))
                return true;
        return false;
    };
    std::set<std::filesystem::path> visited;
    const auto firstVisit = [&visited](const juce::File& folder)
    {
        std::error_code error;
        // The resolved path makes a link and its target the same entry in visited. A folder that
        // cannot be resolved is skipped.
        const auto real = std::filesystem::canonical(Core::fromJuceFile(folder), error);
        return !error && visited.insert(real).second;
    };
    const auto walk = [](const juce::File& folder)
    {
        return juce::RangedDirectoryIterator(folder, false, "*",
                                             juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles);
    };
    // A stack of half-finished folder walks that takes the place of recursion; the last one is the
    // folder being read now.
    std::vector<juce::RangedDirectoryIterator> open;
    if (m_presetsFolder.isDirectory() && firstVisit(m_presetsFolder))
        open.push_back(walk(m_presetsFolder));
    while (!open.empty())
    {
        // A default-constructed iterator marks the end: this folder is done and the walk goes on
        // in its parent.
        if (open.back() == juce::RangedDirectoryIterator())
        {
            open.pop_back();
            continue;
        }
        // The entry is copied and the iterator moved on before a subfolder is pushed: push_back
        // may move the iterators in memory, and the parent must resume at its next entry.
        const auto entry = *open.back();
        ++open.back();
        const auto file = entry.getFile();
        if (entry.isDirectory())
        {
            if (firstVisit(file))
                open.push_back(walk(file));
            continue;
        }
        if (!matches(file.getFileName()))
            continue;
        // The walk counts FIFOs and devices as files; a load would wait on one for ever.
        if (const auto kind = Core::nonRegularKind(Core::fromJuceFile(file)); !kind.empty())
        {
            const std::lock_guard<std::mutex> lock(m_passedOverMutex);
            // Rescans repeat for as long as the plugin runs, so each path is remembered and logged
            // once only.
            if (m_passedOver.insert(file.getFullPathName()).second)
                Core::LogLine() << "Preset " << Core::quotedPath(Core::fromJuceFile(file)).c_str() << " is "
                                << kind.c_str() << ", not a regular file: it is not listed";
            continue;
        }
        found.push_back(makePresetForFile(file));
    }

    bool changed = false;
    const juce::ScopedWriteLock lock(m_listsLock);
    // The user's category exists even without files, and creating it does not count as a change.
    m_lists.try_emplace(k_savedPresets.toString());
    for (const auto& preset : found)
    {
        auto [category, isNewCategory] = m_lists.try_emplace(preset.category.toString());
        // An existing entry is not replaced. Of "Bass/A/Sub" and "Bass/B/Sub", both "Sub" in
        // "Bass", only the one met first is listed, and a rescan that finds nothing new reports no
        // change.
        const bool isNewPreset = category->second.try_emplace(preset.name.toString(), preset).second;
        changed = changed || isNewCategory || isNewPreset;
    }
    return changed;
}

// Works in two passes: the disk is checked for every preset under the read lock, so other readers
// are not held up, and the entries found missing are then erased under the write lock.
bool PresetManager::removeMissingPresets()
{
    std::vector<Preset> missing;
    std::vector<juce::String> emptyCategories;
    {
        const juce::ScopedReadLock lock(m_listsLock);
        for (const auto& [category, presets] : m_lists)
        {
            std::size_t gone = 0;
            for (const auto& [name, preset] : presets)
                if (!preset.file.existsAsFile())
                {
                    missing.push_back(preset);
                    ++gone;
                }
            // True when all presets of a category are gone, such as 3 of 3, and also for one
            // already empty, 0 of 0. "Saved Presets" is kept in any case.
            if (gone == presets.size() && category != k_savedPresets.toString())
                emptyCategories.push_back(category);
        }
    }
    if (missing.empty() && emptyCategories.empty())
        return false;

    // Taken after the read lock is gone: a reader waiting to write would wait for itself.
    const juce::ScopedWriteLock lock(m_listsLock);
    bool changed = false;
    for (const auto& preset : missing)
    {
        const auto category = m_lists.find(preset.category.toString());
        if (category == m_lists.end())
            continue;
        const auto at = category->second.find(preset.name.toString());
        // The lists and the disk may have changed between the two locks, so an entry goes only if
        // it is still the same preset and its file is still missing.
        if (at != category->second.end() && at->second == preset && !preset.file.existsAsFile())
        {
            category->second.erase(at);
            changed = true;
        }
    }
    // Runs after the presets are erased, and only a category that is really empty by now is
    // dropped.
    for (const auto& name : emptyCategories)
        if (const auto category = m_lists.find(name); category != m_lists.end() && category->second.empty())
        {
            m_lists.erase(category);
            changed = true;
        }
    return changed;
}

// Makes m_current follow the state tree. The path and category read there are looked up in the
// lists, so a preset no list knows by name becomes "No Preset", unless savePreset has asked for it
// to be taken as given.
void PresetManager::currentPresetTreeChanged(const juce::ValueTree& tree)
{
    const auto path = tree[k_currentFile].toString();
    const auto file = juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
    const auto preset = makePreset(file, identifierOr(tree[k_currentCategory].toString(), k_noPreset));
    const auto current = m_takeAsGiven.load() ? preset : findPreset(preset);
    {
        // Released before the listeners are called: they may call getCurrentPreset, which locks
        // the same non-recursive mutex.
        const std::lock_guard<std::mutex> lock(m_currentMutex);
        m_current = current;
    }
    rescanAndUpdate();
    m_listeners.call([&current](PresetManagerListener& listener) { listener.currentPresetChanged(current); });
}

void PresetManager::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier&)
{
    // The listener on m_state hears of changes in the whole tree below it; only those on the
    // Curr_Preset child matter here.
    if (tree.hasType(k_currentPresetType))
        currentPresetTreeChanged(tree);
}

// The state now refers to another tree, so the current preset is read afresh from it. If that tree
// has no Curr_Preset child, m_current stays as it is.
void PresetManager::valueTreeRedirected(juce::ValueTree&)
{
    if (m_loading.load())
        return;
    const auto child = m_state.getChildWithName(k_currentPresetType);
    if (child.isValid())
        currentPresetTreeChanged(child);
}
} // namespace Velmo::Plugin
