// The action files read back as each file manager reads them: desktop-entry
// parsing for the service menus and Nemo actions, shell splitting of their
// commands, Thunar's uca.xml merged with foreign actions kept byte for byte,
// and installs that change nothing the second time.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QXmlStreamReader>
#include <chrono>
#include <fstream>
#include <thread>

#include "finder-extension/ActionFiles.h"
#include "finder-extension/FinderMenu.h"
#include "finder-extension/FinderText.h"
#include "support/Files.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

using namespace halvern;
namespace fs = std::filesystem;

namespace {

// A file that is missing gives an empty string and no error. The wait for the previewer's output
// relies on that, as it reads the file before it exists.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A missing file counts as not executable. Only the owner's bit is looked at, and stat follows
// symbolic links.
bool executable(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// argv of a command line split as GLib (and so Nemo, Thunar and the desktop
// entry readers) split it.
std::vector<std::string> split(const std::string& line) {
    gchar** argv = nullptr;
    std::vector<std::string> out;
    // GLib removes the quoting but expands nothing, so $HOME, %F and $@ come out as plain text. A
    // line with unbalanced quotes gives an empty list, which no expected command equals.
    if (g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) {
        for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
        g_strfreev(argv);
    }
    return out;
}

// Owns the GKeyFile and frees it. Both getters return "<missing>" for a key that is not there, so
// an absent key can be told from an empty one.
struct KeyFile {
    GKeyFile* file = g_key_file_new();
    explicit KeyFile(const fs::path& path) {
        // Without the flag GLib keeps only the translations of the locale the test runs in, and
        // lookups for other locales would miss. Tests check loaded before they read keys.
        loaded = g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr);
    }
    ~KeyFile() { g_key_file_free(file); }
    // GLib resolves the key file's own backslash escapes here. An Exec value therefore still
    // carries its command-line quoting, which split takes off next.
    std::string get(const char* group, const char* key) const {
        gchar* value = g_key_file_get_string(file, group, key, nullptr);
        std::string out = value ? value : "<missing>";
        g_free(value);
        return out;
    }
    // Looks for the key tagged with the locale or a shorter form of it, such as zh for zh_CN, and
    // then falls back to the untagged key.
    std::string localized(const char* group, const char* key, const char* locale) const {
        gchar* value = g_key_file_get_locale_string(file, group, key, locale, nullptr);
        std::string out = value ? value : "<missing>";
        g_free(value);
        return out;
    }
    bool loaded = false;
};

// Every path handed to ActionFiles lies in a temporary folder, so installing never reaches the
// real home. The previewer, the box service and the Python extension are left unset; a test that
// wants one sets it.
class ActionFilesTest : public ::testing::Test {
protected:
    testsupport::TempFolder home{"actions"};
    ActionFiles::Environment environment;
    void SetUp() override {
        environment.dataHome = QString::fromStdString((home / "data").string());
        environment.configHome = QString::fromStdString((home / "config").string());
        // A path that every quoting rule has to carry.
        environment.finder = QString::fromStdString((home / "my bin/Halvern'Finder \"x\" $HOME").string());
        const QString translations = QStringLiteral(ORVANE_BIN_DIR "/translations");
        // The folder is captured by value because the function is called long after SetUp has
        // returned. The built-in default text is passed along with each key.
        environment.text = [translations](const QString& language, const QString& key) {
            return FinderText::forLanguage(language, translations).text(key, FinderMenu::tableDefault(key));
        };
    }
    // The fixed start of every command: program, send, action, and the -- that ends the options,
    // so that a file name starting with a dash is not taken for one. Tests add %F or $@ behind it.
    std::vector<std::string> finderCall(const char* action) const {
        return {environment.finder.toStdString(), "send", action, "--"};
    }
    // Modification times in nanoseconds, in the order of the given files. Whole seconds would hide
    // a rewrite that follows within the same second.
    std::vector<std::time_t> times(const std::vector<fs::path>& files) const {
        std::vector<std::time_t> out;
        for (const fs::path& f : files) {
            struct stat st {};
            ::stat(f.c_str(), &st);
            out.push_back(st.st_mtim.tv_sec * 1000000000L + st.st_mtim.tv_nsec);
        }
        return out;
    }
};

}  // namespace

TEST(DesktopFileTest, ApplicationDesktopFileValidates) {
    // The output has to be empty as well as the status zero, because the validator can print
    // remarks about a file that it still accepts.
    const auto run = testsupport::runProgram(
        {"desktop-file-validate", ORVANE_BIN_DIR "/../share/applications/orvane-halvern.desktop"},
        {.mergeErrors = true});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
}

