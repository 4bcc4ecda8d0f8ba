#!/usr/bin/env python3
"""tools/check-layers on small trees: what it lets through and what it refuses."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
TOOL = os.path.join(ROOT, 'tools', 'check-layers')

# A tree every case starts from: each folder includes one of a layer below or of its own layer.
BASE = {
    'device/DeviceLibrary.h': '',
    'device/simulator/SimulatedIssuer.h': '#include "device/DeviceLibrary.h"\n',
    'cards/CardRules.h': '#include <QString>\n',
    'batch/CardList.h': '#include "cards/CardRules.h"\n',
    'batch/CardList.cpp': '#include "batch/CardList.h"\n#include "device/DeviceLibrary.h"\n',
    'platform/Operator.h': '',
    'settings/SettingsFile.cpp': '#include "platform/Operator.h"\n',
    'widgets/UpDown.h': '#include "platform/Operator.h"\n',
    'app/Main.h': '#include "widgets/UpDown.h"\n#include "device/simulator/SimulatedIssuer.h"\n',
    'app/Main.cpp': '#include "app/Main.h"\n#include "Local.h"\n',
    'app/Local.h': '',
}

CASES = [
    # name, files added to the base tree, a piece of the expected complaint (None: passes)
    ('the base tree', {}, None),
    ('upward include', {'cards/CardNames.cpp': '#include "platform/Operator.h"\n'}, 'a layer above cards'),
    ('rules above the device', {'device/Session.cpp': '#include "cards/CardRules.h"\n'}, 'a layer above device'),
    ('simulator above its users', {'device/Session.cpp': '#include "device/simulator/SimulatedIssuer.h"\n'},
     'a layer above device'),
    ('platform reaching the window', {'platform/Errors.cpp': '#include "app/Main.h"\n'}, 'a layer above platform'),
    ('same layer both ways', {'cards/CardNames.cpp': '#include "sectors/Hex.h"\n', 'sectors/Hex.h': '',
                              'sectors/Hex.cpp': '#include "cards/CardRules.h"\n'}, 'folders include each other'),
    ('two headers including each other', {'cards/A.h': '#include "cards/B.h"\n', 'cards/B.h': '#include "cards/A.h"\n'},
     'files include each other'),
    ('a circle of three headers', {'batch/A.h': '#include "batch/B.h"\n', 'batch/B.h': '#include "batch/C.h"\n',
                                   'batch/C.h': '#include "batch/A.h"\n'}, 'files include each other'),
    ('a generated file of its own layer', {'device/Session.cpp': '#include "device/Ops.inc"\n'}, None),
    ('a generated file of a layer above', {'device/Session.cpp': '#include "cards/Tables.inc"\n'},
     'a layer above device'),
    ('a folder below device goes with it', {'device/ops/Ops.h': '#include "device/DeviceLibrary.h"\n',
                                            'device/Session.cpp': '#include "device/ops/Ops.h"\n'}, None),
    ('a folder without a layer', {'gadgets/Knob.h': ''}, 'has no place in the layers'),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, extra, complaint in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as src:
                write_tree(src, {**BASE, **extra})
                run = subprocess.run([sys.executable, TOOL, src], capture_output=True, text=True)
                if complaint is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(run.stderr, '')
                else:
                    self.assertEqual(run.returncode, 1, run.stdout)
                    self.assertIn(complaint, run.stderr)

    def test_page_describes_every_folder(self):
        folders = sorted({os.path.dirname(path) for path in BASE})
        for left_out in [None, 'batch', 'device/simulator']:
            with self.subTest(left_out=left_out), tempfile.TemporaryDirectory() as tmp:
                src = os.path.join(tmp, 'src')
                write_tree(src, BASE)
                page = os.path.join(tmp, 'architecture.md')
                with open(page, 'w', encoding='utf-8') as f:
                    f.write(''.join(f'| `src/{folder}` | ... |\n' for folder in folders if folder != left_out))
                run = subprocess.run([sys.executable, TOOL, '--doc', page, src], capture_output=True, text=True)
                if left_out is None:
                    self.assertEqual(run.returncode, 0, run.stderr)
                else:
                    self.assertEqual(run.returncode, 1)
                    self.assertEqual(run.stderr.strip(), f'{page}: does not describe src/{left_out}')

    def test_lists_each_folders_includes(self):
        with tempfile.TemporaryDirectory() as src:
            write_tree(src, BASE)
            out = subprocess.run([sys.executable, TOOL, src], capture_output=True, text=True, check=True).stdout
        lines = {line.split()[0]: line for line in out.splitlines()}
        self.assertTrue(lines['app'].endswith('includes device/simulator (1), widgets (1)'))
        self.assertIn('cards (1), device (1)', lines['batch'])
        self.assertTrue(lines['device'].endswith('includes -'))


if __name__ == '__main__':
    unittest.main()
