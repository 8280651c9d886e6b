#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ArchiveEntry.h"
#include "protocol/ArchiveImport.h"

namespace tessiva::ArchiveEngine {

// Stages the inputs under at so that a tool only ever sees relative, cleaned names inside a
// private folder: folders are recreated, regular files hard-linked (copied when a link is
// impossible), symbolic links recreated with the same target text; nothing is followed.
//
// folder: the archive folder that receives the items ("" for the top level); the items are
// staged under at/<folder>. existing: the rows the archive will still hold beside the new
// items (empty when creating); new paths are checked against them. imports: one plan per
// input (same order), naming the item and whether it may replace an existing file.
// countEntry is called once per staged item at every depth.
//
// Returns the staged top-level archive paths in input order ("name" or "folder/name").
// Throws EngineFailure with the user's message, or the file system's error.
std::vector<std::string> stagedInputs(const std::vector<std::filesystem::path>& inputs,
                                      const std::filesystem::path& at, const std::string& folder,
                                      bool excludeMetadata, const std::vector<ArchiveEntry>& existing,
                                      const std::optional<std::vector<ArchiveImport>>& imports,
                                      const std::function<void()>& countEntry = {});

// Inputs a creating tool may read where they stand, as staging would have mirrored them.
struct InputsInPlace {
    std::filesystem::path folder;    // the folder that holds every input: the tool's working folder
    std::vector<std::string> names;  // the inputs' names, as staging returns them
    int64_t entries = 0;             // items at every depth, as staging counts them
};

// Makes every check that staging the inputs for a new archive at `at` would make, in the same
// order and with the same errors, and writes nothing. Staging mirrors a folder exactly unless
// it leaves an item out, and every name it keeps is the item's own name, so the tool reads the
// same tree from the inputs themselves. Answers nothing (the caller stages) when the inputs lie
// in more than one folder or an item would be left out (exclusions, metadata names).
std::optional<InputsInPlace> inputsInPlace(const std::vector<std::filesystem::path>& inputs,
                                           const std::filesystem::path& at, bool excludeMetadata);

// The macOS metadata names left out when asked: ".DS_Store", "__MACOSX", "._*".
bool isMacMetadataName(std::string_view name);

// The user's exclusion patterns without empty ones.
std::vector<std::string> exclusionPatterns();

// True when one of the fnmatch patterns (no flags) matches name.
bool isExcluded(const std::vector<std::string>& patterns, const std::string& name);

// Unicode lower case of UTF-8 text (simple case mapping), for comparing names.
std::string foldedCase(std::string_view text);

// The value of the "excludeMacMetadata" setting when it is a boolean, else true.
bool editingExcludesMetadata();

}  // namespace tessiva::ArchiveEngine
