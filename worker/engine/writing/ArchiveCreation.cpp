/*
 * Builds a new archive with 7zz or bsdtar and publishes it only after the tool has finished. The
 * format table decides which tool runs, and with it whether a password or volumes are allowed.
 * create refuses bad requests before it makes a work folder, uses the inputs in place or stages
 * them, and runs the command that creationCommand puts together. The output lands in a products
 * subfolder, is sorted and then published to the destination's folder; the work folder is
 * discarded however create ends.
 */
#include "engine/writing/ArchiveCreation.h"

#include <algorithm>
#include <cctype>

#include "engine/core/EngineErrors.h"
#include "engine/core/FileNames.h"
#include "engine/extraction/ArchivePublish.h"
#include "engine/tools/ArchiveEngineRunner.h"
#include "engine/writing/StagedInputs.h"
#include "protocol/ArchiveFormats.h"
#include "protocol/ArchiveStageReceipt.h"
#include "protocol/Cancellation.h"
#include "protocol/PathText.h"
#include "protocol/UserText.h"

namespace tessiva::ArchiveEngine {

namespace fs = std::filesystem;

namespace {

constexpr const char* formatMessage = TESSIVA_TEXT("不支持此创建格式或未选择文件。");

// An unknown format gives none, which makes both tests below false. Callers lower-case the name
// first.
ArchiveTool creatorOf(const std::string& fmt) {
    const ArchiveFormat* format = archiveFormat(fmt);
    return format ? format->creator : ArchiveTool::none;
}

bool isSevenFormat(const std::string& fmt) { return creatorOf(fmt) == ArchiveTool::sevenZip; }

bool isTarFormat(const std::string& fmt) { return creatorOf(fmt) == ArchiveTool::bsdtar; }

}  // namespace

// Only builds the command. The volume size is used as given, and a password or volume size is
// ignored for tar formats; create rejects such requests before calling this.
CreationCommand creationCommand(const std::string& format, int64_t level, bool withPassword,
                                std::optional<int64_t> volumeMB, const fs::path& out,
                                const std::vector<std::string>& names) {
    const std::string fmt = asciiLowered(format);
    const int64_t l = std::clamp<int64_t>(level, 0, 9);
    CreationCommand command;
    if (isSevenFormat(fmt)) {
        command.tool = seven();
        // -spd takes names literally, so a '*' in a file name is no wildcard; -snl stores symbolic
        // links as links; -sse makes an unreadable input fail the run instead of being left out.
        command.arguments = {"a",     "-t" + fmt, "-mx=" + std::to_string(l), "-snl", "-sse", "-spd", "-bd",
                             "-bsp0", "-y"};
        // The password itself never enters the arguments; usesPassword tells create to pass it
        // through the options.
        if (withPassword) {
            command.usesPassword = true;
            const std::vector<std::string> encryption = sevenEncryptionSwitches(fmt);
            command.arguments.insert(command.arguments.end(), encryption.begin(), encryption.end());
        }
        if (volumeMB) command.arguments.push_back("-v" + std::to_string(*volumeMB) + "m");
        // Ends the switches, so a name that begins with '-' is still read as a file.
        command.arguments.push_back("--");
        command.arguments.push_back(out.string());
        command.arguments.insert(command.arguments.end(), names.begin(), names.end());
        return command;
    }
    if (!isTarFormat(fmt)) throw EngineFailure(userText(formatMessage));
    command.tool = bsdtar();
    command.arguments = {"-c", "--no-mac-metadata"};
    // The lookup cannot be null here, because isTarFormat has just found the same entry.
    const std::vector<std::string> filter = tarFilterArguments(archiveFormat(fmt)->filter, level);
    command.arguments.insert(command.arguments.end(), filter.begin(), filter.end());
    command.arguments.push_back("-f");
    command.arguments.push_back(out.string());
    appendTarNames(command.arguments, names);
    return command;
}

void create(const std::vector<fs::path>& inputs, const fs::path& destination, const std::string& format,
            int64_t level, const std::optional<std::string>& password, std::optional<int64_t> volumeMB,
            bool excludeMacMetadata) {
    const std::string fmt = asciiLowered(format);
    if ((!isSevenFormat(fmt) && !isTarFormat(fmt)) || inputs.empty())
        throw EngineFailure(userText(formatMessage));
    // An empty password becomes none here, so it neither turns on encryption nor blocks a tar
    // format.
    const std::optional<std::string> secret =
        password && !password->empty() ? password : std::optional<std::string>();
    if (fmt == "zip" && secret) {
        // Tested byte by byte: a space (0x20) passes, while any byte of a multi-byte UTF-8
        // character is above 0x7E and is refused.
        for (unsigned char c : *secret)
            if (c < 0x20 || c > 0x7E)
                throw EngineFailure(userText("创建加密 ZIP 需使用可打印 ASCII 口令；7z 支持中文口令。"));
    }
    if (!isSevenFormat(fmt) && (secret || volumeMB))
        throw EngineFailure(userText("加密和分卷创建仅支持 ZIP 与 7z。"));
    if (volumeMB && (*volumeMB < 1 || *volumeMB > 2'000'000))
        throw EngineFailure(userText("请输入有效的分卷大小（MB）。"));
    const std::string name = lastComponent(destination.string());
    // Catches a name already taken before any packing is done.
    if (ArchiveEngine::exists(destination)) throw EngineFailure(userText("已有同名归档：%@", name));

    const fs::path folder = destination.parent_path();
    // Made from the destination's folder, since a rename cannot cross file systems.
    const fs::path work = temporary(folder);
    // Declared as soon as the folder exists, so every later exception also cleans it up.
    struct Discard {
        fs::path folder;
        ~Discard() { ArchiveStageReceipt::discard(folder); }
    } discard{work};

    // Kept apart from the staged inputs, so that listing it later finds just what the tool wrote.
    const fs::path products = work / "products";
    fs::create_directory(products);
    // Staging would mirror the inputs exactly: the tool reads them where they stand, with the
    // same names, instead of through one new link per file.
    int64_t entries = 0;
    std::vector<std::string> names;
    fs::path inputsFolder = work / "inputs";
    if (std::optional<InputsInPlace> inPlace = inputsInPlace(inputs, inputsFolder, excludeMacMetadata)) {
        names = std::move(inPlace->names);
        entries = inPlace->entries;
        // The names are relative to this folder. The cleanup above holds work, so redirecting
        // inputsFolder does not expose the inputs to it.
        inputsFolder = inPlace->folder;
    } else {
        names =
            stagedInputs(inputs, inputsFolder, "", excludeMacMetadata, {}, std::nullopt, [&] { ++entries; });
    }

    const fs::path out = products / name;
    const CreationCommand run = creationCommand(fmt, level, secret.has_value(), volumeMB, out, names);
    CommandOptions options;
    options.cwd = inputsFolder;
    if (run.usesPassword) options.password = secret;
    // The tar progress is measured in entries, so it needs their total.
    if (run.tool == bsdtar()) options.tarEntries = entries;
    command(run.tool, run.arguments, options);

    std::vector<fs::path> produced;
    for (const auto& entry : fs::directory_iterator(products)) produced.push_back(entry.path());
    if (produced.empty()) throw EngineFailure(userText("归档工具没有生成输出。"));
    // A cancellation noticed here still leaves the destination untouched.
    Task::checkCancellation();
    // Directory iteration has no defined order; sorting by name puts volume .001 before .002.
    std::stable_sort(produced.begin(), produced.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    publish(produced, folder, false);
}

}  // namespace tessiva::ArchiveEngine
