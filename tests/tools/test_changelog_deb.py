#!/usr/bin/env python3
"""tools/changelog-deb: the package's changelog made from CHANGELOG.md, and the files it refuses."""

import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
TOOL = os.path.join(ROOT, 'tools', 'changelog-deb')
MAINTAINER = 'Someone <someone@example.invalid>'

GOOD = '''# Changelog

An introduction that is not copied.

## 1.2 — 2026-12-16

### Newer things (2026-12-16)
- A change whose text runs on
  over two lines, with `code`.

## 1.1 - 2026-12-14

### First things
- One.
- Two.
'''

REFUSED = [
    # name, text, a piece of the complaint
    ('no entry at all', '# Changelog\n\nNothing yet.\n', 'no entry'),
    ('an item before any group', '## 1.2 — 2026-12-16\n- Stray.\n', 'neither an entry'),
    ('a paragraph inside an entry', '## 1.2 — 2026-12-16\n### G\n- One.\nSome prose.\n', 'neither an entry'),
    ('a day that does not exist', '## 1.2 — 2026-02-30\n### G\n- One.\n', 'no such date'),
    ('a group without items', '## 1.2 — 2026-12-16\n### G\n### H\n- One.\n', 'every group an item'),
    ('an entry without groups', '## 1.2 — 2026-12-16\n## 1.1 — 2026-12-15\n### G\n- One.\n', 'needs a group'),
    ('entries out of order', '## 1.2 — 2026-12-14\n### G\n- One.\n## 1.1 — 2026-12-15\n### G\n- One.\n',
     'dated before'),
    ('newest entry of another version', '## 1.3 — 2026-12-16\n### G\n- One.\n', 'the newest entry is 1.3'),
]


def convert(text, version='1.2', output=None):
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, 'CHANGELOG.md')
        with open(source, 'w', encoding='utf-8') as f:
            f.write(text)
        command = [sys.executable, TOOL, '--version', version, '--maintainer', MAINTAINER, source]
        if output:
            command += ['-o', output]
        return subprocess.run(command, capture_output=True)


def parse_changelog(data, *options):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        return subprocess.run(['dpkg-parsechangelog', '-l', f.name, *options], capture_output=True, text=True,
                              check=True).stdout


class ChangelogDeb(unittest.TestCase):
    def test_dpkg_reads_every_entry(self):
        run = convert(GOOD)
        self.assertEqual(run.returncode, 0, run.stderr)
        text = run.stdout.decode()
        self.assertNotIn('introduction', text)
        self.assertNotIn('`', text)
        both = parse_changelog(run.stdout, '--all', '--format', 'rfc822')
        self.assertEqual(re.findall(r'^Version: (.*)$', both, re.M), ['1.2', '1.1'])
        self.assertEqual(re.findall(r'^Date: (.*)$', both, re.M),
                         ['Wed, 16 Dec 2026 00:00:00 +0000', 'Mon, 14 Dec 2026 00:00:00 +0000'])
        self.assertEqual(parse_changelog(run.stdout, '-S', 'Maintainer').strip(), MAINTAINER)
        self.assertIn('  * Newer things (2026-12-16):\n'
                      '    - A change whose text runs on over two lines, with code.\n', text)
        self.assertIn('    - One.\n    - Two.\n', text)

    def test_refused(self):
        for name, text, complaint in REFUSED:
            with self.subTest(name):
                run = convert(text)
                self.assertEqual(run.returncode, 1)
                self.assertIn(complaint, run.stderr.decode())
                self.assertEqual(run.stdout, b'')

    def test_compressed_the_same_each_time(self):
        with tempfile.TemporaryDirectory() as tmp:
            made = []
            for n in range(2):
                out = os.path.join(tmp, f'{n}.gz')
                self.assertEqual(convert(GOOD, output=out).returncode, 0)
                with open(out, 'rb') as f:
                    made.append(f.read())
        self.assertEqual(made[0], made[1])
        self.assertEqual(made[0][4:8], b'\0\0\0\0')  # no time stamp in the gzip header
        self.assertEqual(gzip.decompress(made[0]), convert(GOOD).stdout)

    def test_this_projects_changelog(self):
        # Every item of CHANGELOG.md reaches the package's changelog.
        version = os.environ.get('TL310_VERSION')
        if not version:
            self.skipTest('TL310_VERSION is set by the build')
        with open(os.path.join(ROOT, 'CHANGELOG.md'), encoding='utf-8') as f:
            source = f.read()
        run = convert(source, version)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(parse_changelog(run.stdout, '-S', 'Version').strip(), version)
        items = len(re.findall(r'^- ', source, re.M))
        self.assertEqual(len(re.findall(r'^    - ', run.stdout.decode(), re.M)), items)


if __name__ == '__main__':
    unittest.main()