TEST(DesktopFileTest, PreviewDesktopFileValidatesAndNamesTheBuiltProgram) {
    const std::string entry = ORVANE_BIN_DIR "/../share/applications/orvane-halvern-preview.desktop";
    const auto run = testsupport::runProgram({"desktop-file-validate", entry}, {.mergeErrors = true});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    KeyFile file(entry);
    ASSERT_TRUE(file.loaded);
    // NoDisplay keeps the previewer out of the application menus, while the entry can still be
    // used to open its types.
    EXPECT_EQ(file.get("Desktop Entry", "NoDisplay"), "true");
    // The path is expected in double quotes, so a build folder with a space in it remains one
    // argument. %f passes a single file.
    EXPECT_EQ(file.get("Desktop Entry", "Exec"), "\"" ORVANE_BIN_DIR "/HalvernPreview\" %f");
    EXPECT_EQ(file.get("Desktop Entry", "MimeType"),
              "application/zip;application/x-tar;application/x-7z-compressed;");
}

// The previewer's entry: the three archive types, one file, the program run directly.
TEST_F(ActionFilesTest, PreviewEntryInEveryFileManager) {
    // No program is created at this path, yet the entries are expected: install goes by the path
    // in the environment and does not look for the file.
    environment.preview = QString::fromStdString((home / "my bin/Halvern Preview").string());
    // Nemo and Thunar get the path in single quotes, Dolphin in double quotes. This path has a
    // space but no quote of its own, so plain wrapping is enough for the comparison.
    const std::string quoted = "'" + environment.preview.toStdString() + "'";
    for (auto manager : ActionFiles::allFileManagers())
        ASSERT_EQ(ActionFiles::install(manager, environment), "") << ActionFiles::name(manager).toStdString();
    KeyFile dolphin(home / "data/kio/servicemenus/orvane-halvern-preview.desktop");
    ASSERT_TRUE(dolphin.loaded);
    EXPECT_EQ(dolphin.get("Desktop Entry", "MimeType"),
              "application/zip;application/x-tar;application/x-7z-compressed;");
    EXPECT_EQ(dolphin.get("Desktop Action preview", "Name"), "预览压缩包");
    EXPECT_EQ(dolphin.get("Desktop Action preview", "Name[zh_TW]"), "預覽壓縮檔");
    EXPECT_EQ(dolphin.get("Desktop Action preview", "Name[en]"), "Preview Archive");
    EXPECT_EQ(dolphin.get("Desktop Action preview", "Exec"),
              "\"" + environment.preview.toStdString() + "\" %f");
    KeyFile nemo(home / "data/nemo/actions/orvane-halvern-preview.nemo_action");
    ASSERT_TRUE(nemo.loaded);
    EXPECT_EQ(nemo.get("Nemo Action", "Exec"), quoted + " %F");
    // The value s limits a Nemo action to a single selected item, so %F can only ever stand for
    // one file here.
    EXPECT_EQ(nemo.get("Nemo Action", "Selection"), "s");
    EXPECT_EQ(nemo.get("Nemo Action", "Extensions"), "zip;tar;7z;");
    const std::string thunar = testsupport::readFile(home / "config/Thunar/uca.xml");
    EXPECT_NE(thunar.find("<command>" + quoted + " %f</command>"), std::string::npos);
    EXPECT_NE(thunar.find("<patterns>*.zip;*.tar;*.7z</patterns>"), std::string::npos);
    // Thunar reads range as the number of selected files for which the action is offered.
    EXPECT_NE(thunar.find("<range>1</range>"), std::string::npos);
    // Without the previewer installed, no entry is written.
    environment.preview.clear();
    // The earlier install wrote this entry, so its absence afterwards shows that installing also
    // removes entries that no longer apply.
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::dolphin, environment), "");
    EXPECT_FALSE(fs::exists(home / "data/kio/servicemenus/orvane-halvern-preview.desktop"));
}

// The Nautilus extension's own previewer entry, driven through the real
// Nautilus typelib: one ZIP, TAR or 7z file gets it, in the active language,
// and activating it runs the previewer on that file with no shell between.
TEST_F(ActionFilesTest, NautilusExtensionPreviewEntry) {
    environment.nautilusPython = true;
    environment.preview = QString::fromStdString((home / "my bin/Halvern'Preview \"x\" $HOME").string());
    fs::create_directories(home / "my bin");
    {
        std::ofstream(environment.preview.toStdString())
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
    }
    fs::permissions(environment.preview.toStdString(), fs::perms::owner_all);
    const fs::path files = home / "files";
    // A folder whose name ends in .zip: the name alone must not earn it the entry.
    fs::create_directories(files / "folder.zip");
    // The first name holds a command substitution that has to arrive as plain text. The second has
    // an upper-case ending, which must count like a lower-case one.
    for (const char* name : {"a b $(touch x).zip", "B.TAR", "c.7z", "d.zip", "notes.txt"})
        std::ofstream(files / name) << "x";
    // The driver loads the extension from its first argument and offers it the remaining paths as
    // selected files. It prints the labels of the submenu as one JSON line, or [] when there is no
    // menu, and then activates the preview entry. Writing bytes keeps the labels in UTF-8 whatever
    // the locale, and the flush gets them out before the previewer starts.
    const std::string driver = R"PY(
import importlib.util, json, sys
import gi
gi.require_version("Nautilus", "4.0")
from gi.repository import Gio, Nautilus
spec = importlib.util.spec_from_file_location("orvane_halvern", sys.argv[1])
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)

