/*
 * Supplies expectations only: cases() hands out one shared, read-only table, and the caller builds
 * each archive, runs it and compares the outcome with the row. A row that must extract has an
 * empty extractFailure and a filled tree; a row that must be refused has a message and an empty
 * tree. Nothing here replaces "{outside}", so the caller has to put the real folder into the
 * argument and into the expected messages alike. The markup and zeroLedImage() values are shared
 * by several rows, and what the generator packs has to agree with them.
 */
#pragma once
// The hostile corpus as one table for every route that runs it (the engine in process, the
// worker over its pipes, the window's extraction): the generator's case, the archive's name,
// the message of the listing and of the extraction ("" when they succeed) and what a
// successful extraction leaves. "{outside}" stands for a folder beside the destination.
#include <sys/types.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace hostile {

// The slashes matter as much as the markup: used as a path, this text splits into four components,
// "<a href=…>click<", "a><img src=\"", "etc" and "hostname\">.txt". That is why the
// ControlCharactersAndMarkupInNames row also expects three folders of mode 0755 above the file.
// Changing a slash here means changing those folder entries too.
inline const std::string markup =
    "<a href=\"https:example.invalid\">click</a><img src=\"/etc/hostname\">.txt";

// The rows of cases() fill this aggregate by position, so a member added or moved here shifts the
// meaning of each row.
struct HostileCase {
    // Unique in the table and made of letters and digits only, as GoogleTest requires of the names
    // of parameterised tests.
    std::string name;            // the test's name
    // Not unique: the three zero-led rows share one kind and differ in argument and file.
    std::string kind;            // the generator's case
    std::string argument;        // its argument
    // In the zero-led rows the extracted file is this name without its last suffix: zero.img.gz
    // leaves zero.img.
    std::string file;            // the archive's file name
    // Independent of extractFailure: a hard link to an outside file lists without error yet fails
    // to extract, and a duplicate name in a tar gives a differently worded message on each route.
    std::string listFailure;     // "" when it lists
    std::string extractFailure;  // "" when it extracts
    // What a successful extraction leaves: path -> content ("/" for a folder), with modes.
    std::map<std::string, std::pair<std::string, mode_t>> tree;
};

