#!/usr/bin/env python3
"""The tree checks themselves: each case builds a small tree in a temporary
folder, runs the real script on it and expects it to pass or to name the
offending include or file."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("ORVANE_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
INCLUDE_CHECK = os.path.join(SOURCE, "scripts", "check-include-direction")
FORMAT = os.path.join(SOURCE, "scripts", "format")

# Files every case starts from: one header per layer, each including only
# what it may.
BASE = {
    "shared/protocol/FileURL.h": "#pragma once\n#include <string>\n",
    "shared/handoff/HandoffActions.h": '#pragma once\n#include "protocol/FileURL.h"\n',
    "shared/pictures/HeifPictures.h": '#pragma once\n#include <QImage>\n',
    "worker/engine/core/FileNames.h": '#pragma once\n#include "protocol/FileURL.h"\n',
    "OrvaneHalvern/platform/Bundle.h": '#pragma once\n#include <QString>\n#include "protocol/FileURL.h"\n',
    "OrvaneHalvern/foundation/Defaults.h": '#pragma once\n#include "platform/Bundle.h"\n',
    "OrvaneHalvern/foundation/widgets/HalvernStyle.h": '#pragma once\n#include <QWidget>\n'
                                                       '#include "foundation/Defaults.h"\n',
    "OrvaneHalvern/workspace/model/WorkspaceModel.h": '#pragma once\n#include <QObject>\n'
                                                      '#include "foundation/Defaults.h"\n'
                                                      '#include "handoff/HandoffActions.h"\n',
    "OrvaneHalvern/window/PathBar.h": '#pragma once\n#include <QLabel>\n#include "workspace/model/WorkspaceModel.h"\n'
                                      '#include "foundation/widgets/HalvernStyle.h"\n',
    "OrvaneHalvern/main.cpp": '#include "window/PathBar.h"\n#include "creation/CompressionDialog.h"\n',
    "OrvaneHalvern/creation/CompressionDialog.h": '#pragma once\n#include <QDialog>\n#include "window/PathBar.h"\n',
    "OrvaneHalvern/batch/BatchCenter.h": '#pragma once\n#include "window/PathBar.h"\n',
    # Features on features, each on earlier ranks only: shell on batch and creation, the box on the
    # shell and creation, settings on the box.
    "OrvaneHalvern/shell/HalvernApp.h": '#pragma once\n#include "batch/BatchCenter.h"\n'
                                        '#include "creation/CompressionDialog.h"\n',
    "OrvaneHalvern/filebox/BoxStore.h": '#pragma once\n#include "shell/HalvernApp.h"\n'
                                        '#include "creation/CompressionDialog.h"\n',
    "OrvaneHalvern/settings/SettingsPage.h": '#pragma once\n#include "filebox/BoxStore.h"\n',
    "finder-extension/FinderMenu.cpp": '#include <QString>\n#include "handoff/HandoffActions.h"\n',
    "preview-extension/PreviewWindow.cpp": '#include <QMainWindow>\n#include "protocol/FileURL.h"\n'
                                           '#include "pictures/HeifPictures.h"\n',
    "OrvaneHalvern/previews/MemberPreview.h": '#pragma once\n#include "workspace/model/WorkspaceModel.h"\n'
                                             '#include "pictures/HeifPictures.h"\n',
}

# (what is wrong, file, line added to it, the text the report must hold; None: the tree passes)
INCLUDE_CASES = [
    ("the layered base", None, None, None),
    ("platform reaches up to foundation", "OrvaneHalvern/platform/Bundle.h", '#include "foundation/Defaults.h"',
     "platform may not include foundation"),
    ("foundation reaches up to workspace", "OrvaneHalvern/foundation/Defaults.h",
     '#include "workspace/model/WorkspaceModel.h"', "foundation may not include workspace"),
    ("workspace reaches up to window", "OrvaneHalvern/workspace/model/WorkspaceModel.h",
     '#include "window/PathBar.h"', "workspace may not include window"),
    ("the window reaches into a feature", "OrvaneHalvern/window/PathBar.h", '#include "batch/BatchCenter.h"',
     "window may not include feature:batch"),
    ("the window reaches into a feature not written yet", "OrvaneHalvern/window/PathBar.h",
     '#include "filebox/FileBox.h"', "window may not include feature:filebox"),
    ("a feature reaches up to a later rank", "OrvaneHalvern/creation/CompressionDialog.h",
     '#include "filebox/BoxStore.h"', "feature:creation may not include feature:filebox"),
    ("the shell reaches up to the settings", "OrvaneHalvern/shell/HalvernApp.h",
     '#include "settings/SettingsPage.h"', "feature:shell may not include feature:settings"),
    ("two features of one rank", "OrvaneHalvern/batch/BatchCenter.h", '#include "creation/CompressionDialog.h"',
     "feature:batch may not include feature:creation"),
    ("a feature reaches up to one not written yet", "OrvaneHalvern/batch/BatchCenter.h",
     '#include "home/HomePage.h"', "feature:batch may not include feature:home"),
    ("a model includes a Qt widget", "OrvaneHalvern/workspace/model/WorkspaceModel.h", "#include <QLabel>",
     "a widget header outside the widget folders"),
    ("a model includes a widget module", "OrvaneHalvern/foundation/Defaults.h", "#include <QtWidgets/QWidget>",
     "a widget header outside the widget folders"),
    ("foundation includes its own widgets", "OrvaneHalvern/foundation/Defaults.h",
     '#include "foundation/widgets/HalvernStyle.h"', "foundation may not include foundation/widgets"),
    ("the worker includes Qt", "worker/engine/core/FileNames.h", "#include <QString>", "worker includes no Qt header"),
    ("the protocol includes Qt", "shared/protocol/FileURL.h", "#include <QtCore>",
     "protocol includes no Qt header"),
    ("the worker includes the app", "worker/engine/core/FileNames.h", '#include "workspace/model/WorkspaceModel.h"',
     "worker may not include workspace"),
    ("the protocol includes the worker", "shared/protocol/FileURL.h", '#include "engine/core/FileNames.h"',
     "protocol may not include worker"),
    ("the protocol includes the hand-off", "shared/protocol/FileURL.h", '#include "handoff/HandoffActions.h"',
     "protocol may not include handoff"),
    ("the app includes the worker", "OrvaneHalvern/workspace/model/WorkspaceModel.h",
     '#include "engine/core/FileNames.h"', "workspace may not include worker"),
    ("the hand-off includes the app", "shared/handoff/HandoffActions.h", '#include "platform/Bundle.h"',
     "handoff may not include platform"),
    ("the pictures include the protocol", "shared/pictures/HeifPictures.h", '#include "protocol/FileURL.h"',
     "pictures may not include protocol"),
    ("the pictures include a widget", "shared/pictures/HeifPictures.h", "#include <QLabel>",
     "a widget header outside the widget folders"),
    ("a model below the previews decodes pictures", "OrvaneHalvern/workspace/model/WorkspaceModel.h",
     '#include "pictures/HeifPictures.h"', "workspace may not include pictures"),
    ("the file-manager helper decodes pictures", "finder-extension/FinderMenu.cpp",
     '#include "pictures/HeifPictures.h"', "finder-extension may not include pictures"),
    ("the file-manager extension includes the app", "finder-extension/FinderMenu.cpp",
     '#include "foundation/Defaults.h"', "finder-extension may not include foundation"),
    ("the file-manager extension includes a widget", "finder-extension/FinderMenu.cpp", "#include <QWidget>",
     "a widget header outside the widget folders"),
    ("a folder of the app without a layer", "OrvaneHalvern/gadgets/Gadget.cpp", '#include "platform/Bundle.h"',
     "OrvaneHalvern/gadgets/ has no place"),
    ("a bare include of a neighbour resolves to its folder", "OrvaneHalvern/platform/Bundle.h",
     '#include "../foundation/Defaults.h"', "platform may not include foundation"),
]


def make_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


class IncludeDirectionTest(unittest.TestCase):
    def test_cases(self):
        for what, rel, line, expected in INCLUDE_CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                files = dict(BASE)
                if rel:
                    files[rel] = files.get(rel, "") + line + "\n"
                make_tree(root, files)
                result = run(sys.executable, INCLUDE_CHECK, "--root", root)
                if expected is None:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(expected, result.stdout)
                    self.assertIn(rel, result.stdout)
                    # The one wrong include is the only fault.
                    self.assertEqual(len(result.stdout.strip().splitlines()), 1, result.stdout)


class FormatCheckTest(unittest.TestCase):
    FORMATTED = "namespace halvern {\n\nint twice(int value) { return value * 2; }\n\n}  // namespace halvern\n"
    MISFORMATTED = "namespace halvern\n{\nint twice(int value)\n{\n  return value*2;\n}\n}\n"

    def test_a_formatted_file_passes_and_build_folders_are_not_read(self):
        with tempfile.TemporaryDirectory() as root:
            shutil.copy(os.path.join(SOURCE, ".clang-format"), root)
            make_tree(root, {"OrvaneHalvern/foundation/Twice.cpp": self.FORMATTED,
                             "build/Generated.cpp": self.MISFORMATTED})
            result = run(FORMAT, "--check", "--root", root)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_misformatted_file_fails_and_formatting_mends_it(self):
        with tempfile.TemporaryDirectory() as root:
            shutil.copy(os.path.join(SOURCE, ".clang-format"), root)
            make_tree(root, {"OrvaneHalvern/foundation/Twice.cpp": self.MISFORMATTED})
            result = run(FORMAT, "--check", "--root", root)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("Twice.cpp", result.stderr)
            self.assertEqual(run(FORMAT, "--root", root).returncode, 0)
            with open(os.path.join(root, "OrvaneHalvern/foundation/Twice.cpp")) as f:
                self.assertIn("int twice(int value) { return value * 2; }", f.read())
            self.assertEqual(run(FORMAT, "--check", "--root", root).returncode, 0)


if __name__ == "__main__":
    unittest.main()