class StandIn:
    def __init__(self, path): self.path = path
    def get_location(self): return Gio.File.new_for_path(self.path)

items = module.OrvaneHalvernMenu().get_file_items([StandIn(p) for p in sys.argv[2:]])
entries = items[0].get_property("menu").get_items() if items else []
sys.stdout.buffer.write(json.dumps([e.get_property("label") for e in entries], ensure_ascii=False).encode() + b"\n")
sys.stdout.flush()
for e in entries:
    if e.get_property("name") == "OrvaneHalvern::preview":
        e.activate()
)PY";
    const fs::path extension = home / "data/nautilus-python/extensions/orvane_halvern.py";
    const fs::path args = environment.preview.toStdString() + ".args";
    struct Case {
        const char* language;
        std::vector<std::string> files;
        std::string labels;
    };
    // The first three cases cover each type and each language once. The last three must give no
    // entry: two archives at once, a text file, and a folder. The label list is compared whole, so
    // an extra entry would fail too.
    const Case cases[] = {
        {"en", {"a b $(touch x).zip"}, "[\"Preview Archive\"]"},
        {"zh-Hans", {"B.TAR"}, "[\"预览压缩包\"]"},
        {"zh-Hant", {"c.7z"}, "[\"預覽壓縮檔\"]"},
        {"en", {"c.7z", "d.zip"}, "[]"},
        {"en", {"notes.txt"}, "[]"},
        {"en", {"folder.zip"}, "[]"},
    };
    for (const Case& c : cases) {
        // The language goes into the extension when it is installed, so each case installs again
        // before running it.
        environment.activeLanguage = QString::fromLatin1(c.language);
        ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::nautilus, environment), "");
        // Output left by the previous case must not be mistaken for this one's.
        fs::remove(args);
        std::vector<std::string> argv = {"/usr/bin/python3", "-c", driver, extension.string()};
        for (const std::string& file : c.files) argv.push_back((files / file).string());
        const auto run = testsupport::runProgram(argv);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.labels + "\n") << c.files[0];
        if (c.labels == "[]") continue;
        // The entry starts the previewer without waiting for it, and the stand-in's shell makes
        // its file before it writes the line: wait for the whole line.
        const std::string wanted = (files / c.files[0]).string() + "\n";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 50 ms for at most a minute. Running out of time does not fail by itself; the
        // comparison after the loop reports it together with what was read.
        while (readText(args) != wanted && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(readText(args), wanted) << c.files[0];
    }
    EXPECT_FALSE(fs::exists(files / "x")) << "a file name ran as a command";

    // Without the previewer the extension has no such entry.
    environment.preview.clear();
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::nautilus, environment), "");
    const auto run = testsupport::runProgram(
        {"/usr/bin/python3", "-c", driver, extension.string(), (files / "d.zip").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[]\n");
}

TEST_F(ActionFilesTest, DolphinServiceMenusReadBackKeyByKey) {
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::dolphin, environment), "");
    const fs::path folder = home / "data/kio/servicemenus";
    struct Menu {
        const char* file;
        const char* mimeTypes;
        // Order counts, as the Actions key is compared as one string. Where mimeTypes is null,
        // only the presence of the zip type is checked.
        std::vector<const char*> actions;
    } menus[] = {{"orvane-halvern-archives.desktop", nullptr, {"extractHere", "extractTo", "browse"}},
                 {"orvane-halvern-compress.desktop",
                  "all/all;",
                  {"compressQuick", "compressOptions", "compressEach"}}};
    // The three names stand in the order in which they are read back below: zh_CN, zh_TW, en.
    const std::map<std::string, std::array<const char*, 3>> titles = {
        {"extractHere", {"快速解压到当前目录", "快速解壓縮到目前目錄", "Extract Here"}},
        {"extractTo", {"快速解压到指定目录…", "快速解壓縮到指定目錄…", "Extract To…"}},
        {"browse", {"用 QOLMA 浏览", "用 QOLMA 瀏覽", "Browse with QOLMA"}},
        {"compressQuick", {"快速压缩", "快速壓縮", "Quick Compress"}},
        {"compressOptions", {"压缩为…", "壓縮為…", "Compress…"}},
        {"compressEach",
         {"为每个文件创建单独压缩包", "為每個檔案建立單獨壓縮檔", "Create an Archive for Each Item"}}};
    for (const Menu& menu : menus) {
        const fs::path path = folder / menu.file;
        EXPECT_TRUE(executable(path)) << menu.file << ": KIO runs only executable service menus";
        KeyFile file(path);
        ASSERT_TRUE(file.loaded) << menu.file;
        EXPECT_EQ(file.get("Desktop Entry", "Type"), "Service");
        EXPECT_EQ(file.get("Desktop Entry", "X-KDE-Submenu"), "QOLMA");
        if (menu.mimeTypes)
            EXPECT_EQ(file.get("Desktop Entry", "MimeType"), menu.mimeTypes);
        else
            EXPECT_NE(file.get("Desktop Entry", "MimeType").find("application/zip;"), std::string::npos);
        // Each name is followed by a semicolon, the last one too, so the first menu must read
        // extractHere;extractTo;browse; exactly.
        std::string actions;
        for (const char* action : menu.actions) actions += std::string(action) + ";";
        EXPECT_EQ(file.get("Desktop Entry", "Actions"), actions);
        for (const char* action : menu.actions) {
            const std::string group = std::string("Desktop Action ") + action;
            EXPECT_EQ(file.localized(group.c_str(), "Name", "zh_CN"), titles.at(action)[0]) << action;
            EXPECT_EQ(file.localized(group.c_str(), "Name", "zh_TW"), titles.at(action)[1]) << action;
            EXPECT_EQ(file.localized(group.c_str(), "Name", "en"), titles.at(action)[2]) << action;
            std::vector<std::string> expected = finderCall(action);
            // The placeholder has to stay a word of its own, outside the quoting of the program
            // path, for the file manager to replace it with the files.
            expected.push_back("%F");
            // Two layers are undone here: get resolves the key file's escapes and split the
            // command quoting. What remains must be the original path with its quotes and its
            // literal $HOME.
            EXPECT_EQ(split(file.get(group.c_str(), "Exec")), expected) << action;
            EXPECT_NE(file.get(group.c_str(), "Icon"), "<missing>");
            // Searching backwards from position 0 matches only at the start, so this asks whether
            // the action's name begins with compress.
            if (std::string(action).rfind("compress", 0) == 0) {
                EXPECT_EQ(file.get(group.c_str(), "Icon"), "orvane-halvern-compression") << action;
            }
        }
    }
}