// Content of 72332 bytes: 65536 zeros, 100 lines of 27 bytes (2700), then 4096 zeros.
inline std::string zeroLedImage() {
    // The count constructor is needed because a string made from a literal would end at its first
    // zero byte.
    std::string image(65536, '\0');
    for (int i = 0; i < 100; ++i) image += "image data after the zeros\n";
    return image + std::string(4096, '\0');
}

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid between tests.
inline const std::vector<HostileCase>& cases() {
    static const std::vector<HostileCase> all = {
        // Cases the engine's own tests cover in depth, here through the worker as well.
        {"ParentNamesInATar",
         "parent",
         "",
         "parent.tar",
         "归档路径超出目标目录：../escaped.txt",
         "归档路径超出目标目录：../escaped.txt",
         {}},
        {"ParentNamesInAZip",
         "parent-zip",
         "",
         "parent.zip",
         "归档路径超出目标目录：../escaped.txt",
         "归档路径超出目标目录：../escaped.txt",
         {}},
        {"AbsoluteNames",
         "absolute",
         "{outside}",
         "absolute.tar",
         "归档包含不安全的路径：{outside}/absolute.txt",
         "归档包含不安全的路径：{outside}/absolute.txt",
         {}},
        {"AFileWrittenThroughALinkOutside",
         "symlink-out",
         "{outside}",
         "out.tar",
         "目标路径中有同名文件：escape",
         "链接指向解压目录外：escape",
         {}},
        {"ALinkThatClimbsOut",
         "symlink-up",
         "",
         "up.tar",
         "目标路径中有同名文件：d/escape",
         "链接指向解压目录外：d/escape",
         {}},
        {"AHardLinkToAnOutsideFile",
         "hardlink-out",
         "{outside}/secret.txt",
         "hard.tar",
         "",
         "链接指向解压目录外：stolen",
         {}},
        {"AHardLinkToAFolder", "hardlink-folder", "", "hardfolder.tar", "", "无法还原硬链接：h", {}},
        {"ALinkChainThatClimbsOutTogether",
         "chain-escape",
         "",
         "escape.tar",
         "",
         "符号链接链超出解压目录。",
         {}},
        {"ALinkLoop", "loop", "", "loop.tar", "", "归档包含循环或过长的链接链。", {}},
        {"ADeviceNode", "device", "", "device.tar", "", "归档中含有无法还原的特殊文件：dev/null0", {}},
        {"AFifo", "fifo", "", "fifo.tar", "", "归档中含有无法还原的特殊文件：pipe", {}},
        {"DuplicateNamesInATar",
         "duplicate",
         "",
         "dup.tar",
         "归档有重名条目：dup.txt",
         "归档条目重名：dup.txt",
         {}},
        {"DuplicateNamesInAZip",
         "duplicate-zip",
         "",
         "dup.zip",
         "归档有重名条目：dup.txt",
         "归档有重名条目：dup.txt",
         {}},
        {"BackslashNamesInAZip",
         "backslash-zip",
         "",
         "backslash.zip",
         "归档包含不安全的路径：..\\..\\x",
         "归档包含不安全的路径：..\\..\\x",
         {}},
        {"AComponentLongerThanTheSystemAllows",
         "long-name",
         "",
         "long.tar",
         "",
         "无法创建文件 " + std::string(256, 'n') + ".txt：File name too long",
         {}},
        {"NamesThatDifferOnlyInCase",
         "case-pair",
         "",
         "case.tar",
         "",
         "",
         {{"Readme.txt", {"upper\n", 0644}}, {"readme.txt", {"lower\n", 0644}}}},
        {"AFileThenAFolderOfTheSameName",
         "file-then-folder",
         "",
         "ff.tar",
         "目标路径中有同名文件：a",
         "目标路径中有同名文件：a",
         {}},
        {"AFolderThenAFileOfTheSameName",
         "folder-then-file",
         "",
         "ff2.tar",
         "文件与文件夹同名：a。请保留两者或更改名称。",
         "文件与文件夹同名：a。请保留两者或更改名称。",
         {}},
        {"ASocketMember", "socket", "", "socket.cpio", "", "归档中含有无法还原的特殊文件：sock", {}},
        {"SetIdAndStickyBitsAreDropped",
         "mode-bits",
         "",
         "modes.tar",
         "",
         "",
         {{"setuid", {"u\n", 0755}},
          {"setgid", {"g\n", 0755}},
          {"sticky", {"t\n", 0644}},
          {"sticky-folder", {"/", 0755}}}},
        {"ControlCharactersAndMarkupInNames",
         "odd-names",
         "",
         "odd.tar",
         "",
         "",
         {{"esc\x1b[31mred.txt", {"data\n", 0644}},
          {"line\nbreak.txt", {"data\n", 0644}},
          {"tab\there.txt", {"data\n", 0644}},
          {"<a href=\"https:example.invalid\">click<", {"/", 0755}},
          {"<a href=\"https:example.invalid\">click</a><img src=\"", {"/", 0755}},
          {"<a href=\"https:example.invalid\">click</a><img src=\"/etc", {"/", 0755}},
          {markup, {"data\n", 0644}}}},
        {"MarkupNamesTwiceInAZip",
         "markup-duplicate-zip",
         "",
         "markup.zip",
         "归档有重名条目：" + markup,
         "归档有重名条目：" + markup,
         {}},
        {"AZeroLedGzipStream",
         "zero-led",
         "gz",
         "zero.img.gz",
         "",
         "",
         {{"zero.img", {zeroLedImage(), 0644}}}},
        {"AZeroLedBzip2Stream",
         "zero-led",
         "bz2",
         "zero.img.bz2",
         "",
         "",
         {{"zero.img", {zeroLedImage(), 0644}}}},
        {"AZeroLedXzStream", "zero-led", "xz", "zero.img.xz", "", "", {{"zero.img", {zeroLedImage(), 0644}}}},
    };
    return all;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HostileCase. Without it a failing parameter would be printed as raw bytes.
inline void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

}  // namespace hostile