TEST_F(ActionFilesTest, NemoActionsStandInTheMenuEachLedByTheName) {
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::nemo, environment), "");
    for (const char* action :
         {"extractHere", "extractTo", "browse", "compressQuick", "compressOptions", "compressEach"}) {
        const fs::path path =
            home / "data/nemo/actions" / (std::string("orvane-halvern-") + action + ".nemo_action");
        KeyFile file(path);
        ASSERT_TRUE(file.loaded) << action;
        // Offered for one item or more, but not on the empty background of a folder.
        EXPECT_EQ(file.get("Nemo Action", "Selection"), "notnone");
        // Each Nemo action must carry the application's name in its own title, unlike the Dolphin
        // entries, which share a submenu.
        EXPECT_EQ(file.localized("Nemo Action", "Name", "en").rfind("QOLMA: ", 0), 0u) << action;
        std::vector<std::string> expected = finderCall(action);
        expected.push_back("%F");
        EXPECT_EQ(split(file.get("Nemo Action", "Exec")), expected) << action;
        const std::string extensions = file.get("Nemo Action", "Extensions");
        if (std::string(action).rfind("compress", 0) == 0) {
            EXPECT_EQ(extensions, "any;");
        } else {
            // Every extension ends with a semicolon, so counting them gives the length of the
            // list. Adding or dropping an archive type changes this number.
            EXPECT_EQ(std::count(extensions.begin(), extensions.end(), ';'), 35) << extensions;
            EXPECT_NE(extensions.find("zip;"), std::string::npos);
            EXPECT_NE(extensions.find("001;"), std::string::npos);
        }
    }
}

TEST_F(ActionFilesTest, NautilusScriptsAndExtension) {
    environment.activeLanguage = QStringLiteral("en");
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::nautilus, environment), "");
    const fs::path scripts = home / "data/nautilus/scripts/QOLMA";
    // Nautilus shows a script under its file name, so the titles in the active language are the
    // file names themselves.
    for (const char* name : {"Extract Here", "Extract To…", "Browse with QOLMA", "Quick Compress",
                             "Compress…", "Create an Archive for Each Item"}) {
        EXPECT_TRUE(executable(scripts / name)) << name;
        const std::string text = readText(scripts / name);
        EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
        EXPECT_EQ(text.find("Exec"), std::string::npos);
    }
    const std::string browse = readText(scripts / "Browse with QOLMA");
    // Skips the five characters of the word exec and its space, then takes the rest of that line.
    // In the script \"$@\" stands in quotes, which split removes; the shell replaces it with the
    // selected files.
    const std::string line = browse.substr(browse.find("exec ") + 5);
    EXPECT_EQ(split(line.substr(0, line.find('\n'))),
              (std::vector<std::string>{environment.finder.toStdString(), "send", "browse", "--", "$@"}));

    // With python3-nautilus the extension takes the scripts' place.
    environment.nautilusPython = true;
    // The same folder is used again, so the scripts of the first install are there and this
    // install has to delete them.
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::nautilus, environment), "");
    EXPECT_FALSE(fs::exists(scripts / "Extract Here"));
    const fs::path extension = home / "data/nautilus-python/extensions/orvane_halvern.py";
    // Reads the value assigned to FINDER from the syntax tree without running the module, so no
    // Nautilus library is needed. The printed path shows that quotes and the dollar sign survive
    // being written as a Python string.
    const auto run = testsupport::runProgram({"/usr/bin/python3", "-c",
                                              "import ast,sys; t=ast.parse(open(sys.argv[1]).read()); "
                                              "print([n.value.value for n in t.body if isinstance(n, "
                                              "ast.Assign) and n.targets[0].id=='FINDER'][0])",
                                              extension.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, environment.finder.toStdString() + "\n");
    ASSERT_EQ(ActionFiles::uninstall(ActionFiles::FileManager::nautilus, environment), "");
    EXPECT_FALSE(fs::exists(extension));
}

TEST_F(ActionFilesTest, ThunarKeepsForeignActionsByteForByte) {
    fs::create_directories(home / "config/Thunar");
    // The foreign actions differ on purpose in ways that rewriting the XML would lose: tabs, an
    // indented one-line action, an escaped ampersand, a tagged name. The last id begins with
    // orvane- but not with orvane-halvern-, so it must not be taken for one of ours.
    const std::string foreign =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<actions>\n"
        "<action>\n\t<icon>utilities-terminal</icon>\n\t<name>Open Terminal Here</name>\n"
        "\t<unique-id>1700000000000000-1</unique-id>\n\t<command>exo-open --working-directory %f</command>\n"
        "\t<description>Example</description>\n\t<patterns>*</patterns>\n\t<startup-notify/>\n"
        "\t<directories/>\n</action>\n"
        "  <action><name>Two &amp; more</name><unique-id>2</unique-id><command>echo %F</command>"
        "<patterns>*.txt</patterns><text-files/></action>\n"
        "<action>\n\t<name xml:lang=\"de\">Drittens</name>\n\t<unique-id>orvane-other-3</unique-id>\n"
        "\t<command>true</command>\n\t<patterns>*</patterns>\n\t<other-files/>\n</action>\n"
        "</actions>\n";
    const fs::path uca = home / "config/Thunar/uca.xml";
    std::ofstream(uca, std::ios::binary) << foreign;

    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::thunar, environment), "");
    const std::string installed = readText(uca);
    // All but the last 11 characters, the closing tag and its newline, must be unchanged. The new
    // actions may only be put in front of that tag.
    EXPECT_EQ(installed.substr(0, foreign.size() - std::string("</actions>\n").size()),
              foreign.substr(0, foreign.size() - std::string("</actions>\n").size()));
    // The backup holds the file as it was before the install.
    EXPECT_EQ(readText(home / "config/Thunar/uca.xml.orvane-halvern-backup"), foreign);
    EXPECT_EQ(testsupport::runProgram({"xmllint", "--noout", uca.string()}).status, 0);
    for (const char* action :
         {"extractHere", "extractTo", "browse", "compressQuick", "compressOptions", "compressEach"}) {
        const std::string id = std::string("<unique-id>orvane-halvern-") + action + "</unique-id>";
        const size_t at = installed.find(id);
        ASSERT_NE(at, std::string::npos) << action;
        // From the id the search goes back to the nearest opening tag and forward to the nearest
        // closing one, so the block holds this one action and the checks below cannot match a
        // neighbour.
        const size_t begin = installed.rfind("<action>", at), end = installed.find("</action>", at);
        const std::string block = installed.substr(begin, end - begin);
        EXPECT_NE(block.find("<submenu>QOLMA</submenu>"), std::string::npos);
        EXPECT_NE(block.find("<name xml:lang=\"en\">"), std::string::npos);
        EXPECT_NE(block.find("<patterns>"), std::string::npos);
        // 9 is the length of the opening command tag, so c points at the first character of its
        // text.
        const size_t c = block.find("<command>") + 9;
        QString command = QString::fromStdString(block.substr(c, block.find("</command>") - c));
        // The ampersand has to come last. Were it first, the text &amp;lt; would become &lt; and
        // then <, although it stands for the four characters &lt;.
        command.replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&");
        std::vector<std::string> expected = finderCall(action);
        expected.push_back("%F");
        EXPECT_EQ(split(command.toStdString()), expected) << action;
    }
    // Taken after the first install, so any write by the second one would show, even one that puts
    // back the same bytes.
    const auto before = times({uca});
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::thunar, environment), "");
    EXPECT_EQ(readText(uca), installed);
    EXPECT_EQ(times({uca}), before) << "a second install writes nothing";

    ASSERT_EQ(ActionFiles::uninstall(ActionFiles::FileManager::thunar, environment), "");
    // Uninstalling takes out exactly what was put in; the result is compared with the original
    // text, not just checked for its actions.
    EXPECT_EQ(readText(uca), foreign);
}

TEST_F(ActionFilesTest, ThunarFileThatDoesNotParseIsLeftAlone) {
    fs::create_directories(home / "config/Thunar");
    const fs::path uca = home / "config/Thunar/uca.xml";
    // The text stops inside a name element, so no parser can finish it.
    const std::string broken = "<actions>\n<action><name>half";
    std::ofstream(uca, std::ios::binary) << broken;
    // Both calls return an error text instead of the empty string for success. Neither may touch
    // the file, and no backup may appear, since nothing was about to be replaced.
    EXPECT_NE(ActionFiles::install(ActionFiles::FileManager::thunar, environment), "");
    EXPECT_NE(ActionFiles::uninstall(ActionFiles::FileManager::thunar, environment), "");
    EXPECT_EQ(readText(uca), broken);
    EXPECT_FALSE(fs::exists(home / "config/Thunar/uca.xml.orvane-halvern-backup"));
}

TEST_F(ActionFilesTest, InstallTwiceChangesNothingAndStatusFollows) {
    for (ActionFiles::FileManager manager : ActionFiles::allFileManagers()) {
        const auto name = ActionFiles::name(manager).toStdString();
        // Checked before each install, so this also shows that installing one file manager does
        // not make the next one look installed.
        EXPECT_FALSE(ActionFiles::status(manager, environment).installed) << name;
        ASSERT_EQ(ActionFiles::install(manager, environment), "") << name;
        const auto status = ActionFiles::status(manager, environment);
        EXPECT_TRUE(status.installed && status.current) << name;
    }
    // Gathers everything under the temporary home, not just the expected places, so that a stray
    // file would be noticed.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Status names every file that was written, each under one file manager.
    QStringList named;
    for (ActionFiles::FileManager manager : ActionFiles::allFileManagers())
        named += ActionFiles::status(manager, environment).files;
    QStringList written;
    for (const fs::path& f : files) written << QString::fromStdString(f.string());
    // Status lists files by file manager and the folder walk in no fixed order, so both are
    // sorted. A file named twice by status would make the lists differ.
    named.sort();
    written.sort();
    EXPECT_EQ(named, written);
    std::vector<std::string> contents;
    for (const fs::path& f : files) contents.push_back(readText(f));
    const auto before = times(files);
    for (ActionFiles::FileManager manager : ActionFiles::allFileManagers())
        ASSERT_EQ(ActionFiles::install(manager, environment), "");
    EXPECT_EQ(times(files), before);
    size_t count = 0;
    // The times cover only files known from before; the count catches a new file left by the
    // second install.
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) count += entry.is_regular_file();
    EXPECT_EQ(count, files.size());

    // A changed file is installed but no longer current, and install mends it.
    const fs::path nemo = home / "data/nemo/actions/orvane-halvern-browse.nemo_action";
    // The file still parses with the extra line. It only differs from what install would write,
    // which is why it remains installed but is not current.
    std::ofstream(nemo, std::ios::app) << "Extra=1\n";
    EXPECT_FALSE(ActionFiles::status(ActionFiles::FileManager::nemo, environment).current);
    ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::nemo, environment), "");
    EXPECT_TRUE(ActionFiles::status(ActionFiles::FileManager::nemo, environment).current);

    // After each uninstall, status must report nothing left, neither the installed flag nor any
    // file.
    for (ActionFiles::FileManager manager : ActionFiles::allFileManagers()) {
        ASSERT_EQ(ActionFiles::uninstall(manager, environment), "");
        EXPECT_FALSE(ActionFiles::status(manager, environment).installed);
        EXPECT_TRUE(ActionFiles::status(manager, environment).files.isEmpty());
    }
}

TEST_F(ActionFilesTest, TheFileBoxEntryFollowsItsBundle) {
    // The path holds spaces, a dollar sign and both kinds of quotes, so each form below has to
    // quote it correctly.
    const QString program = QString::fromStdString((home / "data/Box $x/Tessiva 'Box' \"S\"").string());
    for (ActionFiles::FileManager manager :
         {ActionFiles::FileManager::dolphin, ActionFiles::FileManager::nemo,
          ActionFiles::FileManager::nautilus})
        ASSERT_EQ(ActionFiles::install(manager, environment), "");
    const fs::path dolphin = home / "data/kio/servicemenus/orvane-halvern-box.desktop";
    const fs::path nemo = home / "data/nemo/actions/orvane-halvern-box.nemo_action";
    const fs::path script = home / "data/nautilus/scripts/QOLMA/加入文件盒";
    // These installs ran without a box service path, so none of the three entries may exist yet.
    EXPECT_FALSE(fs::exists(dolphin));
    EXPECT_FALSE(fs::exists(nemo));
    EXPECT_FALSE(fs::exists(script));

    // The bundle is installed: every form gets the entry, calling its program by absolute path.
    environment.boxService = program;
    // No file has changed since the install. Status compares against what the environment calls
    // for now, so setting the path alone makes the old result outdated.
    EXPECT_FALSE(ActionFiles::status(ActionFiles::FileManager::nemo, environment).current);
    for (ActionFiles::FileManager manager :
         {ActionFiles::FileManager::dolphin, ActionFiles::FileManager::nemo,
          ActionFiles::FileManager::nautilus})
        ASSERT_EQ(ActionFiles::install(manager, environment), "");
    const KeyFile service(dolphin);
    ASSERT_TRUE(service.loaded);
    EXPECT_EQ(service.localized("Desktop Action sendToBox", "Name", "en"), "Add to File Box");
    // Parsed by hand rather than through split, so a failed parse stops the test at once. The
    // vector is released with g_strfreev and the string with g_free.
    gchar* exec = g_key_file_get_string(service.file, "Desktop Action sendToBox", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &argv, nullptr));
    EXPECT_STREQ(argv[0], program.toUtf8().constData());
    EXPECT_STREQ(argv[1], "%F");
    g_strfreev(argv);
    g_free(exec);
    EXPECT_TRUE(executable(dolphin));
    const KeyFile action(nemo);
    ASSERT_TRUE(action.loaded);
    EXPECT_EQ(split(action.get("Nemo Action", "Exec")),
              (std::vector<std::string>{program.toStdString(), "%F"}));
    const std::string text = readText(script);
    // Takes the command behind the word exec, up to the end of its line. This script calls the box
    // program directly, with the files as its only arguments.
    const std::string line = text.substr(text.find("exec ") + 5);
    EXPECT_EQ(split(line.substr(0, line.find('\n'))),
              (std::vector<std::string>{program.toStdString(), "$@"}));
    EXPECT_TRUE(executable(script));
    for (ActionFiles::FileManager manager :
         {ActionFiles::FileManager::dolphin, ActionFiles::FileManager::nemo,
          ActionFiles::FileManager::nautilus})
        EXPECT_TRUE(ActionFiles::status(manager, environment).current)
            << ActionFiles::name(manager).toStdString();

    // The bundle is gone: the entries go with the next install, and status tells it meanwhile.
    environment.boxService.clear();
    // The leftover entry is now one too many, so status stays not current until the next install
    // has removed it.
    EXPECT_FALSE(ActionFiles::status(ActionFiles::FileManager::nemo, environment).current);
    for (ActionFiles::FileManager manager :
         {ActionFiles::FileManager::dolphin, ActionFiles::FileManager::nemo,
          ActionFiles::FileManager::nautilus})
        ASSERT_EQ(ActionFiles::install(manager, environment), "");
    EXPECT_FALSE(fs::exists(dolphin));
    EXPECT_FALSE(fs::exists(nemo));
    EXPECT_TRUE(ActionFiles::status(ActionFiles::FileManager::nemo, environment).current);
}

namespace {

// Thunar's choice among an action's names: it compares each xml:lang with its
// LC_MESSAGES locale by libxfce4util's xfce_locale_match and keeps the best
// match, the untagged name only while no tag matched (thunar-uca-model's rule).
// Null without libxfce4util.
using LocaleMatch = unsigned (*)(const char*, const char*);
LocaleMatch xfceLocaleMatch() {
    // The library is looked up once and never closed, because the returned function has to stay
    // loaded. Opening it at run time lets the tests build without it; a missing library or symbol
    // gives null.
    static LocaleMatch match = [] {
        void* library = dlopen("libxfce4util.so.7", RTLD_NOW | RTLD_LOCAL);
        return library ? reinterpret_cast<LocaleMatch>(dlsym(library, "xfce_locale_match")) : nullptr;
    }();
    return match;
}

// The name Thunar shows for the action with a unique id, in a locale.
std::string thunarName(const std::string& xml, const std::string& uniqueId, const char* locale) {
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    std::string chosen, id;
    unsigned best = 0;
    bool inAction = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("action")) {
            // Names, id and best match belong to one action, so they start afresh with each one.
            inAction = true;
            chosen.clear();
            id.clear();
            best = 0;
        } else if (inAction && reader.isStartElement() && reader.name() == QLatin1String("name")) {
            // The attribute has to be read before the text, because reading the text moves the
            // reader on to the closing tag.
            const QString lang = reader.attributes().value(QStringLiteral("xml:lang")).toString();
            const std::string text = reader.readElementText().toStdString();
            if (lang.isEmpty()) {
                // An untagged name that comes after a matching tagged one must not replace it, so
                // the order of the names in the file does not matter.
                if (best == 0) chosen = text;
            } else if (const unsigned match = xfceLocaleMatch()(locale, lang.toUtf8().constData());
                       match > best) {
                // Only a better match replaces the choice, so of two equally good tags the first
                // one stays. A tag that does not match at all gives 0 and is never chosen.
                best = match;
                chosen = text;
            }
        } else if (inAction && reader.isStartElement() && reader.name() == QLatin1String("unique-id")) {
            id = reader.readElementText().toStdString();
        } else if (reader.isEndElement() && reader.name() == QLatin1String("action")) {
            inAction = false;
            // The id may stand behind the names, so the choice is made for every action and
            // compared only at its closing tag.
            if (id == uniqueId) return chosen;
        }
    }
    // Also reached when the XML is malformed, since the reader counts as ended after an error.
    return "<missing>";
}

}  // namespace

// Each file manager picks the name of its own locale; a locale none of the
// tags names (C, C.UTF-8: a desktop without the English locale installed)
// gets the untagged name, which is in the language the application shows.
TEST_F(ActionFilesTest, EveryFileManagerNamesTheEntriesInItsLocaleElseTheActiveLanguage) {
    // The check has to come first: thunarName calls the matching function without testing it for
    // null.
    if (!xfceLocaleMatch()) GTEST_SKIP() << "libxfce4util (Thunar's locale match) is not installed";
    const std::map<std::string, std::string> browse = {
        {"zh-Hans", "用 QOLMA 浏览"}, {"zh-Hant", "用 QOLMA 瀏覽"}, {"en", "Browse with QOLMA"}};
    // The locale a file manager runs in, and the language it must show.
    const std::vector<std::pair<const char*, const char*>> locales = {
        {"en_US.UTF-8", "en"},      {"en_GB", "en"},
        {"zh_TW.UTF-8", "zh-Hant"}, {"zh_HK.UTF-8", "zh-Hant"},
        {"zh_CN.UTF-8", "zh-Hans"}, {"zh_SG", "zh-Hans"}};
    // All three rounds install into the same home, so the second and third also show that names in
    // the former language are replaced.
    for (const char* active : {"en", "zh-Hant", "zh-Hans"}) {
        environment.activeLanguage = QString::fromLatin1(active);
        for (auto manager : {ActionFiles::FileManager::dolphin, ActionFiles::FileManager::nemo,
                             ActionFiles::FileManager::thunar})
            ASSERT_EQ(ActionFiles::install(manager, environment), "")
                << ActionFiles::name(manager).toStdString();
        const KeyFile dolphin(home / "data/kio/servicemenus/orvane-halvern-archives.desktop");
        const KeyFile nemo(home / "data/nemo/actions/orvane-halvern-browse.nemo_action");
        ASSERT_TRUE(dolphin.loaded && nemo.loaded);
        const std::string uca = readText(home / "config/Thunar/uca.xml");
        auto all = locales;
        // For these two the expected language is the active one, since no tag matches them. That
        // makes 8 locales in each of the 3 rounds, each checked in three file managers.
        all.push_back({"C", active});
        all.push_back({"C.UTF-8", active});
        for (const auto& [locale, language] : all) {
            // One title serves all three checks; only Nemo's has the application's name in front.
            const std::string expected = browse.at(language);
            // GLib's locale strings: what Nemo reads; Dolphin's KDE reader takes the same keys.
            EXPECT_EQ(dolphin.localized("Desktop Action browse", "Name", locale), expected)
                << active << " " << locale;
            EXPECT_EQ(nemo.localized("Nemo Action", "Name", locale), "QOLMA: " + expected)
                << active << " " << locale;
            EXPECT_EQ(thunarName(uca, "orvane-halvern-browse", locale), expected) << active << " " << locale;
        }
    }
}

// A change of language writes the Nautilus scripts again under the new names;
// the scripts of the former language go.
TEST_F(ActionFilesTest, NautilusScriptsAreWrittenAgainInANewLanguage) {
    const fs::path scripts = home / "data/nautilus/scripts/QOLMA";
    struct Step {
        const char* language;
        const char* browse;
    } const steps[] = {
        {"zh-Hans", "用 QOLMA 浏览"}, {"en", "Browse with QOLMA"}, {"zh-Hant", "用 QOLMA 瀏覽"}};
    for (const Step& step : steps) {
        environment.activeLanguage = QString::fromLatin1(step.language);
        // Nothing is installed before the first step, so that one is left out of the check. The
        // comparison is between pointers, which works because step refers to an element of the
        // same array.
        EXPECT_FALSE(ActionFiles::status(ActionFiles::FileManager::nautilus, environment).current &&
                     step.language != steps[0].language)
            << "the scripts of the former language read as current in " << step.language;
        ASSERT_EQ(ActionFiles::install(ActionFiles::FileManager::nautilus, environment), "");
        EXPECT_TRUE(executable(scripts / step.browse)) << step.language;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scripts)) names.push_back(entry.path().filename());
        // One script for each of the six actions. If the scripts of the former language had
        // stayed, there would be 12 after the second step.
        EXPECT_EQ(names.size(), 6u) << step.language;
        EXPECT_TRUE(ActionFiles::status(ActionFiles::FileManager::nautilus, environment).current);
    }
}
